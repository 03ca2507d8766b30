#include "LumaraEditor/SignalHandlers.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "LumaraEditor/Data/CommandCapture.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

/* The handler writes to standard output; the death tests match standard error */
void stdoutToStderr() { dup2(STDERR_FILENO, STDOUT_FILENO); }

// Runs inside a signal handler, so it uses write(), which is async-signal-safe, and not a buffered
// stream. The size less one leaves out the terminating zero.
void writeCleanedUp(void*) {
    const char text[] = "cleaned up\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, sizeof(text) - 1);
}

std::mutex logLock;
// The crashing thread already holds this lock when the cleanup runs, so the cleanup cannot get
// past it.
void lockTheHeldLock(void*) { logLock.lock(); }

// Raises a different signal from the SIGABRT that starts the cleanup, so the exit code tells which
// of the two decided the ending.
void crashAgain(void*) { std::raise(SIGSEGV); }

TEST(SignalHandlers, Texts) {
    const struct { int signal; const char* text; } cases[]{
        {SIGINT, "Interrupted -"}, {SIGILL, "Illegal Instruction -"}, {SIGABRT, "Aborted -"},
        {SIGFPE, "Floating point exception -"}, {SIGSEGV, "Segmentation fault -"}, {SIGBUS, "Crash -"}};
    for(const auto& c: cases) {
        SCOPED_TRACE(c.signal);
        EXPECT_STREQ(SignalHandlers::signalText(c.signal), c.text);
    }
}

TEST(SignalHandlers, InterruptOnlyRaisesTheFlag) {
    bool cleanedUp = false;
    // A lambda without captures converts to the plain function pointer, so the flag has to travel
    // through the user pointer.
    SignalHandlers::install([](void* flag) { *static_cast<bool*>(flag) = true; }, &cleanedUp);
    EXPECT_FALSE(SignalHandlers::takeInterrupt());
    std::raise(SIGINT);
    EXPECT_FALSE(cleanedUp);
    // Taking the interrupt also clears it, which is why the same call gives false right after.
    EXPECT_TRUE(SignalHandlers::takeInterrupt());
    EXPECT_FALSE(SignalHandlers::takeInterrupt());
    // This test installs the handlers in the test process itself, so they have to be removed
    // before other tests run.
    SignalHandlers::uninstall();
}

TEST(SignalHandlersDeathTest, CrashCleansUpAndExitsWithTheSignalNumber) {
    const struct { int signal; const char* text; } cases[]{
        {SIGSEGV, "Segmentation fault - cleaning up & flushing log\ncleaned up\n"},
        {SIGABRT, "Aborted - cleaning up & flushing log\ncleaned up\n"},
        {SIGFPE, "Floating point exception - cleaning up & flushing log\ncleaned up\n"}};
    for(const auto& c: cases) {
        SCOPED_TRACE(c.signal);
        // The statement runs in a child process, so neither the handlers nor the redirected output
        // affect the tests that follow. ExitedWithCode asks for a normal exit, with 11 for SIGSEGV
        // on Linux for instance, and not for a death by the signal.
        EXPECT_EXIT({
            stdoutToStderr();
            SignalHandlers::install(writeCleanedUp, nullptr);
            std::raise(c.signal);
        }, testing::ExitedWithCode(c.signal), c.text);
    }
}

TEST(SignalHandlersDeathTest, CleanupStuckInALockEndsAfterTheAlarm) {
    // If nothing cut the blocked cleanup short, the child would hang here. The exit code still has
    // to be that of the crash and not of the alarm.
    EXPECT_EXIT({
        stdoutToStderr();
        logLock.lock();
        SignalHandlers::install(lockTheHeldLock, nullptr);
        std::raise(SIGSEGV);
    }, testing::ExitedWithCode(SIGSEGV), "Segmentation fault - cleaning up & flushing log");
}

TEST(SignalHandlersDeathTest, CrashInsideTheCleanupEndsAtOnce) {
    // The closing $ of the pattern demands that nothing is printed after the first message, so the
    // second crash must not report itself.
    EXPECT_EXIT({
        stdoutToStderr();
        SignalHandlers::install(crashAgain, nullptr);
        std::raise(SIGABRT);
    }, testing::ExitedWithCode(SIGABRT), "Aborted - cleaning up & flushing log\n$");
}

/* Whether the process `pid` still runs (a zombie nobody reaps has ended) */
bool running(pid_t pid) {
    // The line reads like "42 (sh) S 1 ...". The program name may itself hold spaces or brackets,
    // so the last ")" is searched for and the state letter is two characters on. A file that
    // cannot be read means that the process is gone.
    std::ifstream stat{"/proc/" + std::to_string(pid) + "/stat"};
    std::string line;
    if(!std::getline(stat, line)) return false;
    const std::size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] != 'Z';
}

/* A program started for a project (with a memory limit, as npm and esbuild run) ends with the
   editor however the editor ends: killed outright, the program itself goes (its parent-death
   signal); ended by a crash signal, the handler ends its process group, so what it started goes
   too */
TEST(SignalHandlers, ProgramsStartedForProjectsEndWithTheEditor) {
    using namespace std::chrono_literals;
    TestSupport::TemporaryFolder folder;
    const struct {
        const char* name;
        int signal;
        bool handlers;
    } cases[]{{"killed", SIGKILL, false}, {"crashed", SIGSEGV, true}, {"aborted", SIGABRT, true}};
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        const std::string pids = (folder.path()/c.name).string();
        const pid_t editor = fork();
        if(editor == 0) {
            // SIGKILL cannot be caught, so the killed case goes without handlers and relies on the
            // parent-death signal alone.
            if(c.handlers) SignalHandlers::install(nullptr, nullptr);
            std::string output;
            // The shell writes its own id and that of the sleep to a .part file and then renames
            // it, so the reader finds either no file or both numbers. The final wait keeps the
            // shell running.
            runProgramCapture({"/bin/sh", "-c", "sleep 300 & echo $$ $! > " + pids + ".part && mv " + pids + ".part " +
                pids + "; wait"}, output, {}, std::chrono::minutes{1}, {}, false, std::size_t{1} << 30);
            // Leaves the forked copy at once: returning would run the remaining tests and the
            // removal of the temporary folder a second time.
            _exit(0);
        }
        /* The program and what it started, once both run */
        pid_t program = 0, started = 0;
        // Polls for at most 10 s; while the file is missing, the reads fail and program stays 0.
        for(const auto until = std::chrono::steady_clock::now() + 10s; !program && std::chrono::steady_clock::now() < until;) {
            std::ifstream{pids} >> program >> started;
            if(!program) std::this_thread::sleep_for(10ms);
        }
        ASSERT_NE(program, 0);
        kill(editor, c.signal);
        int status = 0;
        // Reaps the editor and makes sure that it has ended before its programs are looked at.
        waitpid(editor, &status, 0);

        for(const pid_t pid: {program, started}) {
            // After an outright kill only the shell gets the signal, so the sleep is ended here
            // and not checked.
            if(pid == started && !c.handlers) {
                kill(pid, SIGKILL);
                continue;
            }
            const auto until = std::chrono::steady_clock::now() + 5s;
            while(running(pid) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
            EXPECT_FALSE(running(pid)) << pid;
            // Ends whatever is left after a failed check, so that no 300 s sleep stays behind.
            kill(pid, SIGKILL);
        }
    }
}

}
