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
#include "LumaraEditor/Data/Landlock.h"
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
    // When not empty, the project whose files the program reads: the run is refused while one of
    // its package or configuration files is refused (`projectConfigFileError()`) or a FIFO or a
    // device lies in it (`projectSpecialFileError()`).
    std::string projectRoot;
    // When set and the kernel can (`kernelConfinesPrograms()`), the program runs confined to these
    // rules and to a new temporary folder of its own (its TMPDIR, removed afterwards).
    std::optional<LandlockRules> confinement;
    // At most one run that takes over when this confined run failed other than by its time limit:
    // its result is the run's. esbuild's runner, whose plug-in names the import that led to a file
    // the kernel refused, explains a failed direct esbuild so.
    std::vector<PreparedCommand> failureExplanation;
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

// Whether the kernel confines the programs started for projects (Linux Landlock). The first call
// that finds it cannot says once, with a warning naming the kernel, that they run unconfined.
bool kernelConfinesPrograms();

// The rules of a program started for the project in `projectRoot`: it reads beneath the project
// root, the editor root `editorRoot` and `programFolders` (where it and what it starts are
// installed), the system's programs and libraries (/usr, /bin, /sbin, /lib, /lib64), with
// `systemConfiguration` also /etc (name service, certificates: what Node.js and npm read), and
// nothing else; it writes beneath `writableFolders` only; of the devices it uses /dev/null and
// /dev/urandom. Empty folders are left out; links are followed when the run starts, so a writable
// folder made between preparing and running counts.
LandlockRules projectProgramRules(std::string_view projectRoot, std::string_view editorRoot,
    std::vector<std::string> programFolders, std::vector<std::string> writableFolders, bool systemConfiguration);

// The folder the program `program` is installed in: two up from its real path ("/usr" for
// /usr/bin/node, npm's package folder for its bin/npm-cli.js); a name without a "/" is looked up
// in PATH. Empty when it cannot be found.
std::string installationFolder(std::string_view program);

// The first FIFO or device in the project `projectRoot` (links not followed: one that leads to a
// file elsewhere in the project finds that file where it lies, one that leads out is refused by
// the confinement): "<path> is not a regular file: no program is started for the project while it
// holds a FIFO or a device". A program reading one would wait on it or never reach its end.
std::optional<std::string> projectSpecialFileError(std::string_view projectRoot);

// The first package or configuration file that programs read on their own (package.json,
// tsconfig.json, jsconfig.json in the project root and in js/) that leads out of the project root
// `projectRoot` or is no regular file: "<path> leads out of the project root <root>" or "<path> is
// not a regular file". A confined program could not read one that leads out and would go on
// without it; this names it. Only metadata is read.
std::optional<std::string> projectConfigFileError(std::string_view projectRoot);

// Appends the words of `text`, split at blanks, tabs and line feeds (no quoting), to `words`:
// the extra command-line options that the project's settings hold as one text.
void appendWords(std::vector<std::string>& words, std::string_view text);

// The "PATH=" environment entry with `folder` first, then the inherited PATH: programs started
// with it find the editor's node and npm before any other.
std::string pathWithFolderFirst(std::string_view folder);

// Starts the prepared program (argument vector, no shell) and blocks until it ends or its time
// limit runs out, confined as it says. Status 1 with the error line without a run when its project
// holds a FIFO or a device or its rules cannot be made. Returns its output (standard output and error joined) when it exited with 0,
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
