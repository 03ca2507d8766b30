#pragma once
// Directory listing and single-entry removal, with the listing flags the file walks of the editor
// take (visitPath, the project browser, packaging's extra files).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Base/EnumSet.h"

namespace LumaraEngine::Path {

enum class ListFlag: std::uint8_t {
    SkipDotAndDotDot = 1 << 0, // leave out "." and ".."
    SkipFiles = 1 << 1,        // leave out regular files (and links to them)
    SkipDirectories = 1 << 2,  // leave out directories (and links to them)
    SkipSpecial = 1 << 3,      // leave out everything that is neither file nor directory
    SortAscending = (1 << 4)|(1 << 5), // byte-wise ascending names
    SortDescending = 1 << 5,   // byte-wise descending names
};
using ListFlags = EnumSet<ListFlag>;
LUMARA_ENUM_FLAGS(ListFlag)

// The names of the entries of `directory` (names only, not paths), in the order the system gives
// them unless a sort flag is set. A symbolic link counts as what it points to; a dangling one as a
// file. Empty optional (and an error line) when the directory cannot be opened.
std::optional<std::vector<std::string>> list(std::string_view directory, ListFlags flags = {});

// Removes one file, symbolic link (never its target) or empty directory. False (and an error
// line) when that fails.
bool remove(std::string_view path);

// Whether something exists at `path` (a dangling symbolic link exists).
bool exists(std::string_view path);

// Whether `path` is a directory or a symbolic link to one.
bool isDirectory(std::string_view path);

}
