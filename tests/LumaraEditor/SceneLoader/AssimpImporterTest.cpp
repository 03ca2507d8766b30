#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <tuple>
#include <filesystem>
#include <string>
#include <vector>

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>
#include <glm/gtc/matrix_transform.hpp>

#include "Base/Format.h"
#include "Base/PluginRegistry.h"
#include "LumaraEditor/SceneLoader/AssimpRead.h"
#include "LumaraEditor/SceneLoader/ObjRead.h"
#include "LumaraEngine/Tools/ImportedSceneCache.h"
#include "SceneFiles.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

std::string fixture(const char* name) {
    return TestSupport::readFile(TestSupport::sourceDirectory()/"tests/LumaraEditor/SceneLoader/data"/name);
}

/* A seed of the file import fuzz driver */
std::string importSeed(const char* name) {
    return TestSupport::readFile(TestSupport::sourceDirectory()/"tests/LumaraEditor/Tools/ImportSeeds"/name);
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

/* OBJ files: each "o" or "g" is an object of its name, with a mesh per material it uses (the
   first named after the object, the others after their material); polygons are split into
   triangles, identical vertices welded, vertex colours kept; the default material comes first,
   for faces of no material, and a material no file defines is one of its name */
TEST_F(AssimpImporterTest, ObjObjectsMeshesAndMaterials) {
    write("two.mtl", TestSupport::objMaterial() + "newmtl Plain\nKd 0 1 0\n");
    const std::string corners = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
    struct Mesh {
        std::string object, name;
        std::uint32_t vertices, indices;
        std::int32_t material;              /* -1 for none */
    };
    struct Case {
        const char* name;
        std::string contents;
        std::vector<Mesh> meshes;           /* in object order */
        std::size_t materials;
        bool colors, normals;
    } cases[]{
        {"quad as one polygon", TestSupport::objQuad("quad.mtl", "f 1/1/1 2/2/1 3/3/1 4/4/1\n"), {{"Quad", "Quad", 4, 6, 1}}, 2, false, true},
        /* The same corners written twice are one vertex */
        {"repeated vertices", "o Twice\n" + corners + corners + "f 1 2 3\nf 5 7 8\n", {{"Twice", "Twice", 4, 6, 0}}, 1, false, false},
        {"two objects, two materials", "mtllib two.mtl\no First\n" + corners + "usemtl Painted\nf 1 2 3\nusemtl Plain\nf 1 3 4\n"
            "g Second\nusemtl Plain\nf 4 3 2\n", {{"First", "First", 3, 3, 1}, {"First", "Plain", 3, 3, 2}, {"Second", "Second", 3, 3, 2}}, 3, false, false},
        {"faces before any object", corners + "f 1 2 3\n", {{"defaultobject", "defaultobject", 3, 3, 0}}, 1, false, false},
        {"vertex colours", "o Colored\nv 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 1\nf 1 2 3\n", {{"Colored", "Colored", 3, 3, 0}}, 1, true, false},
        {"unknown material", "o Odd\n" + corners + "usemtl Missing\nf 1 2 3\n", {{"Odd", "Odd", 3, 3, 1}}, 2, false, false},
    };
    for(const Case& data: cases) {
        SCOPED_TRACE(data.name);
        const std::string file = write("case.obj", data.contents);
        TestSupport::CapturedOutput output;
        const std::unique_ptr<Trade::AbstractImporter> importer = this->importer();
        ASSERT_TRUE(importer->openFile(file)) << output.errors();
        EXPECT_EQ(output.errors(), "");
        EXPECT_EQ(importer->materialCount(), data.materials);
        const std::optional<Trade::SceneData> scene = importer->scene(0);
        ASSERT_TRUE(scene && scene->meshesMaterials);
        ASSERT_EQ(scene->meshesMaterials->size(), data.meshes.size());
        for(std::size_t i = 0; i != data.meshes.size(); ++i) {
            SCOPED_TRACE(i);
            const Trade::SceneObjectMesh& assignment = (*scene->meshesMaterials)[i];
            EXPECT_EQ(importer->objectName(assignment.object), data.meshes[i].object);
            EXPECT_EQ(assignment.material, data.meshes[i].material);
            const std::optional<MeshData> mesh = importer->mesh(assignment.mesh);
            ASSERT_TRUE(mesh);
            EXPECT_EQ(mesh->vertexCount(), data.meshes[i].vertices);
            EXPECT_EQ(mesh->indexCount(), data.meshes[i].indices);
            EXPECT_EQ(mesh->hasAttribute(MeshAttribute::Color), data.colors);
            EXPECT_EQ(mesh->hasAttribute(MeshAttribute::Normal), data.normals);
            EXPECT_EQ(importer->meshName(assignment.mesh), data.meshes[i].name);
        }
    }
    /* The third material of the two-material file is "Plain", green */
    const std::unique_ptr<Trade::AbstractImporter> importer = this->importer();
    ASSERT_TRUE(importer->openFile(write("case.obj", cases[2].contents)));
    EXPECT_EQ(importer->materialName(2), "Plain");
    const std::optional<Trade::MaterialData> plain = importer->material(2);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->attribute<Vector4>(Trade::MaterialAttribute::BaseColor), (Vector4{0, 1, 0, 1}));
    /* The default material is grey, opaque, not metallic and fully rough, every time */
    const std::optional<Trade::MaterialData> fallback = importer->material(0);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(importer->materialName(0), "DefaultMaterial");
    EXPECT_EQ(fallback->attribute<Vector4>(Trade::MaterialAttribute::BaseColor), (Vector4{0.6f, 0.6f, 0.6f, 1}));
    EXPECT_EQ(fallback->attribute<float>(Trade::MaterialAttribute::Metalness), 0.0f);
    EXPECT_EQ(fallback->attribute<float>(Trade::MaterialAttribute::Roughness), 1.0f);
}

/* The colours of an OBJ file's "v x y z r g b" lines arrive as they stand, opaque */
TEST_F(AssimpImporterTest, KeepsObjVertexColours) {
    const std::unique_ptr<Trade::AbstractImporter> importer = this->importer();
    ASSERT_TRUE(importer->openFile(write("colored.obj", "v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 0.5\nf 1 2 3\n")));
    const std::optional<MeshData> mesh = importer->mesh(0);
    ASSERT_TRUE(mesh);
    std::vector<Vector4> values;
    for(const Vector4& color: mesh->attribute<Vector4>(MeshAttribute::Color)) values.push_back(color);
    EXPECT_EQ(values, (std::vector<Vector4>{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 0.5f, 1}}));
}

/* An OBJ mesh's data is handed over once, not copied: a second call for it fails and says so */
TEST_F(AssimpImporterTest, GivesObjMeshesOnce) {
    const std::unique_ptr<Trade::AbstractImporter> importer = this->importer();
    ASSERT_TRUE(importer->openFile(path("quad.obj")));
    const std::optional<MeshData> mesh = importer->mesh(0);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->vertexCount(), 4u);
    EXPECT_FALSE(importer->mesh(0));
    EXPECT_THAT(output.errors(), ::testing::HasSubstr("Trade::AssimpImporter::mesh(): mesh 0 of the OBJ file was handed over already"));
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

/* An OBJ scene as text: each object with its meshes (name, material, vertices, triangles, whether
   it has normals and texture coordinates), then the materials with their textures. `mesh` gives a
   mesh's triangle count and attributes */
std::string describe(const aiScene& scene, const std::function<std::tuple<unsigned, bool, bool>(unsigned)>& mesh) {
    std::string out;
    const auto materialName = [&](unsigned material) {
        aiString name;
        if(material >= scene.mNumMaterials || scene.mMaterials[material]->Get(AI_MATKEY_NAME, name) != AI_SUCCESS) return std::string{"none"};
        return std::string{name.C_Str()};
    };
    std::vector<std::pair<const aiNode*, int>> nodes{{scene.mRootNode, 0}};
    while(!nodes.empty()) {
        const auto [node, depth] = nodes.back();
        nodes.pop_back();
        out += std::string(std::size_t(depth)*2, ' ') + "'" + node->mName.C_Str() + "'\n";
        for(unsigned i = 0; i != node->mNumMeshes; ++i) {
            const aiMesh& data = *scene.mMeshes[node->mMeshes[i]];
            const auto [triangles, normals, textureCoordinates] = mesh(node->mMeshes[i]);
            out += std::string(std::size_t(depth)*2, ' ') + format(" mesh '{}' of '{}': {} vertices, {} triangles{}{}\n",
                data.mName.C_Str(), materialName(data.mMaterialIndex), data.mNumVertices, triangles, normals ? ", normals" : "",
                textureCoordinates ? ", coordinates" : "");
        }
        for(unsigned i = node->mNumChildren; i-- != 0; ) nodes.emplace_back(node->mChildren[i], depth + 1);
    }
    for(unsigned m = 0; m != scene.mNumMaterials; ++m) {
        out += "material '" + materialName(m) + "'";
        for(const aiTextureType type: {aiTextureType_DIFFUSE, aiTextureType_NORMALS, aiTextureType_HEIGHT, aiTextureType_EMISSIVE})
            for(unsigned t = 0; t != scene.mMaterials[m]->GetTextureCount(type); ++t) {
                aiString path;
                scene.mMaterials[m]->GetTexture(type, t, &path);
                out += std::string{" "} + aiTextureTypeToString(type) + " " + path.C_Str();
            }
        out += "\n";
    }
    return out;
}

/* OBJ files give the scene that Assimp's OBJ reader, which read them before our line parser, made
   of them: the same objects (empty ones too), meshes (one for each run of faces of one material,
   the first named after its object, later ones after their material), the default material first
   and for faces of no material, a material for each name no material file defines, textures of
   "map_Kd", "map_Bump", "map_Kn" and "norm", polygons of any size */
TEST_F(AssimpImporterTest, ObjScenesAreWhatAssimpMadeOfThem) {
    write("m.mtl", "newmtl Tex\nKd 1 0 0\nmap_Kd d.png\nmap_Bump b.png\nnewmtl Kn\nmap_Kn n.png\n"
        "newmtl Norm\nnorm nn.png\nbump -bm 0.5 bb.png\nnewmtl Unused\nmap_Kd u.png\n");
    const std::string corners = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0.5 1.5 0\nvt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\n";
    std::string polygon = "f";
    std::string circle;
    for(int i = 0; i != 300; ++i) {
        circle += format("v {} {} 0\n", std::cos(i*0.0209), std::sin(i*0.0209));
        polygon += " " + std::to_string(i + 1);
    }
    const struct {
        const char* name;
        std::string text;
    } cases[]{
        {"no material", corners + "f 1 2 3\nf 1 3 4\n"},
        {"no material, objects", corners + "o A\nf 1 2 3\no B\nf 1 3 4\n"},
        {"unknown material", corners + "usemtl Missing\nf 1 2 3\n"},
        {"unknown material, no material file", "mtllib gone.mtl\n" + corners + "usemtl Missing\nf 1 2 3\n"},
        {"unknown and known materials in runs", "mtllib m.mtl\n" + corners +
            "usemtl Missing\nf 1 2 3\nusemtl Kn\nf 1 3 4\nusemtl Gone\nf 2 3 4\nusemtl Missing\nf 1 2 4\nf 1 2 5\n"},
        {"triangle", corners + "f 1 2 3\n"},
        {"quad", corners + "f 1 2 3 4\n"},
        {"pentagon", corners + "f 1 2 5 3 4\n"},
        {"polygon of 300 corners", circle + polygon + "\n"},
        {"polygons of 3, 4, 5 and 300 corners in one object", circle + "o Mixed\nf 1 2 3\nf 4 5 6 7\nf 8 9 10 11 12\n" + polygon + "\n"},
        {"textures", "mtllib m.mtl\n" + corners + "usemtl Tex\nf 1/1/1 2/2/1 3/3/1\nusemtl Kn\nf 1/1/1 3/3/1 4/2/1\n"
            "usemtl Norm\nf 2/1/1 3/2/1 5/3/1\n"},
        {"groups and objects", corners + "g default\no A\nf 1 2 3\ng B\nf 1 3 4\ng B\nf 2 3 4\ng C  D\nf 1 2 3\n"
            "o Empty\no F\nf 1 2 3\ng B\nf 1 2 4\no A\nf 2 3 5\ng \tE  F\t\nf 1 2 3\no  G  H \nf 1 3 4\n"},
        {"groups with materials", "mtllib m.mtl\n" + corners + "g One\nusemtl Tex\nf 1 2 3\ng Two\nf 1 3 4\nusemtl Kn\nf 2 3 4\n"
            "g Three\nusemtl Norm\nf 1 2 3\n"},
        {"negative indices", corners + "f -5/-3/-1 -4/-2/-1 -3/-1/-1\nv 2 2 0\nf -1 -2 -3\nf -6 -5 -1\n"},
    };
    for(const auto& data: cases) {
        SCOPED_TRACE(data.name);
        const std::string file = write("case.obj", data.text);

        Assimp::Importer assimp;
        const aiScene* reference = assimp.ReadFile(file, Trade::AssimpPostProcessing);
        ASSERT_TRUE(reference) << assimp.GetErrorString();
        const std::string expected = describe(*reference, [&](unsigned mesh) {
            const aiMesh& data = *reference->mMeshes[mesh];
            return std::make_tuple(data.mNumFaces, data.HasNormals(), data.HasTextureCoords(0));
        });

        std::string error;
        const std::string folder = path("");
        const std::string text = TestSupport::readFile(file);
        const std::optional<Trade::ObjScene> scene = Trade::readObj(text, "case.obj", Trade::ConfinedFiles{{folder}}, folder,
            std::chrono::steady_clock::time_point::max(), error);
        ASSERT_TRUE(scene) << error;
        EXPECT_EQ(describe(*scene->scene, [&](unsigned mesh) {
            const Trade::ObjMesh& data = scene->meshes[mesh];
            const auto has = [&](MeshAttribute attribute) {
                return std::any_of(data.attributes.begin(), data.attributes.end(), [&](const MeshAttributeData& a) { return a.name == attribute; });
            };
            return std::make_tuple(unsigned(data.indexData.size()/(data.indexType == MeshIndexType::UnsignedInt ? 4 : 2)/3),
                has(MeshAttribute::Normal), has(MeshAttribute::TextureCoordinates));
        }), expected);
    }
}

/* An OBJ read ends at its deadline, the time the formats Assimp reads have */
TEST_F(AssimpImporterTest, ObjReadEndsAtItsDeadline) {
    std::string error;
    const std::string folder = path("");
    EXPECT_FALSE(Trade::readObj(TestSupport::objQuad(), "quad.obj", Trade::ConfinedFiles{{folder}}, folder,
        std::chrono::steady_clock::now() - std::chrono::seconds{1}, error));
    EXPECT_EQ(error, "cannot load the file: reading it takes longer than a minute");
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
        /* A check that loops fails here, not at ctest's timeout: far below the read check's
           minute, far above any case's time on a loaded machine; a case that no read reaches,
           refused by the header checks at once, gets seconds */
        std::chrono::seconds limit{30};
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
        {"scheme.dae", TestSupport::colladaHierarchy("http://example.com/paint.png"), "only relative paths are allowed"},
        {"no-texture.dae", TestSupport::colladaHierarchy("nothing.png"), "cannot open the texture nothing.png"},
        {"outside.obj", TestSupport::objQuad("../../secret.mtl"), "it lies outside the project and the file's folder"},
        /* Every index is checked against what the file holds before it is used */
        {"missing-normal.obj", TestSupport::objQuad("quad.mtl", "f 1/1/1 2/2/7 3/3/1\n"), "cannot load the file: a face refers to normal 7 of 1"},
        {"missing-coordinates.obj", TestSupport::objQuad("quad.mtl", "f 1/1/1 2/5/1 3/3/1\n"),
            "cannot load the file: a face refers to texture coordinates 5 of 4"},
        {"relative-before-start.obj", TestSupport::objQuad("quad.mtl", "f -1 -2 -5\n"), "cannot load the file: a face refers to position 0 of 4"},
        /* tinyobjloader, which reads files with lines, keeps a face's corner count in a byte */
        {"long-polygon-and-lines.obj", TestSupport::objQuad("quad.mtl", [] {
                std::string face = "l 1 2\nf";
                for(int i = 0; i != 300; ++i) face += " " + std::to_string(1 + i%4);
                return face + "\n";
            }()), "cannot load the file: the OBJ file has a face of more than 255 corners"},
        /* Material files, materials, objects and meshes take memory of their own, whatever the
           few bytes that make them */
        {"large-material-file.obj", [&] {
                write("large.mtl", TestSupport::objMaterial() + std::string(Trade::MaxObjMaterialBytes, '#'));
                return TestSupport::objQuad("large.mtl");
            }(), "cannot load the file: the material file large.mtl takes the OBJ file's material files past the 8388608 bytes "
                "they may have together"},
        {"material-files-together.obj", [&] {
                write("half.mtl", TestSupport::objMaterial() + std::string(Trade::MaxObjMaterialBytes/2, '#'));
                return "mtllib half.mtl\nmtllib ./half.mtl\nmtllib .//half.mtl\n" + TestSupport::objQuad("quad.mtl");
            }(), "cannot load the file: the material file ./half.mtl takes the OBJ file's material files past the 8388608 bytes "
                "they may have together"},
        {"many-materials.obj", [&] {
                std::string text;
                for(std::size_t i = 0; i != Trade::MaxObjMaterials + 1; ++i) text += format("newmtl m{}\n", i);
                write("many.mtl", text);
                return TestSupport::objQuad("many.mtl");
            }(), "cannot load the file: the material file many.mtl takes the OBJ file past the 8192 materials it may have"},
        {"many-unknown-materials.obj", [] {
                std::string text = TestSupport::objQuad();
                for(std::size_t i = 0; i != Trade::MaxObjMaterials; ++i) text += format("usemtl m{}\nf 1 2 3\n", i);
                return text;
            }(), "cannot load the file: the OBJ file names more than 8192 materials"},
        {"many-objects.obj", [] {
                std::string text = TestSupport::objQuad();
                for(std::size_t i = 0; i != Trade::MaxObjObjects; ++i) text += format("g g{}\n", i);
                return text;
            }(), "cannot load the file: the OBJ file has more than 65535 objects"},
        {"many-meshes.obj", [&] {
                write("two.mtl", "newmtl A\nnewmtl B\n");
                std::string text = TestSupport::objQuad("two.mtl");
                for(std::size_t i = 0; i != Trade::MaxObjObjects/2 + 1; ++i) text += "usemtl A\nf 1 2 3\nusemtl B\nf 1 2 3\n";
                return text;
            }(), "cannot load the file: the OBJ file makes more than 65535 meshes"},
        {"lines-only.obj", TestSupport::objQuad("quad.mtl", "l 1 2 3\n"), "cannot load the file: the OBJ file has no triangles"},
        {"empty.obj", "", "cannot load the file: the OBJ file has no triangles"},
        /* Lists longer than the bytes after their count; Assimp would make room for them first */
        {"long-list.ply", TestSupport::plyTriangle().replace(TestSupport::plyTriangle().find("3 0 1 2"), 1, "2147483648"),
            "cannot load the file: the PLY file has a list of 2147483648 items where 7 bytes are left"},
        {"negative-list.ply", TestSupport::plyTriangle().replace(TestSupport::plyTriangle().find("3 0 1 2"), 1, "-3"),
            "cannot load the file: the PLY file has a list of -3 items"},
        {"long-list-binary.ply", [] {
                std::string text = "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                    "property float z\nelement face 1\nproperty list uint int vertex_indices\nend_header\n";
                text += std::string(36, '\0');
                text += std::string{"\0\0\0\x80", 4};
                return text + std::string(12, '\0');
            }(), "cannot load the file: the PLY file has a list of 2147483648 items where 12 bytes are left"},
        {"long-list-big-endian.ply", [] {
                std::string text = "ply\nformat binary_big_endian 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                    "property float z\nelement face 1\nproperty list ushort int vertex_indices\nend_header\n";
                text += std::string(36, '\0');
                text += std::string{"\x01\x00", 2};
                return text + std::string(12, '\0');
            }(), "cannot load the file: the PLY file has a list of 256 items where 12 bytes are left"},
        /* One item more than the bytes hold (of ints, with a ushort count) */
        {"one-item-long.ply", importSeed("ply-list-one-item-long.ply"),
            "cannot load the file: the PLY file has a list of 5 items where 12 bytes are left"},
        /* Counts that wrap to 0 when added up (four of 2^62), in both encodings, and one past 64
           bits: checked, they would loop 2^62 times or leave the file to Assimp's minute */
        {"wrapping-counts.ply", importSeed("ply-wrapping-counts.ply"),
            "cannot load the file: the PLY header declares more elements than 64 bits count", std::chrono::seconds{5}},
        {"wrapping-counts-binary.ply", importSeed("ply-wrapping-counts-binary.ply"),
            "cannot load the file: the PLY header declares more elements than 64 bits count", std::chrono::seconds{5}},
        {"count-past-64-bits.ply", importSeed("ply-count-past-64-bits.ply"),
            "cannot load the file: the PLY header declares an element count of 92233720368547753807", std::chrono::seconds{5}},
        /* An array count that makes Assimp's FBX reader ask for 24 GB before it reads a value: the
           read in a child process runs out of the memory a file of its size may take */
        {"huge-array.fbx", [&] {
                std::string text = TestSupport::readFile(fbx);
                const std::size_t at = text.find("Vertices: *9 {");
                return at == std::string::npos ? std::string{} : text.replace(at, 14, "Vertices: *2000000000 {");
            #ifdef __SANITIZE_ADDRESS__
            /* The sanitizer's allocator reports the memory running out itself and ends the reader */
            }(), "cannot load the file: reading it ends the reader"},
            #else
            }(), "MiB of memory allowed for a file of its size"},
            #endif
    };
    for(const Case& data: cases) {
        SCOPED_TRACE(data.file);
        write(data.file, data.contents);
        TestSupport::CapturedOutput output;
        const std::unique_ptr<Trade::AbstractImporter> importer = this->importer();
        const TestSupport::Watchdog watchdog{std::string{"opening "} + data.file, data.limit};
        EXPECT_FALSE(importer->openFile(path(data.file)));
        EXPECT_THAT(output.errors(), ::testing::HasSubstr(data.reason));
        const std::string errors = output.errors();
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    }
}

/* A COLLADA file's document type declaration expands nothing: neither an entity naming a file
   outside the project nor entities that double a thousand times over */
TEST_F(AssimpImporterTest, ColladaEntitiesAreNotExpanded) {
    std::string declarations = "<!DOCTYPE COLLADA [\n<!ENTITY secret SYSTEM \"file://" + (folder.path()/"secret.mtl").string() + "\">\n"
        "<!ENTITY lol0 \"lol\">\n";
    for(int level = 1; level != 10; ++level)
        declarations += "<!ENTITY lol" + std::to_string(level) + " \"" + [&] {
            std::string ten;
            for(int i = 0; i != 10; ++i) ten += "&lol" + std::to_string(level - 1) + ";";
            return ten;
        }() + "\">\n";
    declarations += "]>\n";
    std::string collada = TestSupport::colladaHierarchy();
    collada.insert(collada.find("<COLLADA"), declarations);
    for(const char* name: {"Parent", "Child"})
        collada.replace(collada.find(std::string{"name=\""} + name), 6 + std::strlen(name), std::string{"name=\"&"} +
            (name[0] == 'P' ? "secret;" : "lol9;"));
    write("entities.dae", collada);

    const std::unique_ptr<Trade::AbstractImporter> importer = this->importer();
    if(!importer->openFile(path("entities.dae"))) {
        EXPECT_THAT(output.errors(), ::testing::HasSubstr("cannot load the file"));
        return;
    }
    for(std::uint64_t object = 0; object != importer->objectCount(); ++object) {
        EXPECT_THAT(importer->objectName(object), ::testing::Not(::testing::HasSubstr("newmtl")));
        EXPECT_LT(importer->objectName(object).size(), 100u);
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

/* Files written on another machine name their textures and material files by that machine's
   absolute paths: such a path is never read as it stands, its file is looked for by its name
   beside the scene (the scene's folder, the folder it was in, the usual subfolders), and where
   it is nowhere the scene comes without it, with one warning naming it */
TEST_F(AssimpImporterTest, AbsolutePathsAreLookedForBesideTheScene) {
    const std::string secret = (folder.path()/"secret.png").string();
    struct Case {
        const char* name;
        const char* file;                   /* the scene file in a folder of its own */
        std::string contents;
        std::vector<std::pair<std::string, std::string>> beside;   /* other files of its folder */
        std::size_t images;
        std::string warning;
    } cases[]{
        {"Windows texture in the folder", "model.obj", TestSupport::objQuad("model.mtl"),
            {{"model.mtl", TestSupport::objMaterial("D:\\projects\\car\\wood.png")}, {"wood.png", fixture("skinned.png")}}, 1, {}},
        {"Unix texture in textures/", "model.obj", TestSupport::objQuad("model.mtl"),
            {{"model.mtl", TestSupport::objMaterial("/home/someone/car/textures/wood.png")}, {"textures/wood.png", fixture("skinned.png")}}, 1, {}},
        {"texture in the folder it was in", "model.obj", TestSupport::objQuad("model.mtl"),
            {{"model.mtl", TestSupport::objMaterial("C:\\car\\paint\\wood.png")}, {"paint/wood.png", fixture("skinned.png")}}, 1, {}},
        {"texture nowhere", "model.obj", TestSupport::objQuad("model.mtl"),
            {{"model.mtl", TestSupport::objMaterial("C:\\maps\\wood.png")}}, 0,
            "Trade::AssimpImporter::openFile(): the texture C:/maps/wood.png is not beside the scene file; importing the scene without it"},
        /* A file that exists at that path here is not read */
        {"texture outside the project", "model.obj", TestSupport::objQuad("model.mtl"),
            {{"model.mtl", TestSupport::objMaterial(secret)}}, 0,
            "the texture " + secret + " is not beside the scene file; importing the scene without it"},
        {"Windows material file in the folder", "model.obj", TestSupport::objQuad("D:\\export\\car.mtl"),
            {{"car.mtl", TestSupport::objMaterial("wood.png")}, {"wood.png", fixture("skinned.png")}}, 1, {}},
        {"Unix material file in materials/", "model.obj", TestSupport::objQuad("/home/someone/car/car.mtl"),
            {{"materials/car.mtl", TestSupport::objMaterial("wood.png")}, {"wood.png", fixture("skinned.png")}}, 1, {}},
        {"material file nowhere", "model.obj", TestSupport::objQuad("E:\\gone\\car.mtl"), {}, 0,
            "Trade::AssimpImporter::openFile(): the file E:\\gone\\car.mtl is not beside the scene file; importing the scene without it"},
        {"COLLADA file URI", "scene.dae", TestSupport::colladaHierarchy("file:///C:/Users/someone/paint.png"),
            {{"paint.png", fixture("skinned.png")}}, 1, {}},
        {"COLLADA path of this machine", "scene.dae", TestSupport::colladaHierarchy("/etc/hostname"), {}, 0,
            "the texture /etc/hostname is not beside the scene file; importing the scene without it"},
        {"FBX", "scene.fbx", {}, {{"textures/paint.png", fixture("skinned.png")}}, 1, {}},
    };
    for(const Case& data: cases) {
        SCOPED_TRACE(data.name);
        const std::string caseFolder = std::string{"case-"} + std::to_string(&data - cases);
        for(const auto& [name, contents]: data.beside) write(caseFolder + "/" + name, contents);
        std::string file;
        if(data.contents.empty()) {
            file = TestSupport::writeFbx(folder, TestSupport::colladaHierarchy("D:/projects/car/paint.png"),
                "project/models/" + caseFolder + "/" + data.file);
            ASSERT_FALSE(file.empty());
        } else file = write(caseFolder + "/" + data.file, data.contents);

        TestSupport::CapturedOutput output;
        const std::unique_ptr<Trade::AbstractImporter> importer = this->importer();
        ASSERT_TRUE(importer->openFile(file)) << output.errors();
        EXPECT_EQ(output.errors(), "");
        ASSERT_EQ(importer->image2DCount(), data.images);
        for(std::uint32_t i = 0; i != data.images; ++i) {
            const std::optional<Trade::ImageData2D> image = importer->image2D(i);
            ASSERT_TRUE(image);
            EXPECT_EQ(image->size(), Vector2i(2, 2));
        }
        /* The material comes without the texture that is not there */
        ASSERT_GE(importer->materialCount(), 1u);
        const std::optional<Trade::MaterialData> material = importer->material(importer->materialCount() - 1);
        ASSERT_TRUE(material);
        EXPECT_EQ(material->hasAttribute(Trade::MaterialAttribute::BaseColorTexture), data.images != 0);
        if(data.warning.empty()) EXPECT_EQ(output.warnings(), "");
        else EXPECT_EQ(output.warnings(), data.warning.starts_with("Trade::") ? data.warning + "\n" :
            "Trade::AssimpImporter::openFile(): " + data.warning + "\n");
    }
}
