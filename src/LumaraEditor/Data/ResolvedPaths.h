#pragma once
// Where a path leads once its symbolic links are followed, for ConfinedFolder::contains() and the
// comparisons of places on the disk. Relative paths are taken relative to the working directory.

#include <string>
#include <string_view>

namespace LumaraEngine {

// `path` made absolute with every symbolic link followed as far as the path exists, the rest
// (with its "." and "..") applied as written. Empty when a part of it is a link that leads
// nowhere (where it would lead is unknown) or the path cannot be resolved.
std::string resolvedPath(std::string_view path);

}
