/*
 * Gives the rest of the editor one interface to project scripting, whichever object provides it.
 * projectScripting() picks the provider, and ServiceScripting forwards calls to the JavaScript
 * library's service and its plug-in manager. addSourcePaths() feeds the project's configured
 * script folders to that provider after checking that they stay inside the project.
 */
#include "LumaraEditor/Tools/ProjectScripting.h"

#include <filesystem>
#include <string>

#include "Base/Debug.h"

#include "LumaraEditor/JavaScripting/JavaScripting.h"
#include "LumaraEditor/JavaScripting/PluginManagerJs.h"
#include "LumaraEditor/LumaraEditor.h"

namespace LumaraEngine {

namespace {

/* The JavaScript library's service and its plug-in manager */
class ServiceScripting: public ProjectScripting {
public:
    void resetForProject(Data::JavaScriptManager<unsigned short>& manager, rapidjson::Document& defaults) override {
        js->reset();
        js->_javaScriptManager = &manager;
        js->_defaultsDocument = &defaults;
        js->_pluginManager.clear();
    }
    void clear() override { js->clear(); }
    void addPath(std::string_view path) override { js->addPath(path); }
    void setRuntimeEntryPath(std::string_view path) override { js->setRuntimeEntryPath(path); }
    bool watching() const override { return js->_fileWatch != nullptr; }
    void startWatching(FileWatch& fileWatch) override { js->startWatching(fileWatch); }
    void stopWatching() override { js->stopWatching(); }
    bool update(bool force) override { return js->update(force); }
    void addPlugins(std::string_view path) override { js->_pluginManager.add(path); }
    void setPluginEnabled(std::string_view id, bool enabled) override { js->_pluginManager.setEnabled(id, enabled); }
    void watchPlugins(FileWatch& fileWatch) override { js->_pluginManager.watch(&fileWatch); }

    // Not owned. projectScripting() sets it before handing the adapter out, and the forwarding
    // methods use it without a null check.
    JavaScripting* js = nullptr;
};

}

ProjectScripting::~ProjectScripting() = default;

void addSourcePaths(LumaraEditor& editor, ProjectScripting& scripting) {
    const RecordAccess paths = editor._editorData.projectFile["settings/scripting/sourcePaths"];
    for(const std::string_view path: paths.asStringViewArray()) {
        const std::filesystem::path normal =
            std::filesystem::path{std::string{path.substr(path.starts_with('/') ? 1 : 0)}}.lexically_normal();
        // Normalizing first exposes hidden climbs: "scripts/../../x" becomes "../x" and is
        // refused, while "a/../b" becomes "b" and passes. One leading slash counts as the project
        // root, so only a second one makes a path absolute.
        if(!normal.empty() && (normal.is_absolute() || *normal.begin() == "..")) {
            Error{} << "The setting settings/scripting/sourcePaths names" << path
                << "which leads out of the project, no scripts are read from there";
            continue;
        }
        scripting.addPath(editor.resolvePath(path));
    }
}

ProjectScripting* projectScripting(LumaraEditor& editor) {
    // An object that implements the interface itself takes precedence; a null pointer casts to
    // null and falls through.
    if(auto* own = dynamic_cast<ProjectScripting*>(editor._javaScripting.get())) return own;
    JavaScripting* js = JavaScripting::of(editor);
    if(!js) return nullptr;
    /* One editor per process, used from the main thread only */
    static ServiceScripting service;
    // Refreshed on each call, so the shared adapter follows a replaced service.
    service.js = js;
    return &service;
}

}
