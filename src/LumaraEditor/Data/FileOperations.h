#pragma once
// Recursive file operations of the editor: walking a folder tree bottom-up, copying and deleting
// trees, the symbolic-link test and the working directory. New projects are copied from templates
// with copyRecursive(); the script and shader watchers walk folders with visitPath().

#include <cstdint>
#include <string>
#include <string_view>

#include "Base/EnumSet.h"
#include "Base/Function.h"
#include "LumaraEditor/Data/PathListing.h"

namespace LumaraEngine {

// How visitPath() walks.
enum class VisitFlag: std::uint8_t {
    IncludeRoot = 1,    // the starting path itself is handed to the callback too (last)
    Recursive = 2,      // folders below the starting folder are listed too
    FollowSymlinks = 4, // folders reached through a symbolic link are listed as well
};
using VisitFlags = EnumSet<VisitFlag>;
LUMARA_ENUM_FLAGS(VisitFlag)

// Whether `path` itself (not what it points to) is a symbolic link. A path that cannot be queried
// prints "isSymlink(): Unable to stat path <path> : <reason>" and gives false.
bool isSymlink(std::string_view path);

// Changes the process's working directory: 0 on success, -1 on failure.
int changeDirectory(std::string_view path);

// The outermost folder that creating the folder `path` with its missing parents would make: the
// highest missing ancestor of `path` (or `path` itself); empty when `path` exists. Removing it
// after a failed creation removes exactly what was made.
std::string outermostMissingFolder(std::string_view path);

// Copies the file or folder tree `source` to `destination`, breadth first: each folder is created
// (with missing parents) before its contents; links are followed, so a link to a folder is copied
// as a folder. A file that cannot be copied, a folder that cannot be created or listed stops the
// copy with false and an error line naming it (copies made so far stay). A link that leads back
// to a folder it lies in is not descended (warning), so link cycles end.
bool copyRecursive(std::string_view source, std::string_view destination);

// Collects `path` and, when it is a folder (not reached through a link unless FollowSymlinks),
// its entries as `path`/name, listed with `listFlags` plus ascending order; with Recursive the
// same for every collected folder. Then calls `callback` with the collected entries from the last
// collected to the first (so a folder's contents come before the folder), then with `path` itself
// when IncludeRoot is set. False without any call when `path` does not exist; false as soon as the
// callback returns false; else true. With FollowSymlinks, a link leading back to a folder it lies
// in is handed to the callback but not listed (warning), so link cycles end.
bool visitPath(std::string_view path, Function<bool(std::string_view)> callback,
    Path::ListFlags listFlags, VisitFlags visitFlags);

// Removes `path` and, when it is a folder, everything below it, bottom up. Symbolic links are
// removed, never followed. Stops with false at the first entry that cannot be removed; false for
// a path that does not exist.
bool deleteRecursive(std::string_view path);

}
