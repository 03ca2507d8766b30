/*
 * Gives shader loading its view of the compiled-in groups. The readers ask the registry before
 * opening a group, so an unregistered one yields an empty result.
 */
#include "LumaraEditor/Tools/ShaderGroups.h"

#include "Base/Debug.h"
#include "Base/Resource.h"
#include "LumaraEngine/Shaders/InternalShaders.h"

namespace LumaraEngine::ShaderGroups {

void registerGroups() {
    /* Loading the libraries that hold the groups registers them; the engine's registration call
       also keeps libLumaraEngineTools linked in */
    Shaders::initLumaraEngineShaders();
    // A missing group is only logged: loading goes on with no files from it.
    for(const std::string_view group: {EngineGroup, EditorGroup})
        if(!Resource::hasGroup(group))
            Error{} << "Shader loading: the resource group" << group << "is not registered";
}

// Must run before files() and text(), as in loadShaders(): they open the group anew on each call
// and so pick up the override.
bool overrideEditorGroup(const std::string& configurationFile) {
    return Resource::overrideGroup(EditorGroup, configurationFile);
}

std::vector<std::string> files(std::string_view group) {
    if(!Resource::hasGroup(group)) return {};
    return Resource{group}.list();
}

// shaderText() treats an empty result as a failed load, warns and skips the entry.
std::string_view text(std::string_view group, std::string_view file) {
    if(!Resource::hasGroup(group)) return {};
    const Resource resource{group};
    if(!resource.hasFile(file)) return {};
    return resource.getString(file);
}

}
