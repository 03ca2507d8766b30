/*
 * Runs SceneLoader on real files and checks which project records, resources and messages it
 * leaves behind. Each test starts with a new temporary project, puts input files into it, calls
 * loadScene or loadImage and reads the outcome back: key() finds a record by its link, at() reads
 * a value by its path. Input is the skinned fixture, a changed or shortened copy of it, or small
 * files generated as text. Loads within one test work on the same editor data and add up, so
 * counts and list positions depend on the calls before them. Failure tests take a snapshot()
 * before the call and expect the same text afterwards.
 */
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "Base/Format.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/SceneLoader.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEngine/JobSystem/JobSystem.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

// Factor from radians to degrees, about 57.3. The light and camera expectations are written in
// radians and multiplied by it because the records hold degrees.
constexpr float Degrees = 180.0f/float(M_PI);

// Reads from the source tree, so tests get the original bytes and put their own copies, whole or
// altered, into the temporary project.
std::string fixture(const char* name) {
    return TestSupport::readFile(TestSupport::sourceDirectory()/"tests/LumaraEditor/SceneLoader/data"/name);
}

/* skinned.gltf with `change` applied to its JSON */
template<class F> std::string changedSkinnedGltf(F change) {
    rapidjson::Document document;
    // Parsing from a const string copies the text into the document, so the temporary returned by
    // fixture() may go away after this statement.
    document.Parse(fixture("skinned.gltf").c_str());
    change(document);
    return *RapidJsonUtils::jsonToString(document);
}

// Encodes for data URIs. Three bytes form a 24-bit number that is written as four characters of 6
// bits; bytes past the end count as zero and their characters become "=". The single byte "M"
// (0x4D) gives the 6-bit values 19 and 16 and two pads, "TQ==". Empty input gives an empty string.
std::string base64(const std::string& bytes) {
    static const char* Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for(std::size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to an unsigned byte has to come first. Where char is signed, a byte of 0x80 or
        // above would otherwise widen to a number with all its upper bits set and spoil the other
        // two bytes.
        const std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16 |
            (i + 1 < bytes.size() ? std::uint32_t(std::uint8_t(bytes[i + 1])) << 8 : 0) |
            (i + 2 < bytes.size() ? std::uint32_t(std::uint8_t(bytes[i + 2])) : 0);
        // Shifts bind tighter than "&", so this reads as (n >> 18) & 63.
        out += Alphabet[n >> 18 & 63];
        out += Alphabet[n >> 12 & 63];
        out += i + 1 < bytes.size() ? Alphabet[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? Alphabet[n & 63] : '=';
    }
    return out;
}

/* A glTF file with one embedded triangle (positions and normals) that every mesh of `meshes`
   uses; each entry is a mesh's JSON without its "primitives", `mode` its primitive mode and
   `normals` whether it uses the normals */
struct GeneratedMesh {
    // Pasted directly before "primitives", so it has to end with a comma unless it is empty, as in
    // "\"name\": \"Box\", ".
    const char* members;
    // The glTF number of the primitive type: 0 is points, 1 is lines and 4 is triangles.
    int mode;
    bool normals = true;
};
// Pastes its arguments into the JSON unchecked: `nodes` is a list of node objects, `scene` the
// indices of the top-level nodes, and `extra` further members of the root object. `extra` follows
// the last member directly, so it has to start with a comma when it isn't empty.
std::string generatedGltf(const std::vector<GeneratedMesh>& meshes, const std::string& nodes, const std::string& scene,
    const std::string& extra = {})
{
    std::string buffer;
    // Three positions, then three normals along z. That makes 18 floats or 72 bytes, which the
    // buffer length and the two views of 36 bytes below repeat as fixed numbers; a change here has
    // to be made there too.
    const float vertices[]{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    // The length is passed explicitly because the floats contain zero bytes, at which a plain C
    // string would end.
    buffer.append(reinterpret_cast<const char*>(vertices), sizeof(vertices));
    std::string meshJson;
    for(const GeneratedMesh& mesh: meshes) {
        // JSON allows no comma after the last element, so the separator goes before each mesh but
        // the first.
        if(!meshJson.empty()) meshJson += ",";
        // Doubled braces come out as single ones. The opening "{{{}" is therefore one literal
        // brace followed by the place for the mesh's members. Accessor 0 holds the positions and
        // accessor 1 the normals.
        meshJson += format(R"({{{}"primitives": [{{"attributes": {{"POSITION": 0{}}}, "mode": {}}}]}})",
            mesh.members, mesh.normals ? R"(, "NORMAL": 1)" : "", mesh.mode);
    }
    // The minimum and maximum belong to the position accessor, for which glTF requires them, and
    // have to match the triangle above.
    return format(R"({{"asset": {{"version": "2.0"}},
        "buffers": [{{"byteLength": 72, "uri": "data:application/octet-stream;base64,{}"}}],
        "bufferViews": [{{"buffer": 0, "byteOffset": 0, "byteLength": 36}}, {{"buffer": 0, "byteOffset": 36, "byteLength": 36}}],
        "accessors": [{{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]}},
                      {{"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC3"}}],
        "meshes": [{}], "nodes": [{}], "scenes": [{{"nodes": [{}]}}], "scene": 0{}}})",
        base64(buffer), meshJson, nodes, scene, extra);
}

}

/* An editor data with a project in a temporary folder, the skinned fixture in its "models" folder,
   the built-in pipelines the materials go on and an object "Holder" to drop files on */
struct SceneLoaderImplTest: testing::Test {
    // The root is the temporary folder, so links come out relative to it, such as
    // "models/skinned.gltf". The .bin and .png files sit next to the .gltf because it refers to
    // them by relative names.
    SceneLoaderImplTest() {
        data.projectData->setRoot(project.path().string());
        for(const char* name: {"skinned.gltf", "skinned.bin", "skinned.png", "skinned.glb"})
            project.write(std::string{"models/"} + name, fixture(name));
        // The fixed keys p1 to p4 let tests name the pipeline they expect. "Holder" counts as an
        // object, which is why object counts below start from 1.
        EXPECT_TRUE(data.projectFile.parse(R"({
            "pipelines": {"p1": {"name": "Physical Opaque"}, "p2": {"name": "Physical Opaque Textured"},
                          "p3": {"name": "Flat Opaque"}, "p4": {"name": "Flat Opaque Textured"}},
            "objects": {"holder": {"name": "Holder"}}
        })"));
        loader = SceneLoader::create(jobs);
    }

    // Gives the full path that the loader takes. The file doesn't have to exist, which the
    // missing-file cases rely on.
    std::string path(const std::string& relative) const { return (project.path()/relative).string(); }

    // The key of the first record of `section` linked to (`file`, `name`).
    std::string key(const ProjectSection& section, std::string_view name, std::string_view file = "models/skinned.gltf") const {
        // Returns the key as a string of its own, empty when no record has the link. With several
        // copies of an object this is the first one, so later copies have to be taken from
        // resourcesWithLink().
        return std::string{section.firstResourceWithLink(FileLink{file, name})};
    }
    // The effective value at `recordPath` ("objects/<key>/translation").
    RecordAccess at(const std::string& recordPath) const { return std::as_const(data.projectFile)[recordPath]; }
    // How many records `section` holds.
    static std::size_t count(const ProjectSection& section) { return section.sectionValue()->MemberCount(); }

    // Everything an import may change: the documents and the resource managers' fill.
    std::string snapshot() const {
        // The originals have to be included because values read from a file live there and not in
        // the project text. A comparison of the project alone would miss an import that changed
        // just those.
        std::string out = *RapidJsonUtils::jsonToString(data.projectFile.project()) +
            *RapidJsonUtils::jsonToString(data.projectFile.originals());
        // Managers are represented by their name, size and data size, so the text shows resources
        // added or removed but not the contents of one.
        for(const AbstractResourceManager& manager: data.resources->managers)
            out += format(" {}:{}/{}", manager.managerName(), manager.size(), manager.dataSize());
        return out;
    }

    const ProjectFile::Sections& sections() const { return data.projectFile.sections(); }

    // Members are destroyed in reverse order: the loader goes before the data and job system it
    // works with, and the folder goes last. Keep the loader below `jobs`, which it is created
    // with.
    TestSupport::TemporaryFolder project;
    JobSystem jobs{2, true};
    EditorData data;
    std::unique_ptr<SceneLoader> loader;
};

// Covers a complete import of the fixture, section by section. Keys found for earlier sections are
// the expected references in later ones, so the order of the blocks follows the links from images
// up to components.
TEST_F(SceneLoaderImplTest, DropImportsEveryEntryLinkedToTheFile) {
    TestSupport::CapturedOutput output;
    // The empty last argument names no object to drop on, so the top-level objects end up without
    // a parent.
    const SceneLoader::Result result = loader->loadScene(path("models/skinned.gltf"), data, LoadMode::Drop, {});
    ASSERT_TRUE(result.success) << output.errors();
    EXPECT_EQ(output.errors(), "");

    /* Links carry the path relative to the project root, "/" stored as "\" */
    const std::string image = key(sections().images, "Checker"), texture = key(sections().textures, "texture_0");
    EXPECT_EQ(result.images, std::vector<std::string>{image});
    EXPECT_EQ(result.textures, std::vector<std::string>{texture});
    EXPECT_EQ(at("images/" + image + "/link/file").asString(), "models\\skinned.gltf");
    EXPECT_EQ(at("images/" + image + "/name").asString(), "Checker");
    EXPECT_TRUE(data.resources->images.resolveLink(FileLink{"models/skinned.gltf", "Checker"}).valid());

    EXPECT_EQ(at("textures/" + texture + "/image").asString(), image);
    // The fallback of -1 keeps a missing value from passing as a real one, above all for the
    // magnification filter, whose expected value is 0.
    EXPECT_EQ(at("textures/" + texture + "/minFilter").asInt(-1), 1);
    EXPECT_EQ(at("textures/" + texture + "/magFilter").asInt(-1), 0);
    EXPECT_EQ(at("textures/" + texture + "/mipFilter").asInt(-1), 1);
    EXPECT_EQ(at("textures/" + texture + "/wrapping").asIntArray(), (std::vector<int>{2, 1, 0}));

    /* The material on the textured physical pipeline, its values in the members of that shader */
    const std::string material = key(sections().materials, "Skin");
    ASSERT_FALSE(material.empty());
    // p2 is the textured physical pipeline of the constructor, chosen because this material has a
    // base colour texture.
    EXPECT_EQ(at("materials/" + material + "/pipeline").asString(), "p2");
    EXPECT_EQ(at("materials/" + material + "/Physical/albedoColor").asFloatArray(), (std::vector<float>{1.0f, 0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(at("materials/" + material + "/Physical/albedoTexture").asString(), texture);
    EXPECT_FLOAT_EQ(at("materials/" + material + "/Physical/roughnessFactor").asFloat(), 0.7f);
    EXPECT_FLOAT_EQ(at("materials/" + material + "/Physical/metallicFactor").asFloat(-1.0f), 0.0f);
    EXPECT_FLOAT_EQ(at("materials/" + material + "/Physical/alphaMaskThreshold").asFloat(), 0.3f);

    /* The mesh in the packed layout */
    const std::string mesh = key(sections().meshes, "Body");
    ASSERT_FALSE(mesh.empty());
    const Resource<MeshData> packed = data.resources->meshes.resolveLink(FileLink{"models/skinned.gltf", "Body"});
    ASSERT_TRUE(packed.valid());
    EXPECT_TRUE(packed.get()->hasAttribute(MeshAttribute::Tangent));
    // Eight joint ids are stored per vertex.
    EXPECT_EQ(packed.get()->attributeArraySize(MeshAttribute::JointIds), 8);

    /* Objects: chains of names up to the top-level object, unnamed ones numbered per parent */
    EXPECT_EQ(count(sections().objects), 18u);
    // A link name starts with the object's own name and goes up through its parents, separated by
    // "<". The 18 objects are Holder, Armature, its two unnamed children, joint_1 to joint_11,
    // Lamp, Camera and Sun.
    const std::string armature = key(sections().objects, "Armature"), body = key(sections().objects, "object_0<Armature"),
        bone = key(sections().objects, "object_1<Armature"), joint1 = key(sections().objects, "joint_1<object_1<Armature"),
        joint11 = key(sections().objects, "joint_11<object_1<Armature"), lamp = key(sections().objects, "Lamp<Armature"),
        camera = key(sections().objects, "Camera"), sun = key(sections().objects, "Sun");
    for(const std::string* object: {&armature, &body, &bone, &joint1, &joint11, &lamp, &camera, &sun})
        EXPECT_FALSE(object->empty());
    EXPECT_TRUE(at("objects/" + armature + "/parent").isNull());
    EXPECT_EQ(at("objects/" + body + "/parent").asString(), armature);
    EXPECT_EQ(at("objects/" + joint11 + "/parent").asString(), bone);
    EXPECT_EQ(at("objects/" + lamp + "/parent").asString(), armature);
    // The record's name is just the first part of the chain; the parents appear in the link alone.
    EXPECT_EQ(at("objects/" + joint1 + "/name").asString(), "joint_1");
    EXPECT_EQ(at("objects/" + body + "/name").asString(), "object_0");

    /* Transformations as the file gives them */
    EXPECT_EQ(at("objects/" + armature + "/translation").asVector3(), Vector3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(at("objects/" + joint1 + "/translation").asVector3(), Vector3(1.0f, 0.0f, 0.0f));
    // A quarter turn about z in glTF's order x, y, z, w: the sine and cosine of 45 degrees are
    // both sqrt(0.5).
    EXPECT_EQ(at("objects/" + bone + "/rotation").asFloatArray(), (std::vector<float>{0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f)}));
    EXPECT_EQ(at("objects/" + sun + "/translation").asVector3(), Vector3(0.0f, 3.0f, 0.0f));
    EXPECT_EQ(at("objects/" + sun + "/rotation").asFloatArray(), (std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(at("objects/" + sun + "/scaling").asVector3(), Vector3(-1.0f, 1.0f, 1.0f));

    /* Skin and animation name the object records */
    const std::string skin = key(sections().skins, "Rig"), animation = key(sections().animations, "Wave");
    // The skin has twelve joints, the unnamed bone followed by joint_1 to joint_11. Their order is
    // part of the check because the joint ids in the vertices are positions in this list.
    std::vector<std::string> expectedJoints{bone};
    for(int i = 1; i != 12; ++i) expectedJoints.push_back(key(sections().objects, format("joint_{}<object_1<Armature", i)));
    const std::vector<std::string_view> readJoints = at("skins/" + skin + "/joints").asStringViewArray();
    EXPECT_EQ((std::vector<std::string>{readJoints.begin(), readJoints.end()}), expectedJoints);
    const std::vector<std::string_view> targets = at("animations/" + animation + "/targets").asStringViewArray();
    // Order counts here too: joint_1 comes before the bone although it is its child.
    EXPECT_EQ((std::vector<std::string>{targets.begin(), targets.end()}), (std::vector<std::string>{joint1, bone}));

    /* Components */
    EXPECT_EQ(at("objects/" + body + "/skin").asString(), skin);
    EXPECT_EQ(at("objects/" + body + "/components").size(), 1u);
    EXPECT_EQ(at("objects/" + body + "/components/0/type").asString(), "mesh");
    EXPECT_EQ(at("objects/" + body + "/components/0/mesh/mesh").asString(), mesh);
    EXPECT_EQ(at("objects/" + body + "/components/0/mesh/material").asString(), material);
    EXPECT_EQ(at("objects/" + body + "/components/0/mesh/skin").asString(), skin);
    EXPECT_EQ(at("objects/" + lamp + "/components/0/type").asString(), "light");
    EXPECT_EQ(at("objects/" + lamp + "/components/0/light/type").asString(), "point");
    EXPECT_EQ(at("objects/" + lamp + "/components/0/light/color").asVector3(), Vector3(1.0f, 0.5f, 0.25f));
    EXPECT_FLOAT_EQ(at("objects/" + lamp + "/components/0/light/intensity").asFloat(), 3.0f);
    EXPECT_EQ(at("objects/" + sun + "/components/0/light/type").asString(), "spot");
    // 0.4 radians are about 22.9 degrees, and the 0.8 below about 45.8.
    EXPECT_FLOAT_EQ(at("objects/" + sun + "/components/0/light/innerAngle").asFloat(), 0.4f*Degrees);
    EXPECT_FLOAT_EQ(at("objects/" + sun + "/components/0/light/outerAngle").asFloat(), 0.8f*Degrees);
    EXPECT_EQ(at("objects/" + camera + "/components/0/type").asString(), "view");
    // The file's vertical angle is 0.8 radians at an aspect ratio of 1.5, and the record holds the
    // horizontal one. The ratio applies to the tangent of the half angle and not to the angle
    // itself: tan(0.4)*1.5 is about 0.634, which gives about 64.8 degrees, where 45.8*1.5 would
    // give 68.8.
    EXPECT_FLOAT_EQ(at("objects/" + camera + "/components/0/view/fov").asFloat(), 2.0f*std::atan(std::tan(0.4f)*1.5f)*Degrees);
    EXPECT_FLOAT_EQ(at("objects/" + camera + "/components/0/view/near").asFloat(), 0.1f);
    EXPECT_FLOAT_EQ(at("objects/" + camera + "/components/0/view/far").asFloat(), 100.0f);
    // The animation component goes on Armature, which is above both targets.
    EXPECT_EQ(at("objects/" + armature + "/components/0/type").asString(), "animation");
    EXPECT_EQ(at("objects/" + armature + "/components/0/animation/animation").asString(), animation);

    /* The file itself, for its names and tree */
    EXPECT_TRUE(data.resources->sceneDatas.resolveLink(FileLink{"models/skinned.gltf", "skinned.gltf"}).valid());
}

/* Both forms of the file give the same records */
TEST_F(SceneLoaderImplTest, BinaryFilesImportAlike) {
    ASSERT_TRUE(loader->loadScene(path("models/skinned.glb"), data, LoadMode::Drop, {}).success);
    // Links name the file they came from, so the records of the binary form have to be looked up
    // under its own name.
    EXPECT_FALSE(key(sections().meshes, "Body", "models/skinned.glb").empty());
    EXPECT_FALSE(key(sections().objects, "joint_11<object_1<Armature", "models/skinned.glb").empty());
    EXPECT_EQ(count(sections().objects), 18u);
}

// Drops the same file four times: on an object's name, on nothing, on a record key and on an
// unknown name. The copies of Armature are listed in that order, which the indices 1, 2 and 3
// below rely on.
TEST_F(SceneLoaderImplTest, DropGoesUnderTheNamedObjectAndAddsAnInstanceEachTime) {
    TestSupport::CapturedOutput output;
    ASSERT_TRUE(loader->loadScene(path("models/skinned.gltf"), data, LoadMode::Drop, "Holder").success);
    const std::string armature = key(sections().objects, "Armature");
    // The drop used the name "Holder", but the parent is stored as the record key "holder".
    EXPECT_EQ(at("objects/" + armature + "/parent").asString(), "holder");
    EXPECT_EQ(at("objects/" + key(sections().objects, "Camera") + "/parent").asString(), "holder");
    const std::size_t meshes = count(sections().meshes), materials = count(sections().materials), skins = count(sections().skins);

    /* A second drop is a second copy of the objects on the same resource records; its skin still
       names the first copy's joints */
    ASSERT_TRUE(loader->loadScene(path("models/skinned.gltf"), data, LoadMode::Drop, {}).success);
    // Holder plus two copies of the file's 17 objects, 35 in total.
    EXPECT_EQ(count(sections().objects), 1u + 2*17u);
    EXPECT_EQ(count(sections().meshes), meshes);
    EXPECT_EQ(count(sections().materials), materials);
    EXPECT_EQ(count(sections().skins), skins);
    const std::vector<std::string_view> armatures = sections().objects.resourcesWithLink(FileLink{"models/skinned.gltf", "Armature"});
    ASSERT_EQ(armatures.size(), 2u);
    EXPECT_TRUE(at("objects/" + std::string{armatures[1]} + "/parent").isNull());
    // key() returns the first copy's bone, so this shows that the second drop didn't redirect the
    // shared skin.
    EXPECT_EQ(at("skins/" + key(sections().skins, "Rig") + "/joints").elementAsString(0), key(sections().objects, "object_1<Armature"));

    /* A record key names the object too */
    ASSERT_TRUE(loader->loadScene(path("models/skinned.gltf"), data, LoadMode::Drop, "holder").success);
    EXPECT_EQ(at("objects/" + std::string{sections().objects.resourcesWithLink(FileLink{"models/skinned.gltf", "Armature"})[2]} + "/parent").asString(), "holder");

    /* An object name that no record has puts the objects under the root */
    ASSERT_TRUE(loader->loadScene(path("models/skinned.gltf"), data, LoadMode::Drop, "Gone").success);
    // Matching just the end leaves room for warnings from the earlier loads, and the leading line
    // break makes sure the message starts its own line. The load itself still succeeds.
    EXPECT_THAT(output.warnings(), ::testing::EndsWith("\n[SceneLoader] No object named Gone, importing skinned.gltf under the scene root\n"));
    EXPECT_TRUE(at("objects/" + std::string{sections().objects.resourcesWithLink(FileLink{"models/skinned.gltf", "Armature"})[3]} + "/parent").isNull());
}

/* Project loading imports again without adding objects; the saved object records read their
   values from the originals of that import */
TEST_F(SceneLoaderImplTest, ImportModeAddsNoObjectsAndSavedObjectsReadTheOriginalsAgain) {
    ASSERT_TRUE(loader->loadScene(path("models/skinned.gltf"), data, LoadMode::Drop, {}).success);
    // Saves the project text without the originals, which is what the checks before the second
    // import depend on.
    const std::string saved = *RapidJsonUtils::jsonToString(data.projectFile.project());

    /* What a project load does: new editor data, the saved text, then the import */
    EditorData reloaded;
    reloaded.projectData->setRoot(project.path().string());
    ASSERT_TRUE(reloaded.projectFile.parse(saved));
    // Hides the fixture's sections(), which would read `data`. The reference is taken before the
    // import and used again after it.
    const ProjectFile::Sections& sections = std::as_const(reloaded.projectFile).sections();
    const std::string armature{sections.objects.firstResourceWithLink(FileLink{"models/skinned.gltf", "Armature"})};
    const std::string body{sections.objects.firstResourceWithLink(FileLink{"models/skinned.gltf", "object_0<Armature"})};
    // Taken before the import, so the comparison at the end of this block shows that the import
    // kept the saved mesh record and its key.
    const std::string mesh{sections.meshes.firstResourceWithLink(FileLink{"models/skinned.gltf", "Body"})};
    const auto read = [&](const std::string& recordPath) { return std::as_const(reloaded.projectFile)[recordPath]; };
    /* Nothing of the file's values was saved with the records */
    EXPECT_EQ(read("objects/" + armature + "/translation").asVector3(), Vector3(0.0f));
    EXPECT_TRUE(read("objects/" + body + "/components/0/mesh/mesh").isNull());

    ASSERT_TRUE(loader->loadScene(path("models/skinned.gltf"), reloaded, LoadMode::Import, {}).success);
    // The 17 saved objects and Holder; a second copy from the import would make 35.
    EXPECT_EQ(sections.objects.sectionValue()->MemberCount(), 18u);
    EXPECT_EQ(sections.meshes.sectionValue()->MemberCount(), 1u);
    EXPECT_EQ(read("objects/" + armature + "/translation").asVector3(), Vector3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(read("objects/" + body + "/components/0/mesh/mesh").asString(), mesh);

    /* Without saved objects, an import adds none */
    EditorData fresh;
    // Nothing is parsed into this project, so it has no Holder either and the expected object
    // count is 0 rather than 1.
    fresh.projectData->setRoot(project.path().string());
    ASSERT_TRUE(loader->loadScene(path("models/skinned.gltf"), fresh, LoadMode::Import, {}).success);
    EXPECT_EQ(fresh.projectFile.sections().objects.sectionValue()->MemberCount(), 0u);
    EXPECT_EQ(fresh.projectFile.sections().meshes.sectionValue()->MemberCount(), 1u);
}

/* A file that fails to import leaves the project, its originals and the resources as they were,
   also when the failing entry comes after others that were read fine */
TEST_F(SceneLoaderImplTest, FailedImportChangesNothing) {
    const std::string gltf = fixture("skinned.gltf"), glb = fixture("skinned.glb");
    // Empty `contents` means that the file isn't written at all. The folder matters as well:
    // "broken" has no skinned.bin, so even the intact text fails there, while the altered copies
    // in "models" find their buffer and get as far as the entry that was damaged.
    struct Case {
        const char* name;
        const char* file;
        std::string contents;
        const char* reason;
    } cases[]{
        {"truncated text", "broken/cut.gltf", gltf.substr(0, gltf.size()/2), "[SceneLoader] Cannot open"},
        {"truncated binary", "broken/cut.glb", glb.substr(0, glb.size() - 100), "[SceneLoader] Cannot open"},
        {"missing buffer", "broken/nobuffer.gltf", gltf, "[SceneLoader] Cannot open"},
        {"damaged animation", "models/wave.gltf", changedSkinnedGltf([](rapidjson::Document& d) {
            // Refers to an accessor the file doesn't have. The JSON stays valid, so the file opens
            // and the failure comes at the animation.
            d["animations"][0]["samplers"][0]["output"].SetInt(99);
        }), "[SceneLoader] Cannot load animation 0 of"},
        {"missing image", "models/noimage.gltf", changedSkinnedGltf([](rapidjson::Document& d) {
            d["images"][0]["uri"].SetString("gone.png");
        }), "[SceneLoader] Cannot load image 0 of"},
        {"node cycle", "models/cycle.gltf", changedSkinnedGltf([](rapidjson::Document& d) {
            // Makes the first node a child of a node below it, so walking the tree would lead back
            // to its start.
            d["nodes"][2]["children"].PushBack(0, d.GetAllocator());
        }), "[SceneLoader] Cannot load the scene of"},
        {"not a scene file", "notes.txt", "just text", "[SceneLoader] Unsupported scene file format"},
        {"no such file", "models/none.gltf", {}, "[SceneLoader] Cannot open"},
    };

    /* A project that has imported something already */
    ASSERT_TRUE(loader->loadScene(path("models/skinned.glb"), data, LoadMode::Drop, {}).success);
    // Taken after a successful import, so there are records, originals and resources that a failed
    // one could disturb.
    const std::string before = snapshot();
    for(const Case& data_: cases) {
        SCOPED_TRACE(data_.name);
        if(!data_.contents.empty()) project.write(data_.file, data_.contents);
        TestSupport::CapturedOutput output;
        // Both modes run on the same loader, one after the other, so the second attempt also shows
        // that a failure leaves the loader usable.
        for(const LoadMode mode: {LoadMode::Drop, LoadMode::Import}) {
            const SceneLoader::Result result = loader->loadScene(path(data_.file), data, mode, {});
            EXPECT_FALSE(result.success);
            EXPECT_TRUE(result.images.empty() && result.textures.empty());
        }
        EXPECT_EQ(snapshot(), before);
        /* The loader's reason once per attempt, after whatever the importer said */
        const std::string errors = output.errors();
        EXPECT_THAT(errors, ::testing::HasSubstr(data_.reason));
        std::size_t reasons = 0;
        // Counts the loader's prefix. With one attempt per mode the expected number is 2, and a
        // higher one would mean that a failure was reported twice.
        for(std::size_t at = errors.find("[SceneLoader]"); at != std::string::npos; at = errors.find("[SceneLoader]", at + 1)) ++reasons;
        EXPECT_EQ(reasons, 2u) << errors;
    }
}

/* A file the importer cannot open fails with one line that names it and gives the importer's
   reason */
TEST_F(SceneLoaderImplTest, CannotOpenGivesTheReasonOnItsLine) {
    const std::string gltf = fixture("skinned.gltf");
    // A valid triangle that two cases damage. Its first 40 characters end two letters into the
    // first property line, well before end_header. In the other case the face's count "3" becomes
    // 2147483648, and what follows it, " 0 1 2" and a line break, is the 7 bytes in the expected
    // message.
    const std::string ply = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
        "element face 1\nproperty list uint int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n";
    struct Case {
        const char* file;
        std::string contents;
        const char* reason;
    } cases[]{
        {"broken/cut.gltf", gltf.substr(0, gltf.size()/2), "cannot load the file:"},
        {"models/none.gltf", {}, "none.gltf"},
        {"models/header.ply", ply.substr(0, 40), "cannot load the file: the PLY header has no end_header line"},
        /* A face list of 2^31 vertices in a file of a few hundred bytes */
        {"models/long-list.ply", std::string{ply}.replace(ply.find("3 0 1 2"), 1, "2147483648"),
            "cannot load the file: the PLY file has a list of 2147483648 items where 7 bytes are left"},
        {"models/outside.dae", R"(<?xml version="1.0"?><COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
            <library_images><image id="i"><init_from>../../x.png</init_from></image></library_images></COLLADA>)", "cannot load the file:"},
    };
    for(const Case& data_: cases) {
        SCOPED_TRACE(data_.file);
        if(!data_.contents.empty()) project.write(data_.file, data_.contents);
        TestSupport::CapturedOutput output;
        EXPECT_FALSE(loader->loadScene(path(data_.file), data, LoadMode::Drop, {}).success);
        const std::string errors = output.errors();
        // Together with the count of line breaks below, this pins the output to a single line that
        // starts with the loader's prefix and the full path.
        EXPECT_THAT(errors, ::testing::StartsWith("[SceneLoader] Cannot open " + path(data_.file) + ": "));
        EXPECT_THAT(errors, ::testing::HasSubstr(data_.reason));
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        // The importer's reason has to arrive without the class prefix of its own messages.
        EXPECT_THAT(errors, ::testing::Not(::testing::HasSubstr("Trade::")));
    }
}

/* Meshes that are no triangles are skipped with the cache's warning, with the components that use
   them; the rest of the file imports. The packing runs on the workers as well, but what it prints
   comes out on the calling thread, in mesh order. */
TEST_F(SceneLoaderImplTest, MeshesThatAreNoTrianglesAreSkipped) {
    // Dots are points and Lines are lines; the other three are triangles without normals, so each
    // causes a warning when packed. Nodes A to D use meshes 0 to 3. No node uses Side, which is
    // imported all the same.
    project.write("mixed.gltf", generatedGltf({{R"("name": "Dots", )", 0}, {R"("name": "Face", )", 4, false},
            {R"("name": "Lines", )", 1}, {R"("name": "Back", )", 4, false}, {R"("name": "Side", )", 4, false}},
        R"({"name": "A", "mesh": 0}, {"name": "B", "mesh": 1}, {"name": "C", "mesh": 2}, {"name": "D", "mesh": 3})", "0, 1, 2, 3"));
    TestSupport::CapturedOutput output;
    ASSERT_TRUE(loader->loadScene(path("mixed.gltf"), data, LoadMode::Drop, {}).success);
    // The exact text checks the order too. Both skips come first although Lines stands after Face
    // in the file, then the normals follow in mesh order. Output printed directly by the workers
    // could arrive in a different order from run to run.
    EXPECT_EQ(output.warnings(),
        "[SceneLoader] Skipping mesh: Only triangle primitives are supported\n"
        "[SceneLoader] Skipping mesh: Only triangle primitives are supported\n"
        "[SceneLoader] Generating normals: Unsupported/missing normals in mesh Face\n"
        "[SceneLoader] Generating normals: Unsupported/missing normals in mesh Back\n"
        "[SceneLoader] Generating normals: Unsupported/missing normals in mesh Side\n");
    EXPECT_TRUE(key(sections().meshes, "Dots", "mixed.gltf").empty());
    EXPECT_TRUE(key(sections().meshes, "Lines", "mixed.gltf").empty());
    const std::string face = key(sections().meshes, "Face", "mixed.gltf"), back = key(sections().meshes, "Back", "mixed.gltf");
    // Has to be checked first, or a missing mesh and a missing reference could compare equal as
    // two empty strings.
    ASSERT_FALSE(face.empty());
    ASSERT_FALSE(back.empty());
    // The object itself stays; it just has no component for the mesh that was skipped.
    EXPECT_EQ(at("objects/" + key(sections().objects, "A", "mixed.gltf") + "/components").size(), 0u);
    EXPECT_EQ(at("objects/" + key(sections().objects, "B", "mixed.gltf") + "/components/0/mesh/mesh").asString(), face);
    // D refers to mesh 3 of the file, which is the second one imported. The reference has to hold
    // even though the skipped meshes shift the positions.
    EXPECT_EQ(at("objects/" + key(sections().objects, "D", "mixed.gltf") + "/components/0/mesh/mesh").asString(), back);
    EXPECT_TRUE(at("objects/" + key(sections().objects, "B", "mixed.gltf") + "/components/0/mesh/material").isNull());
}

TEST_F(SceneLoaderImplTest, UnnamedAndRepeatedNames) {
    // Collisions are built in: two meshes share the name "Box" and a third already has the name a
    // suffix would produce, and the second texture is named like the one generated for the first.
    // Nodes 0 and 1 are both "Node", and each has a child "Leaf".
    project.write("names.gltf", generatedGltf({{R"("name": "Box", )", 4}, {R"("name": "Box", )", 4}, {R"("name": "Box.000", )", 4}, {"", 4}},
        R"({"name": "Node", "children": [2, 3, 4]}, {"name": "Node", "children": [5]},
           {"name": "Leaf"}, {}, {}, {"name": "Leaf"})", "0, 1",
        R"(, "images": [{"uri": "data:image/png;base64,)" + base64(fixture("skinned.png")) + R"("}],
           "textures": [{"source": 0}, {"name": "texture_0", "source": 0}, {"source": 0}],
           "materials": [{}, {"pbrMetallicRoughness": {"baseColorFactor": [0, 1, 0, 1]}, "extensions": {"KHR_materials_unlit": {}}}])"));
    TestSupport::CapturedOutput output;
    ASSERT_TRUE(loader->loadScene(path("names.gltf"), data, LoadMode::Drop, {}).success) << output.errors();

    const auto linked = [&](const ProjectSection& section, std::string_view name) { return !key(section, name, "names.gltf").empty(); };
    /* Unnamed entries count that kind's entries of the file from 0; repeats get suffixes from .000,
       past the names the file uses */
    for(const char* name: {"Box", "Box.000", "Box.000.000", "mesh_3"}) {
        // The number in a generated name is the entry's position among its kind, named ones
        // included: the unnamed mesh is the fourth, so it becomes mesh_3.
        SCOPED_TRACE(name);
        EXPECT_TRUE(linked(sections().meshes, name));
    }
    for(const char* name: {"texture_0", "texture_0.000", "texture_2"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(linked(sections().textures, name));
    }
    EXPECT_TRUE(linked(sections().images, "image_0"));
    /* Objects: repeated chains, unnamed children per parent, equal names under other parents */
    for(const char* chain: {"Node", "Node.000", "Leaf<Node", "object_0<Node", "object_1<Node", "Leaf<Node.000"}) {
        // Unnamed objects are numbered differently, counting just the unnamed children of one
        // parent. "Leaf" comes first under the first Node, yet the two after it are object_0 and
        // object_1. The suffix of the second Node also appears in its child's chain, which keeps
        // both Leaf links distinct.
        SCOPED_TRACE(chain);
        EXPECT_TRUE(linked(sections().objects, chain));
    }
    // Holder and the six nodes of the file.
    EXPECT_EQ(count(sections().objects), 1u + 6u);

    /* Unlit materials go on the flat pipeline; without a base colour texture on the untextured one */
    const std::string physical = key(sections().materials, "material_0", "names.gltf"), flat = key(sections().materials, "material_1", "names.gltf");
    // The empty material counts as physical and has no texture, so it goes on p1. The unlit one
    // goes on p3 and keeps its colour under "Flat" instead of "Physical".
    EXPECT_EQ(at("materials/" + physical + "/pipeline").asString(), "p1");
    EXPECT_EQ(at("materials/" + flat + "/pipeline").asString(), "p3");
    EXPECT_EQ(at("materials/" + flat + "/Flat/color").asFloatArray(), (std::vector<float>{0.0f, 1.0f, 0.0f, 1.0f}));
}

/* Without the pipeline a material fits, the material reads the project's default pipeline */
TEST_F(SceneLoaderImplTest, MaterialWithoutItsPipelineKeepsTheDefault) {
    // Replaces the project set up by the constructor, so the four pipelines are gone before the
    // import looks for one.
    ASSERT_TRUE(data.projectFile.parse("{}"));
    ASSERT_TRUE(loader->loadScene(path("models/skinned.gltf"), data, LoadMode::Import, {}).success);
    const std::string material = key(sections().materials, "Skin");
    EXPECT_TRUE(at("materials/" + material + "/pipeline").isNull());
    // The values still go into the physical members, although no pipeline is recorded.
    EXPECT_EQ(at("materials/" + material + "/Physical/albedoColor").asFloatArray(), (std::vector<float>{1.0f, 0.5f, 0.5f, 1.0f}));
}

// An image file has no entries of its own to name, so the file name, in its original case, is the
// link name and the display name of both records.
TEST_F(SceneLoaderImplTest, ImageImportsAsOneImageAndOneTexture) {
    project.write("photo.PNG", fixture("skinned.png"));
    const SceneLoader::Result first = loader->loadImage(path("photo.PNG"), data);
    ASSERT_TRUE(first.success);
    ASSERT_EQ(first.images.size(), 1u);
    ASSERT_EQ(first.textures.size(), 1u);
    EXPECT_EQ(first.images[0], key(sections().images, "photo.PNG", "photo.PNG"));
    EXPECT_EQ(first.textures[0], key(sections().textures, "photo.PNG", "photo.PNG"));
    EXPECT_EQ(at("images/" + first.images[0] + "/name").asString(), "photo.PNG");
    EXPECT_EQ(at("textures/" + first.textures[0] + "/name").asString(), "photo.PNG");
    EXPECT_EQ(at("textures/" + first.textures[0] + "/image").asString(), first.images[0]);
    const Resource<Trade::ImageData2D> image = data.resources->images.resolveLink(FileLink{"photo.PNG", "photo.PNG"});
    ASSERT_TRUE(image.valid());
    EXPECT_EQ(image.get()->size(), Vector2i(2, 2));

    /* Again: the same records */
    const SceneLoader::Result second = loader->loadImage(path("photo.PNG"), data);
    ASSERT_TRUE(second.success);
    // The keys have to match, not just the counts: whatever refers to the first texture stays
    // connected after the image is loaded again.
    EXPECT_EQ(second.images, first.images);
    EXPECT_EQ(second.textures, first.textures);
    EXPECT_EQ(count(sections().images), 1u);
    EXPECT_EQ(count(sections().textures), 1u);

    /* A damaged or missing image changes nothing */
    project.write("broken.png", fixture("skinned.png").substr(0, 30));
    // Taken after the good import, so a failed load has existing records it could damage.
    const std::string before = snapshot();
    TestSupport::CapturedOutput output;
    // The two failures differ. broken.png has 30 bytes and ends inside the PNG header, which takes
    // 33 (8 of signature and 25 of the first chunk), while missing.png was not written at all.
    EXPECT_FALSE(loader->loadImage(path("broken.png"), data).success);
    EXPECT_FALSE(loader->loadImage(path("missing.png"), data).success);
    EXPECT_EQ(snapshot(), before);
    // The line break directly after the path makes sure that nothing else follows on the loader's
    // line.
    EXPECT_THAT(output.errors(), ::testing::HasSubstr("[SceneLoader] Cannot load image file " + path("broken.png") + "\n"));
    EXPECT_THAT(output.errors(), ::testing::HasSubstr("[SceneLoader] Cannot load image file " + path("missing.png") + "\n"));
}
