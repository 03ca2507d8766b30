/*
 * Lets a test drive a real LumaraEditor whose outside services are replaced. services() supplies
 * factories that pass ownership of a fake to the editor and keep a raw pointer, through which the
 * test changes the fake's answers. A test sets the fixture's flags, calls makeEditor(), then
 * init() or openProject(), and reads `calls`, `output` and the fakes. The lambdas capture the
 * fixture and the fakes refer to its members, so the editor has to be destroyed before them.
 */
#pragma once
// The set-up the editor object's tests share: an editor root in a temporary folder (found through
// LUMARA_EDITOR_ROOT), an application folder of its own, a quick login shell, and recording
// fakes of the services the editor reaches through interfaces (preview server, remote devices,
// JavaScript runtime, scene loader, the tool libraries' operations). Every call a fake gets is
// appended to `calls` as one line of text, so a test can check what happened and in which order.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/Format.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Core/MemorySecretStore.h"
#include "LumaraEditor/AbstractJavaScripting.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/RemoteDevices.h"
#include "LumaraEditor/SceneLoader.h"
#include "LumaraEditor/Utils/FileWatch.h"
#include "LumaraEditor/WebServer.h"
#include "LumaraEngine/JobSystem/JobSystem.h"
#include "TestSupport.h"

namespace LumaraEngine {

using Calls = std::vector<std::string>;

// Opens no port: start() records itself and sets a flag, and the other answers come from the
// public fields. shutdown(), reload() and sendSettings() leave no line in `calls`, so a test
// cannot look for them there.
class FakeWebServer: public WebServer {
public:
    explicit FakeWebServer(Calls& calls): _calls{calls} {}
    bool start() override { _calls.push_back("server.start"); wasStarted = true; return true; }
    bool started() const override { return wasStarted; }
    bool running() const override {
        /* Reports running once `pollsUntilRunning` more polls have passed after start() */
        if(!wasStarted || neverRuns) return false;
        // With a value of 2 the first two polls return false and count down to 0, and the third
        // returns true. Polls before start(), or with neverRuns set, return earlier and do not use
        // up the count.
        if(pollsUntilRunning > 0) { --pollsUntilRunning; return false; }
        return true;
    }
    void update() override { _calls.push_back("server.update"); }
    void shutdown(bool) override {}
    void reload() override {}
    void sendSettings(const Settings&) override {}
    // The mutex is locked here and the lock is handed over together with the log. It is not
    // recursive, so one thread must not call log() again while it still holds the lock.
    Locked<CappedLog> log() override { return {std::unique_lock<std::mutex>{_logMutex}, _log}; }
    Locked<const CappedLog> log() const override { return {std::unique_lock<std::mutex>{_logMutex}, _log}; }
    Settings& settings() override { return _settings; }
    const Settings& settings() const override { return _settings; }
    int clientCount() const override { return int(clients.size()); }
    bool clientReady(int) const override { return false; }
    std::optional<std::string> clientScene(int) const override { return std::nullopt; }
    // Valid indices run from 0 to clientCount() - 1, as both read the same vector; others give no
    // data.
    std::optional<ClientFrameData> clientFrameData(int i) const override {
        if(i < 0 || std::size_t(i) >= clients.size()) return std::nullopt;
        return clients[std::size_t(i)];
    }
    int port() const override { return 8000; }
    int portSSL() const override { return 8443; }
    bool hasSSL() const override { return ssl; }

    bool wasStarted = false;
    bool neverRuns = false;
    // Mutable because running() is const but has to count its polls.
    mutable int pollsUntilRunning = 0;
    bool ssl = false;
    // The connected clients' frame timings, client i at index i.
    std::vector<ClientFrameData> clients;

private:
    Calls& _calls;
    mutable std::mutex _logMutex;
    CappedLog _log;
    Settings _settings;
};

// The destroyed flag belongs to the fixture, not to the fake, because a test reads it when the
// fake is already gone.
class FakeRemoteDevices: public RemoteDevices {
public:
    FakeRemoteDevices(Calls& calls, bool& destroyed): _calls{calls}, _destroyed{destroyed} {}
    ~FakeRemoteDevices() override { _destroyed = true; }
    // Finds no devices itself: it returns the size of the inherited list, which a test can fill.
    unsigned updateDevices() override { _calls.push_back("devices.update"); return unsigned(devices.size()); }
    void forwardPort(unsigned device, int devicePort, int localPort) override {
        // Arguments are recorded in the order of the parameters, so device 0 with device port 8000
        // and local port 9000 gives "devices.forward 0 8000 9000". Enums in the calls below appear
        // as their numbers.
        _calls.push_back(format("devices.forward {} {} {}", device, devicePort, localPort));
    }
    void openBrowser(unsigned device, std::string_view url, Browser browser) override {
        _calls.push_back(format("devices.open {} {} {}", device, url, int(browser)));
    }
    void setDeviceModes(unsigned device, DeviceModes modes) override {
        _calls.push_back(format("devices.modes {} {}", device, int(modes.value())));
    }

private:
    Calls& _calls;
    bool& _destroyed;
};

// Runs no scripts. update() returns updateSucceeds and leaves pendingChanges as it is, so a test
// that wants the changes to count as handled has to clear the field itself.
class FakeJavaScripting: public AbstractJavaScripting {
public:
    explicit FakeJavaScripting(Calls& calls): _calls{calls} {}
    void setWorkingDirectory(std::string_view path) override { _calls.push_back(format("js.cwd {}", path)); }
    void startWatching(FileWatch& fileWatch) override { _calls.push_back("js.watch"); watchedWith = &fileWatch; }
    void spinJs() override { _calls.push_back("js.spin"); }
    bool update(bool force) override { _calls.push_back(format("js.update {}", force)); return updateSucceeds; }
    bool hasPendingChanges() const override { return pendingChanges; }
    void parseDependencies(std::string_view path) override { _calls.push_back(format("js.dependencies {}", path)); }

    // Stays null until startWatching() is called, then shows which FileWatch was passed.
    FileWatch* watchedWith = nullptr;
    bool pendingChanges = false;
    bool updateSucceeds = true;

private:
    Calls& _calls;
};

class FakeSceneLoader: public SceneLoader {
public:
    explicit FakeSceneLoader(Calls& calls): _calls{calls} {}
    Result loadScene(std::string_view path, EditorData&, LoadMode mode, std::string_view name) override {
        // The quotes make an empty name visible as ''.
        _calls.push_back(format("loadScene {} {} '{}'", path, int(mode), name));
        return result;
    }

    // Returned unchanged for each path, and the EditorData is not touched. A test can replace it
    // before the load to get another outcome.
    Result result{true, {"1", "2", "3"}, {"4", "5"}};

private:
    Calls& _calls;
};

struct EditorFixture: testing::Test {
    // The variables are set while the members are initialized and the folders are made in the
    // body, so both are in place before a test can call makeEditor().
    EditorFixture():
        rootEnvironment{"LUMARA_EDITOR_ROOT", root.path().string()},
        appEnvironment{"LUMARA_APP_DIR", (root.path()/"app").string()},
        /* A login shell that reads no user profile, so construction stays quick */
        shellEnvironment{"SHELL", std::string{"/bin/sh"}}
    {
        for(const char* name: {"shaders", "deploy", "js", "fonts"})
            std::filesystem::create_directories(root.path()/name);
    }

    ~EditorFixture() override {
        // Destroying the editor here, while the other members are alive, matters because the fakes
        // hold references to `calls` and FakeRemoteDevices writes devicesDestroyed from its
        // destructor.
        editor.reset();
    }

    // The services with every fake and every operation recording into `calls`.
    EditorServices services() {
        EditorServices services;
        services.createRemoteDevices = [this] {
            calls.push_back("create devices");
            auto devices = std::make_unique<FakeRemoteDevices>(calls, devicesDestroyed);
            // The pointer is taken before ownership moves to the caller. It is good only as long
            // as the editor keeps the fake; the other factories follow the same pattern.
            remoteDevices = devices.get();
            return std::unique_ptr<RemoteDevices>{std::move(devices)};
        };
        services.createSceneLoader = [this](JobSystem&) {
            calls.push_back("create scene loader");
            auto loader = std::make_unique<FakeSceneLoader>(calls);
            sceneLoader = loader.get();
            return std::unique_ptr<SceneLoader>{std::move(loader)};
        };
        services.createWebServer = [this](LumaraEditor&) {
            calls.push_back("create server");
            auto server = std::make_unique<FakeWebServer>(calls);
            webServer = server.get();
            return std::unique_ptr<WebServer>{std::move(server)};
        };
        services.createJavaScripting = [this](LumaraEditor&) {
            calls.push_back("create js");
            auto js = std::make_unique<FakeJavaScripting>(calls);
            javaScripting = js.get();
            return std::unique_ptr<AbstractJavaScripting>{std::move(js)};
        };
        services.openSecretStore = [this] {
            auto store = std::make_unique<MemorySecretStore>();
            secrets = store.get();
            // Secrets are copied when the store is opened, so storedSecrets has to be filled
            // before that; later additions do not reach the store. Opening it is not recorded in
            // `calls`.
            for(const auto& [name, secret]: storedSecrets) store->store(name, secret);
            return std::unique_ptr<SecretStore>{std::move(store)};
        };
        services.loadProject = [this](std::string_view path, LumaraEditor& editor) -> std::optional<int> {
            calls.push_back(format("loadProject {}", path));
            // No job id means that the load did not start, and the editor's data is left as it
            // was. A load that starts and then fails is the other flag, projectLoadSucceeds.
            if(!projectLoadStarts) return std::nullopt;
            if(!projectText.empty()) {
                // A text that does not parse marks the test as failed, but the load goes on.
                EXPECT_TRUE(editor._editorData.projectFile.parse(projectText));
            }
            editor._editorData.projectData->setRoot(projectRoot.path().string());
            editor._assetCompiler->reset(editor._editorData);
            // Copied at dispatch, so changing the fixture's flag afterwards does not affect a job
            // that is already waiting.
            const bool succeeds = projectLoadSucceeds;
            // The job refers to the editor, so the editor must still exist when it runs. The
            // project callbacks run inside the job and only on success, and the returned flag
            // becomes the job's result.
            return editor._jobSystem->dispatch([&editor, succeeds](JobSystem&, int) {
                if(succeeds)
                    for(auto& callback: editor._projectLoadCallbacks) callback(editor);
                return succeeds;
            }, {}, JobFlag::MainThread);
        };
        services.loadFile = [this](std::string_view path, LumaraEditor& editor, LoadMode mode, bool skipCompile) {
            calls.push_back(format("loadFile {} {} {}", path, int(mode), skipCompile));
            // The hook runs after the call is recorded and before success is returned, so a test
            // can act on the editor in the middle of a load.
            if(onLoadFile) onLoadFile(editor);
            return true;
        };
        services.loadShaders = [this](LumaraEditor&) { calls.push_back("loadShaders"); };
        services.npmInstall = [this](LumaraEditor&, bool force) { calls.push_back(format("npmInstall {}", force)); };
        services.package = [this](LumaraEditor& editor, std::string_view destination, bool xr) -> std::optional<int> {
            calls.push_back(format("package '{}' {}", destination, xr));
            // As with loadProject, a packaging that does not start gives no id, while one that
            // fails gives the id of a job that returns false.
            if(!packagingStarts) return std::nullopt;
            const bool succeeds = packagingSucceeds;
            return editor._jobSystem->dispatch([succeeds](JobSystem&, int) { return succeeds; }, {}, JobFlag::MainThread);
        };
        services.gatherStrings = [this](LumaraEditor&, EditorServices::TermMap&) { calls.push_back("gatherStrings"); };
        services.importTerms = [this](LumaraEditor&) {
            calls.push_back("importTerms");
            // The refusal is printed as well as returned, so it ends up in the captured output.
            if(!termsImport) Error{} << "the language archive is refused";
            return termsImport;
        };
        services.loadBenchmark = [this](LumaraEditor& editor, BenchmarkState& state, std::string_view path,
                ClientPlatform platform, std::string_view project, bool commandLine) {
            calls.push_back(format("loadBenchmark {} {} {} '{}' {}", path, int(platform), int(state.browser), project, commandLine));
            // A failed load also asks the editor to exit with code 1, so a test can check the exit
            // code as well as the return value.
            if(!benchmarkLoads) editor.requestExit(1);
            return benchmarkLoads;
        };
        services.startBenchmark = [this](LumaraEditor& editor, BenchmarkState&, bool wait) {
            calls.push_back(format("startBenchmark {}", wait));
            // With `wait` set the benchmark counts as finished at once and the exit code is 0;
            // without it the editor is left running.
            if(wait) editor.requestExit(0);
        };
        return services;
    }

    // Builds the editor with the recording services; what it prints goes to `output`.
    LumaraEditor& makeEditor(std::string_view preferencesPath = {}) {
        // A second call builds the new editor before the assignment destroys the old one, so for a
        // moment both exist.
        editor = std::make_unique<LumaraEditor>(preferencesPath, services());
        return *editor;
    }

    // Parses the command line (which must be valid) and runs the start-up actions.
    void init(std::vector<std::string> arguments) {
        // Stands in for the program name that comes first on a real command line.
        arguments.insert(arguments.begin(), "LumaraEditor");
        Arguments parsed = LumaraEditor::setupArguments();
        // A fatal assertion leaves only this function, so on a bad command line the editor's
        // init() is skipped but the calling test goes on. makeEditor() must have been called
        // before, as `editor` is used without a check.
        ASSERT_TRUE(parsed.tryParse(arguments));
        editor->init(parsed);
    }

    // Makes `folder` the open project's root and runs the project-load callbacks, as the project
    // loader's after-load job does.
    void openProject(const std::filesystem::path& folder) {
        // Goes round the loadProject service, so no job is needed and no "loadProject" line is
        // recorded.
        editor->_editorData.projectData->setRoot(folder.string());
        for(auto& callback: editor->_projectLoadCallbacks) callback(*editor);
    }

    // Whether a call equal to `call` was recorded.
    bool called(const std::string& call) const {
        // The whole line has to match. For order or number of calls, look at `calls` itself.
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    // Comes before the scoped variables because their initializers read its path.
    TestSupport::TemporaryFolder root;
    TestSupport::TemporaryFolder projectRoot;
    TestSupport::ScopedEnvironment rootEnvironment, appEnvironment, shellEnvironment;
    TestSupport::CapturedOutput output;

    Calls calls;
    bool devicesDestroyed = false;
    // These pointers stay null until the editor calls the matching factory, and must not be used
    // after the editor is destroyed.
    FakeRemoteDevices* remoteDevices = nullptr;
    FakeSceneLoader* sceneLoader = nullptr;
    FakeWebServer* webServer = nullptr;
    FakeJavaScripting* javaScripting = nullptr;
    MemorySecretStore* secrets = nullptr;
    std::vector<std::pair<std::string, std::string>> storedSecrets;

    // What the fake project loader does: parse `projectText` (when set), start the after-load job
    // and have it succeed.
    std::string projectText;
    // The flags are read when the service is called, not when the editor is built, so a test can
    // change them between two calls.
    bool projectLoadStarts = true;
    bool projectLoadSucceeds = true;
    bool packagingStarts = true;
    bool packagingSucceeds = true;
    bool termsImport = true;
    bool benchmarkLoads = true;
    Function<void(LumaraEditor&)> onLoadFile;

    // Declared last, so that building it can rely on all the members above.
    std::unique_ptr<LumaraEditor> editor;
};

}
