/* The editor's command line and its start-up actions */

#include <filesystem>
#include <thread>

#include <rapidjson/document.h>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Data/UserFolders.h"
#include "LumaraEditor/AbstractJavaScripting.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/RemoteDevices.h"
#include "LumaraEditor/SceneLoader.h"
#include "LumaraEditor/WebServer.h"
#include "LumaraEngine/JobSystem/JobSystem.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

namespace {

// Whether the project file itself (not the defaults) holds at least one language record.
bool hasLanguages(const ProjectFile& projectFile) {
    // Null when the project file has no such entry. Records may be keyed in an object or listed in
    // an array; an empty one, or a value of another type, counts as no languages.
    const rapidjson::Value* languages = projectFile["languages"].value();
    if(!languages) return false;
    if(languages->IsObject()) return languages->MemberCount() != 0;
    if(languages->IsArray()) return !languages->Empty();
    return false;
}

// Whether job `id` ended and succeeded.
bool jobSucceeded(const JobSystem& jobSystem, const std::optional<int>& id) {
    // Both bits must be set: a job still running, or one that ended without success, fails the
    // comparison. An empty `id`, as when the service that should start the job is not there, is
    // rejected before the job system is asked.
    constexpr std::uint8_t EndedAndSucceeded = JobEnded | JobSucceeded;
    return id && jobSystem.isIndexValid(*id) && (jobSystem.jobState(*id) & EndedAndSucceeded) == EndedAndSucceeded;
}

}

// Declares the options `init()` looks up by name, so the names in both places have to match. The
// value after a name is what `init()` reads when the option is not given, such as "desktop" for
// the client platform.
Arguments LumaraEditor::setupArguments() {
    Arguments arguments;
    arguments
        .addOption("project", "", "Project to load at startup")
        .addBooleanOption("version", "Print version information and terminate")
        .addBooleanOption("windowless", "Use the editor without window (e.g. for automated builds)")
        .addBooleanOption('p', "package", "Package the project")
        .addOption('b', "benchmark", "", "Run benchmark with given config file")
        .addOption("client-platform", "desktop", "The target client platform to run the app on")
        .addOption("browser", "default", "The target browser to run the app on")
        .addOption('o', "output", "", "Package project to given destination")
        .addBooleanOption('s', "server", "Start the web server")
        .addBooleanOption('w', "watch", "Watch JavaScript files")
        .addOption("preferences", "", "Path to a preferences.json file to override default")
        .addSkippedPrefix("magnum")
        .addOption("import", "", "Import a scene");
    return arguments;
}

// Runs the start-up actions in a fixed order, each building on the state the earlier ones left.
// `requestExit()` does not leave this function, only the returns do: after an import or a
// packaging has asked for an exit, the later steps still run if their options are set.
void LumaraEditor::init(const Arguments& arguments) {
    /* Paths arrive with this platform's native separator, which is "/" already */
    const std::string& projectPath = arguments.value("project");
    const std::string& importPath = arguments.value("import");
    const std::string& outputPath = arguments.value("output");
    const std::string& benchmarkPath = arguments.value("benchmark");

    /* 1. Preferences */
    const std::string& preferencesPath = arguments.value("preferences");
    // A path on the command line replaces the default file in the application directory. This
    // comes first because the device step below reads the adb settings from the preferences.
    loadPreferences(!preferencesPath.empty() ? preferencesPath : Path::join(appDirectory(), "preferences.json"));

    /* 2. A windowless or packaging run waits for its work */
    const bool headless = arguments.isSet("windowless") || arguments.isSet("package");

    /* 3. Project */
    if(!projectPath.empty()) {
        // Stays empty when project loading is unavailable, which a headless run then treats as a
        // failed load.
        std::optional<int> afterLoad;
        if(available(bool(_services.loadProject), "--project", "Project loading"))
            afterLoad = _services.loadProject(projectPath, *this);
        if(headless) {
            // The job's result can only be judged once it has ended. With a window nothing waits
            // here, and loading goes on while the following steps run.
            _jobSystem->waitForIdle();
            if(!jobSucceeded(*_jobSystem, afterLoad)) {
                requestExit(1);
                return;
            }
        }
    }

    /* 4. Decided before the import adds records */
    const bool projectHasLanguages = hasLanguages(_editorData.projectFile);

    /* 5. Import */
    if(!importPath.empty()) {
        // The import path is taken relative to the project's root: with root "/p", "models/a.glb"
        // becomes "/p/models/a.glb".
        const std::string path = Path::absolute(Path::join(_editorData.projectData->root(), importPath));
        Debug{} << "Importing" << path;
        SceneLoader::Result result;
        if(available(_sceneLoader != nullptr, "--import", "The scene loader"))
            result = _sceneLoader->loadScene(path, _editorData, LoadMode::Drop, {});
        if(!result.success) {
            Error{} << "Import failed";
            requestExit(1);
            return;
        }
        Debug{} << format("Import: Loaded {} images and {} textures", result.images.size(), result.textures.size());
        /* Packaging and the later steps see the imported objects, meshes and materials */
        _assetCompiler->compileSceneImport(StringIterable{result.images}, StringIterable{result.textures});
        if(headless) _jobSystem->waitForIdle();
        // Requested with a window too, so an import ends the run unless the watch step at the end
        // withdraws the request.
        requestExit(0);
    }

    /* 6. Languages. Packaging without them would ship a project that lacks its texts */
    bool languagesFailed = false;
    if(projectHasLanguages) {
        EditorServices::TermMap terms;
        if(available(bool(_services.gatherStrings), "Languages", "Term gathering"))
            _services.gatherStrings(*this, terms);
        if(available(bool(_services.importTerms), "Languages", "Term import"))
            languagesFailed = !_services.importTerms(*this);
        // `compileLanguages()` stands first so that it runs even when the term import failed; with
        // the operands swapped, the short circuit would skip it.
        languagesFailed = !_assetCompiler->compileLanguages() || languagesFailed;
    }

    /* 7. Package */
    if(arguments.isSet("package") && languagesFailed) {
        Error{} << "Packaging failed.\nThe project's languages could not be imported.";
        requestExit(1);
    } else if(arguments.isSet("package")) {
        // A relative output path counts from the working directory, not from the project: started
        // in "/work", "out" becomes "/work/out". Without one, the packaging service gets an empty
        // destination.
        const std::string destination = outputPath.empty() ? std::string{} :
            Path::join(std::filesystem::current_path().string(), outputPath);
        /* One packaging, into the folder asked for: the request loading made (its script
           update) is dropped, also when the update below makes it */
        _packageRequested = false;
        _packagingOnStart = true;
        update();
        // Lets the jobs that the update started finish before packaging begins, while
        // `_packagingOnStart` is still set.
        _jobSystem->waitForIdle();
        _packagingOnStart = false;
        _packageRequested = false;
        std::optional<int> reportJob;
        if(available(bool(_services.package), "--package", "Packaging"))
            reportJob = _services.package(*this, destination, false);
        _jobSystem->waitForIdle();
        // Without a packaging service `reportJob` is empty, so the exit code is 1, as for a failed
        // job.
        requestExit(jobSucceeded(*_jobSystem, reportJob) ? 0 : 1);
    }

    /* 8. Server. The wait has a limit, so that a server that cannot start ends the run */
    if(arguments.isSet("server")) {
        if(!available(_webServer != nullptr, "--server", "The web server")) {
            requestExit(1);
            return;
        }
        _webServer->start();
        // The steady clock keeps the limit independent of changes to the system time.
        const auto deadline = std::chrono::steady_clock::now() + _serverStartTimeout;
        while(!_webServer->running()) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if(left <= std::chrono::steady_clock::duration::zero()) {
                Error{} << "Web server did not start";
                requestExit(1);
                return;
            }
            // Sleeps at most 100 ms and never past the deadline: a limit of 250 ms gives waits of
            // 100, 100 and about 50. `running()` is asked again before the time is checked, so a
            // server that came up during the last wait still counts.
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds{100}));
        }
    }

    /* 9. Devices */
    {
        const std::string& adb = _preferences.adbPath;
        std::error_code error;
        // The overload with an error code returns false for a path that cannot be examined, where
        // the other one would throw.
        const bool adbExists = !adb.empty() && std::filesystem::is_regular_file(adb, error);
        if(_preferences.startAdb && adbExists) {
            if(available(_remoteDevices != nullptr, "Device scan", "Device control"))
                _remoteDevices->updateDevices();
        } else if(!adb.empty() && !adbExists)
            Warning{} << "Path to adb executable set in preferences is invalid.";
    }

    /* 10. Benchmark. One whose configuration failed to load is not started */
    if(!benchmarkPath.empty()) {
        const std::string& platformName = arguments.value("client-platform");
        ClientPlatform platform = ClientPlatform::Desktop;
        // An unknown name only warns and keeps the desktop platform; the benchmark still runs.
        if(const std::optional<ClientPlatform> named = clientPlatformFromName(platformName)) platform = *named;
        else Warning{} << "Invalid option for --client-platform" << platformName;
        const Browser browser = browserFromName(arguments.value("browser"));

        // Kept in a member because the services work on it by reference and it has to outlive this
        // function.
        _benchmark = std::make_unique<BenchmarkState>(platform, browser);
        bool loaded = false;
        if(available(_services.loadBenchmark && _services.startBenchmark, "--benchmark", "The benchmark runner"))
            loaded = _services.loadBenchmark(*this, *_benchmark, Path::absolute(benchmarkPath), platform, projectPath, true);
        // `loaded` is also false when the benchmark services are missing, so both cases end with
        // exit code 1.
        if(loaded) _services.startBenchmark(*this, *_benchmark, true);
        else requestExit(1);
    }

    /* 11. Watch: the windowless loop keeps running */
    if(arguments.isSet("watch")) {
        if(available(_javaScripting != nullptr, "--watch", "The JavaScript runtime"))
            _javaScripting->startWatching(*_fileWatch);
        // Withdraws an exit requested above, for example the 0 after an import or the code of a
        // packaging. The failures that return early, such as a failed headless load or a server
        // that did not start, never get here and still end the run.
        _exitRequested = false;
    }
}

}
