/*
 * Builds the editor's services and ties them to the open project. Construction goes from the job
 * system and file watcher through the editor root to the services that receive the editor itself,
 * then the preferences. A project load callback registered at the end starts the watch on the
 * project root, whose events mostly set request flags instead of doing the work in place. Services
 * may be null when no factory was given, so the code tests them before use.
 */
#include "LumaraEditor/LumaraEditor.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <thread>

#include "Base/Assert.h"
#include "Base/Debug.h"
#include "Base/Format.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Core/MemorySecretStore.h"
#include "LumaraEditor/Core/PreferencesFile.h"
#include "LumaraEditor/Core/SystemSecretStore.h"
#include "LumaraEditor/AbstractJavaScripting.h"
#include "LumaraEditor/RemoteDevices.h"
#include "LumaraEditor/SceneLoader.h"
#include "LumaraEditor/Utils/FileWatch.h"
#include "LumaraEditor/Utils/Utils.h"
#include "LumaraEditor/WebServer.h"
#include "LumaraEngine/JobSystem/JobSystem.h"
#include "LumaraEngine/Logging/Logging.h"
#include "LumaraEngine/Path.h"
#include "LumaraEngine/Time.h"

namespace LumaraEngine {

// The floor of 2 keeps the result at 1 or more: 0 (unknown) and 1 both give 1 worker, 8 gives 7.
// Without it, 0 - 1 would wrap around to a huge unsigned count.
std::size_t LumaraEditor::workerThreadCount(unsigned hardwareThreads) {
    return std::max(hardwareThreads, 2u) - 1;
}

LumaraEditor::LumaraEditor(std::string_view preferencesPath, EditorServices services):
    _services{std::move(services)}
{
    /* The shader watch ids, the editor data and the lists, strings and flags are set by their
       member initialisers */
    _jobSystem = std::make_unique<JobSystem>(workerThreadCount(std::thread::hardware_concurrency()), true);

    _fileWatch = std::make_unique<FileWatch>();
    if(_services.createRemoteDevices) _remoteDevices = _services.createRemoteDevices();
    if(_services.createSceneLoader) _sceneLoader = _services.createSceneLoader(*_jobSystem);
    _changeManager = std::make_unique<ChangeManager>();
    _assetCompiler = std::make_unique<AssetCompiler>();

    _executablesPath = Utils::executablesPath();

    const std::optional<std::string> root = Utils::findEditorRoot();
    // Fatal ends the process, so the dereference below is reached only with a value.
    if(!root) Fatal{} << "Could not find editor root";
    _editorRoot = *root;
    Debug{} << "Editor root:" << _editorRoot;

    for(const char* name: {"shaders", "deploy", "js", "fonts"}) {
        std::error_code error;
        if(!std::filesystem::is_directory(Path::join(_editorRoot, name), error))
            Fatal{} << format("Could not find directory '{}' in editor root", name);
    }
    _editorShadersPath = Path::join(_editorRoot, "shaders");

    /* The login shell's environment is not read here: only the user's own programs get it, when
       the first of them starts (shellEnvironmentForPrograms()) */
    Debug{} << "Initializing web server";
    // The web server and JavaScript factories get an editor still under construction: the job
    // system, file watcher and root paths are set, but the preferences are not loaded and
    // _startTime is still 0. Settings that depend on preferences are applied later, by
    // loadPreferences().
    if(_services.createWebServer) _webServer = _services.createWebServer(*this);

    Debug{} << "Initializing javascript runtime";
    if(_services.createJavaScripting) _javaScripting = _services.createJavaScripting(*this);

    _startTime = now();

    if(!preferencesPath.empty()) loadPreferences(preferencesPath);

    // Needed when preferencesPath is empty: loadPreferences() did not run then, and the default
    // adb path has to be set here.
    if(_remoteDevices) _remoteDevices->adbPath = adbPath();

    addOnProjectLoadCallback([](LumaraEditor& editor) {
        editor._javaScriptReady = true;
        editor._dependenciesChanged = true;
        editor.startWatchingProjectRoot();
        if(editor._javaScripting) editor._javaScripting->setWorkingDirectory(editor._editorData.projectData->root());
    });
}

LumaraEditor::~LumaraEditor() {
    /* No job may run while the members it uses go away */
    _jobSystem.reset();
}

void LumaraEditor::requestExit(int code) {
    _exitRequested = true;
    _exitCode = code;
}

// Opened once and kept. If opening yields null, a MemorySecretStore takes its place for the rest
// of the run, so the returned reference is always valid and opening is not tried again.
SecretStore& LumaraEditor::secretStore() {
    if(!_secretStore)
        _secretStore = _services.openSecretStore ? _services.openSecretStore() : openSecretStore();
    if(!_secretStore) _secretStore = std::make_unique<MemorySecretStore>();
    return *_secretStore;
}

std::string LumaraEditor::adbPath() const {
    return _preferences.adbPath.empty() ? Path::join(_executablesPath, "adb") : _preferences.adbPath;
}

void LumaraEditor::loadPreferences(std::string_view path) {
    /* Logs a missing, unreadable or broken file itself; the preferences keep their values then */
    _preferencesPath = path;
    // The qualification is required: inside the class the member of the same name hides the free
    // function.
    LumaraEngine::loadPreferences(path, _preferences, secretStore());
    if(_webServer) _webServer->autoReload = _preferences.autoReloadBrowser;
    if(_remoteDevices) _remoteDevices->adbPath = adbPath();
}

int LumaraEditor::addOnProjectLoadCallback(Function<void(LumaraEditor&)>&& callback) {
    LUMARA_INTERNAL_ASSERT(callback);
    _projectLoadCallbacks.push_back({_nextProjectCallbackId, std::move(callback)});
    return _nextProjectCallbackId++;
}

int LumaraEditor::addOnProjectSaveCallback(Function<void(LumaraEditor&)>&& callback) {
    LUMARA_INTERNAL_ASSERT(callback);
    // Both lists draw ids from one counter, so an id names a single callback across the two and
    // removeProjectCallback() needs no hint which list holds it. Loads and saves registered in
    // turn get 1, 2, 3.
    _projectSaveCallbacks.push_back({_nextProjectCallbackId, std::move(callback)});
    return _nextProjectCallbackId++;
}

void LumaraEditor::removeProjectCallback(int id) {
    const auto hasId = [id](const ProjectCallback& callback) { return callback.id == id; };
    std::erase_if(_projectLoadCallbacks, hasId);
    std::erase_if(_projectSaveCallbacks, hasId);
}

void LumaraEditor::onExit() {
    Logging::closeLogFile();
    _remoteDevices.reset();
}

// Returns the flag it was given, so callers can log and bail out in one condition; joined with ||,
// only the first missing service is reported.
bool LumaraEditor::available(bool service, std::string_view action, std::string_view what) {
    if(!service) Error{} << action << Debug::nospace << ":" << what << "is not available";
    return service;
}

void LumaraEditor::launchInBrowser(bool resetDeviceModes) {
    if(!available(_webServer != nullptr, "Launch in browser", "The web server") ||
       !available(_remoteDevices != nullptr, "Launch in browser", "Device control"))
        return;

    const int port = _webServer->port();
    const std::string url = format("http://localhost:{}/index.html", port);
    const unsigned device = _remoteDevices->currentDevice;
    if(resetDeviceModes) _remoteDevices->setDeviceModes(device, DeviceModes{});
    // The URL names localhost, which on another device means that device itself. Forwarding each
    // port to the same number lets one URL work everywhere; device 0 is opened without forwarding.
    if(device != 0) {
        _remoteDevices->forwardPort(device, port, port);
        if(_webServer->hasSSL()) _remoteDevices->forwardPort(device, _webServer->portSSL(), _webServer->portSSL());
    }
    _remoteDevices->openBrowser(device, url, _remoteDevices->currentBrowser);
}

void LumaraEditor::startWatchingProjectRoot() {
    const std::string& root = _editorData.projectData->root();
    if(_projectRootWatch != -1) {
        if(root == _projectRootWatchPath) return;
        /* Another project has loaded: the watch moves to its root */
        _fileWatch->remove(_projectRootWatch);
        // Cleared before the new watch is tried, so that an empty root or a failed watch leaves no
        // stale id behind.
        _projectRootWatch = -1;
        _projectRootWatchPath.clear();
    }
    if(root.empty()) return;

    const int id = _fileWatch->watch(root, [this](std::string_view path, FileWatch::Event event) {
        onProjectRootChange(path, event);
    });
    // A failed watch leaves _projectRootWatch at -1, so the next call tries again.
    if(id <= 0) return;
    _projectRootWatch = id;
    _projectRootWatchPath = root;
}

void LumaraEditor::onProjectRootChange(std::string_view path, int event) {
    const ProjectData& project = *_editorData.projectData;
    /* Created, Modified and MovedTo report a path that exists now */
    const bool present = event == FileWatch::Created || event == FileWatch::Modified || event == FileWatch::MovedTo;

    if(path == project.packageJsonPath() && event != FileWatch::Deleted && _preferences.autoNpmInstall)
        _npmInstallRequested = true;

    if(path.starts_with(project.nodeModulesPath())) _dependenciesChanged = true;

    // Acts only when the folder's presence disagrees with the watch: it appeared while unwatched,
    // or went away while watched. Other events on a watched folder that still exists reload
    // nothing here.
    if(path == project.shadersPath() && (_projectShadersWatch == -1 ? present : !present)) {
        if(available(bool(_services.loadShaders), "Reloading shaders", "Shader loading"))
            _services.loadShaders(*this);
    }

    if(event == FileWatch::Modified && _preferences.onTemplateChange) {
        // A template counts only when the project uses its own version of it and it lies directly
        // in the root: with root "/p", "/p/index.html" becomes "index.html" and matches, while
        // "/p/sub/index.html" does not.
        const ProjectFile& file = _editorData.projectFile;
        const bool customIndexHtml = file["settings/project/customIndexHtml"].asBool();
        const bool customManifest = file["settings/runtime/pwa/customManifest"].asBool();
        const bool customServiceWorker = file["settings/runtime/pwa/customServiceWorker"].asBool();
        const std::string relative = Path::relativeTo(path, project.root());
        if((relative == "manifest.json" && customManifest) || (relative == "index.html" && customIndexHtml) ||
           (relative == "service-worker.js" && customServiceWorker))
            _packageRequested = true;
    }
}

bool LumaraEditor::packageReady() const {
    // idle() is read first because the npm install job sets _dependenciesChanged from a worker.
    // Read the other way round, the job could set the flag and finish between the two tests, and
    // packaging would start with outdated dependencies.
    return _jobSystem->idle() && !_npmInstallRequested && !_dependenciesChanged;
}

}
