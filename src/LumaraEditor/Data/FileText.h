#pragma once
// Reading a file's whole text, and replacing it in one step: the new text goes to a temporary
// file beside the target, is flushed to the disk and renamed over the target, so a crash, a kill
// or a full disk at any moment leaves either the old file or the new one whole. The project saver
// (project file, editor state, recent and trust lists, package.json), the preferences file and
// packaging (every file of the deploy folder) write this way. Binary files (compressed image
// caches, the Basis work files) are read and written whole with readFileBytes() and
// writeFileBytes().

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Base/EnumSet.h"

namespace LumaraEngine {

// How writeFileAtomically() and copyFileAtomically() treat the target.
enum class AtomicWriteFlag: std::uint8_t {
    // A symbolic link at the target path is followed: its final target is written and the link
    // stays. Only for files of the user's own (preferences, the recent and trust lists), which the
    // user may keep elsewhere on purpose; without it a link at the target is replaced by the new
    // file, so that no link planted there leads a write outside.
    FollowLinks = 1,
    // The new file is not synced before the rename: a kill still leaves the old file or the new
    // one whole, only a power loss may not (files that are made again, as packaging's).
    NoSync = 2,
    // Nothing at the target is replaced: the write fails ("<path> exists") when any entry is
    // there, a link that leads nowhere included (new files that must never overwrite one).
    Exclusive = 4,
    // The new file is readable and writable by its owner only, from its creation on (a file
    // that holds a secret), whatever the file it replaces allowed.
    OwnerOnly = 8,
};
using AtomicWriteFlags = EnumSet<AtomicWriteFlag>;
LUMARA_ENUM_FLAGS(AtomicWriteFlag)

// The whole content of the file at `path`. Nothing when it does not exist, is not a regular file
// (a folder, a FIFO: the open never blocks) or a read fails; `error`, when given, then receives
// the reason. Prints nothing.
std::optional<std::string> readFileText(std::string_view path, std::string* error = nullptr);

// Writes `text` as the whole content of the file at `path`. A symbolic link at `path` is replaced
// by the new file, unless `flags` has FollowLinks (its final target is written, the link stays). The temporary
// file ".<name>.XXXXXXXX.tmp" is created in the target's folder (with a unique name, so concurrent
// writers never share one), gets the target's permission bits when the target exists, is written,
// synced and renamed over the target; the folder is synced afterwards. Temporary files of the
// same target left by a writer that was killed (older than this process) are removed first.
// False when any step failed: the target is then untouched, no temporary file is left behind and
// `error`, when given, receives the reason. Prints nothing.
bool writeFileAtomically(std::string_view path, std::string_view text, std::string* error = nullptr,
    AtomicWriteFlags flags = {});

// As above with the pieces written back to back as the whole file.
bool writeFileAtomically(std::string_view path, std::initializer_list<std::span<const char>> parts,
    std::string* error = nullptr, AtomicWriteFlags flags = {});

// Copies the regular file `from` (opened as readRegularFile() opens it) to `to` as
// writeFileAtomically() writes, without holding the whole file in memory. False, with the reason
// in `error`, when `from` cannot be read or `to` cannot be written; `to` is then untouched.
bool copyFileAtomically(const std::string& from, const std::string& to, std::string* error = nullptr,
    AtomicWriteFlags flags = {});

// A new temporary name ".<name>.XXXXXXXX.tmp" (eight random lower-case hexadecimal digits) for a
// file or folder that stands in for `name` until it is renamed into place; nothing is created.
std::string temporaryName(std::string_view name);

// Removes the temporary files and folders of `name` (see `temporaryName()`) in `folder` that are
// older than this process: a writer killed midway left them. Others are left alone.
void removeStaleTemporaries(const std::string& folder, std::string_view name);

// Fills the temporary file open as `fd` (its path `temporary`, for messages); false, with the
// reason in `reason`, when it cannot.
using FileFiller = std::function<bool(int fd, const std::string& temporary, std::string& reason)>;

// The fillers of writeFileAtomically() and copyFileAtomically(): the pieces back to back (which
// must outlive the filler), and the rest of the file open as `sourceFd` (`sourceName` naming it
// in messages, and outliving the filler).
FileFiller partsFiller(std::initializer_list<std::span<const char>> parts);
FileFiller copyFiller(int sourceFd, std::string_view sourceName);

// The step of writeFileAtomically() once the target's folder is open: replaces the entry `name`
// of the folder open as `folderFd` (its path `folder`, for messages) by a new file that `fill`
// writes, created in that folder and renamed over `name`; an entry at `name` (a link too) is
// replaced, never followed. Stale temporaries of `name` are removed first. False, with the reason
// in `error`, when a step failed; the entry is then untouched and no temporary file is left.
bool replaceFileAt(int folderFd, std::string_view folder, std::string_view name, std::string* error,
    AtomicWriteFlags flags, const FileFiller& fill);

// Removes the entry `name` of the folder open as `folderFd`: a file or a link (the link itself,
// never what it names), a folder with everything below it, following no link on the way. True
// when nothing is left there (nothing was there included); false with the reason in `error`.
bool removeEntryAt(int folderFd, std::string_view name, std::string* error = nullptr);

// As `removeStaleTemporaries()`, in the folder open as `folderFd`.
void removeStaleTemporariesAt(int folderFd, std::string_view name);

// The whole content of the regular file at `path`; nothing when it cannot be read.
std::optional<std::vector<char>> readFileBytes(const std::string& path);

// Writes `data` as the whole content of the file at `path` in place; false when it cannot be
// written.
bool writeFileBytes(const std::string& path, std::span<const char> data);

}
