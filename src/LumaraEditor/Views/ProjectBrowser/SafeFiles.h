#pragma once
// File-system steps of the project browser that take names typed by the user or found in project
// data: checking that a name is one entry name, turning an object name into a file name, and
// renaming and creating files without ever replacing an existing entry.

#include <string>
#include <string_view>

namespace LumaraEngine {

// Whether `name` names one entry of a folder: not empty, not "." or "..", without "/", "\" or NUL.
bool isSinglePathComponent(std::string_view name);

// The file name (without extension) of an exported object: its `name` with "/", "\" and NUL as
// "_"; the key treated the same way when that gives "", "." or ".."; "object" when the key does too.
std::string exportFileName(std::string_view name, std::string_view key);

enum class NoReplaceResult {
    Done,   // the operation happened
    Exists, // the target exists; nothing was changed
    Failed, // the operation failed; `error` says why
};

// Renames `from` to `to` atomically unless something exists at `to`.
NoReplaceResult renameNoReplace(const std::string& from, const std::string& to, std::string& error);

// Creates the file `path` with `contents` unless something (a link included) exists there. A
// failed write removes the file again.
NoReplaceResult writeNewFile(const std::string& path, std::string_view contents, std::string& error);

}
