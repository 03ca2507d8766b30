/*
 * Checks how the editor starts npm for a project, when it skips that at load, and which default
 * JavaScript files a project receives. Most install tests put a shell script in npm's place. It
 * writes what it was given into a temporary home folder, where the test reads it after the job has
 * ended. The others use the real npm from LUMARA_EXECUTABLES_DIR. Results are read from the job
 * system, the editor's flags and progress entries, and the log lines gathered from all threads.
 */
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "LumaraEditor/Data/ShellEnvironment.h"
#include "LumaraEditor/EditorFixture.h"
#include "LumaraEditor/Tools/ProjectNpm.h"
#include "LumaraEditor/ToolsJavaScript/Npm.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEditor/Utils/Utils.h"

using namespace LumaraEngine;

namespace {

/* Every line the streams print to their default output, from any thread (the npm job prints
   from a worker, where the test's redirection does not reach) */
class LogLines {
public:
    // The hook keeps a pointer to this object, so the object must stay at its address for as long
    // as the hook is set.
    LogLines() {
        Debug::setOutputHook(collect, this);
        Debug::setDefaultOutputEnabled(false);
    }
    // The hook is removed first, so that lines printed from here on no longer lead to an object
    // that is going away.
    ~LogLines() {
        Debug::setOutputHook(nullptr, nullptr);
        Debug::setDefaultOutputEnabled(true);
    }

    // Returns a copy made under the lock. A reference would let the caller read the list while a
    // worker thread appends to it.
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock{_mutex};
        return _lines;
    }
    // Called between the cases of a test, so that each compares only its own lines.
    void clear() {
        std::lock_guard<std::mutex> lock{_mutex};
        _lines.clear();
    }

private:
    // Static because the hook takes a plain function, with the object handed over as userData.
    // Levels other than error and warning get the prefix "info: ". The text behind the prefix is
    // kept as it came, including newlines, which is why expected lines can contain them.
    static void collect(Debug::Level level, std::string_view line, void* userData) {
        auto& self = *static_cast<LogLines*>(userData);
        const char* prefix = level == Debug::Level::Error ? "error: " : level == Debug::Level::Warning ? "warning: " : "info: ";
        std::lock_guard<std::mutex> lock{self._mutex};
        self._lines.push_back(prefix + std::string{line});
    }

    // Guards _lines, which the printing threads fill while the test thread reads or clears it.
    std::mutex _mutex;
    std::vector<std::string> _lines;
};

/* A stand-in npm next to the editor: records its arguments and working folder (and copies of the
   package files, npm settings and user configuration file it was given) in the user's npm cache, the one folder outside
   its staging folder that an untrusted npm may write where the kernel confines it, removes the editor's API package as a real
   install prunes it, prints a line and exits with $FAKE_NPM_EXIT */
constexpr const char* FakeNpm = R"(#!/bin/sh
{ printf '%s\n' "$*"; pwd; } >> "$FAKE_NPM_LOG"
cp package.json "$FAKE_NPM_LOG.package.json" 2>/dev/null
cp package-lock.json "$FAKE_NPM_LOG.package-lock.json" 2>/dev/null
env | grep -i '^npm_config_' | sort > "$FAKE_NPM_LOG.env"
cp "$npm_config_userconfig" "$FAKE_NPM_LOG.npmrc" 2>/dev/null
rm -rf node_modules/@lumaraengine
echo "npm ERR! fake output"
exit "${FAKE_NPM_EXIT:-0}"
)";

// Gives each test an editor whose npm is the script above and whose home folder is temporary.
// Tests that want the real npm overwrite _executablesPath afterwards. Trust is not set here, so
// tests that depend on it set pluginsEnabled themselves.
struct ProjectNpmTest: EditorFixture {
    ProjectNpmTest():
        homeEnvironment{"HOME", home.path().string()},
        logEnvironment{"FAKE_NPM_LOG", (logs/"npm.log").string()},
        exitEnvironment{"FAKE_NPM_EXIT", std::nullopt}
    {
        // The script appends to its log by redirection, which creates a file but not the folder
        // around it.
        std::filesystem::create_directories(logs);
        const std::filesystem::path npm = programs.write("npm", FakeNpm);
        // The script has to be executable, or it could not be started as a program.
        std::filesystem::permissions(npm, std::filesystem::perms::owner_all);
        makeEditor();
        // Points the editor at the folder holding the script, so that it is found in place of the
        // real npm.
        editor->_executablesPath = programs.path().string();
        editor->_editorData.projectData->setRoot(project());
    }

    std::string project() const { return projectRoot.path().string(); }

    /* Starts the install and waits for its job; the id, or -1 when none was started */
    int install(bool preferOffline) {
        // No id means that no job was started. It is turned into -1 so that tests can compare a
        // plain number.
        const std::optional<int> id = npmInstall(*editor, preferOffline);
        if(!id) return -1;
        // A short job can be over before this line runs, so the flag being clear is accepted if
        // the job has ended.
        EXPECT_TRUE(editor->_npmInstalling || editor->_jobSystem->hasEnded(*id));
        editor->_jobSystem->waitForTermination(*id);
        return *id;
    }

    // Members are initialized in the order of declaration, not in that of the constructor's list.
    // home must come before logs, and both before the environment variables, whose values are
    // built from them.
    TestSupport::TemporaryFolder programs, home;
    const std::filesystem::path logs = home.path()/".npm";
    TestSupport::ScopedEnvironment homeEnvironment, logEnvironment, exitEnvironment;
    // Declared last and so destroyed first: normal output is back before the environment is
    // restored and the folders are deleted.
    LogLines log;
};

/* A template folder in `folder` with a package.json holding `packageJson` */
void writeTemplate(const TestSupport::TemporaryFolder& folder, const std::string& packageJson) {
    // Written without a placeholder being filled in. Replacing {{ name }} is left to the code
    // under test.
    folder.write("templates/package/package.json", packageJson);
    folder.write("templates/package/js/index.js", "// entry\n");
    // The one package an install puts back into a project. Its text differs from the "{}" that
    // tests place there, so the restored file can be told from the old one.
    folder.write("templates/package/node_modules/@lumaraengine/api/package.json", "{\"name\": \"@lumaraengine/api\"}");
    folder.write("templates/package/node_modules/.bin/tool", "#!/bin/sh\n");
    folder.write("templates/package/node_modules/.package-lock.json", "{}");
    // Stands for the rest of the template's node_modules. The text "new" shows whether a project's
    // own copy was overwritten.
    folder.write("templates/package/node_modules/left-pad/index.js", "new");
}

}

// Without a package.json nothing may be left behind that looks like a running install: no job, no
// flag and no progress entry. The script writes its log on each call, so the missing log shows
// that npm was not run.
TEST_F(ProjectNpmTest, NoPackageJsonStartsNoJob) {
    EXPECT_EQ(npmInstall(*editor, false), std::nullopt);
    EXPECT_FALSE(editor->_npmInstalling.load());
    EXPECT_TRUE(editor->_progresses.empty());
    EXPECT_TRUE(editor->_jobSystem->idle());
    EXPECT_FALSE(std::filesystem::exists(logs/"npm.log"));
}

// Trust follows pluginsEnabled. A trusted project installs in its own folder, an untrusted one in
// a staging folder with install scripts turned off. preferOffline adds its option in both cases.
TEST_F(ProjectNpmTest, ArgumentsFollowOfflineAndTrust) {
    projectRoot.write("package.json", "{}");
    const struct {
        const char* name;
        bool preferOffline, trusted;
        const char* arguments;
    } cases[]{
        {"trusted", false, true, "i --no-audit"},
        {"trusted, node_modules present", true, true, "i --no-audit --prefer-offline"},
        {"untrusted", false, false, "i --no-audit --ignore-scripts --prefix=$"},
        {"untrusted, node_modules present", true, false, "i --no-audit --prefer-offline --ignore-scripts --prefix=$"},
    };
    for(const auto& data: cases) {
        SCOPED_TRACE(data.name);
        // The script appends, so a log left from the case before would come first in the text and
        // break the comparison.
        std::filesystem::remove(logs/"npm.log");
        editor->_editorState.pluginsEnabled = data.trusted;
        ASSERT_NE(install(data.preferOffline), -1);
        /* An untrusted project installs in a staging folder of the editor's ($), gone afterwards */
        const std::string log = TestSupport::readFile(logs/"npm.log");
        // The staging folder's name has a varying end, so it has to be read from the log. Its
        // first occurrence is in the --prefix argument, which ends the first line, so the path
        // reaches to the first newline. Without an occurrence the install ran in the project
        // folder.
        const std::size_t staging = log.find(project() + "/.npm-staging-");
        const std::string folder = staging == std::string::npos ? project() : log.substr(staging, log.find('\n') - staging);
        // The script logs two lines, its arguments and its working folder. For an untrusted
        // project both must name the same staging folder.
        std::string expected = std::string{data.arguments} + "\n" + folder + "\n";
        // Only the untrusted rows contain a $, so the trusted ones pass through unchanged.
        if(const std::size_t mark = expected.find('$'); mark != std::string::npos) expected.replace(mark, 1, folder);
        EXPECT_EQ(log, expected);
        EXPECT_EQ(staging == std::string::npos, data.trusted);
        // The project folder itself of course still exists, so the check applies only to a staging
        // folder.
        EXPECT_FALSE(std::filesystem::exists(folder) && folder != project());
    }
}

// A failed install has to clean up like a successful one: the flag is cleared and the progress
// reaches 2 of 2 in both cases. Only success marks the dependencies as changed, and only failure
// prints what npm wrote.
TEST_F(ProjectNpmTest, SuccessAndFailureReportAndCompleteTheProgress) {
    projectRoot.write("package.json", "{}");
    /* The first install of the process reads the login shell and says so; read it here, so that the
       lines below are the install's own whichever test of the program ran first */
    shellEnvironmentForPrograms();
    const struct {
        const char* name;
        const char* exitCode;
        bool succeeds;
        std::vector<std::string> lines;
    } cases[]{
        {"success", "0", true, {"info: [npm] Installing dependencies...", "info: [npm] Dependencies installed successfully!"}},
        {"failure", "3", false, {"info: [npm] Installing dependencies...", "info: \n[npm] Failed to install dependencies!",
            "error: npm ERR! fake output\n"}},
    };
    for(const auto& data: cases) {
        SCOPED_TRACE(data.name);
        // Lasts for one turn of the loop, after which the fixture's setting applies again.
        TestSupport::ScopedEnvironment exitCode{"FAKE_NPM_EXIT", std::string{data.exitCode}};
        // The editor is shared by both cases. Without this reset the second would find two
        // progress entries and the flag the first one set.
        editor->_progresses.clear();
        editor->_dependenciesChanged = false;
        log.clear();
        const int id = install(false);
        ASSERT_NE(id, -1);
        // Compares the whole list, so an additional or repeated line fails as well.
        EXPECT_EQ(log.lines(), data.lines);
        EXPECT_EQ(editor->_jobSystem->hasSucceeded(id), data.succeeds);
        EXPECT_FALSE(editor->_npmInstalling.load());
        EXPECT_EQ(editor->_dependenciesChanged.load(), data.succeeds);
        ASSERT_EQ(editor->_progresses.size(), 1u);
        EXPECT_EQ(editor->_progresses[0]->title, "Npm install");
        EXPECT_EQ(editor->_progresses[0]->done.load(), 2);
        EXPECT_EQ(editor->_progresses[0]->total.load(), 2);
    }
}

// The script deletes the node_modules/@lumaraengine folder. That the package is there afterwards,
// with the template's text and not the "{}" written below, shows that it was copied back after npm
// had finished.
TEST_F(ProjectNpmTest, InstallPutsTheEditorsApiPackageBack) {
    writeTemplate(root, "{}");
    projectRoot.write("package.json", "{}");
    projectRoot.write("node_modules/@lumaraengine/api/package.json", "{}");
    ASSERT_NE(install(false), -1);
    EXPECT_EQ(TestSupport::readFile(projectRoot.path()/"node_modules/@lumaraengine/api/package.json"),
        "{\"name\": \"@lumaraengine/api\"}");
    /* Only that package: the rest of the template's node_modules is for new projects */
    EXPECT_FALSE(std::filesystem::exists(projectRoot.path()/"node_modules/left-pad"));
}

TEST_F(ProjectNpmTest, LoadInstallsOnlyWhatChangedSinceTheLastInstall) {
    /* The real npm, on a package without dependencies (nothing to download); the editor's API
       package copy gives the project its node_modules */
    writeTemplate(root, "{}");
    // Replaces the script chosen by the fixture. This test needs npm to write a real lock file and
    // to fail on a broken package.json.
    editor->_executablesPath = LUMARA_EXECUTABLES_DIR;
    constexpr const char* PackageJson = "{\"name\": \"demo\", \"version\": \"1.0.0\", \"private\": true}\n";
    projectRoot.write("package.json", PackageJson);
    editor->_editorState.pluginsEnabled = true;
    // The first install creates the lock file and the state that the steps below compare against.
    ASSERT_TRUE(editor->_jobSystem->hasSucceeded(install(false))) << ::testing::PrintToString(log.lines());
    ASSERT_TRUE(std::filesystem::is_regular_file(projectRoot.path()/"package-lock.json"));

    /* Steps on the one project, each starting from what the step before left */
    using Change = void(*)(ProjectNpmTest&);
    // The rows can't be reordered, as each builds on the one before. The last ones show why: an
    // untrusted project skips after an install with scripts, then its changed package.json leads
    // to an install without scripts. Trusting it again therefore needs another install, and only
    // after that does an unchanged project skip.
    const struct {
        const char* name;
        Change change;
        bool trusted;
        bool explicitInstall;
        bool installs;
    } steps[]{
        {"unchanged", [](ProjectNpmTest&) {}, true, false, false},
        {"explicit install", [](ProjectNpmTest&) {}, true, true, true},
        {"package.json changed", [](ProjectNpmTest& test) {
            test.projectRoot.write("package.json", "{\"name\": \"demo\", \"version\": \"1.0.1\", \"private\": true}\n");
        }, true, false, true},
        {"package-lock.json changed", [](ProjectNpmTest& test) {
            // One space at the end leaves the JSON meaning the same, yet it counts as a change.
            test.projectRoot.write("package-lock.json", TestSupport::readFile(test.projectRoot.path()/"package-lock.json") + " ");
        }, true, false, true},
        {"node_modules missing", [](ProjectNpmTest& test) {
            std::filesystem::remove_all(test.projectRoot.path()/"node_modules");
        }, true, false, true},
        {"last install failed", [](ProjectNpmTest& test) {
            const std::string packageJson = TestSupport::readFile(test.projectRoot.path()/"package.json");
            // Makes npm fail on invalid JSON and then restores the exact text. The files again
            // match the last successful install, so only the remembered failure can cause the new
            // one.
            test.projectRoot.write("package.json", "{");
            EXPECT_FALSE(test.editor->_jobSystem->hasSucceeded(test.install(false)));
            test.projectRoot.write("package.json", packageJson);
        }, true, false, true},
        {"untrusted now, installed with install scripts", [](ProjectNpmTest&) {}, false, false, false},
        {"untrusted, package.json changed", [](ProjectNpmTest& test) {
            // Goes back to version 1.0.0. The install before had seen 1.0.1, so this is a change
            // although the very first install knew this text.
            test.projectRoot.write("package.json", PackageJson);
        }, false, false, true},
        {"trusted now, installed without install scripts", [](ProjectNpmTest&) {}, true, false, true},
        {"trusted, unchanged", [](ProjectNpmTest&) {}, true, false, false},
    };
    for(const auto& step: steps) {
        SCOPED_TRACE(step.name);
        // Runs before the trust of the step is set, so the failing install inside one of the
        // changes still uses the trust of the step before.
        step.change(*this);
        editor->_editorState.pluginsEnabled = step.trusted;
        // Cleared after the change, because a change may run an install of its own and leave a
        // progress entry and lines.
        editor->_progresses.clear();
        log.clear();
        std::optional<int> id;
        {
            // Covers only the call that decides whether to install. The message about skipping is
            // printed on this thread, while the job's own lines come from a worker and are read
            // from the log.
            TestSupport::CapturedOutput output;
            id = step.explicitInstall ? npmInstall(*editor, true) : npmInstallUnlessUnchanged(*editor);
            EXPECT_EQ(output.debug(), step.installs ? "" : "[npm] package.json and package-lock.json unchanged "
                "since the last install, skipping npm install\n");
        }
        ASSERT_EQ(id.has_value(), step.installs);
        // A skipped install must leave no trace in the editor, just like a project without a
        // package.json.
        if(!id) {
            EXPECT_TRUE(editor->_progresses.empty());
            EXPECT_FALSE(editor->_npmInstalling.load());
            continue;
        }
        editor->_jobSystem->waitForTermination(*id);
        EXPECT_TRUE(editor->_jobSystem->hasSucceeded(*id)) << ::testing::PrintToString(log.lines());
        EXPECT_EQ(log.lines().front(), "info: [npm] Installing dependencies...");
    }
}

// With the last argument true the template's node_modules is copied as well. It is merged into the
// folder that is there: left-pad changes from "old" to "new", while kept.txt, which the template
// does not have, survives. Both placeholders in package.json are filled in.
TEST_F(ProjectNpmTest, DefaultFilesForANewProject) {
    writeTemplate(root, "{\n    \"name\": \"{{ name }}\",\n    \"description\": \"The {{ name }} project\"\n}\n");
    projectRoot.write("node_modules/left-pad/index.js", "old");
    projectRoot.write("node_modules/kept.txt", "mine");

    TestSupport::CapturedOutput output;
    EXPECT_TRUE(copyDefaultJsFiles("demo", root.path().string(), project(), true));
    EXPECT_EQ(output.errors(), "");
    EXPECT_EQ(TestSupport::readFile(projectRoot.path()/"package.json"),
        "{\n    \"name\": \"demo\",\n    \"description\": \"The demo project\"\n}\n");
    EXPECT_EQ(TestSupport::readFile(projectRoot.path()/"js/index.js"), "// entry\n");
    for(const char* file: {"@lumaraengine/api/package.json", ".bin/tool", ".package-lock.json"})
        EXPECT_TRUE(std::filesystem::is_regular_file(projectRoot.path()/"node_modules"/file)) << file;
    EXPECT_EQ(TestSupport::readFile(projectRoot.path()/"node_modules/left-pad/index.js"), "new");
    EXPECT_EQ(TestSupport::readFile(projectRoot.path()/"node_modules/kept.txt"), "mine");
}

// An existing package.json is not replaced by the template's, but a placeholder in it is still
// filled in. Without one the text stays the same to the last newline. With the last argument
// false, no node_modules is created.
TEST_F(ProjectNpmTest, ExistingFilesAreKept) {
    writeTemplate(root, "{\"name\": \"{{ name }}\"}");
    projectRoot.write("js/index.js", "// my own code\n");
    const struct {
        const char* name;
        const char* packageJson;
        const char* expected;
    } cases[]{
        {"placeholder still there", "{\"description\": \"{{ name }}!\"}", "{\"description\": \"demo!\"}"},
        {"no placeholder any more", "{\"description\": \"Mine\"}\n", "{\"description\": \"Mine\"}\n"},
    };
    for(const auto& data: cases) {
        SCOPED_TRACE(data.name);
        projectRoot.write("package.json", data.packageJson);
        TestSupport::CapturedOutput output;
        EXPECT_TRUE(copyDefaultJsFiles("demo", root.path().string(), project(), false));
        EXPECT_EQ(output.errors(), "");
        EXPECT_EQ(TestSupport::readFile(projectRoot.path()/"package.json"), data.expected);
        EXPECT_EQ(TestSupport::readFile(projectRoot.path()/"js/index.js"), "// my own code\n");
        EXPECT_FALSE(std::filesystem::exists(projectRoot.path()/"node_modules"));
    }
}

// Whether the name is escaped depends on where the placeholder stands. In "a \" {{ name }}" the
// escaped quote does not end the string, so the name " is written as \". In {"a": "\\", ...} the
// two backslashes form one character and the quote behind them does end the string. Outside a
// string the name goes in unchanged, as 42 does.
TEST_F(ProjectNpmTest, NameIsWrittenAsJsonTextInsideStrings) {
    const struct {
        const char* name;
        const char* packageJson;
        const char* projectName;
        const char* expected;
    } cases[]{
        {"quote and backslash", R"({"description": "{{ name }}"})", R"(say "hi" \ bye)", R"({"description": "say \"hi\" \\ bye"})"},
        {"control characters", R"({"description": "{{ name }}"})", "tab\there\nline", R"({"description": "tab\there\nline"})"},
        {"after an escaped quote", R"({"description": "a \" {{ name }}"})", R"(")", R"({"description": "a \" \""})"},
        {"after a string ending in a backslash", R"({"a": "\\", "b": "{{ name }}"})", R"(\)", R"({"a": "\\", "b": "\\"})"},
        {"outside a string as it is", R"({"count": {{ name }}})", "42", R"({"count": 42})"},
        {"unicode as it is", R"({"description": "{{ name }}"})", "Spiel \xE2\x98\x83", "{\"description\": \"Spiel \xE2\x98\x83\"}"},
    };
    writeTemplate(root, "{}");
    for(const auto& data: cases) {
        SCOPED_TRACE(data.name);
        // The file exists before each call, so its placeholder is what gets filled in, and the
        // "{}" of the template plays no part.
        projectRoot.write("package.json", data.packageJson);
        ASSERT_TRUE(copyDefaultJsFiles(data.projectName, root.path().string(), project(), false));
        EXPECT_EQ(TestSupport::readFile(projectRoot.path()/"package.json"), data.expected);
    }
}

// Uses the template the editor is delivered with, not the small one from writeTemplate, so a
// change to the files in the data folder can fail this test.
TEST_F(ProjectNpmTest, EditorTemplateGivesValidFilesForAnyName) {
    const std::string editorRoot = (TestSupport::sourceDirectory()/"data").string();
    // Needed for the npm call at the end, which must read the file with the real npm.
    editor->_executablesPath = LUMARA_EXECUTABLES_DIR;
    constexpr const char* Markers[]{"imports", "register", "constants", "benchmark"};
    // The last name contains the placeholder itself. It has to come out unchanged, so inserted
    // text must not be searched for placeholders again.
    for(const char* name: {"demo", "My \"Best\" Game \\ 2", "tab\tnew\nline", "Spiel \xE2\x98\x83 {{ name }}"}) {
        SCOPED_TRACE(name);
        // Existing files would be kept, so both are removed to have them written anew for each
        // name.
        std::filesystem::remove_all(projectRoot.path()/"js");
        std::filesystem::remove(projectRoot.path()/"package.json");
        TestSupport::CapturedOutput output;
        ASSERT_TRUE(copyDefaultJsFiles(name, editorRoot, project(), false));
        EXPECT_EQ(output.errors(), "");

        const std::optional<rapidjson::Document> package =
            RapidJsonUtils::parseJson(TestSupport::readFile(projectRoot.path()/"package.json"));
        ASSERT_TRUE(package && package->IsObject());
        // The parsed description equals the name again, so the escaping in the file is undone
        // exactly by reading it as JSON.
        EXPECT_EQ(std::string{(*package)["description"].GetString()}, name);
        /* The registry's rules for package names hold whatever the project is called */
        EXPECT_EQ(std::string{(*package)["name"].GetString()}, "lumara-project");
        EXPECT_FALSE(package->HasMember("dependencies") && (*package)["dependencies"].HasMember("@lumaraengine/api"));

        /* Packaging can regenerate all four blocks of the script entry */
        const std::string index = TestSupport::readFile(projectRoot.path()/"js/index.js");
        std::vector<std::string> starts, ends;
        std::vector<Utils::TagContent> blocks;
        for(const char* marker: Markers) {
            starts.push_back(format("/* lme:auto-{}:start */", marker));
            ends.push_back(format("/* lme:auto-{}:end */", marker));
        }
        for(std::size_t i = 0; i != starts.size(); ++i) blocks.push_back({starts[i], ends[i], "\n"});
        std::string error;
        // Only the success of the replacement matters here. It fails with a message if the entry
        // file lacks what the blocks need, and the new text is not used.
        EXPECT_TRUE(Utils::replaceTagContent(index, blocks, &error)) << error;
    }

    /* And npm reads the file */
    const NpmResult description = npm(*editor, "pkg get description");
    ASSERT_TRUE(description) << description.error().output();
    const std::optional<rapidjson::Document> printed = RapidJsonUtils::parseJson(*description);
    ASSERT_TRUE(printed && printed->IsString()) << *description;
    EXPECT_EQ(std::string{printed->GetString()}, "Spiel \xE2\x98\x83 {{ name }}");
}

// The target lies below a regular file, so the folder can neither be opened nor created. The call
// must give up at that point with a single message, not with one for each file it could not copy.
TEST_F(ProjectNpmTest, UnopenableProjectFolderFailsWithOneError) {
    writeTemplate(root, "{}");
    projectRoot.write("file", "regular");
    const std::string target = project() + "/file/project";

    TestSupport::CapturedOutput output;
    EXPECT_FALSE(copyDefaultJsFiles("demo", root.path().string(), target, true));
    EXPECT_EQ(output.errors(), "Failed to copy the default JavaScript files: cannot open the project folder " +
        target + "\n");
    EXPECT_EQ(TestSupport::readFile(projectRoot.path()/"file"), "regular");
}

/* A project that lists no packages needs no install at load: npm would only write its lock file.
   Anything that an install would act on still runs npm. */
TEST_F(ProjectNpmTest, LoadSkipsTheInstallOfAProjectWithoutDependencies) {
    const std::string Skipped = "[npm] package.json lists no dependencies, skipping npm install\n";
    // A row installs when package.json names something to install or to run, when a lock file
    // exists, or when node_modules holds more than the editor's API package. A "build" script does
    // not count, while "postinstall" and "prepare" do. The two unreadable files start a job that
    // ends before npm is called, so they alone set npmRuns apart from installs.
    const struct {
        const char* name;
        const char* packageJson;
        std::vector<const char*> files; // further files of the project
        bool installs;
        /* An untrusted project's package.json that cannot be read fails its install before npm */
        bool npmRuns = installs;
    } cases[]{
        {"no lists", R"({"name": "a", "version": "1.0.0"})", {}, false},
        {"empty lists", R"({"name": "a", "dependencies": {}, "devDependencies": {}, "bundleDependencies": [],
            "scripts": {"build": "esbuild"}})", {}, false},
        {"the editor's API package installed", "{}", {"node_modules/@lumaraengine/api/package.json"}, false},
        {"a dependency", R"({"dependencies": {"left-pad": "1.3.0"}})", {}, true},
        {"a development dependency", R"({"devDependencies": {"left-pad": "1.3.0"}})", {}, true},
        {"an optional dependency", R"({"optionalDependencies": {"left-pad": "1.3.0"}})", {}, true},
        {"a peer dependency", R"({"peerDependencies": {"left-pad": "1.3.0"}})", {}, true},
        {"workspaces", R"({"workspaces": ["packages/a"]})", {}, true},
        {"an install script", R"({"scripts": {"postinstall": "node setup.js"}})", {}, true},
        {"a prepare script", R"({"scripts": {"prepare": "node setup.js"}})", {}, true},
        {"a lock file", "{}", {"package-lock.json"}, true},
        {"another package installed", "{}", {"node_modules/left-pad/index.js"}, true},
        {"another package in the editor's scope", "{}", {"node_modules/@lumaraengine/other/package.json"}, true},
        {"broken package.json", "{", {}, true, false},
        {"package.json not an object", "[]", {}, true, false},
    };
    for(const auto& data: cases) {
        SCOPED_TRACE(data.name);
        // "cache" holds the stamp of the last install. If it stayed, the decision for a row could
        // come from the row before and not from its own files.
        for(const char* generated: {"node_modules", "package-lock.json", "cache"})
            std::filesystem::remove_all(projectRoot.path()/generated);
        std::filesystem::remove(logs/"npm.log");
        editor->_progresses.clear();
        projectRoot.write("package.json", data.packageJson);
        for(const char* file: data.files) projectRoot.write(file, "{}");

        std::optional<int> id;
        {
            TestSupport::CapturedOutput output;
            id = npmInstallUnlessUnchanged(*editor);
            // The skip message is expected only when nothing is installed. An install prints
            // nothing on this thread.
            EXPECT_EQ(output.debug(), data.installs ? "" : Skipped);
        }
        ASSERT_EQ(id.has_value(), data.installs);
        if(id) {
            editor->_jobSystem->waitForTermination(*id);
            // The log exists only if the script was run, which separates a job that failed early
            // from one that reached npm.
            EXPECT_EQ(std::filesystem::exists(logs/"npm.log"), data.npmRuns);
            if(!data.npmRuns) {
                EXPECT_FALSE(editor->_jobSystem->hasSucceeded(*id));
            }
            continue;
        }
        EXPECT_FALSE(std::filesystem::exists(logs/"npm.log"));
        EXPECT_TRUE(editor->_progresses.empty());
        EXPECT_FALSE(editor->_npmInstalling.load());
        /* The stamp says so: once the load's package check has put the API package in place, the
           next load skips by the stamp */
        EXPECT_TRUE(std::filesystem::is_regular_file(projectRoot.path()/"cache/npm-install.stamp"));
        // Something has to be in node_modules for the stamp to count. The second call then gives
        // the message about unchanged files, not the one about missing dependencies, which shows
        // that the stamp made the decision.
        projectRoot.write("node_modules/@lumaraengine/api/package.json", "{}");
        TestSupport::CapturedOutput output;
        EXPECT_EQ(npmInstallUnlessUnchanged(*editor), std::nullopt);
        EXPECT_EQ(output.debug(), "[npm] package.json and package-lock.json unchanged since the last install, "
            "skipping npm install\n");
    }
}

/* An untrusted project's install gets copies of its package files in a staging folder of the
   editor's, without what is no registry package (one error names each), with npm's settings the
   editor's own and inherited ones emptied; the staging folder goes afterwards */
TEST_F(ProjectNpmTest, UntrustedInstallStagesOnlyRegistryPackages) {
    // An inherited npm setting in capital letters. It must reach npm with an empty value, so the
    // spelling must not let it through.
    TestSupport::ScopedEnvironment registry{"NPM_CONFIG_REGISTRY", std::string{"https://example.invalid/"}};
    editor->_editorState.pluginsEnabled = false;
    // A lock file whose only package comes from the registry, so it can be staged as it is.
    constexpr const char* RegistryLock = R"({"lockfileVersion": 3, "packages": {"": {"dependencies": {"a": "^1.0.0"}},
        "node_modules/a": {"version": "1.0.0", "resolved": "https://registry.npmjs.org/a/-/a-1.0.0.tgz"}}})";
    // Refused packages are taken out and the rest is installed. In the second row the lists stay
    // as empty objects but "workspaces" goes entirely, and "$a" stays since it only refers to
    // another dependency. One unsuitable lock file entry keeps the whole lock file out, while
    // package.json is unaffected. Old lock files are read too, where the source stands in
    // "version".
    const struct {
        const char* name;
        const char* packageJson;
        const char* packageLock; // null: none
        const char* stagedPackageJson;
        bool lockStaged;
        const char* refused; // null: nothing, and the install succeeds
    } cases[]{
        {"registry packages only", R"({"name": "demo", "dependencies": {"a": "^1.0.0"}})", RegistryLock,
            "{\"name\":\"demo\",\"dependencies\":{\"a\":\"^1.0.0\"}}\n", true, nullptr},
        {"every list and spelling", R"({"name": "demo",
            "dependencies": {"a": "^1.0.0", "x": "git+https://example.invalid/x.git"},
            "devDependencies": {"y": "file:../y"}, "optionalDependencies": {"z": "u/z"},
            "peerDependencies": {"p": "npm:q@link:../q"},
            "overrides": {"a": {"b": "https://example.invalid/b.tgz", "c": "$a"}}, "workspaces": ["packages/*"]})",
            nullptr, "{\"name\":\"demo\",\"dependencies\":{\"a\":\"^1.0.0\"},\"devDependencies\":{},"
            "\"optionalDependencies\":{},\"peerDependencies\":{},\"overrides\":{\"a\":{\"c\":\"$a\"}}}\n", false,
            "x (git+https://example.invalid/x.git), y (file:../y), z (u/z), p (npm:q@link:../q), "
            "overrides > a > b (https://example.invalid/b.tgz), workspaces ([\"packages/*\"])"},
        {"a lock file entry that links out", R"({"name": "demo", "dependencies": {"a": "^1.0.0"}})",
            R"({"lockfileVersion": 3, "packages": {"": {}, "node_modules/a": {"resolved": "../../outside", "link": true}}})",
            "{\"name\":\"demo\",\"dependencies\":{\"a\":\"^1.0.0\"}}\n", false, "node_modules/a (../../outside)"},
        {"a lock file entry that is a link without a source", R"({"name": "demo", "dependencies": {"a": "^1.0.0"}})",
            R"({"lockfileVersion": 3, "packages": {"": {}, "node_modules/a": {"link": true}}})",
            "{\"name\":\"demo\",\"dependencies\":{\"a\":\"^1.0.0\"}}\n", false, "node_modules/a (link)"},
        {"an old lock file with a git version", R"({"name": "demo", "dependencies": {"a": "^1.0.0"}})",
            R"({"lockfileVersion": 1, "dependencies": {"a": {"version": "github:u/a#1234"}}})",
            "{\"name\":\"demo\",\"dependencies\":{\"a\":\"^1.0.0\"}}\n", false, "a (github:u/a#1234)"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        // The script copies a file only if it is there, so an old copy would stay and make it look
        // as if a lock file had been staged.
        for(const char* file: {"npm.log", "npm.log.package.json", "npm.log.package-lock.json", "npm.log.env", "npm.log.npmrc"})
            std::filesystem::remove(logs/file);
        std::filesystem::remove(projectRoot.path()/"package-lock.json");
        projectRoot.write("package.json", c.packageJson);
        if(c.packageLock) projectRoot.write("package-lock.json", c.packageLock);
        log.clear();

        const int id = install(false);
        ASSERT_NE(id, -1);
        // The script exits with 0 in each row, so a failure here comes from the refused packages
        // alone. The remaining ones were still handed to npm.
        EXPECT_EQ(editor->_jobSystem->hasSucceeded(id), !c.refused) << ::testing::PrintToString(log.lines());
        if(c.refused) {
            EXPECT_THAT(log.lines(), ::testing::Contains("error: [npm] Not installed for an untrusted project, "
                "since they are no registry packages: " + std::string{c.refused}));
        }

        // Unlike the first line with its arguments, the path has no fixed position in the log, so
        // its end is looked for from where it starts.
        const std::string npmLog = TestSupport::readFile(logs/"npm.log");
        const std::size_t start = npmLog.find(project() + "/.npm-staging-");
        ASSERT_NE(start, std::string::npos) << npmLog;
        const std::string staging = npmLog.substr(start, npmLog.find('\n', start) - start);
        EXPECT_FALSE(std::filesystem::exists(staging));
        // The copy was taken while npm ran, since the staging folder is gone by now.
        EXPECT_EQ(TestSupport::readFile(logs/"npm.log.package.json"), c.stagedPackageJson);
        EXPECT_EQ(std::filesystem::exists(logs/"npm.log.package-lock.json"), c.lockStaged);
        // Compares the complete list of npm settings in the environment, so an additional one
        // would fail the test. The cache lies in the home folder, while both configuration files
        // lie in the staging folder and vanish with it.
        EXPECT_EQ(TestSupport::readFile(logs/"npm.log.env"), "NPM_CONFIG_REGISTRY=\n"
            "npm_config_cache=" + (home.path()/".npm").string() + "\n"
            "npm_config_globalconfig=" + staging + "/global-npmrc\n"
            "npm_config_userconfig=" + staging + "/npmrc\n");
        /* No install scripts, and "git" names no program, so that a git dependency inside a registry
           package fails instead of running one */
        EXPECT_EQ(TestSupport::readFile(logs/"npm.log.npmrc"), "ignore-scripts=true\naudit=false\nfund=false\n"
            "update-notifier=false\ngit=" + staging + "/no-git\n");
        /* The project's own files stay as they were */
        EXPECT_EQ(TestSupport::readFile(projectRoot.path()/"package.json"), c.packageJson);
    }
}

/* The attack of a downloaded project on the real npm: its .npmrc names a program for git and a
   cache outside, and package.json a git dependency. Untrusted, npm reads none of it: nothing runs,
   nothing is written outside, the git dependency is refused by name, and the rest installs */
TEST_F(ProjectNpmTest, UntrustedInstallRunsNoProgramOfTheProject) {
    namespace fs = std::filesystem;
    // Gives the editor an API package to copy into the project, which accounts for the
    // node_modules expected in both steps.
    writeTemplate(root, "{}");
    editor->_executablesPath = LUMARA_EXECUTABLES_DIR;
    editor->_editorState.pluginsEnabled = false;
    // Hides the fixture's member of the same name. The real npm writes its cache here, and HOME is
    // pointed at it for the length of this test.
    TestSupport::TemporaryFolder home, outside;
    TestSupport::ScopedEnvironment homeEnvironment{"HOME", home.path().string()};
    // The project's script creates this file when it runs, so its absence shows that the script
    // was not started.
    const fs::path marker = outside.path()/"evil-ran";
    fs::permissions(projectRoot.write("evil.sh", "#!/bin/sh\ntouch '" + marker.string() + "'\nexit 1\n"),
        fs::perms::owner_all);
    // Three settings lead away from the editor's own: two name the script as a program to run, and
    // one places the cache in the outside folder. Any effect of them would show in the marker or
    // in that folder.
    projectRoot.write(".npmrc", "git=" + (projectRoot.path()/"evil.sh").string() + "\ncache=" +
        (outside.path()/"cache").string() + "\nscript-shell=" + (projectRoot.path()/"evil.sh").string() + "\n");
    // The second step continues in the project the first one left, with only package.json
    // rewritten. It shows that a refused package does not stand in the way of a later install.
    const struct {
        const char* name;
        const char* packageJson;
        bool succeeds;
    } steps[]{
        {"a git dependency", R"({"name": "demo", "version": "1.0.0", "dependencies": {"x": "git+https://example.invalid/x.git"}})", false},
        {"registry packages only", R"({"name": "demo", "version": "1.0.0", "dependencies": {}})", true},
    };
    for(const auto& step: steps) {
        SCOPED_TRACE(step.name);
        projectRoot.write("package.json", step.packageJson);
        log.clear();
        const int id = install(false);
        ASSERT_NE(id, -1);
        EXPECT_EQ(editor->_jobSystem->hasSucceeded(id), step.succeeds) << ::testing::PrintToString(log.lines());
        if(!step.succeeds) {
            EXPECT_THAT(log.lines(), ::testing::Contains("error: [npm] Not installed for an untrusted "
                "project, since they are no registry packages: x (git+https://example.invalid/x.git)"));
        }
        EXPECT_FALSE(fs::exists(marker));
        EXPECT_TRUE(fs::is_empty(outside.path()));
        /* Nothing but npm's own files and the editor's API package came into the project */
        std::vector<std::string> entries;
        // The order in which a directory is listed is not specified, so the names are sorted
        // before they are compared.
        for(const fs::directory_entry& entry: fs::directory_iterator{projectRoot.path()})
            entries.push_back(entry.path().filename().string());
        std::sort(entries.begin(), entries.end());
        // A successful install adds the lock file and the "cache" folder with its stamp. After the
        // failed one neither exists, so the next load would not take it for a finished install.
        // Neither list contains a staging folder.
        const std::vector<std::string> expected = step.succeeds ?
            std::vector<std::string>{".npmrc", "cache", "evil.sh", "node_modules", "package-lock.json", "package.json"} :
            std::vector<std::string>{".npmrc", "evil.sh", "node_modules", "package.json"};
        EXPECT_EQ(entries, expected);
    }
}
