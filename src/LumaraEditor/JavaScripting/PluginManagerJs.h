#pragma once
// `JS::PluginManagerJs`: finds, registers, loads, reloads and draws the editor plug-ins written in
// JavaScript. A plug-in is an ES module whose default export is a class; the manager instantiates
// it in the plug-in engine and, every frame, calls the instance's `draw()` in an ImGui window of
// its own, where it uses the editor API `LME`. The JavaScript service owns one; project reset,
// project loading and the settings change handler drive it. It runs whatever it is given: whether
// a project's plug-ins may run at all is decided by its callers.
//
// A plug-in id is the file name of a single-file plug-in, or the "name" of a folder plug-in's
// package.json. Loaded plug-ins occupy the slots 0 to n - 1 without gaps. Main thread only, with
// the plug-in engine entered; file-watch callbacks arrive from the file watch's update.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <v8.h>

#include "LumaraEngine/Utils/StringFunctors.h"

namespace LumaraEngine {

class FileWatch;

namespace JS {

class NodeJs;

class PluginManagerJs {
public:
    // The number of slots a new manager has; the slots double when a plug-in does not fit.
    static constexpr unsigned InitialCapacity = 8;

    // A manager without paths and plug-ins on `node`, which must outlive it.
    explicit PluginManagerJs(NodeJs& node);
    // Disposes every instance and draw function; watches are not stopped (see `clear()`).
    ~PluginManagerJs();
    PluginManagerJs(const PluginManagerJs&) = delete;
    PluginManagerJs& operator=(const PluginManagerJs&) = delete;

    // Records and watches `path` and registers the plug-ins found there: a folder with a
    // package.json is one folder plug-in, another folder has every entry registered, a file named
    // package.json loads the development dependencies that declare "lumaraengine", any other file
    // is a single-file plug-in. A missing path is logged and not recorded.
    void add(std::string_view path);
    // Forgets a recorded path: stops its watch and unloads the plug-ins that came from it.
    // Nothing for a path that is not recorded.
    void remove(std::string_view path);
    // Forgets everything the project brought: stops every watch, unloads every plug-in of the
    // recorded paths and forgets the paths, ids and enabled states.
    void clear();
    // Enables (and loads) or disables (and unloads) the registered plug-in `id`; an unknown id is
    // logged and changes nothing.
    void setEnabled(std::string_view id, bool enabled);

    // Watches every recorded path with `fileWatch` (which must outlive the watches), after ending
    // the watches of the previous one; with no recorded path it is only kept for later `add()`s.
    void watch(FileWatch* fileWatch);
    // Watches the recorded path at `index` (and the folder plug-ins inside it) when a file watch
    // is set; a failed watch is logged and stored as 0.
    void watch(std::size_t index);
    // Ends the watches of the recorded path at `index`; nothing without a file watch.
    void unwatch(std::size_t index);

    // Draws every loaded plug-in that has a draw function into the ImGui window titled by its
    // instance's `name`, each Begin matched by its End. An exception of a draw function is
    // reported with its stack and the next plug-in is drawn. Needs the plug-in engine entered and
    // a current ImGui frame.
    void draw();

    // Registers the plug-in at `path` (a script file or a folder plug-in) disabled when its id is
    // new; loads it when its id is enabled, replacing a loaded instance in its slot. True only
    // when a plug-in was instantiated; failures are logged and change no slot.
    bool load(std::string_view path);
    // Disposes the plug-in `id` and moves the plug-in of the highest slot into its slot, so every
    // other plug-in stays drawn and reachable. Nothing for an id that is not loaded.
    void unload(std::string_view id);
    // New slot arrays of `capacity` (not below the loaded count), the loaded plug-ins kept at
    // their slots.
    void resize(unsigned capacity);

    /* What the manager holds */

    // The recorded paths, in the order they were added.
    const std::vector<std::string>& paths() const { return _paths; }
    // The registered ids, in registration order.
    const std::vector<std::string>& ids() const { return _ids; }
    // Whether `id` is registered and enabled.
    bool isEnabled(std::string_view id) const;
    // Whether `id` is loaded (has a slot).
    bool isLoaded(std::string_view id) const;
    // The slot of a loaded `id`; -1 when it is not loaded.
    int slot(std::string_view id) const;
    // The number of slots.
    unsigned capacity() const { return unsigned(_instances.size()); }
    // The instance of a loaded `id`; empty when it is not loaded.
    v8::Local<v8::Object> instance(std::string_view id) const;

private:
    // The watch callback of the recorded path `recorded`: loads, reloads or unloads what the event
    // at `path` concerns.
    void onFileEvent(const std::string& recorded, std::string_view path, int event);
    // The folder plug-in whose folder holds `path` (at any depth), or the empty string.
    std::string folderPluginOf(std::string_view path) const;
    // Unloads the plug-in that was registered from `path`.
    void unloadPath(std::string_view path);
    // Reads the development dependencies of the package.json at `path` and loads those that
    // declare "lumaraengine".
    void loadDependencies(const std::string& path);
    // Watches the folder plug-in `folder` inside the recorded folder `recorded`.
    void watchFolderPlugin(const std::string& recorded, const std::string& folder);

    NodeJs& _node;
    std::vector<v8::Global<v8::Object>> _instances;
    // Each instance's `draw` as read at load time: usually a function; any other value is kept too
    // and reported as not callable in the draw pass.
    std::vector<v8::Global<v8::Value>> _drawFunctions;
    std::unordered_map<std::string, unsigned, StrHash, StrEq> _slots;
    std::vector<std::string> _paths;
    std::vector<std::string> _ids;
    std::unordered_map<std::string, bool, StrHash, StrEq> _enabled;
    std::unordered_map<std::string, std::string, StrHash, StrEq> _pluginPaths;
    std::vector<int> _watchIds;
    FileWatch* _fileWatch = nullptr;
    // The watches of folder plug-ins inside a recorded folder (a folder watch reports only its
    // direct entries), with the recorded path they belong to.
    struct FolderWatch {
        std::string recorded;
        std::string folder;
        int id;
    };
    std::vector<FolderWatch> _folderWatches;
};

}

}
