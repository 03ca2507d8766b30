#include <algorithm>
#include <chrono>

#include "EditorFixture.h"
#include "LumaraEngine/Path.h"

using namespace LumaraEngine;

namespace {

using LumaraEditorStartupTest = EditorFixture;

// Parses `arguments` (the program name is added) with the editor's options.
bool parse(Arguments& parsed, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "LumaraEditor");
    return parsed.tryParse(arguments);
}

TEST(LumaraEditorArguments, HelpListsEveryOption) {
    TestSupport::CapturedOutput output;
    Arguments arguments = LumaraEditor::setupArguments();
    EXPECT_FALSE(parse(arguments, {"--help"}));
    EXPECT_EQ(arguments.exitCode(), 0);
    for(const char* text: {"--project", "Project to load at startup",
                           "--version", "Print version information and terminate",
                           "--windowless", "Use the editor without window (e.g. for automated builds)",
                           "-p,--package", "Package the project",
                           "-b,--benchmark", "Run benchmark with given config file",
                           "--client-platform", "The target client platform to run the app on",
                           "--browser", "The target browser to run the app on",
                           "-o,--output", "Package project to given destination",
                           "-s,--server", "Start the web server",
                           "-w,--watch", "Watch JavaScript files",
                           "--preferences", "Path to a preferences.json file to override default",
                           "--import", "Import a scene"}) {
        SCOPED_TRACE(text);
        EXPECT_THAT(output.debug(), testing::HasSubstr(text));
    }
    /* In the table's order */
    EXPECT_LT(output.debug().find("--project"), output.debug().find("--version"));
    EXPECT_LT(output.debug().find("--preferences"), output.debug().find("--import"));
    EXPECT_EQ(output.errors(), "");
}

TEST(LumaraEditorArguments, ValuesAndDefaults) {
    Arguments arguments = LumaraEditor::setupArguments();
    ASSERT_TRUE(parse(arguments, {}));
    EXPECT_EQ(arguments.value("project"), "");
    EXPECT_EQ(arguments.value("client-platform"), "desktop");
    EXPECT_EQ(arguments.value("browser"), "default");
    EXPECT_FALSE(arguments.isSet("package"));
    EXPECT_FALSE(arguments.isSet("client-platform"));

    ASSERT_TRUE(parse(arguments, {"-p", "-o", "out/dir", "--project=a/b.lmp", "-b", "bench.json", "-sw",
                                  "--client-platform", "android", "--import", "s.glb"}));
    EXPECT_TRUE(arguments.isSet("package"));
    EXPECT_TRUE(arguments.isSet("server"));
    EXPECT_TRUE(arguments.isSet("watch"));
    EXPECT_FALSE(arguments.isSet("windowless"));
    EXPECT_EQ(arguments.value("output"), "out/dir");
    EXPECT_EQ(arguments.value("project"), "a/b.lmp");
    EXPECT_EQ(arguments.value("benchmark"), "bench.json");
    EXPECT_EQ(arguments.value("client-platform"), "android");
    EXPECT_EQ(arguments.value("import"), "s.glb");

    /* A second parse starts from the defaults again */
    ASSERT_TRUE(parse(arguments, {"--windowless"}));
    EXPECT_FALSE(arguments.isSet("package"));
    EXPECT_EQ(arguments.value("output"), "");
    EXPECT_EQ(arguments.value("client-platform"), "desktop");
}

TEST(LumaraEditorArguments, GraphicsOptionsAreSkipped) {
    const std::vector<std::string> cases[]{
        {"--magnum-dpi-scaling", "2", "--windowless"},
        {"--magnum-dpi-scaling=2", "--windowless"},
        {"--windowless", "--magnum-log", "quiet"},
        {"--magnum-gpu-validation", "--windowless"},
        {"--magnum-dpi-scaling", "-1", "--windowless"},
    };
    for(const std::vector<std::string>& c: cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        Arguments arguments = LumaraEditor::setupArguments();
        EXPECT_TRUE(parse(arguments, c));
        EXPECT_TRUE(arguments.isSet("windowless"));
    }
}

TEST(LumaraEditorArguments, BadCommandLinesFail) {
    const std::vector<std::string> cases[]{
        {"--frobnicate"},
        {"-x"},
        {"--project"},
        {"stray.lmp"},
        {"-b"},
        {"--windowless", "--magnum-dpi-scaling", "2", "--bogus"},
    };
    for(const std::vector<std::string>& c: cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        TestSupport::CapturedOutput output;
        Arguments arguments = LumaraEditor::setupArguments();
        EXPECT_FALSE(parse(arguments, c));
        EXPECT_NE(arguments.exitCode(), 0);
        EXPECT_THAT(output.errors(), testing::HasSubstr("Run with --help for more information.\n"));
    }
}

TEST_F(LumaraEditorStartupTest, PreferencesComeFromTheApplicationFolderByDefault) {
    makeEditor();
    init({});
    const std::string file = Path::join((root.path()/"app").string(), "preferences.json");
    EXPECT_THAT(output.debug(), testing::HasSubstr("Preferences file not found: " + file + " - skipping\n"));

    const std::filesystem::path own = root.write("own.json", R"({"editor": {"autoNpmInstall": false}})");
    init({"--preferences", own.string()});
    EXPECT_FALSE(editor->_preferences.autoNpmInstall);
}

TEST_F(LumaraEditorStartupTest, FailedHeadlessProjectLoadEndsTheStartUp) {
    const struct {
        const char* name;
        bool starts;
        bool succeeds;
    } cases[]{
        {"loading failed", false, true},
        {"after-load job failed", true, false},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        makeEditor();
        calls.clear();
        projectLoadStarts = c.starts;
        projectLoadSucceeds = c.succeeds;
        init({"--windowless", "--project", "p.lmp", "--import", "scene.glb", "--package", "--server", "--watch",
              "--benchmark", "bench.json"});
        EXPECT_EQ(calls, Calls{"loadProject p.lmp"});
        EXPECT_TRUE(editor->_exitRequested);
        EXPECT_EQ(editor->_exitCode, 1);
    }
}

TEST_F(LumaraEditorStartupTest, FailedProjectLoadWithWindowGoesOn) {
    makeEditor();
    projectLoadStarts = false;
    init({"--project", "p.lmp", "--server"});
    EXPECT_FALSE(editor->_exitRequested);
    EXPECT_TRUE(called("server.start"));
}

TEST_F(LumaraEditorStartupTest, FailedImportEndsTheStartUp) {
    makeEditor();
    sceneLoader->result = {};
    init({"--windowless", "--project", "p.lmp", "--import", "scene.glb", "--package", "--server", "--watch",
          "--benchmark", "bench.json"});
    EXPECT_EQ(calls.back(), format("loadScene {} 0 ''", (projectRoot.path()/"scene.glb").string()));
    EXPECT_FALSE(called("package '' false"));
    EXPECT_FALSE(called("server.start"));
    EXPECT_FALSE(called("js.watch"));
    EXPECT_THAT(output.errors(), testing::HasSubstr("Import failed\n"));
    EXPECT_TRUE(editor->_exitRequested);
    EXPECT_EQ(editor->_exitCode, 1);
}

TEST_F(LumaraEditorStartupTest, ImportLogsWhatItLoaded) {
    const std::filesystem::path absolute = root.path()/"elsewhere"/"scene.gltf";
    const struct {
        std::string argument;
        std::string path;
    } cases[]{
        {"models/scene.glb", (projectRoot.path()/"models"/"scene.glb").string()},
        {absolute.string(), absolute.string()},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.argument);
        makeEditor();
        calls.clear();
        init({"--windowless", "--project", "p.lmp", "--import", c.argument});
        EXPECT_TRUE(called(format("loadScene {} 0 ''", c.path)));
        EXPECT_THAT(output.debug(), testing::HasSubstr("Import: Loaded 3 images and 2 textures\n"));
        EXPECT_TRUE(editor->_exitRequested);
        EXPECT_EQ(editor->_exitCode, 0);
    }
}

TEST_F(LumaraEditorStartupTest, WatchWithdrawsTheExitRequest) {
    makeEditor();
    init({"--windowless", "--project", "p.lmp", "--import", "scene.glb", "--watch"});
    EXPECT_TRUE(called("js.watch"));
    EXPECT_EQ(javaScripting->watchedWith, editor->_fileWatch.get());
    EXPECT_FALSE(editor->_exitRequested);
    EXPECT_EQ(editor->_exitCode, 0);

    /* A failure's code stays, only the request goes */
    makeEditor();
    benchmarkLoads = false;
    init({"--benchmark", "broken.json", "--watch"});
    EXPECT_FALSE(editor->_exitRequested);
    EXPECT_EQ(editor->_exitCode, 1);
}

TEST_F(LumaraEditorStartupTest, PackagingExitCodeFollowsTheReportJob) {
    const std::string cwd = std::filesystem::current_path().string();
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        bool starts, succeeds;
        std::string destination;
        int exitCode;
    } cases[]{
        {"relative output", {"-p", "-o", "build"}, true, true, cwd + "/build", 0},
        {"absolute output", {"-p", "-o", "/srv/out"}, true, true, "/srv/out", 0},
        {"no output", {"--package"}, true, true, "", 0},
        {"chain failed", {"--package"}, true, false, "", 1},
        {"refused", {"--package"}, false, true, "", 1},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        makeEditor();
        calls.clear();
        packagingStarts = c.starts;
        packagingSucceeds = c.succeeds;
        init(c.arguments);
        EXPECT_EQ(calls, Calls{format("package '{}' false", c.destination)});
        EXPECT_TRUE(editor->_exitRequested);
        EXPECT_EQ(editor->_exitCode, c.exitCode);
    }
}

TEST_F(LumaraEditorStartupTest, PackagingRunsQueuedWorkFirst) {
    makeEditor();
    calls.clear();
    editor->_npmInstallRequested = true;
    init({"--package"});
    EXPECT_EQ(calls, (Calls{"npmInstall false", "package '' false"}));
}

TEST_F(LumaraEditorStartupTest, LanguagesAreImportedWhenTheProjectHasThem) {
    const struct {
        const char* name;
        const char* project;
        bool imported;
    } cases[]{
        {"with languages", R"({"languages": {"1": {"name": "English", "code": "en"}}})", true},
        {"empty languages", R"({"languages": {}})", false},
        {"no languages", R"({})", false},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        makeEditor();
        calls.clear();
        projectText = c.project;
        init({"--windowless", "--project", "p.lmp"});
        EXPECT_EQ(called("gatherStrings") && called("importTerms"), c.imported);
        EXPECT_EQ(called("gatherStrings") || called("importTerms"), c.imported);
    }
}

TEST_F(LumaraEditorStartupTest, ServerWaitGivesUpAfterItsLimit) {
    makeEditor();
    webServer->pollsUntilRunning = 1;
    init({"--server", "--watch"});
    EXPECT_FALSE(editor->_exitRequested);
    EXPECT_TRUE(called("js.watch"));

    makeEditor();
    calls.clear();
    webServer->neverRuns = true;
    editor->_serverStartTimeout = std::chrono::milliseconds{250};
    const auto start = std::chrono::steady_clock::now();
    init({"--server", "--watch"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{2});
    EXPECT_THAT(output.errors(), testing::HasSubstr("Web server did not start\n"));
    EXPECT_TRUE(editor->_exitRequested);
    EXPECT_EQ(editor->_exitCode, 1);
    EXPECT_EQ(calls, Calls{"server.start"});
}

TEST_F(LumaraEditorStartupTest, DevicesAreScannedWhenAdbIsThere) {
    const std::string adb = root.write("bin/adb", "").string();
    const struct {
        const char* name;
        bool startAdb;
        std::string adbPath;
        bool scanned;
        bool warned;
    } cases[]{
        {"adb there", true, adb, true, false},
        {"scan off", false, adb, false, false},
        {"no adb path", true, "", false, false},
        {"adb path names nothing", true, adb + ".gone", false, true},
        {"adb path names nothing, scan off", false, adb + ".gone", false, true},
        {"adb path names a folder", true, root.path().string(), false, true},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path preferences = root.write("devices.json", format(
            R"({{"startup": {{"startAdb": {}}}, "paths": {{"adbPath": "{}"}}}})", c.startAdb, c.adbPath));
        makeEditor();
        calls.clear();
        TestSupport::CapturedOutput captured;
        init({"--preferences", preferences.string()});
        EXPECT_EQ(called("devices.update"), c.scanned);
        EXPECT_EQ(captured.warnings(), c.warned ? "Path to adb executable set in preferences is invalid.\n" : "");
    }
}

TEST_F(LumaraEditorStartupTest, BenchmarkPlatformAndBrowser) {
    const std::string config = Path::join(std::filesystem::current_path().string(), "bench.json");
    const struct {
        std::string platform, browser;
        int platformValue, browserValue;
        const char* warning;
    } cases[]{
        {"desktop", "default", 1, 0, ""},
        {"meta-quest", "wolvic", 3, 3, ""},
        {"unknown", "chrome", 0, 1, ""},
        {"android", "firefox", 2, 2, ""},
        {"quest", "default", 1, 0, "Invalid option for --client-platform quest\n"},
        {"desktop", "safari", 1, -1, ""},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.platform + " " + c.browser);
        makeEditor();
        calls.clear();
        TestSupport::CapturedOutput captured;
        init({"-b", "bench.json", "--client-platform", c.platform, "--browser", c.browser, "--project", "p.lmp"});
        EXPECT_EQ(captured.warnings(), c.warning);
        ASSERT_NE(editor->_benchmark, nullptr);
        EXPECT_EQ(int(editor->_benchmark->platform), c.platformValue);
        EXPECT_EQ(int(editor->_benchmark->browser), c.browserValue);
        EXPECT_TRUE(called(format("loadBenchmark {} {} {} 'p.lmp' true", config, c.platformValue, c.browserValue)));
        EXPECT_TRUE(called("startBenchmark true"));
        EXPECT_EQ(editor->_exitCode, 0);
    }
}

TEST_F(LumaraEditorStartupTest, BrokenBenchmarkIsNotStarted) {
    makeEditor();
    benchmarkLoads = false;
    init({"--windowless", "-b", "broken.json"});
    EXPECT_FALSE(called("startBenchmark true"));
    EXPECT_TRUE(editor->_exitRequested);
    EXPECT_EQ(editor->_exitCode, 1);
}

TEST_F(LumaraEditorStartupTest, NothingToDoRequestsNoExit) {
    makeEditor();
    init({"--windowless"});
    EXPECT_FALSE(editor->_exitRequested);
    EXPECT_EQ(editor->_exitCode, 0);
    EXPECT_EQ(calls, (Calls{"create devices", "create scene loader", "create server", "create js"}));
}

}

TEST_F(LumaraEditorStartupTest, PackagingRunsOnceIntoTheFolderAskedFor) {
    const std::string cwd = std::filesystem::current_path().string();
    makeEditor();
    calls.clear();
    /* Loading the project asked for a packaging, as its script update does */
    editor->_packageRequested = true;
    init({"--windowless", "--project", "p.lmp", "-p", "-o", "out"});
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& call) { return call.starts_with("package"); }), 1);
    EXPECT_TRUE(called(format("package '{}/out' false", cwd)));
    EXPECT_FALSE(editor->_packageRequested);
    EXPECT_EQ(editor->_exitCode, 0);
}

TEST_F(LumaraEditorStartupTest, FailedLanguageImportFailsPackaging) {
    makeEditor();
    calls.clear();
    projectText = R"({"languages": {"1": {"name": "English", "code": "en"}, "2": {"name": "German", "code": "de"}}})";
    termsImport = false;
    init({"--windowless", "--project", "p.lmp", "--package"});
    EXPECT_TRUE(called("importTerms"));
    EXPECT_FALSE(called("package '' false"));
    EXPECT_THAT(output.errors(), testing::HasSubstr("the language archive is refused\n"));
    EXPECT_THAT(output.errors(), testing::HasSubstr("Packaging failed.\nThe project's languages could not be imported.\n"));
    EXPECT_TRUE(editor->_exitRequested);
    EXPECT_EQ(editor->_exitCode, 1);

    /* Without packaging the run goes on */
    makeEditor();
    calls.clear();
    init({"--windowless", "--project", "p.lmp"});
    EXPECT_TRUE(called("importTerms"));
    EXPECT_EQ(editor->_exitCode, 0);
}
