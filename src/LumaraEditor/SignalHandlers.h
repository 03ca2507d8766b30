#pragma once
// The window application's handling of SIGINT and the crash signals (SIGABRT, SIGFPE, SIGILL,
// SIGSEGV). SIGINT only raises a flag that the next frame answers. A crash signal ends the
// programs started for projects (endProgramsOfProjects()), writes
// "<signal text> cleaning up & flushing log" with write(2), runs the clean-up under a 2-second
// alarm and ends the process with the signal number: a crash inside a lock the clean-up needs
// cannot hang the process. A crash while the clean-up runs ends it at once.

namespace LumaraEngine::SignalHandlers {

// The text printed for a signal: "Interrupted -", "Illegal Instruction -", "Aborted -",
// "Floating point exception -", "Segmentation fault -", else "Crash -".
const char* signalText(int signal);

// Installs the handler for the five signals; `cleanup` runs on a crash signal (from the signal
// handler, on the crashing thread) with `userData`.
void install(void (*cleanup)(void* userData), void* userData);
// Restores the default handling of the five signals.
void uninstall();

// Whether SIGINT arrived since the flag was last cleared; clears it.
bool takeInterrupt();

}
