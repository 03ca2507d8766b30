/*
 * Checks the 1.0.0 steps that rename shader and scale settings, rework scripting and image options
 * and take the AR framework out of the project. The steps run through tables of projects before
 * and after. The AR step also takes a folder, because it writes a note with the user's token
 * there; a fixture with a temporary folder and captured output covers that part. Some scripting
 * steps build on each other: the entry point step reads the bundler switch that another step
 * removes, and the flag it adds is removed by a third.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Tools/ProjectMigrations.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "MigrationFixture.h"
#include "TestSupport.h"

/* The steps of version 1.0.0 for renames, scripting, image and AR settings */

using namespace LumaraEngine;
using MigrationFixture::Case;

namespace {

// A project whose "settings/scripting" is `scripting` (JSON text).
std::string scripting(const std::string& scripting) { return R"({"settings": {"scripting": )" + scripting + "}}"; }

// The AR step on a project folder that does not exist: rows without a token write no file.
void arFrameworkWithoutFolder(ProjectFile& project) {
    // Fits the step, which also takes a folder, into the one-argument form that
    // MigrationFixture::run() is given.
    Migration::migration_1_0_0_arFramework(project, "/nonexistent-lumara-project");
}

}

// A type that is text moves; 5 and null stay under the old name, and shaders that are no objects
// are passed over. The expected text has stage where type was: RapidJSON's RemoveMember() fills a
// gap with the last member, here the one just added.
TEST(ProjectMigrations100, RenameShaderTypeToStage) {
    const std::vector<Case> cases{
        {"type moves to stage", R"({"shaders": {"1": {"type": "vertex", "name": "a", "features": []}}})",
            R"({"shaders": {"1": {"stage": "vertex", "name": "a", "features": []}}})", true},
        {"own stage without type stays", R"({"shaders": {"1": {"stage": "fragment"}}})", R"({"shaders": {"1": {"stage": "fragment"}}})"},
        {"type of another type", R"({"shaders": {"1": {"type": 5}, "2": 5, "3": null, "4": [], "5": {"type": null}}})",
            R"({"shaders": {"1": {"type": 5}, "2": 5, "3": null, "4": [], "5": {"type": null}}})"},
    };
    MigrationFixture::run(Migration::migration_1_0_0_renameShaderTypeToStage, cases);
}

// The value is written as three floats, so [2, 2, 2] becomes [2.0, 2.0, 2.0], and it wins over a
// scaling that is already there. A list of the wrong length, or with a member that is no float,
// keeps its old name.
TEST(ProjectMigrations100, RenameScaleToScaling) {
    const std::vector<Case> cases{
        {"scale moves to scaling", R"({"objects": {"1": {"scale": [2, 2, 2], "name": "a"}}})",
            R"({"objects": {"1": {"scaling": [2.0, 2.0, 2.0], "name": "a"}}})", true},
        {"an own scaling is overwritten", R"({"objects": {"1": {"scaling": [1, 1, 1], "scale": [3, 0.5, 1]}}})",
            R"({"objects": {"1": {"scaling": [3.0, 0.5, 1.0]}}})", true},
        /* Read as a vector, any of these would collapse the object or write infinity */
        {"no scale of three numbers", R"({"objects": {"1": {"scale": [1, 2]}, "2": {"scale": [1, "2", 3]}, "3": {"scale": "big"},
                "4": {"scale": [1e300, 1, 1]}, "5": {"scale": [1, 1, 1, 1]}, "6": {"name": "x"}}})",
            R"({"objects": {"1": {"scale": [1, 2]}, "2": {"scale": [1, "2", 3]}, "3": {"scale": "big"},
                "4": {"scale": [1e300, 1, 1]}, "5": {"scale": [1, 1, 1, 1]}, "6": {"name": "x"}}})"},
    };
    MigrationFixture::run(Migration::migration_1_0_0_renameScaleToScaling, cases);
}

// libraryPaths is replaced as a whole, whatever it held. autoManageEntryPoint is added as false if
// useInternalBundler is a real false, not the text "false", and the flag is not there yet. A
// missing scripting group is created, but one that is an array is left alone.
TEST(ProjectMigrations100, AutomaticEntryPointJs) {
    const std::vector<Case> cases{
        {"npm project", scripting(R"({"libraryPaths": ["/a/", "/b/"], "useInternalBundler": false})"),
            scripting(R"({"libraryPaths": ["/js/lib/"], "useInternalBundler": false, "autoManageEntryPoint": false})")},
        {"internal bundler", scripting(R"({"libraryPaths": [], "useInternalBundler": true})"),
            scripting(R"({"libraryPaths": ["/js/lib/"], "useInternalBundler": true})")},
        {"nothing set", R"({"settings": {}})", scripting(R"({"libraryPaths": ["/js/lib/"]})")},
        {"own entry point flag stays", scripting(R"({"useInternalBundler": false, "autoManageEntryPoint": true})"),
            scripting(R"({"useInternalBundler": false, "autoManageEntryPoint": true, "libraryPaths": ["/js/lib/"]})")},
        {"switch of another type", scripting(R"({"useInternalBundler": "false"})"),
            scripting(R"({"useInternalBundler": "false", "libraryPaths": ["/js/lib/"]})")},
        {"scripting of another type", scripting("[1]"), scripting("[1]")},
    };
    // This step has to run before the one that removes useInternalBundler. Afterwards an npm
    // project would look like one with nothing set and miss its flag.
    MigrationFixture::run(Migration::migration_1_0_0_automaticEntryPointJs, cases);
}

// A switch of false becomes npm; true or no switch becomes esbuild. A bundling type already set
// wins even against the switch: true beside npm stays npm, and just the switch goes. A switch that
// is text is kept and counts as not set.
TEST(ProjectMigrations100, DeprecateUseInternalBundler) {
    const std::vector<Case> cases{
        {"npm", scripting(R"({"useInternalBundler": false, "entryPoint": "x"})"),
            scripting(R"({"entryPoint": "x", "bundlingType": "npm"})"), true},
        {"esbuild", scripting(R"({"useInternalBundler": true})"), scripting(R"({"bundlingType": "esbuild"})")},
        {"no switch", scripting("{}"), scripting(R"({"bundlingType": "esbuild"})")},
        {"own bundling type stays", scripting(R"({"useInternalBundler": true, "bundlingType": "npm"})"),
            scripting(R"({"bundlingType": "npm"})")},
        {"switch of another type", scripting(R"({"useInternalBundler": "yes"})"),
            scripting(R"({"useInternalBundler": "yes", "bundlingType": "esbuild"})")},
        {"only the first bundle entry goes", scripting(R"({"bundlingType": "esbuild", "sourcePaths": ["js/", "/js/editor-components-bundle.js", "x",
                "/js/editor-components-bundle.js"]})"),
            scripting(R"({"bundlingType": "esbuild", "sourcePaths": ["js/", "x", "/js/editor-components-bundle.js"]})"), true},
        {"source paths of other types", scripting(R"({"bundlingType": "npm", "sourcePaths": {"a": "/js/editor-components-bundle.js"}})"),
            scripting(R"({"bundlingType": "npm", "sourcePaths": {"a": "/js/editor-components-bundle.js"}})")},
        {"scripting of another type", scripting("5"), scripting("5")},
    };
    // Of two equal bundle entries in sourcePaths the second stays, and the other paths keep their
    // order. An object in place of the list is not searched, even if it holds the same path.
    MigrationFixture::run(Migration::migration_1_0_0_deprecateUseInternalBundler, cases);
}

// The flag is appended with a space in front, even to an empty text, so it cannot run into the
// flag before it. It is looked for in the whole text, so one in the middle is not added twice.
// Projects without flags of their own get none written.
TEST(ProjectMigrations100, UpdateEsbuildFlags) {
    const std::vector<Case> cases{
        {"empty", scripting(R"({"esbuildFlags": ""})"), scripting(R"({"esbuildFlags": " --format=esm"})")},
        {"other flags", scripting(R"({"esbuildFlags": "--minify"})"), scripting(R"({"esbuildFlags": "--minify --format=esm"})")},
        {"in the middle", scripting(R"({"esbuildFlags": "--minify --format=esm --x"})"), scripting(R"({"esbuildFlags": "--minify --format=esm --x"})")},
        {"no own flags", scripting(R"({"entryPoint": "a.js"})"), scripting(R"({"entryPoint": "a.js"})")},
        {"flags of another type", scripting(R"({"esbuildFlags": ["--minify"]})"), scripting(R"({"esbuildFlags": ["--minify"]})")},
    };
    MigrationFixture::run(Migration::migration_1_0_0_updateEsbuildFlags, cases);
}

// b comes before a in the expected text because the flag stood first, and RapidJSON's
// RemoveMember() moves the last member into the gap.
TEST(ProjectMigrations100, RemoveAutomaticEntryPointJsFlag) {
    const std::vector<Case> cases{
        {"removed", scripting(R"({"autoManageEntryPoint": false, "a": 1, "b": 2})"), scripting(R"({"b": 2, "a": 1})"), true},
        {"absent", scripting(R"({"a": 1})"), scripting(R"({"a": 1})")},
    };
    MigrationFixture::run(Migration::migration_1_0_0_removeAutomaticEntryPointJsFlag, cases);
}

// A real true or false is converted. The text "yes" is not read as true and stays under compress,
// and an image without compress keeps the compression it has.
TEST(ProjectMigrations100, ImageCompressToCompression) {
    const std::vector<Case> cases{
        {"true and false", R"({"images": {"1": {"compress": true, "name": "a"}, "2": {"compress": false}}})",
            R"({"images": {"1": {"compression": "etc1s", "name": "a"}, "2": {"compression": "none"}}})", true},
        {"no own compress", R"({"images": {"1": {"compression": "none"}, "2": {"compress": "yes"}, "3": 4}})",
            R"({"images": {"1": {"compression": "none"}, "2": {"compress": "yes"}, "3": 4}})"},
    };
    MigrationFixture::run(Migration::migration_1_0_0_imageCompressToCompression, cases);
}

// A framework that is text is removed, and any name but none also sets enable to true, over an own
// false. The 8thwall group goes in each row that has one, even if it is plain text or its token is
// a number.
TEST(ProjectMigrations100, ArFramework) {
    const std::vector<Case> cases{
        {"framework none", R"({"settings": {"ar": {"framework": "none", "x": 1}}})", R"({"settings": {"ar": {"x": 1}}})"},
        {"a framework", R"({"settings": {"ar": {"framework": "webxr", "enable": false}}})", R"({"settings": {"ar": {"enable": true}}})"},
        {"framework of another type", R"({"settings": {"ar": {"framework": 3}}})", R"({"settings": {"ar": {"framework": 3}}})"},
        {"8th Wall without token", R"({"settings": {"ar": {"8thwall": {"apiToken": ""}, "enable": true}}})", R"({"settings": {"ar": {"enable": true}}})"},
        {"8th Wall of other types", R"({"settings": {"ar": {"8thwall": "abc", "framework": "8thwall"}}})", R"({"settings": {"ar": {"enable": true}}})"},
        {"token of another type", R"({"settings": {"ar": {"8thwall": {"apiToken": 5}}}})", R"({"settings": {"ar": {}}})"},
        {"ar of another type", R"({"settings": {"ar": [1]}})", R"({"settings": {"ar": [1]}})"},
    };
    MigrationFixture::run(arFrameworkWithoutFolder, cases);
}

/* The token of an 8th Wall project reaches the user through the note file only */
struct EighthWallTokenTest: testing::Test {
    // Has to match the name the step puts after its root; the tests that expect a note pass
    // folder.path() as that root.
    std::string notePath() const { return (folder.path()/"8thwall_migrate_to_1.0.0.txt").string(); }

    // Runs the AR step on a project holding the token "abc" and checks what every case shares:
    // the group is gone and neither the output nor the project holds the token.
    void migrate(const std::string& root) {
        // The extra member shows that the whole group goes and not just its token.
        const std::unique_ptr<ProjectFile> file = MigrationFixture::project(
            R"({"settings": {"ar": {"framework": "8thwall", "8thwall": {"apiToken": "abc", "other": 1}}}})");
        Migration::migration_1_0_0_arFramework(*file, root);
        EXPECT_FALSE((*file)["settings/ar/8thwall"].exists());
        EXPECT_TRUE((*file)["settings/ar/enable"].asBool());
        // Searching the text of the whole project also finds a token that was moved to another
        // setting.
        const std::string saved = MigrationFixture::text(file->project());
        EXPECT_EQ(saved.find("abc"), std::string::npos) << saved;
        for(const std::string& printed: {output.debug(), output.warnings(), output.errors()})
            EXPECT_EQ(printed.find("abc"), std::string::npos) << printed;
    }

    // lstat() does not follow links, so a link left at the path shows its own mode and not that of
    // its target. The mask drops the file type bits and keeps the permissions with the set-user,
    // set-group and sticky bits.
    static unsigned mode(const std::string& path) {
        struct stat status;
        EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    }

    // googletest makes a new fixture object for each test, so folder and output are set up anew
    // every time.
    TestSupport::TemporaryFolder folder;
    TestSupport::CapturedOutput output;
};

TEST_F(EighthWallTokenTest, NoteFileIsReadableByItsOwnerOnly) {
    /* Also with a umask that would let everybody read a new file */
    const mode_t umaskBefore = ::umask(0);
    // With a mask of 0 a new file gets exactly the mode it is created with, so the 0600 below must
    // come from the step itself. The mask belongs to the whole process and is put back before the
    // checks.
    migrate(folder.path().string());
    ::umask(umaskBefore);

    EXPECT_EQ(TestSupport::readFile(notePath()),
        "In 1.0.0, we removed the setting to specify 8thwall API tokens\n"
        "in the editor. Please go ahead and specify your token in your\n"
        "`src/index.js` file instead:\n"
        "\n"
        "const XR8_API_TOKEN = 'abc';\n");
    EXPECT_EQ(mode(notePath()), 0600u);
    EXPECT_EQ(output.warnings(), "We removed the setting to specify 8thwall API tokens in the editor.\n"
        "Please see " + notePath() + " for more information.\n");
    EXPECT_EQ(output.errors(), "");
    /* Nothing else is left in the folder */
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator{folder.path()}, std::filesystem::directory_iterator{}), 1);
}

TEST_F(EighthWallTokenTest, NoteFileReplacesFileAndLinkOfItsName) {
    // The step must not write through the link; this text, read again at the end of each round,
    // would show it.
    const std::filesystem::path elsewhere = folder.write("elsewhere/target.txt", "keep");
    const struct {
        const char* name;
        bool link;
    } cases[]{
        {"a file readable by everybody", false},
        {"a link to another file", true},
    };
    for(const auto& data: cases) {
        SCOPED_TRACE(data.name);
        // Both rounds share one folder, so the first note must go before create_symlink(), which
        // fails on an existing name. remove() does nothing if there is no file yet.
        std::filesystem::remove(notePath());
        if(data.link) std::filesystem::create_symlink(elsewhere, notePath());
        else {
            folder.write("8thwall_migrate_to_1.0.0.txt", "old note");
            // Writing into this file as it stands would keep its mode 0644, so the 0600 expected
            // below shows that more than its content changes.
            std::filesystem::permissions(notePath(), std::filesystem::perms(0644));
        }
        migrate(folder.path().string());
        // symlink_status() looks at the path itself. status() would follow a remaining link to
        // target.txt and report a regular file as well.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(notePath())));
        EXPECT_EQ(mode(notePath()), 0600u);
        EXPECT_TRUE(TestSupport::readFile(notePath()).ends_with("const XR8_API_TOKEN = 'abc';\n"));
        EXPECT_EQ(TestSupport::readFile(elsewhere), "keep");
    }
}

// The step goes on when the note cannot be written: migrate() expects the same changes to the
// project as after a success.
TEST_F(EighthWallTokenTest, FailedWriteIsOneErrorWithoutToken) {
    // This folder is named but not created, so opening it fails.
    const std::string missing = (folder.path()/"missing").string();
    migrate(missing);
    // notePath() points into the existing folder, so the path is put together here.
    const std::string path = missing + "/8thwall_migrate_to_1.0.0.txt";
    EXPECT_EQ(output.errors(), "Migration::migration_1_0_0_arFramework(): cannot write " + path + ": cannot open the folder " +
        missing + "\n");
    /* No pointer at a note that is not there */
    EXPECT_EQ(output.warnings(), "We removed the setting to specify 8thwall API tokens in the editor.\n");
    EXPECT_FALSE(std::filesystem::exists(folder.path()/"missing"));
}

// migrate() is no use here, as its project holds a token. The folder does exist, so a note could
// be written and its absence means something, unlike in the table rows with the nonexistent
// folder.
TEST_F(EighthWallTokenTest, EmptyTokenWritesNoFile) {
    const std::unique_ptr<ProjectFile> file = MigrationFixture::project(R"({"settings": {"ar": {"8thwall": {"apiToken": ""}}}})");
    Migration::migration_1_0_0_arFramework(*file, folder.path().string());
    EXPECT_FALSE(std::filesystem::exists(notePath()));
    EXPECT_FALSE((*file)["settings/ar/8thwall"].exists());
    // Not even the general sentence appears that a failed write still prints.
    EXPECT_EQ(output.warnings(), "");
}
