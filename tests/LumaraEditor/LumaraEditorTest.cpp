/*
 * Checks how the editor is built, configured, wired to its files and torn down, using services
 * that log their calls as text in `calls`. A test typically builds an editor, sets its fields
 * directly, changes a file in a temporary folder and polls the file watch, then compares the log,
 * the fields or the captured output. File changes take effect when the watch or the editor is
 * updated, so a test first works off earlier changes and resets flags and log, and only then makes
 * the change it is about. Fatal paths run as death tests, in a child process, so their effects
 * never reach the state of the test itself.
 */
#include <fstream>
#include <thread>

#include "EditorFixture.h"
#include "LumaraEditor/Core/PreferencesFile.h"
#include "LumaraEngine/Logging/Logging.h"
#include "LumaraEngine/Path.h"

using namespace LumaraEngine;

namespace {

using LumaraEditorTest = EditorFixture;

// Builds an editor without services, its errors going to standard error (where death tests read
// them) rather than to the fixture's capture.
void constructOnStandardError() {
    // Declared before the editor so that it is destroyed after it and covers the whole
    // construction.
    Error errors{&std::cerr, Debug::NoNewlineAtTheEnd};
    LumaraEditor editor{""};
}

// The expected count is the hardware threads minus one, but at least one: 8 gives 7 and 2 gives 1.
// Zero has to be handled because std::thread::hardware_concurrency() may return it when the number
// is unknown; a plain subtraction would wrap around there.
TEST(LumaraEditorWorkers, LeaveOneHardwareThreadToTheMainThread) {
    const struct {
        unsigned hardwareThreads;
        std::size_t workers;
    } cases[]{{0, 1}, {1, 1}, {2, 1}, {3, 2}, {8, 7}};
    for(const auto& c: cases) {
        // Names the failing row, since every row fails on the same source line.
        SCOPED_TRACE(c.hardwareThreads);
        EXPECT_EQ(LumaraEditor::workerThreadCount(c.hardwareThreads), c.workers);
    }
}

TEST_F(LumaraEditorTest, ConstructionBuildsTheServicesInOrder) {
    LumaraEditor& editor = makeEditor();

    // Compares the whole log, so an additional, missing or reordered service creation fails here.
    EXPECT_EQ(calls, (Calls{"create devices", "create scene loader", "create server", "create js"}));
    EXPECT_EQ(editor._editorRoot, root.path().string());
    EXPECT_EQ(editor._editorShadersPath, (root.path()/"shaders").string());
    EXPECT_THAT(output.debug(), testing::HasSubstr("Editor root: " + root.path().string() + "\n"));
    // One substring spanning three lines also pins their order and that nothing is printed between
    // them.
    EXPECT_THAT(output.debug(), testing::HasSubstr("Editor root: " + root.path().string() + "\nInitializing web server\n"
        "Initializing javascript runtime\n"));
    /* The login shell is left to the steps that start the user's programs */
    EXPECT_THAT(output.debug(), testing::Not(testing::HasSubstr("Loading shell profile")));
    // The job system reports one more than the threads it is asked for: with 8 hardware threads
    // workerThreadCount() gives 7 and the count here is 8.
    EXPECT_EQ(editor._jobSystem->workerCount(), LumaraEditor::workerThreadCount(std::thread::hardware_concurrency()) + 1);

    // -1 marks a watch that is not held; no project has been opened yet, and even the editor's own
    // shaders folder is not watched at this point.
    EXPECT_EQ(editor._editorShadersWatch, -1);
    EXPECT_EQ(editor._projectShadersWatch, -1);
    EXPECT_EQ(editor._shaderOverridesWatch, -1);
    EXPECT_EQ(editor._projectRootWatch, -1);
    EXPECT_FALSE(editor._exitRequested);
    EXPECT_EQ(editor._exitCode, 0);
    EXPECT_EQ(editor._compressedTextureFormat, 0);
    EXPECT_EQ(editor._objectsToCompile.array().size(), 24u);
    EXPECT_EQ(editor._benchmark, nullptr);
    /* No adb path in the preferences: the one next to the executable */
    EXPECT_EQ(remoteDevices->adbPath, Path::join(editor._executablesPath, "adb"));
    /* The editor's own project-load callback */
    EXPECT_EQ(editor._projectLoadCallbacks.size(), 1u);
}

TEST_F(LumaraEditorTest, ConstructionWithoutServicesLeavesThemAbsent) {
    // Constructed directly instead of through makeEditor(), which is what leaves the four services
    // null. The asset compiler and the change manager exist regardless, so code using those two
    // needs no null check on this path.
    editor = std::make_unique<LumaraEditor>("");
    EXPECT_EQ(editor->_remoteDevices, nullptr);
    EXPECT_EQ(editor->_webServer, nullptr);
    EXPECT_EQ(editor->_javaScripting, nullptr);
    EXPECT_EQ(editor->_sceneLoader, nullptr);
    EXPECT_NE(editor->_assetCompiler, nullptr);
    EXPECT_NE(editor->_changeManager, nullptr);

    /* An action that needs an absent service says so */
    editor->launchInBrowser(false);
    EXPECT_THAT(output.errors(), testing::HasSubstr("Launch in browser: The web server is not available\n"));
}

TEST_F(LumaraEditorTest, NoEditorRootEndsTheProcess) {
    // No folder of this name is created under the root, so the variable points at a path that does
    // not exist.
    TestSupport::ScopedEnvironment missing{"LUMARA_EDITOR_ROOT", (root.path()/"missing").string()};
    EXPECT_EXIT(constructOnStandardError(), testing::ExitedWithCode(1), "Could not find editor root\n");
}

// Takes away one required folder at a time and expects exit code 1 with that folder named in the
// message.
TEST_F(LumaraEditorTest, MissingRootFolderEndsTheProcess) {
    /* The folders are checked in the order shaders, deploy, js, fonts */
    for(const char* missing: {"shaders", "deploy", "js", "fonts"}) {
        SCOPED_TRACE(missing);
        std::filesystem::rename(root.path()/missing, root.path()/"moved");
        // The exit happens in a child process, so the loop goes on and the rename below runs.
        // Without that rename the second round would still lack "shaders" and report it instead of
        // "deploy".
        EXPECT_EXIT(constructOnStandardError(), testing::ExitedWithCode(1),
            format("Could not find directory '{}' in editor root\n", missing));
        std::filesystem::rename(root.path()/"moved", root.path()/missing);
    }
}

TEST_F(LumaraEditorTest, ConstructionLoadsAndAppliesThePreferences) {
    const std::filesystem::path adb = root.write("tools/adb", "");
    // Doubled braces come out of format() as single ones; only the lone pair in the adbPath value
    // is replaced by the path.
    const std::filesystem::path file = root.write("preferences.json", format(R"({{
        "paths": {{"adbPath": "{}"}},
        "startup": {{"autoReloadBrowser": false}},
        "server": {{"ssl": {{"enabled": true, "keyFile": "k.pem"}}}}
    }})", adb.string()));
    // Has to be stored before the editor is made, because the constructor already loads the
    // preferences and looks up the pass phrase.
    storedSecrets.emplace_back(std::string{KeyPassphraseSecretName}, "stored phrase");

    LumaraEditor& editor = makeEditor(file.string());
    EXPECT_THAT(output.debug(), testing::HasSubstr("Loading preferences from " + file.string() + "\n"));
    // A setting is checked in two places: as stored in the preferences and as handed on to the
    // service that uses it. Loading without applying would pass the first check and fail the
    // second.
    EXPECT_EQ(editor._preferences.adbPath, adb.string());
    EXPECT_EQ(remoteDevices->adbPath, adb.string());
    EXPECT_FALSE(webServer->autoReload);
    /* The file holds no pass phrase: it comes from the secret store */
    EXPECT_EQ(editor._preferences.keyPassphrase, "stored phrase");
}

// Loads a file that is missing and one that breaks off, and expects default preferences that are
// still passed on to the services.
TEST_F(LumaraEditorTest, BadPreferencesFileKeepsTheDefaults) {
    const struct {
        const char* name;
        std::optional<std::string> text; // nothing: no file
        const char* message;
    } cases[]{
        {"missing", std::nullopt, "Preferences file not found: {} - skipping\n"},
        {"truncated", std::string{R"({"paths": {"adbPath": "/x/adb")"}, "Could not parse preferences.json:"},
    };
    LumaraEditor& editor = makeEditor();
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path file = root.path()/(std::string{c.name} + ".json");
        if(c.text) root.write(file.filename().string(), *c.text);
        // Both values differ from what the defaults lead to. Left untouched, they would already
        // match and the checks below could not tell whether loadPreferences() applied anything.
        webServer->autoReload = false;
        remoteDevices->adbPath = "changed";

        editor.loadPreferences(file.string());
        // The two streams are joined so that a row need not say which one carries its message.
        // Only the first message has a placeholder for the path.
        EXPECT_THAT(output.debug() + output.errors(), testing::HasSubstr(format(c.message, file.string())));
        // The truncated text holds a complete "/x/adb" value and lacks just the closing braces, so
        // this also shows that nothing is taken over from a partly readable file.
        EXPECT_EQ(editor._preferences.adbPath, "");
        EXPECT_TRUE(editor._preferences.autoReloadBrowser);
        /* Applied nevertheless */
        EXPECT_TRUE(webServer->autoReload);
        EXPECT_EQ(remoteDevices->adbPath, Path::join(editor._executablesPath, "adb"));
    }
}

TEST_F(LumaraEditorTest, EmptyCallbackAborts) {
    LumaraEditor& editor = makeEditor();
    // The redirection sits in a lambda because the commas inside its braces would split the
    // argument of the EXPECT_DEATH macro.
    const auto addEmptyLoadCallback = [&editor] {
        Error errors{&std::cerr, Debug::NoNewlineAtTheEnd};
        editor.addOnProjectLoadCallback({});
    };
    const auto addEmptySaveCallback = [&editor] {
        Error errors{&std::cerr, Debug::NoNewlineAtTheEnd};
        editor.addOnProjectSaveCallback({});
    };
    // The pattern ends at the colon before the line number, so moving code within that source file
    // does not break the test.
    EXPECT_DEATH(addEmptyLoadCallback(), "Assertion callback failed at src/LumaraEditor/LumaraEditor.cpp:");
    EXPECT_DEATH(addEmptySaveCallback(), "Assertion callback failed at src/LumaraEditor/LumaraEditor.cpp:");

    int saves = 0;
    editor.addOnProjectSaveCallback([&saves](LumaraEditor&) { ++saves; });
    // The aborted calls happened in child processes, so the list here holds just the callback
    // added above. The size is asserted because the next line indexes into the list.
    ASSERT_EQ(editor._projectSaveCallbacks.size(), 1u);
    editor._projectSaveCallbacks[0](editor);
    EXPECT_EQ(saves, 1);
}

TEST_F(LumaraEditorTest, RemovedProjectCallbacksAreCalledNoMore) {
    LumaraEditor& editor = makeEditor();
    std::vector<std::string> called;
    const int load = editor.addOnProjectLoadCallback([&called](LumaraEditor&) { called.push_back("load"); });
    const int save = editor.addOnProjectSaveCallback([&called](LumaraEditor&) { called.push_back("save"); });
    editor.addOnProjectSaveCallback([&called](LumaraEditor&) { called.push_back("other save"); });
    // removeProjectCallback() gets an id and no hint which list it belongs to, so ids have to
    // differ between load and save callbacks. With equal ids, removing one could take the other
    // along.
    EXPECT_NE(load, save);
    editor.removeProjectCallback(load);
    editor.removeProjectCallback(save);
    /* Unknown and removed ids change nothing */
    editor.removeProjectCallback(save);
    editor.removeProjectCallback(0);
    /* The editor's own load callback stays */
    EXPECT_EQ(editor._projectLoadCallbacks.size(), 1u);
    // Called by hand rather than by saving a project, which keeps the test to the contents of the
    // list.
    for(auto& callback: editor._projectSaveCallbacks) callback(editor);
    EXPECT_EQ(called, std::vector<std::string>{"other save"});
}

TEST_F(LumaraEditorTest, OnExitClosesTheLogAndDestroysTheRemoteDevices) {
    LumaraEditor& editor = makeEditor();
    std::filesystem::create_directories(root.path()/"logs");
    // Asserted, since with no log open the path would be empty anyway and the check after onExit()
    // would prove nothing.
    ASSERT_TRUE(Logging::openLogFile((root.path()/"logs").string()));
    editor.onExit();
    EXPECT_EQ(Logging::logFilePath(), "");
    // The editor itself is still alive here, so the devices are released by onExit() and not by
    // the destructor.
    EXPECT_EQ(editor._remoteDevices, nullptr);
    EXPECT_TRUE(devicesDestroyed);
}

TEST_F(LumaraEditorTest, DestructionStopsTheJobsFirst) {
    LumaraEditor& editor = makeEditor();
    /* A worker job that uses editor members until it is cancelled, and once more then; it records
       whether the remote devices, destroyed with the editor's members, were still there */
    std::atomic<bool> running{false};
    // Atomic because the worker writes these while the main thread reads them. They live on this
    // test's stack and the job refers to them, so the job must have ended before the test returns.
    std::atomic<bool> stopped{false};
    std::atomic<bool> membersAliveAtCancel{false};
    // Waiting for `running` below makes sure the job is in its loop before the editor goes.
    // Otherwise destruction could begin before the job started, and the order of shutdown would
    // not be tested.
    editor._jobSystem->dispatch([this, &editor, &running, &stopped, &membersAliveAtCancel](JobSystem& jobSystem, int id) {
        running = true;
        while(!jobSystem.isCancelRequested(id)) std::this_thread::sleep_for(std::chrono::microseconds{100});
        membersAliveAtCancel = !devicesDestroyed;
        // Uses an editor member after the cancel request, which is valid only if the destructor
        // waits for the job before it destroys the members.
        editor._notifications.push_back({"Stopped", "by the destructor"});
        stopped = true;
        return true;
    });
    while(!running) std::this_thread::yield();
    // `this->` is needed because the local reference hides the fixture's owning pointer. No wait
    // follows, so `stopped` can only hold reliably if reset() returns after the job has finished.
    this->editor.reset();
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(membersAliveAtCancel);
    EXPECT_TRUE(devicesDestroyed);
}

// Device 0 opens the page directly, even with TLS on. Another device gets its ports forwarded
// before the page opens, because it is given the same localhost address: 8000 in both headset
// rows, and 8443 as well with TLS. A reset of the modes comes before everything else.
TEST_F(LumaraEditorTest, LaunchInBrowserForwardsPortsToRemoteDevices) {
    const struct {
        const char* name;
        unsigned device;
        bool ssl;
        bool resetModes;
        Calls expected;
    } cases[]{
        {"desktop", 0, true, false, {"devices.open 0 http://localhost:8000/index.html 2"}},
        {"desktop, modes reset", 0, false, true,
            {"devices.modes 0 0", "devices.open 0 http://localhost:8000/index.html 2"}},
        {"headset", 1, false, false,
            {"devices.forward 1 8000 8000", "devices.open 1 http://localhost:8000/index.html 2"}},
        {"headset with TLS", 1, true, true,
            {"devices.modes 1 0", "devices.forward 1 8000 8000", "devices.forward 1 8443 8443",
             "devices.open 1 http://localhost:8000/index.html 2"}},
    };
    LumaraEditor& editor = makeEditor();
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        remoteDevices->currentDevice = c.device;
        remoteDevices->currentBrowser = Browser::Firefox;
        webServer->ssl = c.ssl;
        editor.launchInBrowser(c.resetModes);
        EXPECT_EQ(calls, c.expected);
    }
}

// A request needs both the preference and a file that exists after the change; removing
// package.json asks for nothing.
TEST_F(LumaraEditorTest, PackageJsonChangeRequestsNpmInstall) {
    const struct {
        const char* name;
        bool autoNpmInstall;
        bool remove;
        bool requested;
    } cases[]{
        {"written", true, false, true},
        {"removed", true, true, false},
        {"written, automatic install off", false, false, false},
    };
    LumaraEditor& editor = makeEditor();
    openProject(projectRoot.path());
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        editor._preferences.autoNpmInstall = c.autoNpmInstall;
        // This first write and update make sure the file exists for the removal row and use up the
        // resulting change. Whatever they requested is then dropped, so that only the second
        // change counts.
        projectRoot.write("package.json", "{}");
        editor.update();
        editor._npmInstallRequested = false;
        calls.clear();

        if(c.remove) std::filesystem::remove(projectRoot.path()/"package.json");
        else projectRoot.write("package.json", R"({"name": "p"})");
        // Polls the watch alone first, because editor.update() serves the request and clears the
        // flag. The flag is checked in between, and the log afterwards shows whether the install
        // was started.
        editor._fileWatch->update();
        EXPECT_EQ(editor._npmInstallRequested, c.requested);
        editor.update();
        EXPECT_EQ(called("npmInstall false"), c.requested);
    }
}

TEST_F(LumaraEditorTest, ProjectRootWatchFollowsTheLoadedProject) {
    TestSupport::TemporaryFolder second;
    LumaraEditor& editor = makeEditor();
    openProject(projectRoot.path());
    const int firstWatch = editor._projectRootWatch;
    // Valid watch ids are positive here, which keeps them apart from the -1 of an unset watch.
    ASSERT_GT(firstWatch, 0);
    /* A second call for the same project leaves the watch in place */
    editor.startWatchingProjectRoot();
    EXPECT_EQ(editor._projectRootWatch, firstWatch);
    EXPECT_EQ(editor._fileWatch->watchCount(), 1u);

    openProject(second.path());
    // The new id together with an unchanged count of one shows that the old watch was removed and
    // not just forgotten.
    EXPECT_NE(editor._projectRootWatch, firstWatch);
    EXPECT_EQ(editor._fileWatch->watchCount(), 1u);

    /* The new project's package.json is heard, the old one's is not */
    projectRoot.write("package.json", "{}");
    // The old project has to be tested first: nothing here resets the flag, so after the second
    // project has set it this check could no longer pass.
    editor._fileWatch->update();
    EXPECT_FALSE(editor._npmInstallRequested);
    second.write("package.json", "{}");
    editor._fileWatch->update();
    EXPECT_TRUE(editor._npmInstallRequested);
}

TEST_F(LumaraEditorTest, ProjectLoadCallbackPreparesTheJavaScriptRuntime) {
    LumaraEditor& editor = makeEditor();
    openProject(projectRoot.path());
    // Until this flag is set, an update leaves the JavaScript runtime alone. The dependencies flag
    // makes the next update read the project's package.json.
    EXPECT_TRUE(editor._javaScriptReady);
    EXPECT_TRUE(editor._dependenciesChanged);
    EXPECT_TRUE(called("js.cwd " + projectRoot.path().string()));
}

TEST_F(LumaraEditorTest, NodeModulesChangeMarksTheDependencies) {
    LumaraEditor& editor = makeEditor();
    openProject(projectRoot.path());
    // Opening the project has already set the flag, so without this line the test would pass even
    // if the change went unnoticed.
    editor._dependenciesChanged = false;
    std::filesystem::create_directory(projectRoot.path()/"node_modules");
    editor._fileWatch->update();
    EXPECT_TRUE(editor._dependenciesChanged);
}

// Shaders are reloaded when the folder's new state disagrees with the watch: created while
// unwatched, or removed while watched. In the other two rows the watch already matches the folder
// and nothing is called.
TEST_F(LumaraEditorTest, ShadersFolderChangeReloadsShaders) {
    const struct {
        const char* name;
        bool watched;
        bool create;
        bool reload;
    } cases[]{
        {"created while not watched", false, true, true},
        {"removed while not watched", false, false, false},
        {"created while watched", true, true, false},
        {"removed while watched", true, false, true},
    };
    LumaraEditor& editor = makeEditor();
    openProject(projectRoot.path());
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path shaders = projectRoot.path()/"shaders";
        // Puts the folder into the opposite state, so that the step under test is a real change
        // whatever the previous row left. Both calls accept a folder that is already as wanted.
        // The poll and the clear() after them discard what this preparation triggers.
        if(c.create) std::filesystem::remove(shaders);
        else std::filesystem::create_directory(shaders);
        editor._fileWatch->update();
        calls.clear();

        editor._projectShadersWatch = c.watched ? 7 : -1;
        if(c.create) std::filesystem::create_directory(shaders);
        else std::filesystem::remove(shaders);
        editor._fileWatch->update();
        EXPECT_EQ(calls, c.reload ? Calls{"loadShaders"} : Calls{});
    }
    // The last row leaves 7 here, an id that did not come from the file watch, and the editor
    // should not be destroyed still holding it.
    editor._projectShadersWatch = -1;
}

// Each template file is tied to its own setting, so index.html with only the custom manifest
// enabled requests nothing. The preference must be on too, and a file that is no template is
// ignored.
TEST_F(LumaraEditorTest, PageTemplateChangeRequestsPackaging) {
    const char* customIndexHtml = R"({"project": {"customIndexHtml": true}})";
    const char* customManifest = R"({"runtime": {"pwa": {"customManifest": true}}})";
    const char* customServiceWorker = R"({"runtime": {"pwa": {"customServiceWorker": true}}})";
    const struct {
        const char* file;
        const char* settings;
        bool onTemplateChange;
        bool requested;
    } cases[]{
        {"index.html", customIndexHtml, true, true},
        {"manifest.json", customManifest, true, true},
        {"service-worker.js", customServiceWorker, true, true},
        {"index.html", customManifest, true, false},
        {"manifest.json", customServiceWorker, true, false},
        {"index.html", customIndexHtml, false, false},
        {"other.html", customIndexHtml, true, false},
    };
    LumaraEditor& editor = makeEditor();
    for(const auto& c: cases) {
        SCOPED_TRACE(std::string{c.file} + " " + c.settings);
        // The first row yields {"settings": {"project": {"customIndexHtml": true}}}. It is parsed
        // before the project is opened, so the settings are in place when the file changes.
        ASSERT_TRUE(editor._editorData.projectFile.parse(std::string{R"({"settings": )"} + c.settings + "}"));
        openProject(projectRoot.path());
        editor._preferences.onTemplateChange = c.onTemplateChange;
        // No update runs in this loop to serve the request, so a true value from one row would
        // carry over into the next.
        editor._packageRequested = false;

        projectRoot.write(c.file, "<html></html>");
        editor._fileWatch->update();
        EXPECT_EQ(editor._packageRequested, c.requested);
    }
}

TEST_F(LumaraEditorTest, PackageReadyWhenIdleAndNoNpmWorkPending) {
    LumaraEditor& editor = makeEditor();
    EXPECT_TRUE(editor.packageReady());
    editor._npmInstallRequested = true;
    EXPECT_FALSE(editor.packageReady());
    editor._npmInstallRequested = false;
    editor._dependenciesChanged = true;
    EXPECT_FALSE(editor.packageReady());
    editor._dependenciesChanged = false;

    // A main-thread job stays pending until this thread runs it, so the check below sees it for
    // certain; a worker might have finished it by then. waitForTermination() then gets it done
    // without an editor update.
    const int job = editor._jobSystem->dispatch([](JobSystem&, int) { return true; }, {}, JobFlag::MainThread);
    EXPECT_FALSE(editor.packageReady());
    editor._jobSystem->waitForTermination(job);
    EXPECT_TRUE(editor.packageReady());
}

// A later request replaces the earlier code even if it is lower: 3 followed by 1 leaves 1.
TEST_F(LumaraEditorTest, RequestExitKeepsTheLastCode) {
    LumaraEditor& editor = makeEditor();
    editor.requestExit(3);
    editor.requestExit(1);
    EXPECT_TRUE(editor._exitRequested);
    EXPECT_EQ(editor._exitCode, 1);
}

}
