#pragma once
// The user's trash, as the desktop conventions define it: $XDG_DATA_HOME/Trash with the trashed
// entries in "files" and one "info/<name>.trashinfo" per entry (original path, deletion date),
// so that the desktop's file manager can list and restore them. The project browser deletes
// through it.

#include <optional>
#include <string>

#include "Base/StringIterable.h"

namespace LumaraEngine {

// The trash folder of the user's data folder, its "files" and "info" folders created (owner only)
// when missing; empty when the data folder is unknown or the folders cannot be made.
std::optional<std::string> findTrashPath();

// Moves each path, in order, into the trash under its own name; a name the trash holds already
// gets a new UUID appended directly (no separator). An existing entry is never replaced. Stops
// with false (and an error line) at the first path that cannot be moved, leaving the earlier ones
// in the trash; false without moving anything when there is no trash; true for an empty list.
// Entries on another file system than the trash cannot be moved there and fail.
bool moveToTrash(StringIterable paths);

}
