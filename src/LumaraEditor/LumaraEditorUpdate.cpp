/* The editor's per-frame update and the windowless loop */

#include <string>
#include <thread>
#include <utility>

#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/AbstractJavaScripting.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/Utils/FileWatch.h"
#include "LumaraEditor/WebServer.h"
#include "LumaraEngine/JobSystem/JobSystem.h"
#include "LumaraEngine/Time.h"

namespace LumaraEngine {

namespace {

// Microseconds of main-thread jobs per update.
constexpr std::int64_t MainThreadJobBudget = 50;
// The windowless loop's pause between updates.
constexpr std::chrono::milliseconds ExecInterval{50};

}

void LumaraEditor::update() {
    /* 1. File events; the project-root and import watchers run in here */
    _fileWatch->update();

    /* 2. Main-thread jobs, at least one call */
    const std::int64_t jobsStart = now();
    while(_jobSystem->update(true) && now() - jobsStart < MainThreadJobBudget) {}

    /* 3. JavaScript, once a project has loaded */
    if(_javaScriptReady) {
        /* Taken before the read, so that a set by the npm job meanwhile is not lost */
        if(_dependenciesChanged.exchange(false) && _javaScripting)
            _javaScripting->parseDependencies(_editorData.projectData->packageJsonPath());
        if(_javaScripting) {
            _javaScripting->spinJs();
            const bool scriptsChanged = _javaScripting->hasPendingChanges();
            if(!_npmInstalling && !_packaging && _javaScripting->update(false) && scriptsChanged)
                _packageRequested = true;
        }
    }

    /* 4. Preview server */
    if(_webServer && _webServer->running()) _webServer->update();

    /* 5.-7. The queues are taken out before they are worked off: a main-thread job run meanwhile
       may call update() again, which then sees only what was queued after this point */
    if(!_transformsToCompile.empty()) {
        const StringArray keys = std::exchange(_transformsToCompile, StringArray{24});
        _assetCompiler->compileObjects(StringIterable{keys}, false);
    }
    if(!_objectsToCompile.empty()) {
        const StringArray keys = std::exchange(_objectsToCompile, StringArray{24});
        _assetCompiler->compileObjects(StringIterable{keys}, true);
    }
    if(!_filesToLoad.empty()) {
        const StringArray files = std::exchange(_filesToLoad, StringArray{24});
        if(available(bool(_services.loadFile), "Re-import", "File loading"))
            for(const std::string_view path: files) _services.loadFile(path, *this, LoadMode::Import, false);
    }

    /* 8. npm install */
    if(_npmInstallRequested) {
        _npmInstallRequested = false;
        if(available(bool(_services.npmInstall), "npm install", "The npm runner")) _services.npmInstall(*this, false);
    }

    /* 9. Packaging; a request made while a chain runs waits for it to end */
    if(_packageRequested && !_packaging && !_packagingOnStart) {
        _packageRequested = false;
        if(available(bool(_services.package), "Packaging", "Packaging")) _services.package(*this, {}, false);
    }

    /* 10. Progress entries without references go; the referenced ones stay, maybe reordered */
    std::size_t finished = 0;
    for(std::size_t i = _progresses.size(); i-- != 0;) {
        if(_progresses[i]->references.load(std::memory_order_acquire) != 0) continue;
        ++finished;
        std::swap(_progresses[i], _progresses[_progresses.size() - finished]);
    }
    _progresses.resize(_progresses.size() - finished);

    /* 11. */
    _editorData.timeSinceStart = float(double(now() - _startTime)/1000.0);
}

int LumaraEditor::exec() {
    while(!_exitRequested) {
        update();
        if(_exitRequested) break;
        std::this_thread::sleep_for(ExecInterval);
    }
    /* What was packaged lacks the project files that failed to import */
    if(!_failedFileImports.empty()) {
        std::string files;
        for(const std::string& file: _failedFileImports) files += (files.empty() ? "" : ", ") + file;
        Error{} << "Project files that failed to import:" << files;
        if(_exitCode == 0) return 1;
    }
    return _exitCode;
}

}
