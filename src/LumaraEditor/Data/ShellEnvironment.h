#pragma once
// The environment of the user's login shell. An editor started from the desktop lacks what the
// user's shell profile sets up (PATH entries for node, npm, adb, ...); the editor reads the login
// shell's environment once at start and adds the variables it does not have yet.

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "LumaraEditor/Data/CommandError.h"
#include "LumaraEngine/Utils/Result.h"

namespace LumaraEngine {

// Variables as name and value, in the order the shell listed them.
using EnvironmentVariables = std::vector<std::pair<std::string, std::string>>;

// Runs the user's shell ($SHELL) as a login shell and takes the environment it exports, as the
// program `env -0` prints it there (so values holding "=", quotes, spaces or line breaks arrive
// exactly). What the profile itself prints is ignored. A shell that fails, or that takes longer
// than 10 seconds, gives a CommandError with its status and output.
// When startShellEnvironment() started a run that no call has taken yet, waits for that run and
// gives its result instead.
Utils::Result<EnvironmentVariables, Tools::CommandError> getShellEnvironment();

// Starts the login shell of getShellEnvironment() on a thread of its own, so that a program can
// do start-up work that does not depend on the shell's variables meanwhile; the next
// getShellEnvironment() call takes the result. Nothing when a started run is not taken yet. The
// run sees the environment of the moment it starts.
void startShellEnvironment();

// The login shell's variables that this process does not have, as "NAME=value" entries for the
// environment of the user's own programs (npm, the system opener, adb). The editor does not apply
// the shell's environment to itself: its own node and esbuild need none of it, so a slow profile
// holds up no work but the steps that start such programs. The first call logs "Loading shell
// profile", takes the run startShellEnvironment() started or runs the shell itself (10 s at most),
// and on failure logs "Failed to read shell environment. Error code:" with the error; every later
// call returns the same entries at once (none after a failure). Safe from any thread: a call made
// while the first one waits waits for the same run.
const std::vector<std::string>& shellEnvironmentForPrograms();

// The variables of an `env -0` listing: records ended by NUL, each split at its first "=". A
// record without "=" or with an empty name, text after the last NUL and the shell's own "_" are
// left out.
EnvironmentVariables parseEnvironmentList(std::string_view text);

// Sets each variable that the process does not have yet; variables already set keep their values.
// Returns 0 when every set succeeded, else the result of the last one that failed (-1); all are
// tried in any case.
int setShellEnvironment(std::span<const std::pair<std::string, std::string>> variables);

}
