#include "LumaraEditor/SignalHandlers.h"

#include <csignal>
#include <mutex>
#include <unistd.h>

#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

/* The handler writes to standard output; the death tests match standard error */
void stdoutToStderr() { dup2(STDERR_FILENO, STDOUT_FILENO); }

void writeCleanedUp(void*) {
    const char text[] = "cleaned up\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, sizeof(text) - 1);
}

std::mutex logLock;
void lockTheHeldLock(void*) { logLock.lock(); }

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
    SignalHandlers::install([](void* flag) { *static_cast<bool*>(flag) = true; }, &cleanedUp);
    EXPECT_FALSE(SignalHandlers::takeInterrupt());
    std::raise(SIGINT);
    EXPECT_FALSE(cleanedUp);
    EXPECT_TRUE(SignalHandlers::takeInterrupt());
    EXPECT_FALSE(SignalHandlers::takeInterrupt());
    SignalHandlers::uninstall();
}

TEST(SignalHandlersDeathTest, CrashCleansUpAndExitsWithTheSignalNumber) {
    const struct { int signal; const char* text; } cases[]{
        {SIGSEGV, "Segmentation fault - cleaning up & flushing log\ncleaned up\n"},
        {SIGABRT, "Aborted - cleaning up & flushing log\ncleaned up\n"},
        {SIGFPE, "Floating point exception - cleaning up & flushing log\ncleaned up\n"}};
    for(const auto& c: cases) {
        SCOPED_TRACE(c.signal);
        EXPECT_EXIT({
            stdoutToStderr();
            SignalHandlers::install(writeCleanedUp, nullptr);
            std::raise(c.signal);
        }, testing::ExitedWithCode(c.signal), c.text);
    }
}

TEST(SignalHandlersDeathTest, CleanupStuckInALockEndsAfterTheAlarm) {
    EXPECT_EXIT({
        stdoutToStderr();
        logLock.lock();
        SignalHandlers::install(lockTheHeldLock, nullptr);
        std::raise(SIGSEGV);
    }, testing::ExitedWithCode(SIGSEGV), "Segmentation fault - cleaning up & flushing log");
}

TEST(SignalHandlersDeathTest, CrashInsideTheCleanupEndsAtOnce) {
    EXPECT_EXIT({
        stdoutToStderr();
        SignalHandlers::install(crashAgain, nullptr);
        std::raise(SIGABRT);
    }, testing::ExitedWithCode(SIGABRT), "Aborted - cleaning up & flushing log\n$");
}

}
