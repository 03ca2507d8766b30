/*
 * Checks the steps that turn the project's list of file paths into numbered records and give
 * retargeting animations their skin. The files change in two stages: first each path becomes an
 * object with a file name and an importer, then the list becomes an object keyed by ids. Each
 * stage has a table of its own, and a third table runs both in a row, also on a project that is
 * already converted. The skin step is independent of them.
 */
#include <string>
#include <vector>

#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Tools/ProjectMigrations.h"
#include "MigrationFixture.h"
#include "TestSupport.h"

/* The steps of versions 1.0.4 and 1.1.0 */

using namespace LumaraEngine;
using MigrationFixture::Case;

namespace {

// The two "files" steps one after the other, as the ladder runs them.
void filesToRecords(ProjectFile& project) {
    // The order matters. If the list became records first, the paths would be kept as plain text
    // under their ids, and the importer step, which leaves files alone when they are no list,
    // would not reach them any more.
    Migration::migration_1_0_4_addImporterToFiles(project);
    Migration::migration_1_1_0_convertFilesToResourceSection(project);
}

// A project with one object of skin `skin` and the components `components` (JSON texts).
std::string skinned(const std::string& skin, const std::string& components) {
    // skin is pasted in as JSON, so a text needs its own quotes, as in R"("s")".
    return R"({"objects": {"1": {"skin": )" + skin + R"(, "components": )" + components + "}}}";
}

}

// The endings .fbx and .obj select AssimpImporter, in lower case only: b.FBX gets an empty
// importer name. An ending counts in the last part of the path and after a real name, so
// dir.fbx/file, .fbx and x/..obj have none.
TEST(ProjectMigrations110, AddImporterToFiles) {
    const std::vector<Case> cases{
        {"paths", R"({"files": ["a.fbx", "b.FBX", "c.glb", "models/d.obj", "e.png", "noext", ".fbx", "dir.fbx/file", "x/..obj"]})",
            R"({"files": [{"fileName": "a.fbx", "importerName": "AssimpImporter"}, {"fileName": "b.FBX", "importerName": ""},
                {"fileName": "c.glb", "importerName": ""}, {"fileName": "models/d.obj", "importerName": "AssimpImporter"},
                {"fileName": "e.png", "importerName": ""}, {"fileName": "noext", "importerName": ""}, {"fileName": ".fbx", "importerName": ""},
                {"fileName": "dir.fbx/file", "importerName": ""}, {"fileName": "x/..obj", "importerName": ""}]})", true},
        {"entries in the 1.0.4 form", R"({"files": [{"fileName": "f.gltf"}, {"fileName": "g.fbx", "importerName": "X"}]})",
            R"({"files": [{"fileName": "f.gltf"}, {"fileName": "g.fbx", "importerName": "X"}]})"},
        /* Read as paths, these would become empty ones and lose what they hold */
        {"entries of other types", R"({"files": [5, null, {"importerName": "x"}, [], "a.obj"]})",
            R"({"files": [5, null, {"importerName": "x"}, [], {"fileName": "a.obj", "importerName": "AssimpImporter"}]})"},
        {"no own files", R"({"objects": {}})", R"({"objects": {}})"},
        {"records", R"({"files": {"3": {"fileName": "a.fbx", "importerName": ""}}})", R"({"files": {"3": {"fileName": "a.fbx", "importerName": ""}}})"},
    };
    MigrationFixture::run(Migration::migration_1_0_4_addImporterToFiles, cases);
}

// Ids are shared by the sections of a project. With object 7 present the three files become 8, 9
// and 10, while the key x is no number and does not count. A project without ids starts at 1, and
// an empty list becomes an empty object.
TEST(ProjectMigrations110, ConvertFilesToResourceSection) {
    const std::vector<Case> cases{
        /* The ids continue from the project's next number, in the list's order */
        {"three entries", R"({"files": [{"fileName": "a.fbx", "importerName": "AssimpImporter"}, {"fileName": "b.FBX", "importerName": ""},
                {"fileName": "c.glb", "importerName": ""}], "objects": {"7": {}, "x": {}}})",
            R"({"files": {"8": {"fileName": "a.fbx", "importerName": "AssimpImporter"}, "9": {"fileName": "b.FBX", "importerName": ""},
                "10": {"fileName": "c.glb", "importerName": ""}}, "objects": {"7": {}, "x": {}}})", true},
        {"an empty list", R"({"files": []})", R"({"files": {}})"},
        {"records already", R"({"files": {"2": {"fileName": "a.fbx"}}})", R"({"files": {"2": {"fileName": "a.fbx"}}})"},
        {"no files", R"({})", R"({})"},
        /* Entries of other types are kept as they are */
        {"entries of other types", R"({"files": ["a.glb", 5]})", R"({"files": {"1": "a.glb", "2": 5}})"},
    };
    MigrationFixture::run(Migration::migration_1_1_0_convertFilesToResourceSection, cases);
}

TEST(ProjectMigrations110, FilesBecomeRecordsOnce) {
    // The highest id in use is mesh 3, so the files start at 4.
    const std::string records = R"({"files": {"4": {"fileName": "a.fbx", "importerName": "AssimpImporter"}, "5": {"fileName": "b.FBX", "importerName": ""},
        "6": {"fileName": "c.glb", "importerName": ""}}, "meshes": {"3": {}}})";
    // The second row feeds the result back in: both steps leave files alone that are already an
    // object, so no new ids are given out.
    const std::vector<Case> cases{
        {"paths", R"({"files": ["a.fbx", "b.FBX", "c.glb"], "meshes": {"3": {}}})", records, true},
        {"a second run", records, records, true},
    };
    MigrationFixture::run(filesToRecords, cases);
}

// The object's skin is copied into its animation components whose retarget is true, replacing a
// skin already set there, such as "old". A skin that is null, empty or a number is not copied.
TEST(ProjectMigrations110, AddSkinPropertyToAnimationComponents) {
    // These components stand in both the input and the expected text, so they must come through
    // unchanged: retarget is false or text, the type is another one, or the value is no object at
    // all.
    const std::string others = R"({"type": "animation", "animation": {"retarget": false}}, null, {"type": "mesh", "mesh": {"retarget": true}},
        {"type": "animation", "animation": {"retarget": "yes"}}, {"type": "animation", "animation": []}, 5)";
    const std::vector<Case> cases{
        {"retargeting components", skinned(R"("s")", R"([{"type": "animation", "animation": {"retarget": true}},
                {"type": "animation", "animation": {"retarget": true, "skin": "old"}}, )" + others + "]"),
            skinned(R"("s")", R"([{"type": "animation", "animation": {"retarget": true, "skin": "s"}},
                {"type": "animation", "animation": {"retarget": true, "skin": "s"}}, )" + others + "]")},
        {"no skin", R"({"objects": {"1": {"skin": null, "components": [{"type": "animation", "animation": {"retarget": true}}]},
                "2": {"skin": "", "components": [{"type": "animation", "animation": {"retarget": true}}]},
                "3": {"skin": 4, "components": [{"type": "animation", "animation": {"retarget": true}}]}}})",
            R"({"objects": {"1": {"skin": null, "components": [{"type": "animation", "animation": {"retarget": true}}]},
                "2": {"skin": "", "components": [{"type": "animation", "animation": {"retarget": true}}]},
                "3": {"skin": 4, "components": [{"type": "animation", "animation": {"retarget": true}}]}}})"},
        {"components that are no array", skinned(R"("s")", R"({"0": {"type": "animation", "animation": {"retarget": true}}})"),
            skinned(R"("s")", R"({"0": {"type": "animation", "animation": {"retarget": true}}})")},
    };
    MigrationFixture::run(Migration::migration_1_1_0_addSkinPropertyToAnimationComponents, cases);
}
