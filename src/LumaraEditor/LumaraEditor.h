#pragma once
// `LumaraEditor`: the central object of the editor. It owns the open project's editor data and
// every service of the editor (job system, file watcher, remote devices, preview server,
// JavaScript runtime, scene loader, change manager, asset compiler), the preferences, the
// per-project editor state, the callback, progress and notification lists and the benchmark
// state. One per process, created on the main thread by the window application or the
// windowless runner; views and libraries get it by reference and use its members directly.
//
// Lifetime: construct, `init()` with the parsed command line, then `update()` once per frame (the
// window application) or `exec()` (windowless) until an exit is requested.
//
// Threads: everything here runs on the main thread. Jobs reach in from workers only through the
// atomics (`_npmInstalling`, `_dependenciesChanged`, the progress counts); the queues and other
// flags are filled by file-watch callbacks, change handlers and main-thread jobs and consumed by
// `update()`.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Function.h"
#include "LumaraEditor/Arguments.h"
#include "LumaraEditor/BenchmarkState.h"
#include "LumaraEditor/Core/Preferences.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/Data/EditorState.h"
#include "LumaraEditor/EditorServices.h"
#include "LumaraEditor/Notification.h"
#include "LumaraEngine/JobSystem/Progress.h"
#include "LumaraEngine/StringArray.h"

namespace LumaraEngine {

class AssetCompiler;
class ChangeManager;
class FileWatch;
class AbstractJavaScripting;
class JobSystem;
class RemoteDevices;
class SceneLoader;
class SecretStore;
class WebServer;

class LumaraEditor {
public:
    // How long `init()` waits for the preview server that "--server" starts.
    static constexpr std::chrono::milliseconds DefaultServerStartTimeout{30000};

    // The number of worker threads for a machine with `hardwareThreads` threads (0 when unknown):
    // max(hardwareThreads, 2) - 1, so one thread is left to the main thread.
    static std::size_t workerThreadCount(unsigned hardwareThreads);

    // Builds the editor: job system, file watcher, the services of `services`, the editor root
    // (LUMARA_EDITOR_ROOT or next to the executable) with its folders "shaders", "deploy", "js"
    // and "fonts", and the preferences at `preferencesPath` when it is not empty. The login shell's
    // environment is left to the steps that start the user's programs (shellEnvironmentForPrograms()). A missing editor root or root folder ends the process with exit code 1 and
    // "Could not find editor root" or "Could not find directory '<name>' in editor root".
    explicit LumaraEditor(std::string_view preferencesPath, EditorServices services = {});
    // Destroys the job system first (no job runs while the rest goes), then the members in
    // reverse order.
    ~LumaraEditor();

    LumaraEditor(const LumaraEditor&) = delete;
    LumaraEditor& operator=(const LumaraEditor&) = delete;

    // The command-line options, in the order the help lists them.
    static Arguments setupArguments();
    // The start-up actions of the parsed command line, once after construction: preferences,
    // project, import, languages, packaging, server, devices, benchmark and watch, in this order.
    // Outcomes that end the run are exit requests (see `requestExit()`).
    void init(const Arguments& arguments);

    // One step of the editor: file events, main-thread jobs (for 50 µs at most, at least one
    // call), the JavaScript runtime, the preview server, queued object recompiles and re-imports,
    // npm install and packaging requests, and finished progress entries. Main thread only; a
    // main-thread job may call it again.
    void update();
    // The windowless loop: `update()` every 50 ms until an exit is requested; returns the exit
    // code, 1 instead of 0 when project files failed to import at load (named in one error line
    // at the end). Returns at once, without an update, when an exit was requested already.
    int exec();
    // Ends both main loops with `code`; a later request overwrites the code.
    void requestExit(int code);

    // Reads the preferences file at `path` into `_preferences` (a missing or broken file is
    // logged and the preferences keep their values), takes the TLS key pass phrase from the
    // secret store when the file has none, and applies the preferences: the preview server's
    // automatic reload and the adb path. `path` becomes `_preferencesPath`, where the settings
    // view saves.
    void loadPreferences(std::string_view path);

    // A callback run after each project load or save, called like a function, with the id that
    // removes it again.
    struct ProjectCallback {
        int id;
        Function<void(LumaraEditor&)> function;
        void operator()(LumaraEditor& editor) { function(editor); }
    };

    // Append a callback run after each project load (by the project loader) or save (by the
    // project saver) and return its id (positive, never reused). An empty callback aborts.
    int addOnProjectLoadCallback(Function<void(LumaraEditor&)>&& callback);
    int addOnProjectSaveCallback(Function<void(LumaraEditor&)>&& callback);
    // Removes the load or save callback `id`, so that an owner going away (an unloaded view
    // module) is called no more; unknown ids are ignored. Not while the callbacks run.
    void removeProjectCallback(int id);

    // The exit hook for signal handling: closes the log file, then destroys the remote devices
    // (which stops the ADB server when it was used).
    void onExit();

    // Opens the preview (index.html on the preview server) in the selected browser on the
    // selected device, forwarding the server's ports to a phone or headset first; with
    // `resetDeviceModes` the device's switches are turned off first.
    void launchInBrowser(bool resetDeviceModes);

    // Watches the project root for package.json, node_modules, shaders folder and page template
    // changes. Does nothing while the current project root is watched already; after another
    // project has loaded it moves the watch to the new root.
    void startWatchingProjectRoot();

    // True when no job is pending or running and neither an npm install nor a dependency read
    // is pending.
    bool packageReady() const;

    // The secret store that keeps the TLS key pass phrase, opened on first use.
    SecretStore& secretStore();

    // A project path made absolute: one starting with "/" is taken from the editor root (the
    // root joined with the rest), any other is joined to the project root; nothing else is
    // normalised. Defined by the project files library, which its callers link.
    std::string resolvePath(std::string_view path) const;

    /* Members, in the order they are built. Views and libraries use them directly. */

    // File-watch ids kept by the shader loader: the editor's shader library, the project's
    // "shaders" folder (-1 while it is not watched) and the editor shader group's override file.
    int _editorShadersWatch = -1;
    int _projectShadersWatch = -1;
    int _shaderOverridesWatch = -1;
    // The watches of the folders below those two, new ones included.
    std::vector<int> _shaderSubfolderWatches;
    EditorData _editorData;
    std::unique_ptr<JobSystem> _jobSystem;
    std::unique_ptr<FileWatch> _fileWatch;
    // Null when no device service was provided, and after `onExit()`.
    std::unique_ptr<RemoteDevices> _remoteDevices;
    std::unique_ptr<WebServer> _webServer;
    std::unique_ptr<AbstractJavaScripting> _javaScripting;
    std::unique_ptr<SceneLoader> _sceneLoader;
    std::unique_ptr<ChangeManager> _changeManager;
    std::unique_ptr<AssetCompiler> _assetCompiler;
    std::vector<ProjectCallback> _projectLoadCallbacks;
    std::vector<ProjectCallback> _projectSaveCallbacks;
    // The id of the next project callback.
    int _nextProjectCallbackId = 1;
    // Entries of running long operations; `update()` drops those without references.
    std::vector<std::unique_ptr<Progress>> _progresses;
    std::vector<Notification> _notifications;
    // Keys of object records to recompile with their components, and of those whose only change
    // was "translation", "rotation" or "scaling".
    StringArray _objectsToCompile{24};
    StringArray _transformsToCompile{24};
    // Source files whose change the import watchers saw, each once.
    StringArray _filesToLoad{24};
    // The "files" entries (paths relative to the project root) that the last project load failed
    // to import; a windowless run names them at its end and fails.
    std::vector<std::string> _failedFileImports;
    // `now()` at construction, in microseconds.
    std::int64_t _startTime = 0;
    std::string _editorRoot;
    std::string _executablesPath;
    std::string _editorShadersPath;
    int _exitCode = 0;
    bool _exitRequested = false;
    Preferences _preferences;
    // The file the preferences were loaded from (the "--preferences" file, or "preferences.json"
    // in the application folder); empty until loadPreferences() ran.
    std::string _preferencesPath;
    EditorState _editorState;
    // The GPU-compressed texture format the window application found supported (a compressed
    // pixel format value); 0 in windowless runs.
    int _compressedTextureFormat = 0;
    int _projectRootWatch = -1;
    // Packaging is to start in the next update; a packaging chain runs (cleared by its last job).
    bool _packageRequested = false;
    bool _packaging = false;
    // A `--package` start-up is about to package itself: update() starts no packaging meanwhile.
    bool _packagingOnStart = false;
    // The report job of the packaging chain dispatched last (-1 for none); a new chain waits for
    // it, and only its end clears `_packaging`. Main thread only.
    int _lastPackageJob = -1;
    // An npm install is to start in the next update.
    bool _npmInstallRequested = false;
    // The project's npm dependencies are to be read again; set by the npm install job, on a
    // worker thread.
    std::atomic<bool> _dependenciesChanged{false};
    // An npm install job runs; cleared by that job on a worker thread.
    std::atomic<bool> _npmInstalling{false};
    // A project has loaded, so the JavaScript runtime may be updated.
    bool _javaScriptReady = false;
    std::unique_ptr<BenchmarkState> _benchmark;

    // The folder `_projectRootWatch` watches.
    std::string _projectRootWatchPath;
    // How long "--server" waits for the preview server to run before giving up.
    std::chrono::milliseconds _serverStartTimeout = DefaultServerStartTimeout;
    // The operations of the tool libraries (the factories were used at construction).
    EditorServices _services;
    std::unique_ptr<SecretStore> _secretStore;

private:
    // The project-root watch callback.
    void onProjectRootChange(std::string_view path, int event);
    // The adb path of the preferences, or "adb" in the executables folder.
    std::string adbPath() const;
    // Whether `service` is set; logs "<action>: <what> is not available" when it is not.
    static bool available(bool service, std::string_view action, std::string_view what);
};

}
