#pragma once
// The compiled-in shader groups as shader loading reads them: registration, the editor group's
// override file, file lists and texts. Kept apart from the loader because the group registry's
// `Resource` and the resource managers' `Resource<T>` share a name. Private to the project files
// library.

#include <string>
#include <string_view>
#include <vector>

namespace LumaraEngine::ShaderGroups {

// The engine's internal shaders (libLumaraEngineTools) and the editor's own (this library).
inline constexpr std::string_view EngineGroup = "LumaraEngineInternalShaders";
inline constexpr std::string_view EditorGroup = "LumaraEditorShaders";

// Makes sure both groups are registered, the engine's first; logs each one that is missing.
void registerGroups();

// Has later readers of the editor group read the files `configurationFile` lists from disk;
// false, with the reason logged, when the file cannot be read or names another group.
bool overrideEditorGroup(const std::string& configurationFile);

// The file names of `group`, sorted; none for a group that is not registered.
std::vector<std::string> files(std::string_view group);

// The text of `file` in `group`; empty when the group or the file is missing (or the file is
// empty). The view stays valid for the rest of the process.
std::string_view text(std::string_view group, std::string_view file);

}
