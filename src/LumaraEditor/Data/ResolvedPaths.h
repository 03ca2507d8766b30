#pragma once
// Where a path leads once its symbolic links are followed, and whether that stays inside a folder:
// the confinement checks of packaging (the deploy folder, the extra files, the index script, the
// bundle inputs), of project loading (the project's file links) and of the script set. Relative
// paths are taken relative to the working directory.

#include <string>
#include <string_view>

namespace LumaraEngine {

// `path` made absolute with every symbolic link followed as far as the path exists, the rest
// (with its "." and "..") applied as written. Empty when a part of it is a link that leads
// nowhere (where it would lead is unknown) or the path cannot be resolved.
std::string resolvedPath(std::string_view path);

// Whether `path`, links followed, is the folder `root` or lies below it, `root`'s own links
// followed too. False when either cannot be resolved (see `resolvedPath()`).
bool resolvesInside(std::string_view path, std::string_view root);

}
