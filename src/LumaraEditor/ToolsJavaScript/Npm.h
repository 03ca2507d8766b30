#pragma once
// Running npm for the open project: the npm install job of the project files library, the
// project loader's package upgrade and packaging's npm build call `npm()`. npm is started with an
// argument vector, never through a shell, in the project root.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LumaraEditor/Data/CommandError.h"
#include "LumaraEngine/Utils/Result.h"

namespace LumaraEngine {

class LumaraEditor;

// What an npm run gives: its output, or the failure with status and output.
using NpmResult = Utils::Result<std::string, Tools::CommandError>;

// A program run whose arguments, environment and folder were taken from the editor's state (on
// the main thread), to be started later from any thread with `runPreparedCommand()`.
struct PreparedCommand {
    std::vector<std::string> arguments;   // the program first
    std::vector<std::string> environment; // "NAME=value" entries replacing or adding variables
    std::string workingDirectory;
    // When not zero, the run is ended (with everything it started) once this much time passed.
    std::chrono::milliseconds timeLimit{};
    // When not zero, the most memory in bytes that the program and each program it starts may
    // take (see runProgramCapture()).
    std::size_t memoryLimit{};
};

// The memory limit of npm and esbuild runs for a project: far above what a real install or bundle
// takes, low enough that a file that never ends (a device) cannot take the machine's memory.
inline constexpr std::size_t ProgramMemoryLimit = std::size_t{4} << 30;
using PreparedCommandResult = Utils::Result<PreparedCommand, Tools::CommandError>;

// The time limit of an npm run for a project (an install fetching from the registry, a build):
// far above what a real one takes, so that a run that never ends cannot hold the editor's job.
inline constexpr std::chrono::milliseconds NpmTimeLimit{10*60*1000};

// The most a package.json or package-lock.json that npm or esbuild is to read may hold.
inline constexpr std::uintmax_t PackageFileSizeLimit = std::uintmax_t{16} << 20;

// Checks the file `name` ("package.json") in the project root `projectRoot` before npm or esbuild
// reads it: nothing when it does not exist, or is a regular file inside the project root (links
// followed) of at most `PackageFileSizeLimit` bytes. Else the error line "<path> leads out of the
// project root <projectRoot>", "<path> is not a regular file" or "<path> is larger than 16 MiB".
// Only the file's metadata is read.
std::optional<std::string> packageFileError(std::string_view projectRoot, std::string_view name);

// Appends the words of `text`, split at blanks, tabs and line feeds (no quoting), to `words`:
// the extra command-line options that the project's settings hold as one text.
void appendWords(std::vector<std::string>& words, std::string_view text);

// The "PATH=" environment entry with `folder` first, then the inherited PATH: programs started
// with it find the editor's node and npm before any other.
std::string pathWithFolderFirst(std::string_view folder);

// Starts the prepared program (argument vector, no shell) and blocks until it ends or its time
// limit runs out. Returns its output (standard output and error joined) when it exited with 0,
// else a `Tools::CommandError` with the wait status and that output; a run ended by its time limit
// has the status `CommandTimedOutStatus`, its output ending with "Command timed out after <N> ms".
// The memory limit applies when set.
NpmResult runPreparedCommand(const PreparedCommand& command);

// The run `npm()` makes, prepared, under `ProgramMemoryLimit` and `NpmTimeLimit`; the same error without a run when
// no project is open, and status 1 with the error line of `packageFileError()` when the project's
// package.json is refused. Its environment holds the login shell's additions (shellEnvironmentForPrograms(), which waits for
// the shell on the first call).
PreparedCommandResult npmCommand(LumaraEditor& editor, std::string_view arguments);

// Runs npm in the editor's project root with `arguments` ("i --no-audit") split at blanks into
// separate words, and blocks until it ends. Which npm: with the preference "useSystemNode" the
// "npm" found on the PATH; otherwise the npm placed next to the editor in its executables folder,
// started with that folder first on the PATH so that npm and the scripts it runs use the editor's
// node. Returns what npm wrote (standard output and error joined) when it exited with 0, else a
// `Tools::CommandError` with the wait status and that output; a program that cannot be started
// gives status 127 × 256, and no open project (an empty project root) status 1 without a run.
NpmResult npm(LumaraEditor& editor, std::string_view arguments);

}
