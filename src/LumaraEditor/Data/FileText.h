#pragma once
// Reading a file's whole text, and replacing it in one step: the new text goes to a temporary
// file beside the target, is flushed to the disk and renamed over the target, so a crash, a kill
// or a full disk at any moment leaves either the old file or the new one whole. The project saver
// (project file, editor state, recent and trust lists, package.json) and the preferences file
// write this way. Binary files (compressed image caches, the Basis work files) are read and
// written whole with readFileBytes() and writeFileBytes().

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace LumaraEngine {

// The whole content of the file at `path`. Nothing when it does not exist, is not a regular file
// (a folder, say) or a read fails; `error`, when given, then receives the reason. Prints nothing.
std::optional<std::string> readFileText(std::string_view path, std::string* error = nullptr);

// Writes `text` as the whole content of the file at `path`. The temporary file is created in the
// target's folder (with a unique name, so concurrent writers never share one), gets the target's
// permission bits when the target exists, is written, synced and renamed over the target; the
// folder is synced afterwards. A symbolic link at `path` is replaced, not followed. False when
// any step failed: the target is then untouched, no temporary file is left behind and `error`,
// when given, receives the reason. Prints nothing.
bool writeFileAtomically(std::string_view path, std::string_view text, std::string* error = nullptr);

// The whole content of the regular file at `path`; nothing when it cannot be read.
std::optional<std::vector<char>> readFileBytes(const std::string& path);

// Writes `data` as the whole content of the file at `path` in place; false when it cannot be
// written.
bool writeFileBytes(const std::string& path, std::span<const char> data);

}
