#include "LumaraEditor/SignalHandlers.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

#include "LumaraEditor/Data/CommandCapture.h"

namespace LumaraEngine::SignalHandlers {

namespace {

constexpr int HandledSignals[]{SIGABRT, SIGFPE, SIGILL, SIGINT, SIGSEGV};
constexpr unsigned CleanupSeconds = 2;

void (*cleanupFunction)(void*) = nullptr;
void* cleanupUserData = nullptr;
volatile std::sig_atomic_t interruptFlag = 0;
volatile std::sig_atomic_t crashSignal = 0;

void writeText(const char* text) {
    std::size_t size = std::strlen(text);
    while(size) {
        const ssize_t written = ::write(STDOUT_FILENO, text, size);
        if(written <= 0) return;
        text += written;
        size -= std::size_t(written);
    }
}

void onAlarm(int) {
    _exit(int(crashSignal));
}

void onSignal(int signal) {
    /* An interrupt is answered by the next frame; a second one before that counts as a crash,
       so that a stuck main thread can still be ended */
    if(signal == SIGINT && !interruptFlag) {
        interruptFlag = 1;
        return;
    }
    /* A crash inside the clean-up ends the process at once */
    if(crashSignal) _exit(int(crashSignal));
    crashSignal = signal;
    /* What the editor started for a project (esbuild, npm, the program that evaluates an
       untrusted project's scripts) ends with it, children and all */
    endProgramsOfProjects();
    writeText(signalText(signal));
    writeText(" cleaning up & flushing log\n");

    struct sigaction alarmAction{};
    alarmAction.sa_handler = onAlarm;
    sigaction(SIGALRM, &alarmAction, nullptr);
    alarm(CleanupSeconds);
    if(cleanupFunction) cleanupFunction(cleanupUserData);
    _exit(signal);
}

}

const char* signalText(int signal) {
    switch(signal) {
        case SIGINT: return "Interrupted -";
        case SIGILL: return "Illegal Instruction -";
        case SIGABRT: return "Aborted -";
        case SIGFPE: return "Floating point exception -";
        case SIGSEGV: return "Segmentation fault -";
    }
    return "Crash -";
}

void install(void (*cleanup)(void*), void* userData) {
    cleanupFunction = cleanup;
    cleanupUserData = userData;
    interruptFlag = 0;
    crashSignal = 0;
    struct sigaction action{};
    action.sa_handler = onSignal;
    /* The handler may be entered again by a crash inside the clean-up */
    action.sa_flags = SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for(int signal: HandledSignals) sigaction(signal, &action, nullptr);
}

void uninstall() {
    for(int signal: HandledSignals) std::signal(signal, SIG_DFL);
    cleanupFunction = nullptr;
    cleanupUserData = nullptr;
}

bool takeInterrupt() {
    if(!interruptFlag) return false;
    interruptFlag = 0;
    return true;
}

}
