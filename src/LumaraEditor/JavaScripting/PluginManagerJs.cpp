/*
 * Finds, loads, watches and draws editor plug-ins written as JavaScript classes. Paths given to
 * add() go to load(), which derives an id and a script; an id met for the first time is only
 * registered as disabled, and enabling it calls load() again to run the script. Loaded plug-ins
 * occupy slots shared by two parallel arrays, the instances and their draw functions, with no gaps
 * between them. File events lead back to load() or unload(), and draw() goes through the slots.
 * Loading and drawing need the Node.js environment entered.
 */
#include "LumaraEditor/JavaScripting/PluginManagerJs.h"

#include <algorithm>

#include <imgui.h>

#include "Base/Debug.h"
#include "LumaraEditor/Data/FileText.h"
#include "LumaraEditor/Data/PathListing.h"
#include "LumaraEditor/JavaScripting/JsValues.h"
#include "LumaraEditor/JavaScripting/NodeJs.h"
#include "LumaraEditor/Utils/FileWatch.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine::JS {

namespace {

constexpr std::string_view PackageJson = "package.json";
constexpr const char* UnnamedTitle = "(plugin .name not set)";

/* The last path component; the path itself when it has no "/" */
std::string_view fileName(std::string_view path) {
    // A path ending in a slash has an empty name: "/p/tool/" gives "".
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

/* `path` without trailing slashes (the root stays "/") */
std::string_view withoutTrailingSlash(std::string_view path) {
    while(path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

/* The form in which paths are compared: absolute, without "." and "..", no trailing slash */
std::string comparable(std::string_view path) {
    return std::string{withoutTrailingSlash(Path::absolute(withoutTrailingSlash(path)))};
}

/* The entries of a folder in listing order, "." and ".." left out */
std::vector<std::string> entriesOf(std::string_view folder, Path::ListFlags flags = {}) {
    // A folder that cannot be listed counts as empty, so callers simply loop over nothing. The
    // entries are bare names that callers join to the folder.
    std::optional<std::vector<std::string>> names = Path::list(folder, flags|Path::ListFlag::SkipDotAndDotDot);
    return names ? std::move(*names) : std::vector<std::string>{};
}

/* Message parts of the form "<prefix>'<path>'<suffix>" without spaces in between */
void quotedError(std::string_view prefix, std::string_view path, std::string_view suffix) {
    Error{} << prefix << Debug::nospace << path << Debug::nospace << suffix;
}

}

PluginManagerJs::PluginManagerJs(NodeJs& node): _node{node}, _instances(InitialCapacity), _drawFunctions(InitialCapacity) {}

PluginManagerJs::~PluginManagerJs() {
    for(v8::Global<v8::Object>& instance: _instances) instance.Reset();
    for(v8::Global<v8::Value>& function: _drawFunctions) function.Reset();
}

/* ---------------------------------------------------------------- paths */

void PluginManagerJs::add(std::string_view path) {
    const std::string added{path};
    if(!Path::exists(added)) {
        Error{} << "Failed to load plugin from" << added << "- path not found.";
        return;
    }

    // _paths and _watchIds are parallel arrays. The 0, meaning no watch, is pushed first because
    // watch() stores the real id at that index.
    _paths.push_back(added);
    _watchIds.push_back(0);
    watch(_paths.size() - 1);

    // A folder with a package.json is one plug-in; a folder without one is a collection whose
    // entries are loaded one by one. A single file is a plug-in of its own, unless it is a
    // package.json, whose dependencies are searched instead.
    if(Path::isDirectory(added)) {
        if(Path::exists(Path::join(added, PackageJson))) {
            load(added);
            return;
        }
        for(const std::string& entry: entriesOf(added)) load(Path::join(added, entry));
        return;
    }
    if(fileName(added) != PackageJson) {
        load(added);
        return;
    }
    loadDependencies(added);
}

void PluginManagerJs::loadDependencies(const std::string& path) {
    const std::optional<std::string> text = readFileText(path);
    if(!text) {
        quotedError("PluginManagerJs: Could not read '", path, "'");
        return;
    }
    const std::optional<rapidjson::Document> package = RapidJsonUtils::parseJson(*text);
    if(!package || !package->IsObject()) return;
    const rapidjson::Value* dependencies = RapidJsonUtils::getMember(*package, "devDependencies");
    if(!dependencies || !dependencies->IsObject()) return;

    // Cuts the file name and the slash before it: "/p/package.json" has 15 characters, 15 - 12 - 1
    // leaves 2, so the folder is "/p". A bare "package.json" gives an empty folder.
    const std::string_view folder = path.size() > PackageJson.size() ?
        std::string_view{path}.substr(0, path.size() - PackageJson.size() - 1) : std::string_view{};
    for(const auto& dependency: dependencies->GetObject()) {
        const std::string module = Path::join(Path::join(folder, "node_modules"),
            std::string_view{dependency.name.GetString(), dependency.name.GetStringLength()});
        const std::optional<rapidjson::Document> modulePackage =
            RapidJsonUtils::parseJsonFile(Path::join(module, PackageJson), rapidjson::kObjectType);
        // The mere presence of the member marks a dependency as a plug-in; its value is not looked
        // at. Modules without a readable package.json are passed over silently.
        if(modulePackage && RapidJsonUtils::getMember(*modulePackage, "lumaraengine")) load(module);
    }
}

void PluginManagerJs::remove(std::string_view path) {
    // The path must be spelled exactly as it was given to add(); no normalisation happens here,
    // and an unknown path is ignored.
    const auto found = std::find(_paths.begin(), _paths.end(), path);
    if(found == _paths.end()) return;
    const std::size_t index = found - _paths.begin();
    // Done before the erasures, since unwatch() still reads the path and the watch id at this
    // index.
    unwatch(index);
    // The plug-ins below are only unloaded. Their ids, enabled states and registered paths stay,
    // so adding the path again loads an enabled plug-in at once.
    const std::string removed = std::move(_paths[index]);
    _paths.erase(_paths.begin() + index);
    _watchIds.erase(_watchIds.begin() + index);

    if(Path::isDirectory(removed)) {
        /* A folder plug-in itself, else every entry as a path of its own */
        unloadPath(removed);
        for(const std::string& entry: entriesOf(removed)) unloadPath(Path::join(removed, entry));
    } else if(fileName(removed) != PackageJson) {
        unloadPath(removed);
    }
}

void PluginManagerJs::clear() {
    // The watches go first, while the paths and ids they are found by are still there.
    for(std::size_t i = 0; i != _paths.size(); ++i) unwatch(i);
    _watchIds.clear();
    /* Every loaded plug-in goes, folder plug-ins and the ones whose files are gone included: none
       may go on running, unknown to the manager, in the next project */
    std::vector<std::string> loaded;
    // The ids are copied because unload() erases from _slots, which must not happen while looping
    // over it.
    for(const auto& [id, slot]: _slots) loaded.push_back(id);
    for(const std::string& id: loaded) unload(id);

    _paths.clear();
    _ids.clear();
    _enabled.clear();
}

/* ---------------------------------------------------------------- enabling */

void PluginManagerJs::setEnabled(std::string_view id, bool enabled) {
    const auto found = _enabled.find(id);
    // Only ids that load() has registered are known, so a plug-in's path has to be added before it
    // can be enabled.
    if(found == _enabled.end()) {
        Error{} << "PluginManagerJs::setEnabled(): unknown plugin id" << id;
        return;
    }
    if(found->second == enabled) return;
    // Stored before load() is called, which returns early for an id that is not enabled.
    found->second = enabled;
    if(!enabled) {
        unload(id);
        return;
    }
    const auto path = _pluginPaths.find(id);
    if(path != _pluginPaths.end()) load(std::string{path->second});
}

/* ---------------------------------------------------------------- loading */

bool PluginManagerJs::load(std::string_view path) {
    const std::string pluginPath{path};
    std::string script, id;
    // A folder plug-in takes its id from the package's name, not from the folder: "/p/tool" with
    // the name "tool-x" and the main "index.js" gives the id "tool-x" and the script
    // "/p/tool/index.js". For a single file "/p/a.js" the id is "a.js".
    if(Path::isDirectory(pluginPath)) {
        const std::optional<std::string> text = readFileText(Path::join(pluginPath, PackageJson));
        if(!text) {
            quotedError("PluginManagerJs: Could not find package.json for '", pluginPath, "'");
            return false;
        }
        const std::optional<rapidjson::Document> package = RapidJsonUtils::parseJson(*text);
        const rapidjson::Value* main = package && package->IsObject() ? RapidJsonUtils::getMember(*package, "main") : nullptr;
        if(!main || !main->IsString()) {
            quotedError("PluginManagerJs: package.json for '", pluginPath, "' did not specify 'main'");
            return false;
        }
        const rapidjson::Value* name = RapidJsonUtils::getMember(*package, "name");
        if(!name || !name->IsString()) {
            quotedError("PluginManagerJs: package.json for '", pluginPath, "' did not specify 'name'");
            return false;
        }
        script = Path::join(pluginPath, std::string_view{main->GetString(), main->GetStringLength()});
        id.assign(name->GetString(), name->GetStringLength());
    } else {
        script = pluginPath;
        id = fileName(pluginPath);
    }

    const auto enabled = _enabled.find(id);
    // The first call for an id runs nothing and returns false; it makes the id known, disabled,
    // with the path that setEnabled() loads later.
    if(enabled == _enabled.end()) {
        _enabled.emplace(id, false);
        _pluginPaths[id] = pluginPath;
        _ids.push_back(id);
        return false;
    }
    if(!enabled->second) return false;

    // Tested only after the registration, so a file with another extension does get an id, but
    // enabling it loads nothing.
    if(!script.ends_with(".js") && !script.ends_with(".mjs")) return false;
    const std::optional<std::string> source = readFileText(script);
    if(!source) {
        quotedError("PluginManagerJs: Failed to open script '", script, "'");
        return false;
    }

    v8::Isolate* const isolate = _node.isolate();
    v8::HandleScope scope{isolate};
    const v8::Local<v8::Context> context = _node.context();
    // The file's current text is evaluated on each load, which is how a changed script is picked
    // up.
    const v8::Local<v8::Value> defaultExport = _node.importDefaultES6(script, *source);
    if(defaultExport.IsEmpty()) {
        quotedError("Plugin: Script '", script, "' not loaded!");
        return false;
    }
    if(!defaultExport->IsFunction()) {
        quotedError("Plugin: Script '", script, "' must have a default class export");
        quotedError("Plugin: Script '", script, "' not loaded!");
        return false;
    }

    v8::Local<v8::Object> instance;
    {
        // Constructors run plug-in code; an exception is reported here and does not reach the
        // caller. Until the slot is written below, each failure leaves a previously loaded version
        // of the plug-in in place.
        v8::TryCatch tryCatch{isolate};
        if(!defaultExport.As<v8::Function>()->NewInstance(context, 0, nullptr).ToLocal(&instance) ||
           tryCatch.HasCaught())
        {
            if(tryCatch.HasCaught()) reportException(isolate, tryCatch);
            quotedError("Plugin: Script '", script, "' not loaded!");
            return false;
        }
    }

    /* A draw that is missing or undefined leaves the plug-in without a window */
    v8::Local<v8::Value> drawFunction;
    {
        // Reading the property can run a getter, so it is guarded like the constructor.
        v8::TryCatch tryCatch{isolate};
        drawFunction = get(isolate, "draw", instance);
        if(tryCatch.HasCaught()) {
            reportException(isolate, tryCatch);
            quotedError("Plugin: Script '", script, "' not loaded!");
            return false;
        }
    }

    // Looked up only after the plug-in's code has run, since that code could change the slots. A
    // reload keeps its slot; a new id takes the next one, so with plug-ins in slots 0 to 2 it gets
    // 3.
    const auto known = _slots.find(id);
    const unsigned slot = known != _slots.end() ? known->second : unsigned(_slots.size());
    // Doubles the arrays when the slot does not fit: slot 4 with a capacity of 4 gives max(8, 5) =
    // 8. The second value matters when doubling is not enough, as with a capacity of 0.
    if(capacity() < slot + 1) resize(std::max(2*capacity(), slot + 1));

    _instances[slot].Reset(isolate, instance);
    if(drawFunction.IsEmpty()) _drawFunctions[slot].Reset();
    else _drawFunctions[slot].Reset(isolate, drawFunction);
    _slots[id] = slot;
    return true;
}

void PluginManagerJs::unload(std::string_view id) {
    const auto found = _slots.find(id);
    if(found == _slots.end()) return;
    const unsigned freed = found->second;
    _slots.erase(found);
    _instances[freed].Reset();
    _drawFunctions[freed].Reset();

    /* Keep the loaded plug-ins in slots 0 to n - 1, so the next new id (slot n) always finds its
       slot empty: the plug-in of the highest slot moves into the freed one */
    const unsigned last = unsigned(_slots.size());
    if(freed == last) return;
    for(auto& [movedId, slot]: _slots) if(slot == last) {
        // Moving a v8::Global empties its source, so the vacated last slot holds nothing and
        // draw() skips it.
        _instances[freed] = std::move(_instances[last]);
        _drawFunctions[freed] = std::move(_drawFunctions[last]);
        slot = freed;
        break;
    }
}

void PluginManagerJs::resize(unsigned capacity) {
    // A capacity below the number of loaded plug-ins is raised to it, so shrinking drops only
    // unused slots.
    capacity = std::max(capacity, unsigned(_slots.size()));
    std::vector<v8::Global<v8::Object>> instances(capacity);
    std::vector<v8::Global<v8::Value>> drawFunctions(capacity);
    // Global handles can be moved but not copied, so they are transferred one by one, up to the
    // smaller of both sizes.
    for(unsigned i = 0; i != std::min(capacity, this->capacity()); ++i) {
        instances[i] = std::move(_instances[i]);
        drawFunctions[i] = std::move(_drawFunctions[i]);
    }
    _instances = std::move(instances);
    _drawFunctions = std::move(drawFunctions);
}

/* ---------------------------------------------------------------- state */

bool PluginManagerJs::isEnabled(std::string_view id) const {
    const auto found = _enabled.find(id);
    // An unknown id counts as disabled.
    return found != _enabled.end() && found->second;
}

bool PluginManagerJs::isLoaded(std::string_view id) const {
    return _slots.find(id) != _slots.end();
}

int PluginManagerJs::slot(std::string_view id) const {
    const auto found = _slots.find(id);
    return found == _slots.end() ? -1 : int(found->second);
}

v8::Local<v8::Object> PluginManagerJs::instance(std::string_view id) const {
    const auto found = _slots.find(id);
    if(found == _slots.end()) return {};
    // Creates a new local handle, so the caller needs an open handle scope. An id that is not
    // loaded gives an empty handle instead.
    return _instances[found->second].Get(_node.isolate());
}

/* ---------------------------------------------------------------- unloading by path */

std::string PluginManagerJs::folderPluginOf(std::string_view path) const {
    // Matches only paths strictly inside a folder plug-in. For "/p/tool", the path
    // "/p/tool/index.js" has "/" at index 7 and matches, while "/p/tools/a.js" has "s" there and
    // does not. The result is the path as registered, not its comparable form.
    const std::string changed = comparable(path);
    for(const auto& [id, registered]: _pluginPaths) {
        const std::string folder = comparable(registered);
        if(changed.size() > folder.size() && changed.starts_with(folder) && changed[folder.size()] == '/' &&
           Path::isDirectory(registered))
            return registered;
    }
    return {};
}

void PluginManagerJs::unloadPath(std::string_view path) {
    // Finds the plug-ins by their registered paths instead of reading a package.json, which may be
    // gone by now. They stay enabled, so a file that comes back is loaded again by its event.
    const std::string removed = comparable(path);
    std::vector<std::string> ids;
    for(const auto& [id, registered]: _pluginPaths)
        if(comparable(registered) == removed && _slots.find(id) != _slots.end()) ids.push_back(id);
    for(const std::string& id: ids) unload(id);
}

/* ---------------------------------------------------------------- watching */

void PluginManagerJs::watch(FileWatch* fileWatch) {
    if(_paths.empty()) {
        _fileWatch = fileWatch;
        return;
    }
    // The old watches are removed while _fileWatch still points to the watcher that issued their
    // ids; only then is the new one stored. Passing null just stops the watching, as watch() does
    // nothing without a watcher.
    if(_fileWatch) for(std::size_t i = 0; i != _paths.size(); ++i) unwatch(i);
    _fileWatch = fileWatch;
    for(std::size_t i = 0; i != _paths.size(); ++i) watch(i);
}

void PluginManagerJs::watch(std::size_t index) {
    if(!_fileWatch || index >= _paths.size()) return;
    // The callback captures a copy of the path rather than the index, because remove() shifts the
    // indices of the paths behind it.
    const std::string recorded = _paths[index];
    const int id = _fileWatch->watch(recorded, [this, recorded](std::string_view path, FileWatch::Event event) {
        onFileEvent(recorded, path, event);
    });
    if(id != 0) Debug{} << "Watching plugin" << recorded;
    else Error{} << "Watching" << recorded << "failed";
    // The id 0 stands for a failed watch; unwatch() then has nothing to remove for this path.
    _watchIds[index] = id;

    /* A folder watch reports only its direct entries: the folder plug-ins inside a folder of
       plug-ins get watches of their own, so a saved script inside one reaches its plug-in */
    if(id != 0 && Path::isDirectory(recorded) && !Path::exists(Path::join(recorded, PackageJson)))
        for(const std::string& entry: entriesOf(recorded, Path::ListFlag::SkipFiles))
            watchFolderPlugin(recorded, Path::join(recorded, entry));
}

void PluginManagerJs::watchFolderPlugin(const std::string& recorded, const std::string& folder) {
    // Both callers have checked that there is a watcher. Folders without a package.json need no
    // watch of their own.
    if(!Path::exists(Path::join(folder, PackageJson))) return;
    // A folder can come here again, through another added path or a repeated event; a second watch
    // would report each change twice.
    for(const FolderWatch& watch: _folderWatches) if(watch.folder == folder) return;
    const int id = _fileWatch->watch(folder, [this, recorded](std::string_view path, FileWatch::Event event) {
        onFileEvent(recorded, path, event);
    });
    if(id == 0) {
        Error{} << "Watching" << folder << "failed";
        return;
    }
    _folderWatches.push_back({recorded, folder, id});
}

void PluginManagerJs::unwatch(std::size_t index) {
    if(!_fileWatch || index >= _paths.size()) return;
    if(_watchIds[index] != 0) _fileWatch->remove(_watchIds[index]);
    _watchIds[index] = 0;
    // Also removes the watches of the folder plug-ins found under this path. erase() returns the
    // next element, so the loop advances only when it keeps one.
    const std::string& recorded = _paths[index];
    for(auto watch = _folderWatches.begin(); watch != _folderWatches.end(); ) {
        if(watch->recorded != recorded) {
            ++watch;
            continue;
        }
        _fileWatch->remove(watch->id);
        watch = _folderWatches.erase(watch);
    }
}

void PluginManagerJs::onFileEvent(const std::string& recorded, std::string_view path, int event) {
    // A rename counts as a removal at the old path and an appearance at the new one, so a script
    // replaced by renaming a finished file over it is reloaded too.
    const bool removed = event == FileWatch::Deleted || event == FileWatch::MovedFrom;
    if(!removed && event != FileWatch::Created && event != FileWatch::Modified && event != FileWatch::MovedTo)
        return;

    /* A change inside a folder plug-in (its script, its package.json) concerns the whole plug-in;
       it is reloaded while its package.json is there and unloaded once that is gone */
    const std::string folder = folderPluginOf(path);
    if(!folder.empty()) {
        if(Path::exists(Path::join(folder, PackageJson))) load(folder);
        else unloadPath(folder);
        return;
    }

    if(removed) {
        unloadPath(path);
        return;
    }
    // A file not seen before is only registered as disabled by this; an enabled plug-in is loaded
    // anew.
    load(path);
    /* A folder plug-in that appeared in a watched folder of plug-ins is watched from now on */
    if(_fileWatch && Path::isDirectory(path) && comparable(recorded) != comparable(path))
        watchFolderPlugin(recorded, std::string{path});
}

/* ---------------------------------------------------------------- drawing */

void PluginManagerJs::draw() {
    v8::Isolate* const isolate = _node.isolate();
    const v8::Local<v8::Context> context = _node.context();
    /* The slot arrays are read anew for every slot: a draw function may change the project, and
       the change handlers may load or unload plug-ins */
    for(std::size_t i = 0; i < _drawFunctions.size(); ++i) {
        // Covers unused slots as well as plug-ins without a draw.
        if(_drawFunctions[i].IsEmpty()) continue;
        // A scope for each slot releases its handles before the next. The local handles to the
        // instance and the function keep both alive during the call, even if the plug-in unloads
        // itself in it.
        v8::HandleScope scope{isolate};
        const v8::Local<v8::Object> instance = _instances[i].Get(isolate);
        const v8::Local<v8::Value> function = _drawFunctions[i].Get(isolate);

        std::string title = UnnamedTitle;
        {
            // The name is read anew for each drawing and may be a getter. If that throws, the
            // error is reported and the window keeps the default title.
            v8::TryCatch tryCatch{isolate};
            const v8::Local<v8::Value> name = get(isolate, "name", instance);
            v8::Local<v8::String> text;
            if(!name.IsEmpty() && name->ToString(context).ToLocal(&text)) title = fromv8(isolate, text);
            if(tryCatch.HasCaught()) reportException(isolate, tryCatch);
        }

        bool open = true;
        // ImGui identifies windows by their titles, so plug-ins with the same title, such as
        // several unnamed ones, draw into one window.
        ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoScrollbar);
        {
            v8::TryCatch tryCatch{isolate};
            /* The result is ignored; a throw is caught below */
            if(function->IsFunction()) {
                const v8::MaybeLocal<v8::Value> result = function.As<v8::Function>()->Call(context, instance, 0, nullptr);
                static_cast<void>(result);
            } else {
                // Thrown rather than logged, so a draw that is no function takes the same
                // reporting path as an exception from a real one.
                isolate->ThrowException(v8::Exception::TypeError(tov8(isolate, "draw is not a function")));
            }
            if(tryCatch.HasCaught()) {
                // Execution is being terminated, so no more script can run: the exception goes
                // outwards and the remaining slots are skipped. End() is called first because
                // ImGui needs one for each Begin().
                if(!tryCatch.CanContinue()) {
                    ImGui::End();
                    tryCatch.ReThrow();
                    return;
                }
                reportException(isolate, tryCatch);
            }
        }
        ImGui::End();
    }
}

}
