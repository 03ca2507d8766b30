#pragma once
// Running external programs and shell command lines with their output captured: the layer under
// `Tools::ShellCommand`, the login-shell environment reader, the system opener and the dialogs.
// Outside text never enters a command line unquoted: it goes in as one `shellQuote`d word, or the
// program is started with an argument vector and no shell at all.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include <spawn.h>

#include "Base/StringIterable.h"

namespace LumaraEngine {

class LandlockRuleset;

// The status a run reports when its time limit ran out: the wait status of a killed process
// (signal 9), whatever the command's own status would have been.
constexpr int CommandTimedOutStatus = 9;

// `text` as one single-quoted shell word: enclosed in single quotes, each single quote inside
// written as '\'' (close, escaped quote, reopen). The shell reads it back byte for byte.
std::string shellQuote(std::string_view text);
// Appends shellQuote(text) to `out`.
void shellQuoteInto(std::string& out, std::string_view text);

// Hands one complete command line to /bin/sh (`sh -c`) and captures its standard output into
// `output` (standard error is not redirected). Returns the wait status as the pipe-close call
// reports it (exit code N gives N × 256); when the shell cannot be started returns 1 and leaves
// `output` unchanged. A non-zero `timeLimit` runs the command in its own process group with
// standard input from /dev/null; when the limit runs out the whole group is killed, the output
// gets a last line "Command timed out after <N> ms" and the result is CommandTimedOutStatus.
// Without a limit the run blocks until the command ends and closes its output.
int runRawCommandCapture(std::string_view commandLine, std::string& output,
    std::chrono::milliseconds timeLimit = {});

// Runs the shell code `command` in a login shell (`/bin/sh -lc`) with standard error joined to
// standard output, in `workingDirectory` unless it is empty. Returns the wait status (0 on
// success); a directory that cannot be entered gives a non-zero status and empty output (the
// shell's complaint goes to standard error). Time limit as for runRawCommandCapture().
int runShellCommandCapture(std::string_view command, std::string& output,
    std::string_view workingDirectory = {}, std::chrono::milliseconds timeLimit = {});

// Starts the program arguments[0] (looked up in PATH when it holds no "/") with the argument
// vector as given, without a shell, in `workingDirectory` unless it is empty, and captures its
// standard output (standard error is left as it is, or with `joinErrorOutput` captured into the
// same text in the order written). The program inherits this process's environment with each
// "NAME=value" entry of `environment` replacing or adding that variable. Returns the wait status,
// or 127 × 256 when the program cannot be started or the directory entered (`output` unchanged
// then). Time limit as for runRawCommandCapture(). A non-zero `memoryLimit` limits the memory
// the program (and each program it starts) may take, in bytes: an allocation past it fails, which
// ends most programs with an out-of-memory error. With a `ruleset` the program (and each program
// it starts) is confined by the kernel to it before it runs (see Landlock.h). A program run with
// either -- a program started for a project -- also ends when this process ends, however it ends:
// it gets SIGKILL when the thread that started it is gone, and endProgramsOfProjects() ends its
// process group. `arguments` must not be empty.
int runProgramCapture(StringIterable arguments, std::string& output,
    std::string_view workingDirectory = {}, std::chrono::milliseconds timeLimit = {},
    StringIterable environment = {}, bool joinErrorOutput = false, std::size_t memoryLimit = 0,
    const LandlockRuleset* ruleset = nullptr);

// Kills every program started for a project (with a memory limit or a ruleset) that is still
// running, with what it started in its process group. Async-signal-safe: the editor's crash
// handler calls it.
void endProgramsOfProjects();

// Records a program started for a project by other means than runProgramCapture() (the script
// metadata program), so that endProgramsOfProjects() ends it too: `target` is what kill() takes
// (its negated process group, or its process id). The slot to hand unregisterProgramOfProject()
// once it has ended, or -1 when every slot is taken (the program then ends only with its parent).
int registerProgramOfProject(pid_t target);
void unregisterProgramOfProject(int slot);

// Starts a program as runProgramCapture() does but leaves its output alone, and waits until it
// has ended, at most `waitLimit` when that is non-zero: a program still running then is left
// running (and reaped in the background when it ends) and the result is -1. Returns the wait
// status, or 127 × 256 when the program cannot be started. `environment` as for
// runProgramCapture().
int runProgram(StringIterable arguments, std::string_view workingDirectory = {},
    std::chrono::milliseconds waitLimit = {}, StringIterable environment = {});

// Initialises `attributes` for posix_spawn so that the program starts with no signal blocked or
// ignored (a time limit, the end of its group and its own crashes reach it), with `flags`
// (POSIX_SPAWN_SETPGROUP and the like) besides. The caller destroys them.
void initSpawnAttributesWithDefaultSignals(posix_spawnattr_t& attributes, short flags = 0);

}
