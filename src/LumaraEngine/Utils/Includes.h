#pragma once
// Shader include handling: listing the `#include "name"` directives of a GLSL source and inlining
// them, framed by `#line` directives so that compiler messages keep pointing at the right lines.
// The texts come from a map of names to texts, or from search paths: folders on disk and
// compiled-in resource groups ("resource:<group>").

#include <string>
#include <string_view>
#include <vector>

#include "Base/StringIterable.h"
#include "LumaraEngine/Utils/Result.h"
#include "LumaraEngine/Utils/StaticMap.h"

namespace LumaraEngine::Utils {

// The names of the include directives of `source` (comments skipped) in order of appearance,
// duplicates kept; or the error "Missing opening double quote after #include",
// "Missing closing double quote after #include" or "Empty path in #include on line <n>".
Result<std::vector<std::string>, std::string> getIncludesList(std::string_view source);

// `source` with every `#include "name"` line n replaced by "#line 1\n", the text that the compiled
// map `includes` holds for name, "#line n\n" and the rest of line n. Includes are one level deep.
// Directives in comments stay; one preceded by code on its line stays with a warning. On a
// malformed directive, an absolute path or a name missing from the map the error is printed and
// an unchanged copy of `source` is returned.
std::string inlineIncludes(std::string_view source, const StaticMap<std::string_view>& includes);

// Inlines the includes of `source` from the first search path that has a non-empty file of that
// name: "resource:<group>" reads a compiled-in resource group (an unknown group is warned about
// and skipped), any other entry is a folder. A name that is absolute, empty or leads out of its
// folder ("../", or a file whose real path, links followed, lies outside the folder's) is an
// error and nothing is read for it. On any error the message is printed and an unchanged copy of
// `source` is returned.
std::string inlineIncludes(StringIterable searchPaths, std::string_view source);

}
