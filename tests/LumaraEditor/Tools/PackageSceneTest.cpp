/*
 * Checks the scene file that packaging writes, from the order of its chunks down to single bytes.
 * The tests load a small project, partly add compiled resources, and package it with
 * createSceneFile() or buildScene(); chunksOf() then cuts the file into chunks and splitScene()
 * cuts the S chunk further into header, graph and manager blocks. The expected bytes come from the
 * editor's own scene data or are spelled out with Bytes. Settings for physics, streaming, VR and
 * AR change which chunks and blocks are filled, and the last tests cover the ways packaging fails.
 */
#include <filesystem>

#include <meshoptimizer.h>

#include "PackageFixture.h"
#include "LumaraEngine/Data/LocaleData.h"
#include "LumaraEngine/Data/MeshData.h"

using namespace LumaraEngine;
using testing::HasSubstr;

namespace {

/* One camera; VR and AR off, physics on */
constexpr const char* Project = R"({
    "settings": {"project": {"name": "Demo"}, "vr": {"enable": false}, "physx": {"enable": true}},
    "objects": {"1": {"name": "camera", "components": [{"type": "view"}]}}
})";

/* The registration order of the main scene's managers */
const std::vector<std::string> ManagerNames{"mesh", "light", "view", "animation", "collision", "input", "js",
    "text", "name", "physx", "ids", "skins"};

// The block of a manager that is left out. Its size field counts itself: 4 bytes and four 16 bit
// values are 12.
const std::string EmptyManagerBlock = Bytes{}.u32(12).u16(0xffff).u16(0xffff).u16(0xffff).u16(0).str();

// Copies the bytes instead of casting the pointer, as the offset need not be aligned. The caller
// has to make sure that two bytes follow the offset.
std::uint16_t u16At(const std::string& bytes, std::size_t offset) {
    std::uint16_t value;
    std::memcpy(&value, bytes.data() + offset, 2);
    return value;
}

std::uint32_t u32At(const std::string& bytes, std::size_t offset) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// Rounds the size up to a multiple of four with zero bytes: 5 bytes become 8, and 8 stay 8. The
// graph and the manager blocks are stored like this.
std::string padded(std::span<const char> bytes) {
    std::string out{bytes.data(), bytes.size()};
    out.resize((out.size() + 3) & ~std::size_t{3}, '\0');
    return out;
}

/* The scene payload cut into its header, graph and manager blocks */
struct ScenePayload {
    std::string header, graph;
    // In registration order, each with its size field and its padding, so blocks[i] belongs to
    // ManagerNames[i].
    std::vector<std::string> blocks;
};

// Walks the payload by its own sizes. The 20 byte header holds the graph's size at offset 4 and
// the size of all manager blocks together at offset 8.
ScenePayload splitScene(const std::string& payload) {
    ScenePayload scene;
    scene.header = payload.substr(0, 20);
    const std::size_t graphSize = u32At(payload, 4);
    scene.graph = payload.substr(20, graphSize);
    std::size_t offset = 20 + graphSize;
    while(offset < payload.size()) {
        // A block states its size without the padding, so it is rounded up to find the next one:
        // after a block of 13 bytes the next begins 16 bytes on.
        const std::size_t size = (u32At(payload, offset) + 3) & ~std::uint32_t{3};
        scene.blocks.push_back(payload.substr(offset, size));
        offset += size;
    }
    // substr() silently shortens a last block that claims too much; the offset then lies beyond
    // the end and shows it here.
    EXPECT_EQ(offset, payload.size());
    EXPECT_EQ(u32At(payload, 8), payload.size() - 20 - graphSize);
    return scene;
}

// Gives the first chunk of the kind. The reference points into the vector passed in, so with a
// temporary vector it has to be used up within the same expression, as the calls with splitScene()
// do.
const FileChunk& chunkOfKind(const std::vector<FileChunk>& chunks, char kind) {
    for(const FileChunk& chunk: chunks) if(chunk.kind == kind) return chunk;
    // Static, so that the reference returned after a failure stays valid and the test can go on.
    static const FileChunk none{};
    ADD_FAILURE() << "no chunk of kind " << kind;
    return none;
}

struct PackageSceneTest: PackageFixture {};

}

TEST_F(PackageSceneTest, ChunksComeFramedAndInOrder) {
    load(Project);
    addCompiledResources();
    addLanguage("English", "en");
    const std::vector<LanguageFile> languages{{"en", "Demo-en.bin"}};

    const std::string path = (projectRoot.path()/"Demo.bin").string();
    ASSERT_TRUE(createSceneFile(*editor, path, languages));
    const std::string file = TestSupport::readFile(path);
    EXPECT_EQ(file.substr(0, 16), Bytes{}.text("LMEV").u32(6).u16(1).u16(1).u16(0).u16(0).str());
    const std::vector<FileChunk> chunks = chunksOf(file);
    // The checks below go by position in this string: 0 is the V and 17 the L. Two chunks have the
    // kind s, at 10 the shader include and at 11 the shader.
    EXPECT_EQ(kindsOf(chunks), "VRITFPPSMBsspdmajL");

    /* Compiled payloads go in as they are */
    EXPECT_EQ(chunks[2].payload, Data::Test::bytesOf(sceneData()._imageDatas[1]));
    // The texture is entry 0 of its list, while the single image chunk above holds entry 1: entry
    // 0 of the images does not go into the file. The skin and animation chunks also hold entry 1.
    EXPECT_EQ(chunks[3].payload, Data::Test::bytesOf(sceneData()._textureDatas[0]));
    EXPECT_EQ(chunks[4].payload, "font blob");
    EXPECT_EQ(chunks[9].payload, Data::Test::bytesOf(sceneData()._skinDatas[1].bytes()));
    EXPECT_EQ(chunks[10].payload, Data::Test::bytesOf(sceneData()._shaderIncludeDatas[1]));
    EXPECT_EQ(chunks[11].payload, Data::Test::bytesOf(sceneData()._shaderDatas[1]));
    EXPECT_EQ(chunks[12].payload, Data::Test::bytesOf(sceneData()._pipelineDatas[1]));
    EXPECT_EQ(chunks[13].payload, Bytes{}.u32(1).u32(0).u32(1).str());
    /* The material names its pipeline by the index it got in the file */
    EXPECT_EQ(chunks[14].payload, Bytes{}.i32(1).zeros(16).str());
    EXPECT_EQ(chunks[15].payload, Data::Test::bytesOf(sceneData()._animationDatas[1]));

    /* The locale table names the language's file */
    const std::optional<Data::LocaleData> locale = Data::LocaleData::read(chunks[17].payload);
    // Reading can fail and then gives nothing, so stop before the table is used.
    ASSERT_TRUE(locale);
    ASSERT_EQ(locale->languageCount(), 1u);
    EXPECT_EQ(locale->languageCode(0), "en");
    EXPECT_EQ(locale->languageFile(0), "Demo-en.bin");
    EXPECT_EQ(locale->languageName(0), "English");
}

TEST_F(PackageSceneTest, CollisionMeshesArePaddedOnACopy) {
    load(Project);
    addCompiledResources();
    const std::string first = buildScene();
    const std::vector<FileChunk> chunks = chunksOf(first);
    // Makes sure that the chunks at 5 and 6 are the two collision meshes.
    ASSERT_EQ(kindsOf(chunks).substr(0, 7), "VRITFPP");

    /* Convex before triangle meshes; 4 bytes gain 4 zero bytes, 5 bytes gain 3 */
    EXPECT_EQ(chunks[5].size, 8u);
    // The explicit length is needed for the zero bytes, at which a plain literal would end.
    EXPECT_EQ(chunks[5].payload, std::string("cvx!\0\0\0\0", 8));
    EXPECT_EQ(chunks[6].size, 8u);
    EXPECT_EQ(chunks[6].payload, std::string("tris!\0\0\0", 8));

    /* The compiled buffers stay as they were, so packaging again gives the same bytes */
    EXPECT_EQ(sceneData()._physxConvexMeshes[0].size(), 4u);
    EXPECT_EQ(sceneData()._physxTriangleMeshes[0].size(), 5u);
    // Padding the compiled buffers in place would not show in the first file, but in these sizes
    // and in what a second packaging starts from.
    EXPECT_EQ(buildScene(), first);

    /* Physics off: no collision shapes */
    editor->_editorData.projectFile.sections().settings["physx/enable"].setBool(false);
    // The same order as with physics, less the two P chunks. There is no L at the end, as no
    // language was added.
    EXPECT_EQ(kindsOf(chunksOf(buildScene())), "VRITFSMBsspdmaj");
}

TEST_F(PackageSceneTest, MeshesAreEncodedWithCodecVersions0And1) {
    load(Project);
    addCompiledResources();
    const std::vector<FileChunk> chunks = chunksOf(buildScene());
    const std::optional<Data::MeshData> mesh = Data::MeshData::read(chunkOfKind(chunks, 'M').payload);
    ASSERT_TRUE(mesh);
    const Data::MeshData::Header header = mesh->header();
    EXPECT_EQ(header.vertexCount, 4u);
    EXPECT_EQ(header.indexCount, 6u);
    // Both flags have to be set, as they tell a reader to decode the two streams before use.
    EXPECT_EQ(header.flags, Data::MeshData::VertexDataEncoded|Data::MeshData::IndexDataEncoded);
    EXPECT_EQ(header.boundingSphere[3], 0.75f);

    /* The first byte of each stream names its codec version */
    const std::span<const char> vertices = mesh->vertexData();
    const std::span<const char> indices = mesh->indexData();
    ASSERT_FALSE(vertices.empty());
    ASSERT_FALSE(indices.empty());
    // In meshoptimizer's streams the upper half of this byte marks the kind, 0xa0 for vertices and
    // 0xe0 for indices, and the lower half is the version: 0 for the vertices and 1 for the
    // indices.
    EXPECT_EQ(std::uint8_t(vertices[0]), 0xa0);
    EXPECT_EQ(std::uint8_t(indices[0]), 0xe1);

    // Four vertices of 12 bytes are 48 bytes, which is 12 floats.
    float decodedVertices[12];
    // The decoder returns 0 on success and an error code otherwise, so a damaged stream stops the
    // test before the comparison.
    ASSERT_EQ(meshopt_decodeVertexBuffer(decodedVertices, 4, 12,
        reinterpret_cast<const unsigned char*>(vertices.data()), vertices.size()), 0);
    const MeshData& original = sceneData()._meshes[1];
    // Compared bit by bit, as the encoding must not lose any precision.
    EXPECT_EQ(std::memcmp(decodedVertices, original.vertexData().data(), sizeof(decodedVertices)), 0);
    std::uint32_t decodedIndices[6];
    // The 4 is the size of one index in bytes, which has to match the array's element type.
    ASSERT_EQ(meshopt_decodeIndexBuffer(decodedIndices, 6, 4,
        reinterpret_cast<const unsigned char*>(indices.data()), indices.size()), 0);
    EXPECT_EQ(std::vector<std::uint32_t>(std::begin(decodedIndices), std::end(decodedIndices)),
        (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));
}

TEST_F(PackageSceneTest, RenderingSettingsPayload) {
    struct Case {
        const char* name;
        const char* rendering; // the "rendering" settings
        std::string payload;   // after the clear colour and the two atlas sizes
        std::string clearColor;
    };
    // The value of the position and normal flags that each case sets below.
    const std::uint32_t layout = 0x5;
    // After the atlas sizes and the layout comes the index of the sky material, 0 without one.
    // Then follow bloom passes, kernel size, threshold, exposure and intensity, with the exposure
    // between two bloom values although it is an "hdr" setting. The last four bytes are the
    // switches for pre-Z, multi draw and frustum culling and a zero; culling is the one that is on
    // by default. For the colours, 1.5 * 255 is 382, whose low byte would be 126 without the
    // clamping, and 0.5 gives 127, which is 0x7f.
    const Case cases[]{
        {"defaults", "{}",
            Bytes{}.i32(8192).i32(4096).i32(16384).i32(8192).u32(layout).u32(0)
                .i32(0).f32(6.0f).f32(1.25f).f32(1.5f).f32(2.0f).u8(0).u8(0).u8(1).u8(0).str(),
            Bytes{}.u8(0x2a).u8(0x2a).u8(0x2a).u8(0xff).str()},
        /* Channels are clamped before the truncation: 1.5 gives 255, not 126 */
        {"set", R"({"clearColor": [1.5, 0.5, 1.0, -0.2], "textureAtlasSize": [1024, 512],
                    "compressedTextureAtlasSize": [2048, 1024], "sky": {"material": "sky"},
                    "bloom": {"enabled": true, "passes": 3, "kernelSize": 8, "threshold": 0.5, "intensity": 4.0},
                    "hdr": {"exposure": 0.25}, "usePreZ": true, "useMultiDraw": true, "useFrustumCulling": false})",
            Bytes{}.i32(1024).i32(512).i32(2048).i32(1024).u32(layout).u32(5)
                .i32(3).f32(8.0f).f32(0.5f).f32(0.25f).f32(4.0f).u8(1).u8(1).u8(0).u8(0).str(),
            Bytes{}.u8(0xff).u8(0x7f).u8(0xff).u8(0x00).str()},
        /* Bloom off writes no passes, but the rest of it */
        {"bloom off", R"({"bloom": {"enabled": false, "passes": 3, "kernelSize": 2}})",
            Bytes{}.i32(8192).i32(4096).i32(16384).i32(8192).u32(layout).u32(0)
                .i32(0).f32(2.0f).f32(1.25f).f32(1.5f).f32(2.0f).u8(0).u8(0).u8(1).u8(0).str(),
            Bytes{}.u8(0x2a).u8(0x2a).u8(0x2a).u8(0xff).str()},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        load(std::string{R"({"settings": {"vr": {"enable": false}, "rendering": )"} + c.rendering + R"(},
            "objects": {"1": {"components": [{"type": "view"}]}}})");
        // Set in each case, though just the one whose settings name "sky" expects the 5. The
        // others expect 0, so the index has to come from the settings and not from the map alone.
        maps().materials["sky"] = 5;
        sceneData()._layoutFlags = MeshDataFlags{MeshDataFlag::Position}|MeshDataFlag::Normals;
        const std::vector<FileChunk> chunks = chunksOf(buildScene());
        // The next lines use the second chunk, so a shorter file has to stop the test here.
        ASSERT_GE(chunks.size(), 2u);
        EXPECT_EQ(chunks[1].kind, 'R');
        // The payload begins with the four colour bytes; the four atlas sizes right after them are
        // the start of c.payload.
        EXPECT_EQ(chunks[1].payload, c.clearColor + c.payload);
    }
}

TEST_F(PackageSceneTest, SceneChunkHoldsGraphAndManagers) {
    load(R"({"settings": {"vr": {"enable": false}}, "objects": {
        "1": {"name": "camera", "components": [{"type": "view"}]},
        "2": {"name": "box", "parent": "1"}}})");
    const std::size_t nameCount = scene().nameManager.size();
    // The file must count three objects: the two of the project and the root. The editor's manager
    // has to hold more than that, or a file with the unchanged count would pass as well.
    ASSERT_GT(nameCount, 3u);

    const ScenePayload payload = splitScene(chunkOfKind(chunksOf(buildScene()), 'S').payload);
    const Data::DynamicSceneGraph<unsigned short>& graph = scene().sceneGraph;
    // The size at offset 8 is taken from the header itself, as splitScene() has already compared
    // it with the payload. The last values are the view, the left eye and the right eye: view 0,
    // and 0xffff for both eyes because VR is off.
    EXPECT_EQ(payload.header, Bytes{}.u8(1).u8(1).u16(0).u32(std::uint32_t(padded(graph.buffer()).size()))
        .u32(std::uint32_t(u32At(payload.header, 8))).u16(0).u16(0xffff).u16(0xffff).u16(0).str());
    EXPECT_EQ(payload.graph, padded(graph.buffer()));

    ASSERT_EQ(payload.blocks.size(), ManagerNames.size());
    for(std::size_t i = 0; i != ManagerNames.size(); ++i) {
        SCOPED_TRACE(ManagerNames[i]);
        const std::string_view name = ManagerNames[i];
        const Data::ComponentManager<unsigned short>* manager = graph.componentManager(ManagerNames[i]);
        // Stops before a manager that was not found is used below.
        ASSERT_TRUE(manager);
        /* Physics is off (the default) */
        if(name == "ids" || name == "skins" || name == "physx") {
            EXPECT_EQ(payload.blocks[i], EmptyManagerBlock);
        } else if(name == "name") {
            /* The file counts the three objects; the editor's manager keeps its count */
            std::string expected = padded(manager->data());
            const std::uint16_t objects = 3;
            // The block has its count as a 16 bit value at offset 8. It is changed in the expected
            // copy, as packaging does it in the file and not in the editor's manager.
            std::memcpy(expected.data() + 8, &objects, 2);
            EXPECT_EQ(payload.blocks[i], expected);
            EXPECT_EQ(scene().nameManager.size(), nameCount);
        } else {
            EXPECT_EQ(payload.blocks[i], padded(manager->data()));
        }
    }
    /* Physics on: the physx manager goes in whole */
    editor->_editorData.projectFile.sections().settings["physx/enable"].setBool(true);
    const ScenePayload withPhysics = splitScene(chunkOfKind(chunksOf(buildScene()), 'S').payload);
    ASSERT_EQ(withPhysics.blocks.size(), ManagerNames.size());
    // Block 9 is "physx" in ManagerNames. The graph is still the one from above, since nothing was
    // loaded in between.
    EXPECT_EQ(withPhysics.blocks[9], padded(graph.componentManager("physx")->data()));
}

TEST_F(PackageSceneTest, StreamingLeavesOutWhatItCannotStream) {
    load(R"({"settings": {"project": {"packageForStreaming": true}}, "objects": {
        "1": {"name": "camera", "components": [{"type": "view"}]}}})");
    addCompiledResources();

    TestSupport::CapturedOutput output;
    const std::vector<FileChunk> chunks = chunksOf(buildScene());
    /* No R, F and s chunks; VR is on but no eye objects are needed */
    EXPECT_EQ(kindsOf(chunks), "VITSMBpdmaj");
    const ScenePayload payload = splitScene(chunkOfKind(chunks, 'S').payload);
    // Offset 12 is where the three view ids start. VR is on here and no eyes are set, which fails
    // without streaming; a streamed file has 0xffff for both instead.
    EXPECT_EQ(payload.header.substr(12), Bytes{}.u16(0).u16(0xffff).u16(0xffff).u16(0).str());
    ASSERT_EQ(payload.blocks.size(), ManagerNames.size());
    std::vector<std::string> empty;
    for(std::size_t i = 0; i != ManagerNames.size(); ++i)
        if(payload.blocks[i] == EmptyManagerBlock) empty.push_back(ManagerNames[i]);
    // Five of these are left out because of streaming and get a warning. The blocks of "ids" and
    // "skins" are empty in an ordinary file too, so they get none.
    EXPECT_EQ(empty, (std::vector<std::string>{"view", "animation", "input", "text", "physx", "ids", "skins"}));

    /* Each warning once for the sizes and once for the blocks */
    std::string warnings;
    // Two rounds of five names, in registration order, make ten warnings.
    for(int i = 0; i != 2; ++i)
        for(const char* name: {"view", "animation", "input", "text", "physx"})
            warnings += std::string{name} + " components unsupported in streamed .bin files\n";
    EXPECT_EQ(output.warnings(), warnings);
}

TEST_F(PackageSceneTest, EyeAndViewObjects) {
    /* Objects: a camera, two eyes with view components and a plain object */
    constexpr const char* AllObjects = R"({
        "1": {"name": "camera", "components": [{"type": "view"}]},
        "2": {"name": "left", "components": [{"type": "view"}]},
        "3": {"name": "right", "components": [{"type": "view"}]},
        "4": {"name": "plain"}})";
    constexpr const char* EyesOnly = R"({
        "2": {"name": "left", "components": [{"type": "view"}]},
        "3": {"name": "right", "components": [{"type": "view"}]},
        "4": {"name": "plain"}})";
    const std::string either = "Either add a view component or disable both vr and ar.\n";
    struct Case {
        const char* name;
        const char* settings;
        const char* objects;
        std::string errors;            // empty: packaging succeeds
        const char* views[3];          // the objects whose view ids the header holds ("" for 0, "-" for 0xffff)
    };
    // VR is on unless the settings turn it off, which is why several cases name eyes without
    // enabling it. Both eyes are checked before giving up, so one run can report the two of them.
    // The object "9" does not exist and gets the same message as one without a view. With VR and
    // AR off, the eye objects are ordinary ones and the first view among them will do.
    const Case cases[]{
        {"VR without eyes", R"({"vr": {"enable": true}})", AllObjects,
            "Left and right eye objects need to be set in 'Project Config'.\n"
            "Either set the objects or disable both vr and ar.\n", {}},
        {"AR with one eye", R"({"vr": {"enable": false, "leftEyeObject": "2"}, "ar": {"enable": true}})", AllObjects,
            "Left and right eye objects need to be set in 'Project Config'.\n"
            "Either set the objects or disable both vr and ar.\n", {}},
        {"left eye without view", R"({"vr": {"leftEyeObject": "4", "rightEyeObject": "3"}})", AllObjects,
            "Left eye object does not have a view component attached to it.\n" + either, {}},
        {"right eye without view", R"({"vr": {"leftEyeObject": "2", "rightEyeObject": "4"}})", AllObjects,
            "Right eye object does not have a view component attached to it.\n" + either, {}},
        {"no eye with view", R"({"vr": {"leftEyeObject": "4", "rightEyeObject": "9"}})", AllObjects,
            "Left eye object does not have a view component attached to it.\n"
            "Right eye object does not have a view component attached to it.\n" + either, {}},
        {"view object without view", R"({"vr": {"leftEyeObject": "2", "rightEyeObject": "3"},
            "runtime": {"viewObject": "4"}})", AllObjects,
            "View object does not have a view component attached to it.\n", {}},
        {"only the eyes have views", R"({"vr": {"leftEyeObject": "2", "rightEyeObject": "3"}})", EyesOnly,
            "View object could not be detected: No object with view component was found that is not already set "
            "as leftEyeObject or rightEyeObject.\n", {}},
        {"eyes and a camera", R"({"vr": {"leftEyeObject": "2", "rightEyeObject": "3"}})", AllObjects,
            "", {"", "2", "3"}},
        {"named view object", R"({"vr": {"enable": false}, "runtime": {"viewObject": "3"}})", AllObjects,
            "", {"3", "-", "-"}},
        {"no XR, views of the eyes count", R"({"vr": {"enable": false}})", EyesOnly, "", {"", "-", "-"}},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        // The objects of the case before must not stay in the scene, or their views could be found
        // instead.
        editor->_editorData.sceneData = std::make_unique<EditorSceneData>();
        load(std::string{R"({"settings": )"} + c.settings + R"(, "objects": )" + c.objects + "}");

        const std::string path = (projectRoot.path()/"Demo.bin").string();
        // The check for the file has to speak for this case, not for a file that an earlier one
        // wrote.
        std::filesystem::remove(path);
        TestSupport::CapturedOutput output;
        const bool written = createSceneFile(*editor, path, {});
        EXPECT_EQ(output.errors(), c.errors);
        EXPECT_EQ(written, c.errors.empty());
        EXPECT_EQ(std::filesystem::exists(path), c.errors.empty());
        // There is no file to look into after an error. The views of those cases are also null
        // pointers, which must not reach the string_view below.
        if(!written) continue;

        const ScenePayload payload = splitScene(chunkOfKind(chunksOf(TestSupport::readFile(path)), 'S').payload);
        for(std::size_t i = 0; i != 3; ++i) {
            const std::string_view object = c.views[i];
            // An empty name stands for view id 0, the first view component of the scene.
            std::uint16_t expected = 0;
            if(object == "-") expected = 0xffff;
            else if(!object.empty())
                expected = std::uint16_t(scene().sceneGraph.components(Data::Id{compiler().objectInstance(object)})[0]);
            // The view, left eye and right eye ids lie at the offsets 12, 14 and 16. A named
            // object has the view as its sole component, so the first component id is the one to
            // compare.
            EXPECT_EQ(u16At(payload.header, 12 + 2*i), expected) << i;
        }
    }
}

TEST_F(PackageSceneTest, MaterialOfAnUnpackagedPipelineIsAnError) {
    load(R"({"settings": {"vr": {"enable": false}}, "materials": {"m1": {"name": "Floor"}},
        "objects": {"1": {"components": [{"type": "view"}]}}})");
    addCompiledResources();
    // The definition comes first, as the material refers to it by its index, here the last one. No
    // pipeline was compiled for it, and that is what packaging has to notice.
    sceneData()._materialDefinitions.emplace_back("Unlit");
    sceneData()._materials.emplace_back(std::uint32_t(sceneData()._materialDefinitions.size() - 1),
        sceneData()._materialDefinitions.back());
    // Gets an entry along with the new material, so that both lists grow together.
    sceneData()._alphaMaterials.emplace_back();
    // Connects the project's material "m1" with the compiled one, which lets the error name it
    // Floor.
    maps().materials["m1"] = std::uint16_t(sceneData()._materials.size() - 1);

    const std::string path = (projectRoot.path()/"Demo.bin").string();
    TestSupport::CapturedOutput output;
    EXPECT_FALSE(createSceneFile(*editor, path, {}));
    EXPECT_EQ(output.errors(), "Material Floor uses the pipeline Unlit which was not packaged\n");
    // An error found while the chunks are put together must not leave a partial file behind.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(PackageSceneTest, FailedWriteIsReported) {
    load(Project);
    const std::string path = (projectRoot.path()/"missing"/"Demo.bin").string();
    TestSupport::CapturedOutput output;
    EXPECT_FALSE(createSceneFile(*editor, path, {}));
    // The path is part of the message. What follows the colon is left open, so the test does not
    // depend on its wording.
    EXPECT_THAT(output.errors(), HasSubstr("Could not write the scene file " + path + ":"));
}

TEST_F(PackageSceneTest, MissingManagerIsABrokenInvariant) {
    load(Project);
    // Index 3 is "animation" in ManagerNames. A manager that is gone cannot come from a project's
    // content, so packaging has to abort and not return false as for the errors above.
    scene().sceneGraph.setComponentManager(3, nullptr, nullptr);
    /* The fixture captures the error output; the message goes to the real one here */
    LUMARA_EXPECT_ABORT({
        Error toStandardError{&std::cerr};
        buildScene();
    }, "package(): a component manager was nullptr");
}
