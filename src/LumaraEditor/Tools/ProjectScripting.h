#pragma once
// `ProjectScripting`: what project reset, project loading and the change handlers do with the
// editor's JavaScript service and its editor plug-in manager: the script set, the runtime entry,
// the script watches and the plug-ins. `projectScripting()` gives the editor's: the JavaScript
// library's service seen through this interface, or a runtime that implements the interface itself
// (a test's recording stand-in). Main thread only.

#include <string_view>

#include <rapidjson/document.h>

namespace LumaraEngine {

class FileWatch;
class LumaraEditor;

namespace Data { template<class IndexType> class JavaScriptManager; }

class ProjectScripting {
public:
    virtual ~ProjectScripting();

    // Forgets the old project: stops watching, empties the script set and the component types,
    // hands over the main scene's JavaScript component manager and the project's defaults
    // document (both must live until the next reset), and clears the plug-in manager.
    virtual void resetForProject(Data::JavaScriptManager<unsigned short>& manager, rapidjson::Document& defaults) = 0;
    // Empties the script set; a service that watches keeps its file watch for the paths added next.
    virtual void clear() = 0;
    // Adds a script folder or file (absolute) to the script set.
    virtual void addPath(std::string_view path) = 0;
    // The project's runtime entry script (never a component script); empty for none.
    virtual void setRuntimeEntryPath(std::string_view path) = 0;
    // Whether the scripts are watched.
    virtual bool watching() const = 0;
    // Watches every script path with `fileWatch`, which must outlive the watching.
    virtual void startWatching(FileWatch& fileWatch) = 0;
    virtual void stopWatching() = 0;
    // Rebuilds the editor bundle when `force` is set or the scripts changed.
    virtual bool update(bool force) = 0;

    /* The editor plug-ins; their callers decide whether the project's plug-ins may run */

    // Registers the plug-ins found at `path`.
    virtual void addPlugins(std::string_view path) = 0;
    // Enables (loads) or disables (unloads) the registered plug-in `id`.
    virtual void setPluginEnabled(std::string_view id, bool enabled) = 0;
    // Watches the plug-in paths with `fileWatch`.
    virtual void watchPlugins(FileWatch& fileWatch) = 0;
};

// The editor's JavaScript service through the interface; null when the editor has none (or one
// that offers neither form), in which case there is nothing to reset, watch or load.
ProjectScripting* projectScripting(LumaraEditor& editor);

// Adds the project's "settings/scripting/sourcePaths" to `scripting`, each beneath its root: the
// project's, or the editor's for a path that starts with "/". One that leads out ("../", an
// absolute path after the "/") is not added, with an error naming the setting.
void addSourcePaths(LumaraEditor& editor, ProjectScripting& scripting);

}
