/*
 * Turns a changing set of script paths into component types and drives the two Node.js engines
 * around that. Path calls and file watcher callbacks only edit the import manager's set or raise
 * `_dirty`; the costly work waits for `update()`, which compares the set's change counter with the
 * one it last saw. A rebuild flows from the entry source through esbuild to temporary files, then
 * a check of the bundle's inputs, a rename into place and `parseComponentMetadata()`. A non-null
 * `_fileWatch` is what marks the service as watching, and `_scriptPaths` lists what to watch again
 * when watching starts.
 */
#include "LumaraEditor/JavaScripting/JavaScripting.h"

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "Base/Assert.h"
#include "Base/Debug.h"
#include "LumaraEditor/Data/CommandCapture.h"
#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEditor/Data/FileText.h"
#include "LumaraEditor/Data/PathListing.h"
#include "LumaraEditor/JavaScripting/JsValues.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/ToolsJavaScript/Bundle.h"
#include "LumaraEditor/ToolsJavaScript/BundleInputs.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

// Null both when the editor has no service and when the service is of another class, since
// `dynamic_cast` of a null pointer is null.
JavaScripting* JavaScripting::of(LumaraEditor& editor) {
    return dynamic_cast<JavaScripting*>(editor._javaScripting.get());
}

JavaScripting::JavaScripting() {
    init();
}

// `_editor` has its value before `init()` runs, which decides there whether the editor API is
// initialised; the other constructors leave it null.
JavaScripting::JavaScripting(LumaraEditor& editor): _editor{&editor} {
    init();
}

JavaScripting::JavaScripting(rapidjson::Document& defaults): _defaultsDocument{&defaults} {
    init();
}

JavaScripting::~JavaScripting() {
    /* The file watcher may outlive the service; its callbacks point here and into the plug-in
       manager */
    stopWatching();
    // `stopWatching()` covers only the watches listed in `_watches`, so those of the plug-ins are
    // ended here one by one.
    for(std::size_t i = 0; i != _pluginManager.paths().size(); ++i) _pluginManager.unwatch(i);
}

void JavaScripting::init() {
    // Installed before either engine starts, so that output of the start itself reaches the log.
    // Both engines share it and may call it from two threads at once, which `appendToLog()`
    // handles with its lock.
    const auto sink = [this](JS::NodeJs::OutputStream, std::string_view line) { appendToLog(line); };
    _metadataEngine.setOutputSink(sink);
    _pluginEngine.setOutputSink(sink);
    /* The two environments start side by side (each bootstraps Node.js on an isolate of its own,
       about 40 ms); the metadata engine, used under its locker from any thread, starts on a helper */
    JS::NodeJs::ensurePerProcess();
    std::thread metadataStart{[this] { _metadataEngine.init(); }};
    _pluginEngine.init();
    // Joined before the metadata engine is used any further; destroying a `std::thread` that is
    // still joinable would terminate the process.
    metadataStart.join();
    // Stays entered from here on: `draw()` and `spinJs()` use the plug-in engine without entering
    // it themselves.
    _pluginEngine.enter();
    if(_editor) _editorApi.init(*_editor->_changeManager, _editor->_editorData.projectFile);
}

bool JavaScripting::isProjectTrusted() const {
    return _editor && _editor->_editorState.pluginsEnabled;
}

std::uint64_t JavaScripting::logLineCount() const {
    std::lock_guard<std::mutex> lock{_logMutex};
    // Dropped lines still count, so the number does not fall when the log discards old ones: 100
    // dropped and 24 kept give 124.
    return _log.removedCount() + _log.size();
}

void JavaScripting::appendToLog(std::string_view line) {
    std::lock_guard<std::mutex> lock{_logMutex};
    _log.add(line);
}

/* ---------------------------------------------------------------- script paths */

std::string JavaScripting::normalizedPath(std::string_view path) {
    std::string absolute = Path::absolute(path);
    // The trailing slash is the only mark by which `addPath()` and `removePath()` tell a folder
    // from a single script.
    if(Path::isDirectory(absolute) && !absolute.ends_with('/')) absolute += '/';
    return absolute;
}

std::vector<std::string> JavaScripting::scriptsInFolder(std::string_view folder) {
    std::vector<std::string> scripts;
    const std::optional<std::vector<std::string>> names = Path::list(folder,
        Path::ListFlag::SkipDotAndDotDot|Path::ListFlag::SkipDirectories|Path::ListFlag::SortAscending);
    // A folder that cannot be listed counts as one without scripts.
    if(!names) return scripts;
    for(const std::string& name: *names)
        if(JS::ImportManager::isScriptFile(name)) scripts.push_back(Path::join(folder, name));
    return scripts;
}

void JavaScripting::addPath(std::string_view path) {
    const std::string absolute = normalizedPath(path);
    // Recorded even when the watch below fails, so a later `startWatching()` tries the path again.
    _scriptPaths.add(absolute);
    if(_fileWatch) watch(absolute);

    if(absolute.ends_with('/')) {
        for(const std::string& script: scriptsInFolder(absolute))
            if(script != _runtimeEntryPath) _importManager.addScriptPath(script);
    } else if(absolute != _runtimeEntryPath) {
        // `_dirty` need not be set here: an addition raises the set's change counter, which
        // `update()` compares too.
        _importManager.addScriptPath(absolute);
    }
}

void JavaScripting::removePath(std::string_view path) {
    const std::string absolute = normalizedPath(path);
    std::size_t found = _scriptPaths.size();
    // Searches from the back, with `i` one above the index so that the unsigned counter can stop
    // at 0. For "/p/a/", "/p/b.js", "/p/a/" the path "/p/a/" is found at 2; `found` equal to the
    // size means no match.
    for(std::size_t i = _scriptPaths.size(); i != 0; --i) if(_scriptPaths[i - 1] == absolute) {
        found = i - 1;
        break;
    }
    if(found == _scriptPaths.size()) return;
    _scriptPaths.removeRange(found, 1);

    if(_fileWatch) for(auto watch = _watches.begin(); watch != _watches.end(); ++watch) if(watch->path == absolute) {
        _fileWatch->remove(watch->id);
        // Erasing invalidates the iterator, so the loop has to end right after it.
        _watches.erase(watch);
        break;
    }

    if(absolute.ends_with('/')) {
        // Goes file by file, because `removeScriptPath()` with the folder itself would also take
        // scripts of subfolders that were added by paths of their own.
        for(const std::string& script: scriptsInFolder(absolute)) _importManager.removeScriptPath(script);
    } else {
        _importManager.removeScriptPath(absolute);
    }
}

void JavaScripting::setRuntimeEntryPath(std::string_view path) {
    // Stored as given and compared as a whole string in `addPath()` and `onScriptEvent()`, so it
    // must already have the absolute form that those see.
    _runtimeEntryPath = path;
    _importManager.removeScriptPath(path);
}

void JavaScripting::setWorkingDirectory(std::string_view path) {
    // Unlike the plug-in engine, this one is not kept entered; it is entered for the call and left
    // in the state it was found in.
    const bool wasEntered = _metadataEngine.isEntered();
    _metadataEngine.enter();
    _metadataEngine.setRequireBasePath(path);
    if(!wasEntered) _metadataEngine.exit();
    _pluginEngine.setRequireBasePath(path);
    if(!isProjectTrusted()) _metadataProgram.start();
}

/* ---------------------------------------------------------------- watching */

bool JavaScripting::watch(std::string_view path) {
    const std::string watched{path};
    if(!Path::exists(watched)) {
        Warning{} << "Not watching - script path does not exist:" << watched;
        return false;
    }
    const int id = _fileWatch->watch(watched, [this](std::string_view changed, FileWatch::Event event) {
        onScriptEvent(changed, event);
    });
    // A refused watch gets no entry in `_watches`, so an id of 0 is not handed to `remove()`
    // later.
    if(id == 0) {
        Error{} << "Watching" << watched << "failed";
        return false;
    }
    _watches.push_back({watched, id});
    Debug{} << "Watching" << watched;
    return true;
}

void JavaScripting::onScriptEvent(std::string_view path, FileWatch::Event event) {
    if(path == _runtimeEntryPath) return;
    if(event == FileWatch::Deleted || event == FileWatch::MovedFrom) {
        // A removed file that was not in the set, such as a text file in a watched folder, causes
        // no rebuild.
        if(_importManager.removeScriptPath(path)) _dirty = true;
        return;
    }
    // `addScriptPath()` is false both for a known script and for a file that is no script;
    // `hasScript()` tells them apart. An edited "a.js" already in the set marks a rebuild, a
    // changed "notes.txt" fails both tests.
    if(_importManager.addScriptPath(path) || _importManager.hasScript(path)) _dirty = true;
}

void JavaScripting::startWatching(FileWatch& fileWatch) {
    if(_fileWatch) stopWatching();
    _dirty = true;
    // One less than the current counter (5 gives 4) makes the next update see a changed set and
    // regenerate the entry source; `_dirty` alone would bundle the stored one again.
    _lastChangeCounter = _importManager.changeCounter() - 1;
    // Must be set before the loop, as `watch()` goes through this pointer.
    _fileWatch = &fileWatch;
    for(std::size_t i = 0; i != _scriptPaths.size(); ++i) watch(_scriptPaths[i]);
    Debug{} << "Started watching JavaScript source paths";
}

void JavaScripting::removeWatches() {
    if(_fileWatch) for(const Watch& watch: _watches) _fileWatch->remove(watch.id);
    _watches.clear();
}

void JavaScripting::stopWatching() {
    removeWatches();
    _fileWatch = nullptr;
}

/* ---------------------------------------------------------------- reset */

void JavaScripting::clear() {
    // Only the list is emptied here; the defaults document and the component manager are left
    // alone.
    _componentTypes.clear();
    _scriptPaths = StringArray{24};
    _importManager.clearScripts();
    removeWatches();
}

void JavaScripting::reset() {
    // Comes first and also forgets the file watcher, so paths added after a reset are not watched
    // until `startWatching()` is called again.
    stopWatching();
    _metadataProgram.end();
    clear();
}

/* ---------------------------------------------------------------- component types */

const ComponentMetadata& JavaScripting::componentTypeInfo(int index) const {
    LUMARA_INTERNAL_ASSERT(index >= 0 && std::size_t(index) < _componentTypes.size());
    return _componentTypes[std::size_t(index)];
}

int JavaScripting::componentTypeIndex(std::string_view name) const {
    for(std::size_t i = 0; i != _componentTypes.size(); ++i)
        if(_componentTypes[i].name() == name) return int(i);
    return -1;
}

/* ---------------------------------------------------------------- per frame */

bool JavaScripting::hasPendingChanges() const {
    // The counter shows additions and removals, dependencies included; an edit inside a known
    // script leaves it alone and shows only in `_dirty`.
    return _dirty || _importManager.changeCounter() != _lastChangeCounter;
}

void JavaScripting::parseDependencies(std::string_view path) {
    _importManager.parseDependencies(path);
}

void JavaScripting::spinJs() {
    _pluginEngine.spin();
}

void JavaScripting::draw() {
    v8::Isolate* const isolate = _pluginEngine.isolate();
    v8::HandleScope scope{isolate};
    // JavaScript exceptions do not unwind C++ code, so `setDrawing(false)` below is reached even
    // after one escaped the plug-ins; it is reported only then.
    v8::TryCatch tryCatch{isolate};
    _editorApi.setDrawing(true);
    _pluginManager.draw();
    _editorApi.setDrawing(false);
    if(tryCatch.HasCaught()) JS::reportException(isolate, tryCatch);
}

bool JavaScripting::update(bool force) {
    LUMARA_INTERNAL_ASSERT(_editor);
    const std::int32_t counter = _importManager.changeCounter();
    if(!force && !_dirty && counter == _lastChangeCounter) return true;

    const bool setChanged = counter != _lastChangeCounter;
    // Both marks are cleared before the work, so a failed run is not repeated on each call but
    // waits for the next change or for `force`.
    _lastChangeCounter = counter;
    _dirty = false;
    // The entry source depends on the set alone; when only a script's contents changed, the stored
    // source is bundled again.
    if(setChanged) _editorEntrySource = _importManager.createEditorEntry();

    const std::string& projectRoot = _editor->_editorData.projectData->root();
    const ConfinedFolder project{projectRoot};
    const std::string folder = Path::join(_editor->_editorData.projectData->cachePath(), "js");
    std::string failure;
    if(!project.createFolders(folder, &failure)) {
        Error{} << "Error while bundling components:" << failure;
        return false;
    }
    const std::string bundle = Path::join(folder, EditorBundle);
    const std::string nodePath = Path::join(_editor->_executablesPath, "node");
    const std::string esbuildPath = Path::join(_editor->_executablesPath, "esbuild");

    /* No script and no component library: a bundle of nothing declares no component types, so
       esbuild and the metadata run are spared */
    if(_importManager.entries().empty()) return removeAllComponentTypes();

    /* esbuild reads every script, and quotes a line of one it cannot parse: a script that is a
       link out of the project is refused before that */
    const std::span<const std::string> scripts = _importManager.entries().subspan(_importManager.dependencyCount());
    if(const std::optional<std::string> outside = scriptOutsideRoots(scripts,
        bundleInputRoots(projectRoot, _editor->_editorRoot), projectRoot))
    {
        Error{} << *outside;
        return false;
    }

    /* esbuild writes its files through whatever stands at their names: it writes them to new
       names of the editor's, and the bundle is renamed into place once its inputs passed */
    const EditorBundleFiles files{Path::join(folder, temporaryName(EditorBundle)),
        Path::join(folder, temporaryName(EditorBundleInputs))};
    const CommandResult result = createEditorBundle(project, _editorEntrySource, nodePath, esbuildPath, folder, files);
    if(!result) {
        // A failed esbuild run may have left either file behind, and their names are not used
        // again.
        project.removeRecursive(files.bundle);
        project.removeRecursive(files.inputs);
        const Tools::CommandError& failure = result.error();
        Error{} << "Error while bundling components:\n";
        Error{} << "esbuild exited with status" << failure.exitCode() << Debug::nospace << ":";
        Error{} << failure;
        return false;
    }
    /* What the bundle holds may reach the package through the parameter defaults: nothing in it
       may come from elsewhere on the machine */
    const std::optional<std::string> inputOutside = bundleInputOutsideRoots(files.inputs, projectRoot,
        bundleInputRoots(projectRoot, _editor->_editorRoot), projectRoot);
    project.removeRecursive(files.inputs);
    // The rename is tried only when the inputs passed. On any failure up to here, the bundle of an
    // earlier run stays untouched at its known name.
    const bool placed = !inputOutside && project.rename(files.bundle, bundle, &failure);
    // After a successful rename nothing is left at the temporary name; otherwise this discards the
    // rejected bundle.
    project.removeRecursive(files.bundle);
    if(!placed) {
        Error{} << "Error while bundling components:" << (inputOutside ? *inputOutside : failure);
        return false;
    }

    if(!parseComponentMetadata(bundle)) {
        Error{} << "Failed to parse component metadata";
        return false;
    }
    return true;
}

JavaScripting::CommandResult JavaScripting::createEditorBundle(const ConfinedFolder& project, std::string_view entry,
    std::string_view nodePath, std::string_view esbuildPath, std::string_view folder, const EditorBundleFiles& files) const
{
    const std::string entryPath = Path::join(folder, EditorBundleIndex);
    std::string failure;
    if(!project.writeFile(entryPath, entry, &failure, AtomicWriteFlag::NoSync))
        return Utils::resultError(Tools::CommandError{1, "Could not write " + entryPath + ": " + failure + "\n"});

    /* esbuild through the runner beside the editor's node, which refuses every file outside the
       project before esbuild reads it */
    const std::size_t slash = nodePath.rfind('/');
    PreparedCommandResult command = confinedEsbuildCommand(nodePath.substr(0, slash == std::string_view::npos ? 0 : slash),
        esbuildPath, project.root(), _editor ? std::string_view{_editor->_editorRoot} : std::string_view{},
        {entryPath, "--bundle", "--sourcemap=inline", "--outfile=" + files.bundle, "--define:LM_EDITOR=true",
         "--metafile=" + files.inputs});
    // A refusal while preparing the command is returned as the result, without starting a process.
    if(!command) return Utils::resultError(Tools::CommandError{command.error()});
    return runPreparedCommand(*command);
}

}
