/*
 * Checks which migrations run for a given project version, in which order, and what they leave in
 * the project. The tests parse a project from JSON text, pass its version to the ladder and then,
 * in most of them, to the late and after-load migrations, all working on the same project object.
 * The rows that ran are recognised by the lines they print, so the expected texts here have to
 * match the printed ones exactly. Shader loading and npm file copying are replaced by actions that
 * only leave a trace, except in the test that runs on an editor object.
 */
#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Tools/MigrationLadder.h"
#include "LumaraEditor/Tools/ShaderLoadingFixture.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "MigrationFixture.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

using Lines = std::vector<std::string>;

// The announcement lines of the ladder's rows 1 to 41 (empty for rows 9 and 17, which print none).
const char* const RowLines[41]{
    "Updating resource links file property (=> 0.7.3)",
    "Updating collision group property (=> 0.7.2)",
    "Updating scripting sourcePaths (=> 0.7.5)",
    "Updating font textures (=> 0.8.2)",
    "Updating scripting sourcePaths (=> 0.8.5)",
    "Removing old shader resources (=> 0.8.5)",
    "Removing obsolete meshData settings (=> 0.8.10)",
    "Updating shader name in link (=> 0.9.0)",
    "",
    "Updating shaders to pipelines (=> 0.8.5)",
    "Fixing components arrays that were converted to objects (=> 0.8.6 from 0.8.6 RC)",
    "Updating links for objects with empty names (=> 0.8.6)",
    "Updating pipeline blend equations, removing values not supported in WebGL (=> 0.8.9)",
    "Updating pipeline blend functions, removing values requiring a blend constant (=> 0.9.0)",
    "Separating RGB and Alpha blend functions (=> 0.9.0)",
    "Updating text components to use Text pipeline (=> 0.9.0)",
    "",
    "Deleting objects marked as deleted from project (=> 0.9.0)",
    "Updating automatic skin and texture naming scheme (=> 0.9.0)",
    "Updating Sky.vert to FullScreenTriangle.vert (=> 0.9.0)",
    "Removing ALPHA pipeline feature (=> 0.9.4)",
    "Moving font settings to a resource (=> 0.9.4)",
    "Adding font to Text material (=> 0.9.4)",
    "Merging duplicate skins (=> 0.9.4)",
    "Adding ALPHA_MASKED feature to existing pipelines (=> 0.9.4)",
    "Migrating 'transformation' to 'translation', 'rotation', and 'scale' (=> 0.9.5)",
    "Migrating shader 'type' to 'stage' (=> 1.0.0)",
    "Migrating 'scale' to 'scaling' (=> 1.0.0)",
    "Disabling 'settings/scripting/autoManageEntryPoint' for npm project (=> 1.0.0)",
    "Migrating 'useInternalBundler' to 'bundlingType' (=> 1.0.0)",
    "Copy npm setup files (=> 1.0.0)",
    "Updating 'esbuildFlags' with '--format=esm' (=> 1.0.0)",
    "Removing 'settings/scripting/autoManageEntryPoint' replaced by inlined tags (=> 1.0.0)",
    "Migrating image 'compress' to 'compression' (=> 1.0.0)",
    "Migrating setting 'ar/framework' to 'ar/enable' (=> 1.0.0)",
    "Migrating light 'range' to 'shadowRange' (=> 1.0.0)",
    "Migrating light 'attenuation' to 'intensity' (=> 1.0.0)",
    "Adding 'DEPRECATED_LIGHT_ATTENUATION' feature to Phong pipeline (=> 1.0.0)",
    "Migrating files array to include importer (=> 1.0.4)",
    "Converting files array to resource section (=> 1.1.0)",
    "Adding 'skin' property to animation components (=> 1.1.0)",
};

// Kept out of RowLines because it belongs to no row number: it is expected last, in just those
// cases where runAfterLoadMigration() is expected to return true.
constexpr const char* PhongLine = "Migrating Phong material to new ambient and diffuse calculation (=> 1.0.0)";

// What the recording actions print in place of shader loading and the npm files.
constexpr const char* LoadShadersCall = "<loadShaders>";
// Holds the project name that projectOfVersion() writes, so the two have to change together. The
// recording action prints the name after a space and the closing bracket without one.
constexpr const char* CopyFilesCall = "<copyDefaultJsFiles Demo>";

// Rows `first` to `last`.
std::set<int> rows(int first, int last) {
    // Both ends are included: rows(39, 41) gives 39, 40 and 41. A `first` above `last` gives an
    // empty set.
    std::set<int> numbers;
    for(int row = first; row <= last; ++row) numbers.insert(row);
    return numbers;
}

// Together with the difference below, this lets the case table write row sets as sums. A row in
// both operands is kept once.
std::set<int> operator+(std::set<int> a, const std::set<int>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

// Has the same precedence as the union and groups from the left, so {9} + rows(27, 41) - {31}
// takes 31 out of the whole sum. Removing a row that is not in the set changes nothing.
std::set<int> operator-(std::set<int> a, const std::set<int>& b) {
    for(int row: b) a.erase(row);
    return a;
}

// Recording actions: each prints its call as a debug line, so that its place among the rows'
// lines shows. Shader loading adds the "Text" pipeline record as the real one does.
MigrationLadderActions recordingActions(ProjectFile& project) {
    // The shader action keeps a reference to `project`, so the project has to outlive the returned
    // actions.
    MigrationLadderActions actions;
    actions.loadShaders = [&project] {
        Debug{} << LoadShadersCall;
        ProjectSection& pipelines = project.sections().pipelines;
        // The check keeps a second run over the same project from adding another record. The id
        // "tx" is what the font material's pipeline is compared with in RowsRunByVersion.
        if(pipelines.resourceByName("Text").empty()) pipelines.addResource("tx")["name"].setString("Text");
    };
    actions.copyDefaultJsFiles = [](std::string_view name) { Debug{} << "<copyDefaultJsFiles" << name << Debug::nospace << ">"; };
    return actions;
}

// The lines of `text` that the ladder and the recording actions print (the steps' own are left out).
Lines ladderLines(const std::string& text) {
    // Order and repetitions are kept, so a row that runs twice or out of turn makes the comparison
    // with the expected lines fail.
    Lines lines;
    std::istringstream in{text};
    for(std::string line; std::getline(in, line);) {
        const bool known = line == PhongLine || line == LoadShadersCall || line == CopyFilesCall ||
            std::find(std::begin(RowLines), std::end(RowLines), line) != std::end(RowLines);
        // The empty entries of rows 9 and 17 make a blank line count as known, so blank lines have
        // to be dropped here.
        if(known && !line.empty()) lines.push_back(line);
    }
    return lines;
}

// A project saved with `version` (JSON text), with an own bundling type or not, and an image that
// the nameless row 17 renames.
std::string projectOfVersion(const std::string& version, bool ownBundlingType) {
    // The version goes in unquoted, so "[1, 0, 0]" becomes a JSON array. The "}" after it closes
    // "project", and the one that opens the last piece closes "settings", with the optional
    // "scripting" section in between.
    return R"({"settings": {"project": {"name": "Demo", "version": )" + version + "}" +
        (ownBundlingType ? R"(, "scripting": {"bundlingType": "npm"})" : "") + R"(},
        "images": {"fi": {"link": {"file": "default", "name": "DefaultFontImage"}}}})";
}

}

TEST(MigrationLadder, ReadsVersion) {
    // The fourth number is the release candidate, and 0 stands for a release, which is also the
    // result when it is left out. Numbers after the fourth are dropped, yet an element of another
    // type there still rejects the whole array. 1.0 is rejected because rapidjson parses it as a
    // double, and 4294967296 is 2^32, one more than 32 bits can hold.
    const struct {
        const char* name;
        const char* version;
        std::optional<Vector4i> expected;
    } cases[]{
        {"release", "[1, 1, 0]", Vector4i{1, 1, 0, 0}},
        {"release candidate", "[1, 0, 0, 2]", Vector4i{1, 0, 0, 2}},
        {"five numbers", "[1, 1, 0, 0, 7]", Vector4i{1, 1, 0, 0}},
        {"four numbers, the last 0", "[0, 8, 6, 0]", Vector4i{0, 8, 6, 0}},
        {"negative", "[-1, 0, 0]", Vector4i{-1, 0, 0, 0}},
        {"two numbers", "[1, 1]", {}},
        {"empty", "[]", {}},
        {"a text element", R"([1, "1", 0])", {}},
        {"a text release candidate", R"([1, 1, 0, "rc1"])", {}},
        {"a fraction", "[1.0, 1, 0]", {}},
        {"beyond 32 bits", "[4294967296, 0, 0]", {}},
        {"a trailing element of another type", "[1, 1, 0, 0, null]", {}},
        {"text", R"("1.1.0")", {}},
        {"an object", R"({"major": 1})", {}},
    };
    for(const auto& data: cases) {
        SCOPED_TRACE(data.name);
        const std::unique_ptr<ProjectFile> file = MigrationFixture::project(
            std::string{R"({"settings": {"project": {"version": )"} + data.version + "}}}");
        // Capturing starts after the parse, so the errors compared below come from reading the
        // version alone.
        TestSupport::CapturedOutput output;
        EXPECT_EQ(readProjectVersion(*file), data.expected);
        EXPECT_EQ(output.errors(), data.expected ? "" : "No version found in project file\n");
    }

    // A version that is absent gives the same empty result and the same message as a malformed
    // one.
    const std::unique_ptr<ProjectFile> file = MigrationFixture::project(R"({"settings": {"project": {"name": "x"}}})");
    TestSupport::CapturedOutput output;
    EXPECT_EQ(readProjectVersion(*file), std::nullopt);
    EXPECT_EQ(output.errors(), "No version found in project file\n");
}

TEST(MigrationLadder, RefusesVersionsBefore060) {
    // A release candidate comes before its release although its fourth number is larger: {0, 6, 0,
    // 1} is older than 0.6.0 and refused, while {0, 6, 1, 3} is a candidate of the later 0.6.1 and
    // accepted. The negative major number decides before the 9s after it are looked at.
    const struct {
        Vector4i version;
        bool supported;
    } cases[]{
        {{0, 5, 9, 0}, false},
        {{0, 6, 0, 1}, false},
        {{-1, 9, 9, 0}, false},
        {{0, 6, 0, 0}, true},
        {{0, 6, 1, 3}, true},
        {{1, 1, 0, 0}, true},
    };
    for(const auto& data: cases) {
        SCOPED_TRACE(data.version.y);
        TestSupport::CapturedOutput output;
        EXPECT_EQ(isProjectVersionSupported(data.version), data.supported);
        // Stays empty for a supported version, so the comparison also checks that accepting one
        // prints no error.
        std::ostringstream expected;
        if(!data.supported)
            expected << "Project file version not supported anymore: Vector(" << data.version.x << ", " << data.version.y
                << ", " << data.version.z << ", " << data.version.w << ")\n";
        EXPECT_EQ(output.errors(), expected.str());
    }
}

TEST(MigrationLadder, RowsRunByVersion) {
    const std::set<int> all = rows(1, 41);
    // A row is mostly due when the version is below the one in its line. For [0, 8, 5, 2], a
    // candidate of 0.8.5, rows 1 to 4 are done, but rows 5, 6 and 10 still run. Numbers are
    // compared as numbers, so 0.8.6 is below row 7's 0.8.10. Row 9 runs for all versions listed,
    // row 31 is left out when the project has its own bundling type, and row 11 is skipped for
    // 0.6.0 though 0.8.6 is later. The Phong migration stops at the second candidate of 1.0.0,
    // while rows 27 to 38 still run for it.
    const struct {
        const char* version;
        bool ownBundlingType;
        std::set<int> rows;
        bool phong;
    } cases[]{
        {"[0, 6, 0]", false, all - std::set<int>{11}, true},
        {"[0, 6, 0]", true, all - std::set<int>{11, 31}, true},
        {"[0, 8, 6, 1]", false, std::set<int>{7, 8, 9, 11, 12} + rows(13, 41), true},
        {"[0, 8, 6]", false, std::set<int>{7, 8, 9} + rows(13, 41), true},
        {"[0, 8, 5, 2]", false, rows(5, 41), true},
        {"[0, 8, 5, 2]", true, rows(5, 41) - std::set<int>{31}, true},
        {"[0, 9, 4]", false, std::set<int>{9} + rows(26, 41), true},
        {"[1, 0, 0, 1]", false, std::set<int>{9} + rows(27, 41), true},
        {"[1, 0, 0, 2]", false, std::set<int>{9} + rows(27, 41), false},
        {"[1, 0, 0, 2]", true, std::set<int>{9} + rows(27, 41) - std::set<int>{31}, false},
        {"[1, 0, 0]", false, std::set<int>{9, 39, 40, 41}, false},
        {"[1, 0, 3]", false, std::set<int>{9, 39, 40, 41}, false},
        {"[1, 0, 4]", false, std::set<int>{9, 40, 41}, false},
        {"[1, 1, 0, 1]", false, std::set<int>{9, 40, 41}, false},
        {"[1, 1, 0]", false, std::set<int>{9}, false},
        {"[1, 1, 0, 0, 7]", false, std::set<int>{9}, false},
        {"[2, 0, 0]", false, std::set<int>{9}, false},
    };
    for(const auto& data: cases) {
        SCOPED_TRACE(std::string{data.version} + (data.ownBundlingType ? " with a bundling type" : ""));
        const std::unique_ptr<ProjectFile> file = MigrationFixture::project(projectOfVersion(data.version, data.ownBundlingType));
        TestSupport::TemporaryFolder root;
        TestSupport::CapturedOutput output;
        const std::optional<Vector4i> version = readProjectVersion(*file);
        // The version is dereferenced from here on, so the test has to end if it is missing.
        ASSERT_TRUE(version);
        ASSERT_TRUE(isProjectVersionSupported(*version));
        // The three calls share one project and the version read before the first of them. Their
        // order matters, as the lines they print are compared as one sequence.
        runMigrationLadder(*file, *version, root.path().string(), recordingActions(*file));
        runLateMigrations(*file, *version);
        EXPECT_EQ(runAfterLoadMigration(*file, *version), data.phong);

        Lines expected;
        // A std::set is walked in ascending order, so this also demands that the rows run by
        // number. For [1, 0, 0] the result is the shader call followed by the lines of rows 39, 40
        // and 41.
        for(int row: data.rows) {
            // Row 9 shows only through the shader call, and row 31 prints its own line before the
            // copy call. Rows count from 1 and the array from 0, so row 39 is RowLines[38].
            if(row == 9) expected.push_back(LoadShadersCall);
            else if(row != 17) expected.push_back(RowLines[row - 1]);
            if(row == 31) expected.push_back(CopyFilesCall);
        }
        if(data.phong) expected.push_back(PhongLine);
        EXPECT_EQ(ladderLines(output.debug()), expected);
        /* Row 17 prints nothing: its rename shows that it ran */
        EXPECT_EQ((*file)["images/fi/link/name"].asString(), data.rows.count(17) ? "DefaultImage" : "DefaultFontImage");
        /* Row 9 points the built-in font material at the pipeline the shader load made */
        EXPECT_EQ(file->sections().materials.getOriginal(FileLink{"default", "DefaultFontMaterial"})["pipeline"].asString(), "tx");
        /* Migrations never write the version */
        EXPECT_EQ(readProjectVersion(*file), version);
    }
}

TEST(MigrationLadder, TokenNeverPrinted) {
    /* A whole 0.9.5 project's migration with an 8th Wall token: the user finds it in the note
       file only */
    const std::unique_ptr<ProjectFile> file = MigrationFixture::project(R"({"settings": {"project": {"name": "Demo", "version": [0, 9, 5]},
        "ar": {"framework": "8thwall", "8thwall": {"apiToken": "abc"}}}})");
    TestSupport::TemporaryFolder root;
    TestSupport::CapturedOutput output;
    runMigrationLadder(*file, Vector4i{0, 9, 5, 0}, root.path().string(), recordingActions(*file));
    runLateMigrations(*file, Vector4i{0, 9, 5, 0});
    runAfterLoadMigration(*file, Vector4i{0, 9, 5, 0});

    const std::string notePath = (root.path()/"8thwall_migrate_to_1.0.0.txt").string();
    // The note is written to the root folder passed to the ladder, and its last line has to carry
    // the token, since the setting is gone from the project afterwards.
    EXPECT_TRUE(TestSupport::readFile(notePath).ends_with("const XR8_API_TOKEN = 'abc';\n"));
    EXPECT_EQ(output.warnings(), "We removed the setting to specify 8thwall API tokens in the editor.\n"
        "Please see " + notePath + " for more information.\n");
    // The search is for the bare token, so it is found whatever text a message puts around it.
    for(const std::string& printed: {output.debug(), output.warnings(), output.errors()})
        EXPECT_EQ(printed.find("abc"), std::string::npos) << printed;
    EXPECT_EQ(MigrationFixture::text(file->project()).find("abc"), std::string::npos);
    EXPECT_TRUE((*file)["settings/ar/enable"].asBool());
}

/* The editor's form: the real shader load and npm files on an editor object */
struct MigrationLadderOnEditor: ShaderLoadingFixture {};

TEST_F(MigrationLadderOnEditor, LoadsShadersAndCopiesNpmFiles) {
    copyLibrary();
    // The templates have to be in place before the ladder runs. They cover three outcomes: a file
    // whose placeholder is filled in, one copied as it is, and one below node_modules that must
    // stay behind.
    root.write("templates/package/package.json", "{\"name\": \"{{ name }}\"}\n");
    root.write("templates/package/js/index.js", "// entry\n");
    root.write("templates/package/node_modules/left-pad/index.js", "pad\n");
    ASSERT_TRUE(project().parse(R"({"settings": {"project": {"name": "Demo", "version": [0, 9, 5]}}})"));

    // This form takes neither actions nor a root folder: the files are expected in the editor's
    // project root.
    runMigrationLadder(*editor, Vector4i{0, 9, 5, 0});

    const std::string text = pipelineRecord("Text");
    // The real load's record id is not fixed here, so it is looked up by name. Without this check,
    // a missing record and an unset material pipeline could both be empty and compare equal.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(project().sections().materials.getOriginal(FileLink{"default", "DefaultFontMaterial"})["pipeline"].asString(), text);
    EXPECT_EQ(TestSupport::readFile(projectRoot.path()/"package.json"), "{\"name\": \"Demo\"}\n");
    EXPECT_EQ(TestSupport::readFile(projectRoot.path()/"js/index.js"), "// entry\n");
    /* Loading copies no node_modules: npm install fills it */
    EXPECT_FALSE(std::filesystem::exists(projectRoot.path()/"node_modules"));
    EXPECT_EQ(project()["settings/scripting/bundlingType"].asString(), "esbuild");
    EXPECT_EQ(newErrors(), Lines{});
}

TEST(MigrationLadder, WholeLadderOverMembersOfOtherTypes) {
    /* Members of other types than the 1.0.0 to 1.1.0 steps read, and numbers beyond single
       precision: the whole ladder runs over them twice without aborting, without a write that
       the record access refuses and without a value that cannot be saved */
    const std::string odd = R"({"settings": {"project": {"name": 5, "version": [0, 6, 0, 1]}, "rendering": {"fontOutlineSize": 1e300}, "scripting": {"useInternalBundler": [],
            "bundlingType": 3, "esbuildFlags": {}, "sourcePaths": "x", "autoManageEntryPoint": null}, "ar": {"framework": [], "8thwall": 5}},
        "files": ["a.fbx", 5, null, {"importerName": 1}, [], "b.obj"],
        "shaders": {"s": {"link": {"file": "default", "name": "Phong.frag"}, "type": []}, "t": 5, "u": {"link": 3}},
        "pipelines": {"p": {"shader": "s", "features": 5}, "q": {"shader": "s", "features": {"TEXTURED": "yes", "WITH_EMISSIVE": 1}}, "r": null},
        "materials": {"a": {"pipeline": "p"}, "b": {"pipeline": "q", "Phong": []}, "c": {"pipeline": "q", "Phong": {"ambientColor": [1e300, "x"],
            "ambientFactor": [], "emissiveColor": {}, "emissiveTexture": 5, "diffuseColor": null}}, "d": {"pipeline": "q", "link": 5,
            "Phong": {"ambientColor": [-1e39, 1e39, 0, 1], "emissiveColor": [3.4e38, 3.4e38, 3.4e38, 3.4e38]}}},
        "images": {"i": {"compress": 5}, "j": {"compress": null}, "k": []},
        "objects": {"o": {"scale": {}, "skin": [], "components": [{"type": "light", "light": []}, {"type": "light", "light": {"range": "x",
            "attenuation": [], "type": 5}}, {"type": "light", "light": {"range": 1e300, "attenuation": -1e300}}, {"type": "animation", "animation": 5},
            {"type": 5}, [], null]}, "p": {"skin": "s", "scale": [1e39, 1, 1], "components": [{"type": "animation", "animation": {"retarget": true,
            "skin": []}}, {"type": "animation", "animation": []}, {"type": "animation"}]}, "q": {"components": {"0": {"type": "light"}}},
            "r": {"transformation": [1, 0, 0, 0, 0, 1, -1e39, 0, 0, 0, 1, 0, 5, 5, 5, 1]},
            "s": {"transformation": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 5, 5, 5, 1]}, "t": {"transformation": [3e38, 3e38, 0, 0, 0, 1, 0, 0,
            0, 0, 1, 0, 0, 0, 0, 1]}}})";
    // The second text puts a number, an array and an object where whole sections of another type
    // are usual, so steps meet the wrong type one level higher.
    for(const std::string& text: {odd, std::string{R"({"settings": {"project": {"version": [0, 6, 0, 1]}, "scripting": 5, "ar": []}, "files": {"1": 5}})"}}) {
        SCOPED_TRACE(text);
        const std::unique_ptr<ProjectFile> file = MigrationFixture::project(text);
        TestSupport::TemporaryFolder root;
        TestSupport::CapturedOutput output;
        const std::optional<Vector4i> version = readProjectVersion(*file);
        ASSERT_TRUE(version);
        // The second round passes the same old version, so the steps due for it meet data they
        // have already migrated.
        for(int round = 0; round != 2; ++round) {
            runMigrationLadder(*file, *version, root.path().string(), recordingActions(*file));
            runLateMigrations(*file, *version);
            runAfterLoadMigration(*file, *version);
        }
        /* What the earlier steps log: the built-in pipelines the stand-in shader load does not
           make, and the 0.7.5 step's source paths below a "scripting" that is a number */
        std::istringstream errors{output.errors()};
        // These two messages are allowed but not required, and a line with any other start fails
        // the test.
        for(std::string line; std::getline(errors, line);)
            EXPECT_TRUE(line.starts_with("Migration::migration_0_8_5_updateShadersToPipelines(): the built-in pipeline") ||
                line.starts_with("RecordAccess::create(): refusing to write /settings/scripting/sourcePaths:")) << line;
        // JSON has no infinity or NaN and rapidjson's writer fails on them by default, so a text
        // here shows that no such number was left in the project.
        EXPECT_TRUE(RapidJsonUtils::jsonToString(file->project()));
    }
}
