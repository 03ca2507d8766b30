#pragma once
// Opening and reading files that outside content names (project files, their records, imports,
// language files): the open never blocks, whatever the path names (a FIFO, a device), and only a
// regular file is read. Everything that reads a file a project names goes through here.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LumaraEngine {

// The error line "<what> <path>: <the system's text for errno `number`>" of a failed file call.
std::string systemErrorMessage(std::string_view what, std::string_view path, int number);

// Opens the regular file at `path` for reading (links followed) without blocking on what the path
// names, checks it with fstat() and returns its descriptor in blocking mode, close-on-exec; -1
// when it cannot be opened or is no regular file, and `error`, when given, then says
// "cannot open <path>: <reason>" or "<path> is not a file". Prints nothing.
int openRegularFile(const std::string& path, std::string* error = nullptr);

// The whole content of the regular file at `path`, opened as with `openRegularFile()`. Nothing
// when it cannot be opened, is no regular file or a read fails; `error` then says why. Prints
// nothing.
std::optional<std::string> readRegularFile(std::string_view path, std::string* error = nullptr);
std::optional<std::vector<char>> readRegularFileBytes(std::string_view path, std::string* error = nullptr);

// Up to `size` bytes from the start of the regular file at `path` (fewer for a shorter file);
// nothing as for `readRegularFile()`.
std::optional<std::string> readRegularFilePrefix(std::string_view path, std::size_t size, std::string* error = nullptr);

}
