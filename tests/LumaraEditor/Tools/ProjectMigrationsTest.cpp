/*
 * Runs project migration steps over small JSON projects and compares what they leave behind. Most
 * tests build a list of rows, each with a label, the project before and the project after, and
 * hand the list with one step to MigrationFixture::run. The tests that need inherited records add
 * these to a ProjectFile themselves, call the step directly and compare the serialized text. The
 * last test sends sections full of unexpected values through a list of steps, twice on the same
 * project, and checks which errors were logged.
 */
#include <sstream>
#include <string>
#include <vector>

#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Tools/ProjectMigrations.h"
#include "MigrationFixture.h"
#include "TestSupport.h"

/* The steps of the versions 0.7.2 to 0.8.10 */

using namespace LumaraEngine;
using MigrationFixture::Case;

namespace {

// The log expected of the resource link step, one line for each section in the order it visits
// them. The rows below expect all eight lines although their projects hold only one of these
// sections, so the step announces a section whether or not it exists.
const std::string MigratingLines = "Migrating animations\nMigrating objects\nMigrating meshes\nMigrating textures\n"
    "Migrating images\nMigrating materials\nMigrating shaders\nMigrating skins\n";

// A project with "files" and one record of `section` linked by `link` (JSON text).
std::string linked(const std::string& files, const std::string& section, const std::string& link) {
    // The three closing braces end the record, the section and the project. With files ["a"],
    // section images and link {"file": 0} the text is {"files": ["a"], "images": {"1": {"link":
    // {"file": 0}}}}.
    return R"({"files": )" + files + R"(, ")" + section + R"(": {"1": {"link": )" + link + "}}}";
}

}

// The step turns a link's integer "file" into a path, and it finds that path through the link's
// name, not by using the integer as an index. In "Cube<Parent<scene.gltf" the part after the last
// < is the file and "Cube<Parent" remains as the name. In "brick.png>a>b" the part before the
// first > is the file, and the rest is joined the other way as "a<b".
TEST(ProjectMigrations, UpdateResourceLinksFile) {
    const std::string brick = R"(["textures/brick.png"])";
    // The expected paths below have a backslash where this one has a slash: "models/scene.gltf" is
    // written to the link as "models\scene.gltf", while the "files" list itself keeps its
    // spelling.
    const std::string scene = R"(["models/scene.gltf"])";
    // Three outcomes need telling apart. A match writes the path and shortens the name. A file
    // part that matches no path writes "default" and leaves the name whole. A link the step can't
    // read, such as one with a missing or empty name or a "file" that is no integer, stays exactly
    // as it was. 3000000000 belongs to the last group because it exceeds 2147483647, the largest
    // signed 32-bit value.
    const std::vector<Case> cases{
        {"image named after its file", linked(brick, "images", R"({"file": 0, "name": "brick.png"})"),
            linked(brick, "images", R"({"file": "textures\\brick.png", "name": "brick.png"})"), true, MigratingLines},
        {"image entry after >", linked(brick, "images", R"({"file": 0, "name": "brick.png>Sub"})"),
            linked(brick, "images", R"({"file": "textures\\brick.png", "name": "Sub"})"), false, MigratingLines},
        {"image entries after > joined with <", linked(brick, "textures", R"({"file": 0, "name": "brick.png>a>b"})"),
            linked(brick, "textures", R"({"file": "textures\\brick.png", "name": "a<b"})"), false, MigratingLines},
        {"image with an empty entry takes the base name", linked(brick, "images", R"({"file": 0, "name": "brick.png>"})"),
            linked(brick, "images", R"({"file": "textures\\brick.png", "name": "brick.png"})"), false, MigratingLines},
        {"image named the < way", linked(brick, "images", R"({"file": 0, "name": "Sub<brick.png"})"),
            linked(brick, "images", R"({"file": "textures\\brick.png", "name": "Sub"})"), false, MigratingLines},
        {"mesh", linked(scene, "meshes", R"({"file": 0, "name": "Cube<scene.gltf"})"),
            linked(scene, "meshes", R"({"file": "models\\scene.gltf", "name": "Cube"})"), false, MigratingLines},
        {"mesh below a parent", linked(scene, "meshes", R"({"file": 0, "name": "Cube<Parent<scene.gltf"})"),
            linked(scene, "meshes", R"({"file": "models\\scene.gltf", "name": "Cube<Parent"})"), false, MigratingLines},
        {"the first matching path wins", linked(R"(["b/x.gltf", "a/scene.gltf", "b/scene.gltf"])", "objects", R"({"file": 0, "name": "O<scene.gltf"})"),
            linked(R"(["b/x.gltf", "a/scene.gltf", "b/scene.gltf"])", "objects", R"({"file": "a\\scene.gltf", "name": "O"})"), false, MigratingLines},
        {"no matching path", linked(scene, "skins", R"({"file": 3, "name": "Skin<other.gltf"})"),
            linked(scene, "skins", R"({"file": "default", "name": "Skin<other.gltf"})"), false, MigratingLines},
        {"a file that is a path already", linked(scene, "meshes", R"({"file": "x.gltf", "name": "Cube<scene.gltf"})"),
            linked(scene, "meshes", R"({"file": "x.gltf", "name": "Cube<scene.gltf"})"), false, MigratingLines},
        {"a record without a link", R"({"files": ["models/scene.gltf"], "meshes": {"1": {"name": "Cube<scene.gltf"}}})",
            R"({"files": ["models/scene.gltf"], "meshes": {"1": {"name": "Cube<scene.gltf"}}})", false, MigratingLines},
        /* Settled: an empty or missing name, or an empty file part, names no file */
        {"empty name", linked(scene, "meshes", R"({"file": 0, "name": ""})"),
            linked(scene, "meshes", R"({"file": 0, "name": ""})"), false, MigratingLines},
        {"no name anywhere", linked(scene, "images", R"({"file": 0})"),
            linked(scene, "images", R"({"file": 0})"), false, MigratingLines},
        {"empty file part", linked(scene, "meshes", R"({"file": 0, "name": "Cube<"})"),
            linked(scene, "meshes", R"({"file": "default", "name": "Cube<"})"), false, MigratingLines},
        {"empty image part", linked(brick, "images", R"({"file": 0, "name": ">Sub"})"),
            linked(brick, "images", R"({"file": "default", "name": ">Sub"})"), false, MigratingLines},
        /* Other types than the step reads */
        {"file not an integer", linked(scene, "meshes", R"({"file": 1.5, "name": "Cube<scene.gltf"})"),
            linked(scene, "meshes", R"({"file": 1.5, "name": "Cube<scene.gltf"})"), false, MigratingLines},
        {"file beyond 32 bits", linked(scene, "meshes", R"({"file": 3000000000, "name": "Cube<scene.gltf"})"),
            linked(scene, "meshes", R"({"file": 3000000000, "name": "Cube<scene.gltf"})"), false, MigratingLines},
        {"name not a string", linked(scene, "meshes", R"({"file": 0, "name": 7})"),
            linked(scene, "meshes", R"({"file": 0, "name": 7})"), false, MigratingLines},
        {"link not an object", linked(scene, "meshes", R"("Cube<scene.gltf")"),
            linked(scene, "meshes", R"("Cube<scene.gltf")"), false, MigratingLines},
        {"files elements that are no paths", linked(R"([5, null, "models/scene.gltf"])", "meshes", R"({"file": 0, "name": "Cube<scene.gltf"})"),
            linked(R"([5, null, "models/scene.gltf"])", "meshes", R"({"file": "models\\scene.gltf", "name": "Cube"})"), false, MigratingLines},
        {"files holding records", linked(R"({"9": {"fileName": "scene.gltf"}})", "meshes", R"({"file": 0, "name": "Cube<scene.gltf"})"),
            linked(R"({"9": {"fileName": "scene.gltf"}})", "meshes", R"({"file": "default", "name": "Cube<scene.gltf"})"), false, MigratingLines},
    };
    MigrationFixture::run(Migration::migration_0_7_3_updateResourceLinksFile, cases);
}

// The step replaces the list in "groups" with a bit mask, and only inside components whose "type"
// is the string "collision". A number that is there already counts as a finished mask, which lets
// the step run again over its own result without changing it.
TEST(ProjectMigrations, UpdateCollisionGroup) {
    // Wraps a components value in a project with a single object. The value is raw JSON text, so
    // rows can also pass something that is not a list.
    const auto object = [](const std::string& components) {
        return R"({"objects": {"1": {"name": "o", "components": )" + components + "}}}";
    };
    // Builds on the lambda above for rows that differ only in "groups". The "collider" member is
    // there to show that the step leaves the neighbours of "groups" alone.
    const auto collision = [&](const std::string& groups) {
        return object(R"([{"type": "collision", "collision": {"collider": "box", "groups": )" + groups + "}}]");
    };
    // Numbers from 0 to 7 set the bit of their value: [0, 2, 7] gives 1 + 4 + 128 = 133. A true
    // sets the bit of its position, so [true, false, true] gives 1 + 4 = 5. Mixed, [true, 3, 1.0]
    // gives 1 + 8 + 2 = 11, where 1.0 counts as the number 1. Elements from the ninth on are
    // ignored, even a valid 0 or true.
    const std::vector<Case> cases{
        {"empty list", collision("[]"), collision("0"), true},
        {"a mask already", collision("5"), collision("5")},
        {"other component types", object(R"([{"type": "physx", "collision": {"groups": [1]}}, {"collision": {"groups": [1]}}])"),
            object(R"([{"type": "physx", "collision": {"groups": [1]}}, {"collision": {"groups": [1]}}])")},
        {"components not a list", object(R"({"0": {"type": "collision", "collision": {"groups": [1]}}})"),
            object(R"({"0": {"type": "collision", "collision": {"groups": [1]}}})")},
        {"every collision component", object(R"([{"type": "collision", "collision": {"groups": [0]}}, {"type": "mesh"}, {"type": "collision", "collision": {"groups": [7]}}])"),
            object(R"([{"type": "collision", "collision": {"groups": 1}}, {"type": "mesh"}, {"type": "collision", "collision": {"groups": 128}}])")},
        /* Settled: numbers 0 to 7 set their bit, true sets the bit of its position */
        {"group numbers", collision("[0, 2, 7]"), collision("133")},
        {"switches by position", collision("[true, false, true]"), collision("5")},
        {"numbers and switches", collision("[true, 3, 1.0]"), collision("11")},
        {"anything else sets nothing", collision(R"([8, -1, 2.5, "3", null, {}, [1], false])"), collision("0")},
        {"only the first eight", collision("[false, false, false, false, false, false, false, false, true, 0]"), collision("0")},
        {"a type that is no string", object(R"([{"type": 5, "collision": {"groups": [1]}}])"),
            object(R"([{"type": 5, "collision": {"groups": [1]}}])")},
    };
    MigrationFixture::run(Migration::migration_0_7_2_updateCollisionGroup, cases);
}

TEST(ProjectMigrations, UpdateCollisionGroupOfImportedComponents) {
    /* Components read from an imported file become the object's own whole: writing only the
       converted element would hide the others */
    const std::unique_ptr<ProjectFile> file = MigrationFixture::project(
        R"({"objects": {"1": {"link": {"file": "scene.gltf", "name": "Cube"}}}})");
    // The file and name equal those in the link of object "1" above, which is how that object
    // comes to inherit the components added here.
    OriginalAccess original = file->sections().objects.addOriginal(FileLink{"scene.gltf", "Cube"});
    rapidjson::Document components;
    components.Parse(R"([{"type": "mesh"}, {"type": "collision", "collision": {"groups": [1]}}])");
    // The list is copied with the project's allocator because the parsed document owns its own
    // memory, which is released when this test's local variable goes. Without the copy the
    // original record would point into that memory.
    original.writeValue()->AddMember("components", rapidjson::Value{components, file->allocator()}, file->allocator());

    Migration::migration_0_7_2_updateCollisionGroup(*file);
    // Group 1 becomes the mask 1 << 1 = 2. The mesh component has to appear in the object's own
    // list too, although the step had nothing to change in it, since an own list takes the place
    // of the inherited one as a whole.
    EXPECT_EQ(MigrationFixture::text(file->project()["objects"]),
        R"({"1":{"link":{"file":"scene.gltf","name":"Cube"},"components":[{"type":"mesh"},{"type":"collision","collision":{"groups":2}}]}})");
}

// The default ["js/"] is written only where the project has no list of its own, and the objects
// leading to it are created when missing. An own empty list counts as a value and stays empty, so
// the test for absence must not be a test for emptiness.
TEST(ProjectMigrations, UpdateScriptingSourcePaths075) {
    const std::vector<Case> cases{
        {"no own value", R"({"settings": {"scripting": {"entryPoint": "a.js"}}})",
            R"({"settings": {"scripting": {"entryPoint": "a.js", "sourcePaths": ["js/"]}}})", true},
        {"no settings at all", "{}", R"({"settings": {"scripting": {"sourcePaths": ["js/"]}}})"},
        {"an own empty list", R"({"settings": {"scripting": {"sourcePaths": []}}})", R"({"settings": {"scripting": {"sourcePaths": []}}})"},
        {"an own list", R"({"settings": {"scripting": {"sourcePaths": ["src/"]}}})", R"({"settings": {"scripting": {"sourcePaths": ["src/"]}}})"},
    };
    MigrationFixture::run(Migration::migration_0_7_5_updateScriptingSourcePaths, cases);
}

// The step makes sure that an image DefaultFontImage and a texture DefaultFont exist, looking for
// them by name and not by id. New records take the ids "f0" and "t0" if these are free. Otherwise
// they take numbers above those in use: with "7" among the textures the image gets "8" and the
// texture "9", so the image's number also takes the texture section into account.
TEST(ProjectMigrations, UpdateFontTextures) {
    // The record kept among the originals, filed under the link's file and then its name. Each row
    // passes it, including the one whose project already has both records, because the project's
    // own records only refer to it or override it.
    const std::string original = R"({"images": {"default": {"DefaultFontImage": {"name": "DefaultFontImage", "compress": false}}}})";
    const std::vector<Case> cases{
        {"new records", R"({"images": {"3": {"name": "a"}}, "textures": {}})",
            R"({"images": {"3": {"name": "a"}, "f0": {"link": {"name": "DefaultFontImage", "file": "default"}}},
                "textures": {"t0": {"link": {"name": "DefaultFont", "file": "default"}}}})", true, "", "", "", original},
        {"present by name", R"({"images": {"5": {"name": "DefaultFontImage"}}, "textures": {"6": {"name": "DefaultFont"}}})",
            R"({"images": {"5": {"name": "DefaultFontImage"}}, "textures": {"6": {"name": "DefaultFont"}}})", false, "", "", "", original},
        /* A second member "f0" would make the section's records ambiguous */
        {"ids in use", R"({"images": {"f0": {"name": "other"}}, "textures": {"t0": {"name": "other"}, "7": {}}})",
            R"({"images": {"f0": {"name": "other"}, "8": {"link": {"name": "DefaultFontImage", "file": "default"}}},
                "textures": {"t0": {"name": "other"}, "7": {}, "9": {"link": {"name": "DefaultFont", "file": "default"}}}})",
            true, "", "", "", original},
    };
    MigrationFixture::run(Migration::migration_0_8_2_updateFontTextures, cases);
}

// The step has to add its members to an original that exists already. Replacing the record would
// drop settings it knows nothing about, here "maxSize".
TEST(ProjectMigrations, UpdateFontTexturesKeepsOtherOriginalMembers) {
    const std::unique_ptr<ProjectFile> file = MigrationFixture::project("{}");
    // Gives the original one member the step does not write, and leaves out "name" and "compress"
    // so that these can only come from the step.
    file->sections().images.addOriginal(FileLink{"default", "DefaultFontImage"})["maxSize"].setArray(std::vector<int>{64, 64});
    Migration::migration_0_8_2_updateFontTextures(*file);
    // "maxSize" comes first because it was there before the step. The two members behind it were
    // appended by the step.
    EXPECT_EQ(MigrationFixture::text(file->originals()["images"]),
        R"({"default":{"DefaultFontImage":{"maxSize":[64,64],"name":"DefaultFontImage","compress":false}}})");
}

TEST(ProjectMigrations, UpdateScriptingSourcePaths085) {
    const std::vector<Case> cases{
        {"components folder", R"({"settings": {"scripting": {"sourcePaths": ["/js/components/", "js/", "/js/components/"]}}})",
            R"({"settings": {"scripting": {"sourcePaths": ["/js/editor-components-bundle.js", "js/", "/js/editor-components-bundle.js"]}}})", true},
        {"no own value", R"({"settings": {}})", R"({"settings": {}})"},
        {"not a list", R"({"settings": {"scripting": {"sourcePaths": "/js/components/"}}})",
            R"({"settings": {"scripting": {"sourcePaths": "/js/components/"}}})"},
    };
    MigrationFixture::run(Migration::migration_0_8_5_updateScriptingSourcePaths, cases);
}

// Records go whatever their id or content: a numeric id, the id "x", an empty record and a link to
// a default shader are all removed. The section itself stays as an empty object, and other
// sections keep their records.
TEST(ProjectMigrations, RemoveShaders) {
    const std::vector<Case> cases{
        {"every record", R"({"shaders": {"1": {"name": "a"}, "x": {}, "3": {"link": {"file": "default", "name": "Phong"}}}, "meshes": {"2": {}}})",
            R"({"shaders": {}, "meshes": {"2": {}}})", true},
        {"none", R"({"shaders": {}})", R"({"shaders": {}})"},
    };
    MigrationFixture::run(Migration::migration_0_8_5_removeShaders, cases);
}

// The step translates a material's "shader" name to the name of a built-in pipeline and stores the
// id of the record bearing that name. "Flat Textured", for example, stands for "Flat Opaque
// Textured", which is p4 here. The new member takes the place of the old one between "name" and
// "x". A shader name without a translation, or one that is no string, gives an empty "pipeline".
TEST(ProjectMigrations, UpdateShadersToPipelines) {
    // Holds the seven pipelines the step looks up, so that rows using this text log no message
    // about a missing one. The ids are not numbers, which shows that they are copied as text.
    const std::string pipelines = R"("pipelines": {"p1": {"name": "Phong Opaque"}, "p2": {"name": "Phong Opaque Textured"},
        "p3": {"name": "Flat Opaque"}, "p4": {"name": "Flat Opaque Textured"}, "p5": {"name": "DistanceFieldVector"},
        "p6": {"name": "MeshVisualizer"}, "p7": {"name": "Particle"}})";
    const auto project = [&](const std::string& materials) { return "{" + pipelines + R"(, "materials": )" + materials + "}"; };
    // The alpha of a Phong diffuse color is set to 1.0 when the material's shader is "Phong" or
    // when it has no own shader, so 0.5 becomes 1.0 in both. A material of the Flat shader keeps
    // its 0.5, and so do values without a fourth component. In the last row only "Flat Opaque"
    // exists, and the other six are reported in a fixed order whether or not a material needs
    // them.
    const std::vector<Case> cases{
        {"table names", project(R"({"1": {"name": "m", "shader": "Flat Textured", "x": 1}, "2": {"shader": "Particle Textured"},
                "3": {"shader": "DistanceFieldVector Textured"}, "4": {"shader": "MeshVisualizer"}, "5": {"shader": "Phong Textured"},
                "6": {"shader": "Flat"}})"),
            project(R"({"1": {"name": "m", "pipeline": "p4", "x": 1}, "2": {"pipeline": "p7"}, "3": {"pipeline": "p5"},
                "4": {"pipeline": "p6"}, "5": {"pipeline": "p2"}, "6": {"pipeline": "p3"}})"), true},
        {"unknown name", project(R"({"1": {"shader": "Toon"}, "2": {"shader": 4}})"),
            project(R"({"1": {"pipeline": ""}, "2": {"pipeline": ""}})")},
        {"Phong gets an opaque diffuse color", project(R"({"1": {"shader": "Phong", "Phong": {"diffuseColor": [0.2, 0.3, 0.4, 0.5]}},
                "2": {"Phong": {"diffuseColor": [0.2, 0.3, 0.4, 0.5]}}})"),
            project(R"({"1": {"pipeline": "p1", "Phong": {"diffuseColor": [0.2, 0.3, 0.4, 1.0]}},
                "2": {"Phong": {"diffuseColor": [0.2, 0.3, 0.4, 1.0]}}})")},
        {"diffuse color left alone", project(R"({"1": {"Phong": {"diffuseColor": [0.2, 0.3, 0.4]}}, "2": {"Phong": {}},
                "3": {"shader": "Flat", "Phong": {"diffuseColor": [0.2, 0.3, 0.4, 0.5]}}, "4": {"Phong": {"diffuseColor": "red"}}})"),
            project(R"({"1": {"Phong": {"diffuseColor": [0.2, 0.3, 0.4]}}, "2": {"Phong": {}},
                "3": {"pipeline": "p3", "Phong": {"diffuseColor": [0.2, 0.3, 0.4, 0.5]}}, "4": {"Phong": {"diffuseColor": "red"}}})")},
        /* A missing built-in pipeline is reported, and loading goes on without it */
        {"missing built-in pipeline", R"({"pipelines": {"p3": {"name": "Flat Opaque"}},
                "materials": {"1": {"shader": "Flat"}, "2": {"shader": "Particle Textured"}}})",
            R"({"pipelines": {"p3": {"name": "Flat Opaque"}}, "materials": {"1": {"pipeline": "p3"}, "2": {"pipeline": ""}}})", false, "", "",
            "Migration::migration_0_8_5_updateShadersToPipelines(): the built-in pipeline \"Phong Opaque\" is missing, materials of the shader \"Phong\" get no pipeline\n"
            "Migration::migration_0_8_5_updateShadersToPipelines(): the built-in pipeline \"Phong Opaque Textured\" is missing, materials of the shader \"Phong Textured\" get no pipeline\n"
            "Migration::migration_0_8_5_updateShadersToPipelines(): the built-in pipeline \"Flat Opaque Textured\" is missing, materials of the shader \"Flat Textured\" get no pipeline\n"
            "Migration::migration_0_8_5_updateShadersToPipelines(): the built-in pipeline \"DistanceFieldVector\" is missing, materials of the shader \"DistanceFieldVector Textured\" get no pipeline\n"
            "Migration::migration_0_8_5_updateShadersToPipelines(): the built-in pipeline \"MeshVisualizer\" is missing, materials of the shader \"MeshVisualizer\" get no pipeline\n"
            "Migration::migration_0_8_5_updateShadersToPipelines(): the built-in pipeline \"Particle\" is missing, materials of the shader \"Particle Textured\" get no pipeline\n"},
    };
    MigrationFixture::run(Migration::migration_0_8_5_updateShadersToPipelines, cases);
}

// Turns components stored as an object with index keys into a list. The list has as many elements
// as the object has members, and each element is looked up by its index. With the keys "0" and "2"
// the length is 2, index 1 is not found and becomes null, and the member "2" is lost.
TEST(ProjectMigrations, FixComponentArrays) {
    // "selected" follows the components so that a step which disturbed the members behind them
    // would be noticed.
    const auto object = [](const std::string& components) {
        return R"({"objects": {"1": {"name": "o", "components": )" + components + R"(, "selected": true}}})";
    };
    const std::vector<Case> cases{
        {"members in order", object(R"({"0": {"type": "a"}, "1": {"type": "b"}})"), object(R"([{"type": "a"}, {"type": "b"}])"), true},
        {"a missing member", object(R"({"0": {"type": "a"}, "2": {"type": "c"}})"), object(R"([{"type": "a"}, null])")},
        {"members out of order", object(R"({"1": {"type": "b"}, "0": {"type": "a"}})"), object(R"([{"type": "a"}, {"type": "b"}])")},
        {"empty", object("{}"), object("[]"), true},
        {"a list already", object(R"([{"type": "a"}])"), object(R"([{"type": "a"}])")},
        {"neither", object("7"), object("7")},
    };
    MigrationFixture::run(Migration::migration_0_8_5_fixComponentArrays, cases);
}

// An object's link name is its path from the object up to the file, joined with <, so a name
// beginning with < belongs to an object without a name. The step gives such objects the names
// object_0, object_1 and so on, and then has to correct the paths of their children, which contain
// the parent's empty name.
TEST(ProjectMigrations, UpdateLinksObjectsEmptyNames) {
    // Builds one object per link name with the ids "1", "2" and so on. The order of the names is
    // the order of the records, which the rows below depend on.
    const auto objects = [](const std::vector<std::string>& names) {
        std::string text = R"({"objects": {)";
        // The comma goes in front of each record but the first, so the text ends without a
        // trailing comma, which JSON does not allow.
        for(std::size_t i = 0; i != names.size(); ++i)
            text += (i ? ", \"" : "\"") + std::to_string(i + 1) + R"(": {"link": {"file": "scene.gltf", "name": ")" + names[i] + "\"}}";
        // These braces end the "objects" section and the project. Each record was closed in the
        // loop.
        return text + "}}";
    };
    // Numbers are counted per parent: under A the first unnamed object is object_0 and the next
    // object_1, while the one under B starts at 0 again. A child takes the parent renamed last
    // before it, so "<<A<scene.gltf" after those two becomes "object_0<object_1<A<scene.gltf". A
    // child listed before its parent keeps its old path, since no new name is known at that point.
    const std::vector<Case> cases{
        {"unnamed objects and a child", objects({"<scene.gltf", "<scene.gltf", "Child<<scene.gltf"}),
            objects({"object_0<scene.gltf", "object_1<scene.gltf", "Child<object_1<scene.gltf"})},
        {"named objects", objects({"Cube<scene.gltf", "scene.gltf", "Child<Cube<scene.gltf"}),
            objects({"Cube<scene.gltf", "scene.gltf", "Child<Cube<scene.gltf"})},
        {"counted per parent", objects({"<A<scene.gltf", "<B<scene.gltf", "<A<scene.gltf", "<<A<scene.gltf"}),
            objects({"object_0<A<scene.gltf", "object_0<B<scene.gltf", "object_1<A<scene.gltf", "object_0<object_1<A<scene.gltf"})},
        {"a child before its parent", objects({"Child<<scene.gltf", "<scene.gltf"}),
            objects({"Child<<scene.gltf", "object_0<scene.gltf"})},
        {"no own link", R"({"objects": {"1": {"name": "<scene.gltf"}}})", R"({"objects": {"1": {"name": "<scene.gltf"}}})"},
        {"name no string", R"({"objects": {"1": {"link": {"file": "a", "name": 3}}}})", R"({"objects": {"1": {"link": {"file": "a", "name": 3}}}})"},
    };
    MigrationFixture::run(Migration::migration_0_8_6_updateLinksObjectsEmptyNames, cases);
}

// An equation the step does not support is removed and not replaced by another value, and a number
// in its place is treated the same way.
TEST(ProjectMigrations, UpdatePipelineBlendEquations) {
    // In the second row "blendEqAlpha" ends up before "name". That is the order RapidJSON's
    // RemoveMember leaves, as it moves the last member into the gap.
    const std::vector<Case> cases{
        {"supported", R"({"pipelines": {"1": {"blendEqRgb": "min", "blendEqAlpha": "reverse subtract"}}})",
            R"({"pipelines": {"1": {"blendEqRgb": "min", "blendEqAlpha": "reverse subtract"}}})"},
        {"unsupported removed", R"({"pipelines": {"1": {"blendEqRgb": "multiply", "name": "p", "blendEqAlpha": "max"},
                "2": {"blendEqAlpha": 3, "name": "q"}}})",
            R"({"pipelines": {"1": {"blendEqAlpha": "max", "name": "p"}, "2": {"name": "q"}}})", true},
        {"defaults", R"({"pipelines": {"1": {}}})", R"({"pipelines": {"1": {}}})"},
    };
    MigrationFixture::run(Migration::migration_0_8_9_updatePipelineBlendEquations, cases);
}

// Only "meshData" is taken out of the rendering settings. The two members that stay change places
// for the same reason as in the blend equation test: the last one fills the gap.
TEST(ProjectMigrations, RemoveObsoleteMeshDataSettings) {
    const std::vector<Case> cases{
        {"removed", R"({"settings": {"rendering": {"meshData": {"a": 1}, "usePreZ": true, "clearColor": [0, 0, 0, 1]}}})",
            R"({"settings": {"rendering": {"clearColor": [0, 0, 0, 1], "usePreZ": true}}})", true},
        {"absent", R"({"settings": {"rendering": {}}})", R"({"settings": {"rendering": {}}})"},
    };
    MigrationFixture::run(Migration::migration_0_8_10_removeObsoleteMeshDataSettings, cases);
}

TEST(ProjectMigrations, EveryStepSkipsMembersOfOtherTypes) {
    /* Records, members and sections of other types than the steps read: every step of the ladder
       runs over them, twice, without aborting and without writing where a write would replace
       other data */
    const std::string odd = R"(5, "x", [], null, {"link": 5}, {"link": {"file": [], "name": {}}}, {"link": {"file": 0, "name": 3}},
        {"components": "x"}, {"components": [5, "x", null, {"type": "text", "text": 3}, {"type": "text", "text": {"material": 4}},
            {"type": "collision", "collision": 5}, {"type": "collision", "collision": {"groups": {"0": 1}}}, {"type": "mesh", "mesh": []},
            {"type": "mesh", "mesh": {"skin": 4}}]},
        {"transformation": {}}, {"transformation": [[1]]}, {"parent": {}}, {"parent": 3, "deleted": "true"}, {"skin": []}, {"joints": "x"},
        {"joints": [[]]}, {"shader": [], "Phong": 5}, {"shader": {}, "Phong": {"diffuseColor": {"3": 0}}}, {"DistanceFieldVector": [], "Text": 3},
        {"pipeline": {}, "Text": []}, {"features": 5}, {"features": []}, {"blendSrc": [], "blendDest": {}, "blendEqRgb": null})";
    std::string sections;
    // The same values go into each section, so a step also meets records that would make sense
    // only in another one.
    for(const char* name: {"animations", "objects", "meshes", "textures", "images", "materials", "shaders", "skins", "pipelines", "fonts"}) {
        std::string records;
        // i numbers the records and becomes their id. start is the position just after the comma
        // that ended the record before.
        std::size_t i = 0, start = 0;
        // Runs one position past the end, where the character is taken to be a comma. Without that
        // extra turn the last record would never be added.
        for(std::size_t depth = 0, at = 0; at <= odd.size(); ++at) {
            const char c = at < odd.size() ? odd[at] : ',';
            // A comma separates records only at depth 0. In {"parent": 3, "deleted": "true"} the
            // depth is 1 at the comma, so the record stays in one piece.
            if(c == '{' || c == '[') ++depth;
            else if(c == '}' || c == ']') --depth;
            else if(c == ',' && depth == 0) {
                // The space after a separating comma stays in the copied text, which is harmless
                // in JSON: 5, "x" becomes "0": 5, "1":  "x".
                records += (i ? ", \"" : "\"") + std::to_string(i) + "\": " + odd.substr(start, at - start);
                ++i;
                start = at + 1;
            }
        }
        sections += std::string{sections.empty() ? "" : ", "} + "\"" + name + "\": {" + records + "}";
    }
    // The first two projects have proper sections with odd records, and differ in whether "files"
    // is a list or an object and in which settings have the wrong type. In the third the sections
    // themselves are of the wrong type.
    const std::string projects[]{
        "{" + sections + R"(, "files": ["x", 3, null], "settings": {"rendering": 5, "scripting": []}})",
        "{" + sections + R"(, "files": {"1": 5}, "settings": {"rendering": {"font": [], "fontCharacters": {}, "fontOutline": 1, "meshData": 3},
            "scripting": {"sourcePaths": {}}}})",
        R"({"objects": [], "pipelines": 5, "files": "x", "settings": [], "materials": null})",
    };
    // The steps run in this order on one project, so later ones also see what earlier ones wrote.
    // A new step is covered only once it has been added here.
    const Migration::Step steps[]{
        Migration::migration_0_7_3_updateResourceLinksFile, Migration::migration_0_7_2_updateCollisionGroup,
        Migration::migration_0_7_5_updateScriptingSourcePaths, Migration::migration_0_8_2_updateFontTextures,
        Migration::migration_0_8_5_updateScriptingSourcePaths, Migration::migration_0_8_5_removeShaders,
        Migration::migration_0_8_10_removeObsoleteMeshDataSettings, Migration::migration_0_9_0_defaultShaderLinks,
        Migration::migration_0_8_5_updateShadersToPipelines, Migration::migration_0_8_5_fixComponentArrays,
        Migration::migration_0_8_6_updateLinksObjectsEmptyNames, Migration::migration_0_8_9_updatePipelineBlendEquations,
        Migration::migration_0_9_0_unsupportedBlendFunctions, Migration::migration_0_9_0_separateBlendFunctions,
        Migration::migration_0_9_0_textMaterialToSlug, Migration::migration_0_9_0_defaultImage,
        Migration::migration_0_9_0_deletedObjects, Migration::migration_0_9_0_perFileUnnamedResourceIndices,
        Migration::migration_0_9_0_renameSkyToFullScreenTriangle, Migration::migration_0_9_4_removeAlphaFeature,
        Migration::migration_0_9_4_moveFontToResource, Migration::migration_0_9_4_textMaterialAddFont,
        Migration::migration_0_9_4_mergeDuplicateSkins, Migration::migration_0_9_4_addAlphaMaskedFeature,
        Migration::migration_0_9_5_transformationToTRS,
    };
    for(const std::string& text: projects) {
        SCOPED_TRACE(text);
        // Has to exist before the project is loaded and the steps run, since their errors are read
        // from it afterwards.
        TestSupport::CapturedOutput output;
        const std::unique_ptr<ProjectFile> file = MigrationFixture::project(text);
        // The second round starts from the result of the first, which shows that the steps also
        // cope with their own output.
        for(int round = 0; round != 2; ++round)
            for(const Migration::Step step: steps) step(*file);
        /* What is logged: the missing built-in pipelines, and writes the record access refuses
           because they would replace a value of another type (a "scripting" that is an array) */
        std::istringstream errors{output.errors()};
        // Goes through the errors one by one, so a single line of another kind fails the test and
        // is shown in the message.
        for(std::string line; std::getline(errors, line);)
            EXPECT_TRUE(line.starts_with("Migration::migration_0_8_5_updateShadersToPipelines(): the built-in pipeline") ||
                line.starts_with("RecordAccess::create(): refusing to write /settings/")) << line;
        // Also covers the text glued together above: a mistake there would make it invalid JSON,
        // and the steps would not have met the intended records.
        EXPECT_FALSE(file->parseFailed());
    }
}
