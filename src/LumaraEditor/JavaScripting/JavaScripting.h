#pragma once
// `JavaScripting`: the editor's JavaScript service. It owns the two embedded Node.js environments
// (the metadata engine that evaluates the project's component bundle and the plug-in engine),
// the project's script set with the file watches on its paths, the component types found in the
// scripts, the JavaScript log, the editor API `LME` and the editor plug-ins. `update()` writes the
// editor entry module, bundles it with esbuild, evaluates the bundle to learn the component types
// and their parameter defaults, and registers the types with the main scene's JavaScript
// component manager; `draw()` draws the plug-ins' windows.
//
// Threads: main thread only. The plug-in engine stays entered on the constructing thread for the
// service's whole life, and packaging runs its `update(true)` on the main thread too. Only the
// JavaScript log is locked, since Node.js output may arrive from any thread that runs a script.
//
// The members are used directly by the editor core and the project files library (project
// initialisation sets the defaults document and the component manager), as the editor's are.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

#include "LumaraEditor/AbstractJavaScripting.h"
#include "LumaraEditor/Data/CommandError.h"
#include "LumaraEditor/JavaScripting/ComponentMetadata.h"
#include "LumaraEditor/JavaScripting/EditorApiJs.h"
#include "LumaraEditor/JavaScripting/ImportManager.h"
#include "LumaraEditor/JavaScripting/MetadataChild.h"
#include "LumaraEditor/JavaScripting/NodeJs.h"
#include "LumaraEditor/JavaScripting/PluginManagerJs.h"
#include "LumaraEditor/JavaScripting/ScriptLimits.h"
#include "LumaraEditor/Utils/FileWatch.h"
#include "LumaraEditor/Utils/CappedLog.h"
#include "LumaraEngine/StringArray.h"
#include "LumaraEngine/Utils/Result.h"

namespace LumaraEngine {

class ConfinedFolder;
class LumaraEditor;

namespace Data { template<class IndexType> class JavaScriptManager; }

class JavaScripting: public AbstractJavaScripting {
public:
    // What a bundling run gives: esbuild's output, or its exit status and output.
    using CommandResult = Utils::Result<std::string, Tools::CommandError>;

    // The file name of the editor entry module in the project's "cache/js" folder.
    static constexpr std::string_view EditorBundleIndex = "_editor_index.js";
    // The file name of the bundle esbuild writes beside it.
    static constexpr std::string_view EditorBundle = "_editor_bundle.cjs";
    // The file name of esbuild's list of what went into the bundle, beside it until `update()`
    // checked it.
    static constexpr std::string_view EditorBundleInputs = "_editor_inputs.json";

    // The editor's service when `editor` runs a `JavaScripting`; null for any other runtime (such
    // as a test's stand-in) and when it has none.
    static JavaScripting* of(LumaraEditor& editor);

    // A service without an editor and without a defaults document (component types can be read,
    // not updated).
    JavaScripting();
    // The editor's service.
    explicit JavaScripting(LumaraEditor& editor);
    // A service without an editor that writes component defaults into `defaults`.
    explicit JavaScripting(rapidjson::Document& defaults);
    // Ends the file watches, then frees the plug-in engine and the metadata engine.
    ~JavaScripting() override;
    JavaScripting(const JavaScripting&) = delete;
    JavaScripting& operator=(const JavaScripting&) = delete;

    /* Script paths */

    // Adds a folder (every script file directly inside it) or a single script file to the
    // script set; the runtime entry script is never added. The path is made absolute, a folder
    // gets a trailing "/". When watching, the path is watched too.
    void addPath(std::string_view path);
    // Undoes `addPath()` for the same path (the last such entry): ends its watch and removes its
    // scripts from the set. Nothing for a path that was never added.
    void removePath(std::string_view path);
    // The project's runtime entry script, which is never a component script; it is removed from
    // the script set.
    void setRuntimeEntryPath(std::string_view path);
    // Every path given to `addPath()` (absolute, folders ending in "/").
    const StringArray& scriptPaths() const { return _scriptPaths; }
    // Makes `require` of both engines resolve modules from `path` (the project root). For a
    // project that is not trusted, starts the metadata program, so that its start overlaps the
    // first bundling.
    void setWorkingDirectory(std::string_view path) override;

    /* Watching */

    // Watches `path` for script changes; false, with a warning, when it does not exist. A watch
    // the file watcher refuses is logged as failed.
    bool watch(std::string_view path);
    // Watches every script path with `fileWatch` (which must outlive the service, or the watching
    // must stop first) and marks the scripts changed, so that the next update rebuilds.
    void startWatching(FileWatch& fileWatch) override;
    // Ends every watch and forgets the file watcher.
    void stopWatching();

    /* Reset */

    // Empties the component types, the script paths and the scripts of the script set (its
    // dependencies stay). Watches end, but the file watcher is kept for later `addPath()` calls.
    void clear();
    // Stops watching, ends the metadata program, then `clear()`.
    void reset();

    /* Component types */

    std::vector<ComponentMetadata>& componentTypes() { return _componentTypes; }
    const std::vector<ComponentMetadata>& componentTypes() const { return _componentTypes; }
    // The type at `index`, which must come from `componentTypeIndex()` and not be -1.
    const ComponentMetadata& componentTypeInfo(int index) const;
    // The position of the first type named `name`, or -1.
    int componentTypeIndex(std::string_view name) const;

    /* Per frame */

    // With `force`, or when the scripts changed since the last update: writes the editor entry
    // module, bundles it with esbuild and reads the component types from the bundle (see
    // `parseComponentMetadata()`). True when nothing had to be done or everything succeeded;
    // false, logged, when bundling or evaluating failed, which keeps the types as they were. A
    // script whose real path lies outside the project root, its node_modules and the editor root
    // fails it before esbuild runs ("The script <path> leads out of the project root <root>"), a
    // bundle input there fails it before the bundle is evaluated (see
    // `bundleInputOutsideRoots()`); esbuild gets a minute. Needs an editor.
    bool update(bool force) override;
    // Whether the next `update(false)` would rebuild.
    bool hasPendingChanges() const override;
    // Re-reads the component-library dependencies from the package.json at `path`.
    void parseDependencies(std::string_view path) override;
    // Where esbuild writes the editor bundle and the list of its inputs: new names in the bundle's
    // folder, so that no link planted at a known name leads the write elsewhere.
    struct EditorBundleFiles {
        std::string bundle;
        std::string inputs;
    };
    // Writes `entry` to EditorBundleIndex in `folder` of the project `project` (a link there is
    // replaced) and runs the esbuild executable at `esbuildPath` on it through
    // `confinedEsbuildCommand()` with the node at `nodePath` (so every file it reads is checked
    // before), in the project root, writing the bundle and the list of its inputs to `files`.
    // esbuild's output (standard output and error together), or a CommandError with its exit
    // status and output; one with status 1 when the entry cannot be written or the project's
    // package.json is refused.
    CommandResult createEditorBundle(const ConfinedFolder& project, std::string_view entry, std::string_view nodePath,
        std::string_view esbuildPath, std::string_view folder, const EditorBundleFiles& files) const;
    // One pass of the plug-in engine's event loop that does not wait.
    void spinJs() override;
    // Draws the editor plug-ins' windows (`JS::PluginManagerJs::draw()`) with the editor API's
    // drawing functions live; an exception escaping the pass is reported afterwards. Needs a
    // current ImGui frame; main thread only.
    void draw();

    /* Component metadata */

    // Evaluates the bundle at `bundlePath` in the metadata engine and replaces the component
    // types and their parameter defaults with what its classes declare, then registers them
    // with the engine (`updateJavaScriptManager()`). False, logged, when the bundle cannot be
    // evaluated (the types and defaults stay as they were) or the types cannot be registered.
    // An untrusted project's bundle runs in the metadata program, a process of its own bounded by
    // the kernel (see MetadataChild.h), in a bare context under `_scriptTimeLimit` and
    // `_scriptHeapLimit` (its array buffers together at most the heap limit); one that exceeds
    // either is stopped and fails with one error naming its source file. The callbacks and tasks
    // it queued run under the limits too, or never. What it hands back is read within bounds (a
    // few MiB, 65,535 entries). Reading the registrations is linear in their count, and of the
    // messages about them the first hundred of each level are printed, then one line counting
    // the rest.
    bool parseComponentMetadata(std::string_view bundlePath);
    // What `update()` does for a script set without scripts or component libraries: every
    // component type goes with its defaults, then `updateJavaScriptManager()`.
    bool removeAllComponentTypes();
    // Validates one JSON line of the metadata run ({"name": ..., "params": {...}}) and fills
    // `defaults`, which must hold an empty object, with the parameters' default values. The
    // type's name and parameters (source, import and registration are left empty), or a record
    // with an empty name when the line is rejected. Every problem is logged.
    static ComponentMetadata parseComponentJson(std::string_view line, rapidjson::Document& defaults);

    // Copies the component types into the JavaScript component manager (nothing while there is
    // none): renumbers the existing components' types, marks components of vanished types with
    // 255 and queues for recompilation every object with a component of a type that appeared or
    // vanished. False, logged and changing nothing, when the types need more than the manager can
    // hold (255 types, 65535 parameters or bytes of type or parameter names). Needs an editor.
    bool updateJavaScriptManager();
    // Logs "[js] Removed or renamed <name>" for each of `types` and erases its defaults.
    static void removeComponentTypes(const std::vector<ComponentMetadata>& types, rapidjson::Document& defaults);

    /* The JavaScript log */

    // Every line that either engine's scripts wrote to process.stdout or process.stderr (console
    // output included), oldest first, the oldest dropped past the log's limits. Hold
    // `logMutex()` while reading or clearing it.
    CappedLog& log() { return _log; }
    std::uint64_t logLineCount() const override;
    std::mutex& logMutex() const { return _logMutex; }

    /* Members, in the order they are built */

    LumaraEditor* _editor = nullptr;
    std::vector<ComponentMetadata> _componentTypes;
    StringArray _scriptPaths{24};
    JS::ImportManager _importManager;
    std::string _runtimeEntryPath;
    // The last source `JS::ImportManager::createEditorEntry()` gave.
    std::string _editorEntrySource;
    // The project's defaults document, into which the component defaults go; null for none.
    rapidjson::Document* _defaultsDocument = nullptr;
    // The main scene's JavaScript component manager; null: nothing is registered.
    Data::JavaScriptManager<unsigned short>* _javaScriptManager = nullptr;
    // The file watcher while watching, else null.
    FileWatch* _fileWatch = nullptr;
    // The watch of each watched script path, in watch order (paths whose watch failed have none).
    struct Watch {
        std::string path;
        int id;
    };
    std::vector<Watch> _watches;
    // A watched script was added, changed or removed since the last update.
    bool _dirty = false;
    // The script set's change counter at the last update.
    std::int32_t _lastChangeCounter = 0;
    // Built before the engines, which write into it until they are gone.
    mutable std::mutex _logMutex;
    CappedLog _log;
    // The limits an untrusted project's component bundle is evaluated under (JS::ScriptLimits's
    // constants; tests shorten them).
    std::chrono::milliseconds _scriptTimeLimit = JS::ScriptLimits::TimeLimit;
    std::size_t _scriptHeapLimit = JS::ScriptLimits::HeapLimit;
    JS::NodeJs _metadataEngine;
    JS::NodeJs _pluginEngine;
    // Evaluates an untrusted project's component bundles; started when the project opens, ended
    // by `reset()`.
    JS::MetadataProgram _metadataProgram;
    // The global `LME` of the plug-in engine; initialised when the service has an editor.
    JS::EditorApiJs _editorApi{_pluginEngine};
    // The JavaScript editor plug-ins, run in the plug-in engine.
    JS::PluginManagerJs _pluginManager{_pluginEngine};

private:
    // Whether the project's scripts may run with Node.js: its editor has it in the trust list
    // (plug-ins enabled). A service without an editor trusts no project.
    bool isProjectTrusted() const;
    // Starts both engines and enters the plug-in engine; done by every constructor.
    void init();
    // The watch callback: keeps the script set and the dirty flag in step with the disk.
    void onScriptEvent(std::string_view path, FileWatch::Event event);
    // `addPath()`'s form of `path`: absolute, a folder with a trailing "/".
    static std::string normalizedPath(std::string_view path);
    // The script files directly inside `folder`, sorted, joined to it.
    static std::vector<std::string> scriptsInFolder(std::string_view folder);
    // Ends every watch; the file watcher stays.
    void removeWatches();
    // Appends one line of Node.js output to the log.
    void appendToLog(std::string_view line);
};

}
