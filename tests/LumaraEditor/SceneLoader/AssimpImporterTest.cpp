#include <filesystem>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "Base/PluginRegistry.h"
#include "LumaraEngine/Tools/ImportedSceneCache.h"
#include "SceneFiles.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

std::string fixture(const char* name) {
    return TestSupport::readFile(TestSupport::sourceDirectory()/"tests/LumaraEditor/SceneLoader/data"/name);
}

/* A project folder "project" with every scene format in "project/models" (their textures beside
   them), and a file "secret.png" beside the project */
struct AssimpImporterTest: testing::Test {
    AssimpImporterTest() {
        folder.write("secret.png", fixture("skinned.png"));
        folder.write("secret.mtl", TestSupport::objMaterial());
        write("quad.obj", TestSupport::objQuad());
        write("quad.mtl", TestSupport::objMaterial());
        write("quad.png", fixture("skinned.png"));
        write("paint.png", fixture("skinned.png"));
        write("tri.ply", TestSupport::plyTriangle());
        write("scene.dae", TestSupport::colladaHierarchy());
        write("box.ogex", TestSupport::ogexTriangle());
        fbx = TestSupport::writeFbx(folder, TestSupport::colladaHierarchy("paint.png"), "project/models/scene.fbx");
    }

    std::string write(const std::string& name, const std::string& contents) const {
        return folder.write("project/models/" + name, contents).string();
    }
    std::string path(const std::string& name) const { return (folder.path()/"project/models"/name).string(); }

    std::unique_ptr<Trade::AbstractImporter> importer() const {
        std::unique_ptr<Trade::AbstractImporter> out = PluginRegistry::instantiateImporter("AssimpImporter");
        if(out) out->configuration().setValue("projectRoot", (folder.path()/"project").string());
        return out;
    }

    TestSupport::TemporaryFolder folder;
    std::string fbx;
    TestSupport::CapturedOutput output;
};

/* The name of each object in pre-order, with the position of its parent ("Child@0") */
std::vector<std::string> hierarchy(const ImportedSceneCache& cache) {
    std::vector<std::string> out;
    std::vector<std::int64_t> positions(cache.objectNames.size(), -1);
    for(const auto& [object, parent]: cache.objects.hierarchy) {
        if(std::int64_t(object) == parent) continue;
        positions[object] = std::int64_t(out.size());
        out.push_back(cache.objectNames[object] + (parent < 0 ? "" : "@" + std::to_string(positions[std::size_t(parent)])));
    }
    return out;
}

}

/* Each format through the importer into the cache, as the scene loader reads it */
TEST_F(AssimpImporterTest, CachesEachFormat) {
    ASSERT_FALSE(fbx.empty());
    struct Case {
        const char* file;
        std::vector<std::string> objects;
        std::uint32_t vertices, indices;
        std::size_t images, animations;
        bool colors, textureCoordinates;
    } cases[]{
        /* The OBJ's root node (named after the file) adds nothing and is left out */
        {"quad.obj", {"Quad"}, 4, 6, 1, 0, false, true},
        /* The PLY's root carries the mesh */
        {"tri.ply", {"object_0"}, 3, 3, 0, 0, true, false},
        {"scene.dae", {"Parent", "Child@0"}, 3, 3, 1, 1, false, true},
        {"box.ogex", {"Box"}, 3, 3, 0, 0, false, false},
        /* The FBX's root converts centimetres to metres and stays */
        {"scene.fbx", {"RootNode", "Parent@0", "Child@1"}, 3, 3, 1, 1, false, true},
    };
    for(const Case& data: cases) {
        SCOPED_TRACE(data.file);
        const std::unique_ptr<Trade::AbstractImporter> importer = this->importer();
        ASSERT_TRUE(importer);
        ASSERT_TRUE(importer->openFile(path(data.file))) << output.errors();
        ImportedSceneCache cache;
        cache.cacheResources(*importer);
        ASSERT_TRUE(cache.cacheScene(*importer));
        EXPECT_EQ(hierarchy(cache), data.objects);

        ASSERT_EQ(cache.meshes.size(), 1u);
        ASSERT_TRUE(cache.meshes[0]);
        const MeshData& mesh = *cache.meshes[0];
        EXPECT_EQ(mesh.primitive(), MeshPrimitive::Triangles);
        EXPECT_EQ(mesh.vertexCount(), data.vertices);
        EXPECT_EQ(mesh.indexCount(), data.indices);
        EXPECT_EQ(mesh.indexType(), MeshIndexType::UnsignedShort);
        EXPECT_TRUE(mesh.hasAttribute(MeshAttribute::Position));
        EXPECT_EQ(mesh.hasAttribute(MeshAttribute::Color), data.colors);
        EXPECT_EQ(mesh.hasAttribute(MeshAttribute::TextureCoordinates), data.textureCoordinates);
        ASSERT_EQ(cache.objects.meshMaterials.size(), 1u);

        ASSERT_EQ(cache.images.size(), data.images);
        ASSERT_EQ(cache.textures.size(), data.images);
        for(std::size_t i = 0; i != data.images; ++i) {
            ASSERT_TRUE(cache.images[i]);
            EXPECT_EQ(cache.images[i]->size(), Vector2i(2, 2));
            ASSERT_TRUE(cache.textures[i]);
            EXPECT_EQ(cache.textures[i]->image(), i);
        }
        /* The textured material refers to its image */
        if(data.images) {
            const std::int32_t material = cache.objects.meshMaterials[0].second.second;
            ASSERT_GE(material, 0);
            ASSERT_TRUE(cache.materials[std::size_t(material)]);
            EXPECT_EQ(cache.materials[std::size_t(material)]->attribute<std::uint32_t>(Trade::MaterialAttribute::BaseColorTexture), 0u);
        }
        ASSERT_EQ(cache.animations.size(), data.animations);
        for(std::size_t i = 0; i != data.animations; ++i) {
            ASSERT_TRUE(cache.animations[i]);
            ASSERT_GE(cache.animations[i]->trackCount(), 1u);
            EXPECT_EQ(cache.objectNames[cache.animations[i]->trackTarget(0)], "Child");
        }
    }
}

/* The PLY's vertex colours arrive as floats in [0, 1] */
TEST_F(AssimpImporterTest, KeepsVertexColours) {
    const std::unique_ptr<Trade::AbstractImporter> importer = this->importer();
    ASSERT_TRUE(importer->openFile(path("tri.ply")));
    const std::optional<MeshData> mesh = importer->mesh(0);
    ASSERT_TRUE(mesh);
    const StridedArrayView<const Vector4> colors = mesh->attribute<Vector4>(MeshAttribute::Color);
    std::vector<Vector4> values;
    for(const Vector4& color: colors) values.push_back(color);
    EXPECT_EQ(values, (std::vector<Vector4>{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}));
}

/* The COLLADA animation moves the child from x = 1 to x = 2 over one second */
TEST_F(AssimpImporterTest, AnimationTimesAreSeconds) {
    const std::unique_ptr<Trade::AbstractImporter> importer = this->importer();
    ASSERT_TRUE(importer->openFile(path("scene.dae")));
    const std::optional<Trade::AnimationData> animation = importer->animation(0);
    ASSERT_TRUE(animation);
    EXPECT_EQ(importer->animationName(0), "Move");
    bool found = false;
    for(std::uint32_t i = 0; i != animation->trackCount(); ++i) {
        if(animation->trackTargetName(i) != Trade::AnimationTrackTarget::Translation3D) continue;
        found = true;
        const Trade::AnimationTrackData& track = animation->track(i);
        ASSERT_EQ(track.keys.size(), 2u);
        EXPECT_FLOAT_EQ(track.keys[0], 0.0f);
        EXPECT_FLOAT_EQ(track.keys[1], 1.0f);
        Vector3 last;
        std::memcpy(&last, &track.values[1], sizeof(Vector3));
        EXPECT_EQ(last, Vector3(2.0f, 0.0f, 0.0f));
    }
    EXPECT_TRUE(found);
}

/* An FBX file's unit (in centimetres) and axes are applied on its root, so that its up direction
   ends up along Y and its sizes in metres */
TEST_F(AssimpImporterTest, FbxUnitAndAxesAreApplied) {
    ASSERT_FALSE(fbx.empty());
    const std::string text = TestSupport::readFile(fbx);
    const auto property = [](const std::string& name, const std::string& type, const std::string& value) {
        return "P: \"" + name + "\", \"" + type + "\", \"" + (type == "int" ? "Integer" : "Number") + "\", \"\", " + value;
    };
    struct Case {
        const char* name;
        int up, upSign, front, frontSign, coordinate;
        const char* unit;
        Vector3 in, out;
    } cases[]{
        {"Y up, centimetres", 1, 1, 2, 1, 0, "1", {0, 100, 0}, {0, 1, 0}},
        {"Z up, metres", 2, 1, 1, -1, 0, "100", {0, 0, 1}, {0, 1, 0}},
        {"Z up, front", 2, 1, 1, -1, 0, "100", {0, 1, 0}, {0, 0, -1}},
        {"Z up, inches", 2, 1, 1, -1, 0, "2.54", {1, 0, 0}, {0.0254f, 0, 0}},
    };
    for(const Case& data: cases) {
        SCOPED_TRACE(data.name);
        std::string changed = text;
        const auto replace = [&](const std::string& name, const std::string& type, const std::string& from, const std::string& to) {
            const std::size_t at = changed.find(property(name, type, from));
            ASSERT_NE(at, std::string::npos) << name;
            changed.replace(at, property(name, type, from).size(), property(name, type, to));
        };
        replace("UpAxis", "int", "1", std::to_string(data.up));
        replace("UpAxisSign", "int", "1", std::to_string(data.upSign));
        replace("FrontAxis", "int", "2", std::to_string(data.front));
        replace("FrontAxisSign", "int", "1", std::to_string(data.frontSign));
        replace("CoordAxis", "int", "0", std::to_string(data.coordinate));
        replace("UnitScaleFactor", "double", "1", data.unit);
        write("axes.fbx", changed);

        const std::unique_ptr<Trade::AbstractImporter> importer = this->importer();
        ASSERT_TRUE(importer->openFile(path("axes.fbx"))) << output.errors();
        ASSERT_EQ(importer->objectName(0), "RootNode");
        const std::optional<Trade::SceneData> scene = importer->scene(0);
        ASSERT_TRUE(scene && scene->transformations);
        const Vector4 out = (*scene->transformations)[0].transformation*Vector4{data.in, 1.0f};
        EXPECT_NEAR(glm::distance(Vector3{out}, data.out), 0.0f, 1e-5f) << out.x << " " << out.y << " " << out.z;
    }

    /* A file in metres and Y up needs nothing: its root is left out */
    std::string metres = text;
    const std::size_t unit = metres.find(property("UnitScaleFactor", "double", "1"));
    ASSERT_NE(unit, std::string::npos);
    metres.replace(unit, property("UnitScaleFactor", "double", "1").size(), property("UnitScaleFactor", "double", "100"));
    write("metres.fbx", metres);
    const std::unique_ptr<Trade::AbstractImporter> importer = this->importer();
    ASSERT_TRUE(importer->openFile(path("metres.fbx")));
    EXPECT_EQ(importer->objectName(0), "Parent");
}

/* Damaged files and files reaching out of the project fail to open with one reason */
TEST_F(AssimpImporterTest, DamagedOrEscapingFilesFailToOpen) {
    const std::string collada = TestSupport::colladaHierarchy();
    const std::string ply = TestSupport::plyTriangle();
    std::filesystem::create_symlink(folder.path()/"secret.png", path("link.png"));
    struct Case {
        const char* file;
        std::string contents;
        const char* reason;
    } cases[]{
        {"cut.dae", collada.substr(0, collada.size()/2), "cannot load the file:"},
        {"cut.ply", ply.substr(0, ply.size() - 12), "cannot load the file:"},
        /* Read forever by Assimp itself */
        {"cut-header.ply", ply.substr(0, 150), "cannot load the file: the PLY header has no end_header line"},
        /* Read for minutes by Assimp itself */
        {"huge-count.ply", TestSupport::plyTriangle().replace(21, 16, "element vertex 999999999"),
            "cannot load the file: the PLY header declares 1000000000 elements, more than the file's"},
        /* Read forever or crashing Assimp's OpenDDL parser */
        {"cut.ogex", TestSupport::ogexTriangle().substr(0, 200), "cannot load the file: the OpenGEX file is damaged: expected ')' at the end"},
        {"binary.ogex", TestSupport::ogexTriangle().replace(6, 1, "\x9b"), "the OpenGEX file is damaged: expected '{' at 6"},
        {"identifier in data.ogex", TestSupport::ogexTriangle().replace(TestSupport::ogexTriangle().find("{0, 1, 2}"), 9, "{S, 1, 2}"),
            "the OpenGEX file is damaged: expected a number at"},
        {"unknown attribute.ogex", [] {
                std::string text = TestSupport::ogexTriangle();
                return text.replace(text.find("position"), 8, "positi0n");
            }(), "cannot load the file: reading it crashes the reader (signal 11)"},
        {"bad count.dae", [] {
                std::string text = TestSupport::colladaHierarchy();
                return text.replace(text.find("count=\"6\""), 9, "count=\"x\"");
            }(), "cannot load the file: reading it crashes the reader (signal 11)"},
        {"glued-end.ply", [] {
                std::string text = TestSupport::plyTriangle();
                return text.replace(text.find("end_header"), 10, "end_headerv");
            }(), "cannot load the file: the PLY header has no end_header line"},
        {"end at the end.ply", TestSupport::plyTriangle().substr(0, TestSupport::plyTriangle().find("end_header") + 10),
            "cannot load the file: the PLY header has no end_header line"},
        /* Taken for PLY by its suffix, whatever its first line says */
        {"odd-header.ply", "plyModel:\nformat ascii 1.0\nelement vertex 3\nproperty float x\n",
            "cannot load the file: the PLY header has no end_header line"},
        {"cut.fbx", TestSupport::readFile(fbx).substr(0, 2000), "cannot load the file:"},
        {"missing-vertex.obj", TestSupport::objQuad("quad.mtl", "f 1/1/1 2/2/1 9/3/1\n"), "cannot load the file:"},
        {"outside.dae", TestSupport::colladaHierarchy("../../secret.png"),
            "refusing the texture ../../secret.png: it lies outside the project and the file's folder"},
        {"link.dae", TestSupport::colladaHierarchy("link.png"),
            "refusing the texture link.png: it lies outside the project and the file's folder"},
        {"absolute.dae", TestSupport::colladaHierarchy("/etc/hostname"), "refusing the texture /etc/hostname: only relative paths are allowed"},
        {"scheme.dae", TestSupport::colladaHierarchy("http://example.com/paint.png"), "only relative paths are allowed"},
        {"no-texture.dae", TestSupport::colladaHierarchy("nothing.png"), "cannot open the texture nothing.png"},
        {"outside.obj", TestSupport::objQuad("../../secret.mtl"), "it lies outside the project and the file's folder"},
    };
    for(const Case& data: cases) {
        SCOPED_TRACE(data.file);
        write(data.file, data.contents);
        TestSupport::CapturedOutput output;
        const std::unique_ptr<Trade::AbstractImporter> importer = this->importer();
        EXPECT_FALSE(importer->openFile(path(data.file)));
        EXPECT_THAT(output.errors(), ::testing::HasSubstr(data.reason));
        const std::string errors = output.errors();
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    }
}

/* Bytes opened from memory may name no other file */
TEST_F(AssimpImporterTest, DataFromMemoryReadsNoOtherFile) {
    const std::unique_ptr<Trade::AbstractImporter> importer = this->importer();
    const std::string collada = TestSupport::colladaHierarchy();
    EXPECT_FALSE(importer->openData({collada.data(), collada.size()}));
    EXPECT_THAT(output.errors(), ::testing::HasSubstr("cannot be read from a file opened from memory"));
    const std::string ply = TestSupport::plyTriangle();
    EXPECT_TRUE(importer->openData({ply.data(), ply.size()}));
    /* Data that Assimp takes for PLY by its content and whose header does not end */
    const std::string headerOnly = "# PLY\nformat ascii 1.0\nelement vertex 3\n";
    EXPECT_FALSE(importer->openData({headerOnly.data(), headerOnly.size()}));
    EXPECT_THAT(output.errors(), ::testing::HasSubstr("the PLY header has no end_header line"));
}
