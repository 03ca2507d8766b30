/* The imported-scene cache through the scene loader, each import into fresh editor data as a new
   run of the editor makes it, on real scene files of every format in a project folder: an unchanged
   scene comes from the cache with the same result and the same lines, a change to it or to a file
   it names imports it again, and a damaged entry is imported again, whatever its bytes. */

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "Base/Format.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/SceneLoader.h"
#include "LumaraEditor/SceneLoader/SceneCacheFile.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEngine/JobSystem/JobSystem.h"
#include "SceneCacheEntries.h"
#include "SceneFiles.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

std::string fixture(const char* name) {
    return TestSupport::readFile(TestSupport::sourceDirectory()/"tests/LumaraEditor/SceneLoader/data"/name);
}

constexpr std::string_view CacheLine = "from the imported-scene cache";

/* The bytes of every payload an import installs, in manager order */
std::string payloads(const ResourceManagers& resources) {
    std::string out;
    const auto append = [&](std::span<const char> bytes) {
        out += format("{}:", bytes.size());
        out.append(bytes.data(), bytes.size());
    };
    for(std::size_t i = 0; i != resources.meshes.size(); ++i) if(const MeshData* mesh = resources.meshes.resourceData(i)) {
        append(mesh->indexData());
        append(mesh->vertexData());
        for(const MeshAttributeData& attribute: mesh->attributeData())
            out += format("{} {} {} {};", unsigned(attribute.name), unsigned(attribute.format), attribute.offset, attribute.stride);
    }
    for(std::size_t i = 0; i != resources.images.size(); ++i) if(const Trade::ImageData2D* image = resources.images.resourceData(i)) {
        out += format("{}x{};", image->size().x, image->size().y);
        append(image->data());
    }
    for(std::size_t i = 0; i != resources.skins.size(); ++i) if(const Trade::SkinData3D* skin = resources.skins.resourceData(i))
        append({reinterpret_cast<const char*>(skin->inverseBindMatrices().data()), skin->inverseBindMatrices().size()*sizeof(Matrix4)});
    for(std::size_t i = 0; i != resources.animations.size(); ++i)
        if(const Trade::AnimationData* animation = resources.animations.resourceData(i))
            for(std::size_t t = 0; t != animation->trackCount(); ++t) {
                const Trade::AnimationTrackData& track = animation->track(t);
                out += format("{} {} {};", unsigned(track.type), track.target, track.keys.size());
                for(std::size_t k = 0; k != track.keys.size(); ++k) out += format("{} ", track.keys[k]);
                for(std::size_t k = 0; k != track.values.size(); ++k)
                    append({&track.values[k], Trade::animationTrackTypeSize(track.type)});
            }
    return out;
}

/* The entry `bytes` read, changed by `change` and written again, sealed */
std::string changedEntry(const std::string& bytes, const std::function<void(CachedScene&)>& change) {
    std::string error;
    std::optional<CachedScene> scene = readSceneCacheEntry({bytes.data(), bytes.size()}, error);
    EXPECT_TRUE(scene) << error;
    if(!scene) return {};
    change(*scene);
    BuiltScene built;
    built.cache = std::move(scene->cache);
    built.meshes = std::move(scene->meshes);
    const std::vector<char> out = sceneCacheEntry(scene->key, scene->lines, built);
    return {out.begin(), out.end()};
}

}

/* A project folder with a scene file of each format, some naming other files */
struct SceneCacheTest: testing::Test {
    SceneCacheTest() {
        project.write("models/quad.obj", TestSupport::objQuad());
        project.write("models/quad.mtl", TestSupport::objMaterial());
        project.write("models/quad.png", fixture("skinned.png"));
        project.write("models/triangle.ply", TestSupport::plyTriangle());
        project.write("models/scene.dae", TestSupport::colladaHierarchy());
        project.write("models/paint.png", fixture("skinned.png"));
        fbx = TestSupport::writeFbx(project, TestSupport::colladaHierarchy("paint.png"), "models/scene.fbx");
        for(const char* name: {"skinned.gltf", "skinned.bin", "skinned.png", "skinned.glb"})
            project.write(std::string{"models/"} + name, fixture(name));
    }

    struct Import {
        bool success;
        // Every line the import printed.
        std::string log;
        // The project's documents, the managers' fill and every payload's bytes.
        std::string result;
    };

    // Imports `relative` into editor data of its own, as a new run of the editor does.
    Import import(const std::string& relative) {
        EditorData data;
        data.projectData->setRoot(project.path().string());
        EXPECT_TRUE(data.projectFile.parse(R"({"pipelines": {"p1": {"name": "Physical Opaque"},
            "p2": {"name": "Physical Opaque Textured"}}})"));
        const std::unique_ptr<SceneLoader> loader = SceneLoader::create(jobs);
        std::ostringstream out;
        bool success;
        {
            Debug debug{&out};
            Warning warning{&out};
            Error error{&out};
            success = loader->loadScene(path(relative), data, LoadMode::Import, {}).success;
        }
        std::string result = *RapidJsonUtils::jsonToString(data.projectFile.project()) +
            *RapidJsonUtils::jsonToString(data.projectFile.originals());
        for(const AbstractResourceManager& manager: data.resources->managers)
            result += format(" {}:{}/{}", manager.managerName(), manager.size(), manager.dataSize());
        return {success, out.str(), result + payloads(*data.resources)};
    }

    std::string path(const std::string& relative) const { return (project.path()/relative).string(); }
    std::string entry(const std::string& relative) const {
        return sceneCacheEntryPath((project.path()/"cache").string(), path(relative));
    }

    TestSupport::TemporaryFolder project;
    std::string fbx;
    JobSystem jobs{2, true};
};

TEST_F(SceneCacheTest, UnchangedScenesOfEveryFormatComeFromTheCache) {
    ASSERT_FALSE(fbx.empty());
    for(const char* file: {"models/quad.obj", "models/scene.fbx", "models/triangle.ply", "models/scene.dae",
        "models/skinned.gltf", "models/skinned.glb"})
    {
        SCOPED_TRACE(file);
        const Import cold = import(file);
        ASSERT_TRUE(cold.success) << cold.log;
        EXPECT_THAT(cold.log, Not(HasSubstr(CacheLine)));
        EXPECT_TRUE(fs::is_regular_file(entry(file)));

        const Import warm = import(file);
        ASSERT_TRUE(warm.success) << warm.log;
        EXPECT_THAT(warm.log, HasSubstr("[SceneLoader] Read " + path(file) + " " + std::string{CacheLine} + "\n"));
        EXPECT_EQ(warm.result, cold.result);
        /* The same lines as the import printed, after the cache's own */
        const std::size_t line = warm.log.find('\n');
        EXPECT_EQ(warm.log.substr(line + 1), cold.log);
    }
}

/* A change to the scene file or to a file its import looked at imports it again, which the cache
   then keeps */
TEST_F(SceneCacheTest, ChangedFilesAreImportedAgain) {
    const auto writeKeepingTime = [&](const std::string& relative, const std::string& contents) {
        struct stat before{};
        ASSERT_EQ(stat(path(relative).c_str(), &before), 0);
        project.write(relative, contents);
        const timespec times[2]{before.st_atim, before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, path(relative).c_str(), times, 0), 0);
    };
    struct Case {
        const char* name;
        const char* file;
        std::function<void()> change;
        // Whether the result of the import changes with it.
        bool changesResult;
    } cases[]{
        {"OBJ changed", "models/quad.obj", [&] { project.write("models/quad.obj", TestSupport::objQuad("quad.mtl",
            "f 1/1/1 2/2/1 3/3/1\n")); }, true},
        {"OBJ of the same size and time", "models/quad.obj", [&] {
            std::string text = TestSupport::readFile(path("models/quad.obj"));
            text.replace(text.find("v 1 1 0"), 7, "v 1 2 0");
            writeKeepingTime("models/quad.obj", text);
        }, true},
        {"OBJ only touched", "models/quad.obj", [&] {
            fs::last_write_time(path("models/quad.obj"), fs::last_write_time(path("models/quad.obj")) + std::chrono::seconds{2});
        }, false},
        {"material file changed", "models/quad.obj", [&] {
            project.write("models/quad.mtl", "newmtl Painted\nKd 0.25 0.5 1\nmap_Kd quad.png\n");
        }, true},
        {"texture changed", "models/quad.obj", [&] { project.write("models/quad.png", fixture("skinned.png") + "x"); }, false},
        {"material file removed", "models/quad.obj", [&] { fs::remove(path("models/quad.mtl")); }, true},
        {"material file back", "models/quad.obj", [&] { project.write("models/quad.mtl", TestSupport::objMaterial()); }, true},
        {"FBX changed", "models/scene.fbx", [&] {
            ASSERT_FALSE(TestSupport::writeFbx(project, TestSupport::colladaHierarchy("paint.png", "3"), "models/scene.fbx").empty());
        }, true},
        {"FBX texture changed", "models/scene.fbx", [&] { project.write("models/paint.png", fixture("skinned.png") + "y"); }, false},
        {"glTF buffer changed", "models/skinned.gltf", [&] {
            std::string buffer = fixture("skinned.bin");
            buffer[0] = char(buffer[0] ^ 1);
            project.write("models/skinned.bin", buffer);
        }, true},
    };
    /* A texture missing at first is looked for again once it is there */
    project.write("models/missing.obj", TestSupport::objQuad("missing.mtl"));
    project.write("models/missing.mtl", "newmtl Painted\nmap_Kd /elsewhere/textures/late.png\n");
    for(Case& data: cases) {
        SCOPED_TRACE(data.name);
        import(data.file);
        const Import before = import(data.file);
        ASSERT_THAT(before.log, HasSubstr(CacheLine));
        data.change();
        const Import after = import(data.file);
        EXPECT_THAT(after.log, Not(HasSubstr(CacheLine)));
        if(data.changesResult) EXPECT_NE(after.result, before.result);
        else EXPECT_EQ(after.result, before.result);
        const Import again = import(data.file);
        EXPECT_THAT(again.log, HasSubstr(CacheLine));
        EXPECT_EQ(again.result, after.result);
    }
    {
        SCOPED_TRACE("texture that appears");
        const Import without = import("models/missing.obj");
        EXPECT_THAT(without.log, HasSubstr("is not beside the scene file"));
        EXPECT_THAT(import("models/missing.obj").log, HasSubstr(CacheLine));
        project.write("models/textures/late.png", fixture("skinned.png"));
        const Import with = import("models/missing.obj");
        EXPECT_THAT(with.log, Not(HasSubstr(CacheLine)));
        EXPECT_THAT(with.log, Not(HasSubstr("is not beside the scene file")));
    }
}

/* A damaged entry, however damaged, is imported again with one warning and then replaced; one
   whose scene was changed but sealed again is either refused or gives a scene the importers could
   have given. Every byte of a small entry is changed in turn. */
TEST_F(SceneCacheTest, DamagedEntriesAreImportedAgain) {
    const std::string file = "models/quad.obj";
    const Import cold = import(file);
    ASSERT_TRUE(cold.success) << cold.log;
    const std::string good = TestSupport::readFile(entry(file));
    ASSERT_GT(good.size(), 40u);

    /* A file of the right stamp that the key may not name */
    const TestSupport::TemporaryFolder elsewhere;
    const std::string outside = elsewhere.write("outside.mtl", TestSupport::objMaterial()).string();
    const TestSupport::TemporaryFolder sibling{project.path(), "-backup"};
    const std::string besides = sibling.write("outside.mtl", TestSupport::objMaterial()).string();

    struct Case {
        const char* name;
        std::function<std::string()> bytes;
        // What the warning says is wrong.
        const char* reason;
    } cases[]{
        {"empty", [] { return std::string{}; }, "not an imported-scene cache entry"},
        {"header only", [&] { return good.substr(0, 40); }, "truncated"},
        {"cut short", [&] { return good.substr(0, good.size() - 1); }, "its header says"},
        {"one byte more", [&] { return good + "x"; }, "its header says"},
        {"other format version", [&] { std::string b = good; b[8] = 2; return b; }, "format version 2 instead of"},
        {"not an entry", [&] { std::string b = good; b[0] = 'X'; return b; }, "not an imported-scene cache entry"},
        {"a byte of the scene changed", [&] { std::string b = good; b[b.size() - 30] ^= 0x40; return b; },
            "its digest does not match its content"},
        {"key size past the end", [&] { std::string b = good; b[15] = 0x7f; return b; }, "a key too large"},
        /* A string's length one more than the bytes after it */
        {"a string past the end", [&] {
            std::string b = good;
            const std::size_t at = TestSupport::entryErrorLinesAt(b);
            TestSupport::setEntryU32At(b, at, std::uint32_t(b.size() - at - 4 + 1));
            TestSupport::sealEntry(b);
            return b;
        }, "truncated"},
        /* A key naming a file outside the project, whose stamp holds */
        {"a file outside the project", [&] {
            return changedEntry(good, [&](CachedScene& scene) { scene.key.files.push_back(stampFile(outside)); });
        }, "its key names files outside the project"},
        /* ... in a sibling named like the project plus a suffix */
        {"a file of a sibling folder", [&] {
            return changedEntry(good, [&](CachedScene& scene) { scene.key.files.push_back(stampFile(besides)); });
        }, "its key names files outside the project"},
        /* Counts whose arrays would take more memory than the bytes could fill: names of no
           length (4 bytes each, a string of 32 bytes in memory), and meshes of zeros, found
           damaged at the first one only after all of them were made */
        {"names past the memory its size allows", [&] {
            return changedEntry(good, [](CachedScene& scene) { scene.cache.objectNames.resize(1 << 20); });
        }, "more memory than an entry of its size may take"},
        /* Counts that each fit what the entry may take but not together: names (16 bytes of
           memory past their share each) and empty materials (at least 24 each) */
        {"counts that pass the memory together", [&] {
            return changedEntry(good, [](CachedScene& scene) {
                scene.cache.objectNames.resize(50000);
                scene.cache.materials.resize(20000, Trade::MaterialData{{}, {}});
                scene.cache.materialNames.resize(20000);
            });
        }, "more memory than an entry of its size may take"},
        {"a mesh count and zeros", [&] {
            std::string b = good.substr(0, TestSupport::entrySceneAt(good));
            const std::uint32_t meshes = 1 << 17;
            b += std::string(12, '\0');
            b.append(reinterpret_cast<const char*>(&meshes), 4);
            b += std::string(std::size_t{meshes}*37, '\0');
            TestSupport::sealEntry(b);
            return b;
        }, "more memory than an entry of its size may take"},
        /* A compressed image of the largest width: its blocks are counted without overflow */
        {"an image of the largest width", [&] {
            return TestSupport::entryWithWidestImage(good, std::uint32_t(CompressedPixelFormat::Bc1RGBUnorm));
        }, "an image of more than 1 GiB"},
    };
    const std::string damaged = "[SceneLoader] Importing " + path(file) + " again, its imported-scene cache entry " +
        entry(file) + " is damaged: ";
    for(const Case& data: cases) {
        SCOPED_TRACE(data.name);
        TestSupport::writeFile(entry(file), data.bytes());
        const Import again = import(file);
        EXPECT_TRUE(again.success);
        EXPECT_THAT(again.log, Not(HasSubstr(CacheLine)));
        EXPECT_THAT(again.log, HasSubstr(damaged + data.reason));
        EXPECT_EQ(again.result, cold.result);
        EXPECT_EQ(TestSupport::readFile(entry(file)), good);
    }

    /* Every byte after the header changed and the entry sealed again: whatever the reader takes
       is a scene whose meshes' indices name their vertices */
    std::size_t taken = 0;
    for(std::size_t at = 40; at != good.size(); ++at) for(const unsigned char value: {0x00, 0x80, 0xff}) {
        std::string bytes = good;
        if(std::uint8_t(bytes[at]) == value) continue;
        bytes[at] = char(value);
        TestSupport::sealEntry(bytes);
        std::string error;
        const std::optional<CachedScene> scene = readSceneCacheEntry({bytes.data(), bytes.size()}, error);
        if(!scene) {
            EXPECT_FALSE(error.empty()) << at;
            continue;
        }
        ++taken;
        const auto check = [&](const MeshData& mesh) {
            for(std::uint32_t i = 0; i != mesh.indexCount(); ++i) ASSERT_LT(mesh.index(i), mesh.vertexCount()) << at;
        };
        for(const std::optional<MeshData>& mesh: scene->meshes) if(mesh) check(*mesh);
        for(const std::optional<MeshData>& mesh: scene->cache.meshes) if(mesh) check(*mesh);
    }
    /* Many bytes are values any of which is a scene (positions, colours, names) */
    EXPECT_GT(taken, 0u);
}

/* The entry layout, byte for byte, of a scene of one of everything the format keeps */
TEST(SceneCacheEntry, LayoutIsByteExact) {
    BuiltScene scene;
    ImportedSceneCache& cache = scene.cache;
    cache.images.emplace_back(Trade::ImageData2D{PixelStorage{}.setAlignment(1), PixelFormat::RGB8Unorm, {1, 1},
        std::vector<char>{'\x10', '\x20', '\x30'}});
    cache.imageNames = {"i"};
    cache.textures.emplace_back(Trade::TextureData{Trade::TextureType::Texture2D, SamplerFilter::Linear, SamplerFilter::Nearest,
        SamplerMipmap::Linear, {SamplerWrapping::Repeat, SamplerWrapping::ClampToEdge, SamplerWrapping::MirroredRepeat}, 0});
    cache.textureNames = {"t"};
    cache.materials.emplace_back(Trade::MaterialData{Trade::MaterialType::PbrMetallicRoughness,
        {{"Roughness", 0.5f}, {"BaseColorTexture", std::uint32_t{0}}}});
    cache.materialNames = {"m"};
    const float positions[]{0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::vector<char> vertices(sizeof(positions));
    std::memcpy(vertices.data(), positions, sizeof(positions));
    scene.meshes.emplace_back(MeshData{MeshPrimitive::Triangles, std::vector<char>{0, 0, 1, 0, 2, 0}, MeshIndexType::UnsignedShort,
        std::move(vertices), {MeshAttributeData{MeshAttribute::Position, VertexFormat::Vector3, 0, 3, 12}}});
    cache.meshes.resize(1);
    cache.meshNames = {"s"};
    cache.skins.emplace_back(Trade::SkinData3D{{1}, {Matrix4{1.0f}}});
    cache.skinNames = {"k"};
    /* Keys 0 and 1, values 0.5 and 1 */
    std::vector<char> animationData(16);
    const float animationValues[]{0.0f, 1.0f, 0.5f, 1.0f};
    std::memcpy(animationData.data(), animationValues, 16);
    const float* const animationKeys = reinterpret_cast<const float*>(animationData.data());
    cache.animations.emplace_back(Trade::AnimationData{std::move(animationData), {Trade::AnimationTrackData{
        Trade::AnimationTrackType::Float, Trade::AnimationTrackType::Float, Trade::AnimationTrackTarget::Translation3D, 1,
        {animationKeys, 2, 4}, {reinterpret_cast<const char*>(animationKeys + 2), 2, 4}}}});
    cache.animationNames = {"a"};
    cache.cameras.emplace_back(Trade::CameraData::perspective(1.0f, 2.0f, 0.5f, 8.0f));
    cache.lights.emplace_back(Trade::LightData{Trade::LightType::Point, Color3{1.0f}, 2.0f, Vector3{1.0f, 0.0f, 0.0f}, 4.0f, 0.0f, 0.0f});
    cache.objectNames = {"o", "p"};
    cache.objects.count = 2;
    cache.objects.roots = {0};
    cache.objects.hierarchy = {{0, -1}, {1, 0}};
    cache.objects.transformations = {{1, Vector3{0.0f, 2.0f, 0.0f}}};
    cache.objects.meshMaterials = {{1, {0, 0}}};
    cache.objects.objectSkins = {{1, 0}};
    cache.objects.objectCameras = {{0, 0}};
    cache.objects.objectLights = {{0, 0}};
    const SceneCacheKey key{"b", {SceneFileStamp{"/s.obj", true, 5, 6, {7, 8}}, SceneFileStamp{"/m", false}}};
    const SceneImportLines lines{"d", "", "e"};
    const std::vector<char> bytes = sceneCacheEntry(key, lines, scene);
    std::string hex;
    for(const char byte: bytes) hex += format("{:.2x}", unsigned(std::uint8_t(byte)));
    EXPECT_EQ(hex,
        /* header: magic, version 1, key 59 bytes, data 623 bytes, digest */
        "4c4d455343454e45010000003b0000006f0200000000000006680a69911f4118d9c3ef42ea3c9225"
        /* key: build "b", two files: "/s.obj" present (size 5, time 6, digest 7 8), "/m" absent */
        "010000006202000000060000002f732e6f626a0105000000000000000600000000000000070000000000000008000000"
        "00000000020000002f6d00"
        /* lines: "d", "", "e" */
        "0100000064000000000100000065"
        /* one RGB8 image "i" of 1×1, row alignment 1 */
        "01000000010000006900030000000100000001000000010000000300000000000000102030"
        /* one texture "t": 2D, linear, nearest, linear mipmaps, wrapping, image 0 */
        "0100000001000000740201000000000000000200000000000000020000000100000000000000"
        /* one material "m": metallic-roughness, Roughness 0.5, BaseColorTexture 0 */
        "01000000010000006d040000000200000009000000526f7567686e657373010000003f1000000042617365436f6c6f72"
        "546578747572650200000000"
        /* one packed mesh "s": triangles, three 16-bit indices, three Vector3 positions */
        "0100000001000000730105000000020000000600000000000000000001000200030000000100000001001b0000000000"
        "000000000000030000000c000000000024000000000000000000000000000000000000000000803f0000000000000000"
        "000000000000803f00000000"
        /* one skin "k": joint 1, the identity */
        "01000000010000006b01000000010000000000803f000000000000000000000000000000000000803f00000000000000"
        "0000000000000000000000803f000000000000000000000000000000000000803f"
        /* one animation "a" of 0 to 1 s: one Float translation track of object 1, keys 0 1, values 0.5 1 */
        "010000000100000061000000000000803f0100000001010200010000000000000001010102000000000000000000803f"
        "0000003f0000803f"
        /* one perspective camera: fov 1, aspect ratio 2, near 0.5, far 8 */
        "01000000020000803f0000000000000000000000400000003f00000041"
        /* one point light: white, intensity 2, attenuation 1 0 0, range 4 */
        "01000000020000803f0000803f0000803f000000400000803f0000000000000000000080400000000000000000"
        /* object names "o", "p"; the loader's flag */
        "02000000010000006f010000007000"
        /* objects: count 2, root 0, hierarchy (0, -1) (1, 0), object 1 at y 2, mesh 0 with material 0 on 1, skin 0 on 1, camera and light 0 on 0 */
        "02000000000000000100000000000000000000000200000000000000ffffffff01000000000000000100000001000000"
        "0000000000000040000000000000000000000000000000000000803f0000803f0000803f0000803f0100000001000000"
        "0000000000000000010000000100000000000000010000000000000000000000010000000000000000000000");

    /* And read back as it was */
    std::string error;
    std::optional<CachedScene> read = readSceneCacheEntry({bytes.data(), bytes.size()}, error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->key.build, "b");
    EXPECT_EQ(read->key.files, key.files);
    EXPECT_EQ(read->lines.debug, "d");
    EXPECT_EQ(read->lines.errors, "e");
    BuiltScene again;
    again.cache = std::move(read->cache);
    again.meshes = std::move(read->meshes);
    EXPECT_EQ(sceneCacheEntry(read->key, read->lines, again), bytes);
}
