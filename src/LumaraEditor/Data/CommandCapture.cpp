#include "LumaraEditor/Data/CommandCapture.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Base/Assert.h"
#include "Base/Format.h"
#include "LumaraEditor/Data/Landlock.h"

extern char** environ;

namespace LumaraEngine {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int NotStartedStatus = 127 << 8;

struct Child {
    pid_t pid = -1;
    int outputFd = -1; // read end of the captured standard output, -1 when not captured
    int slot = -1;     // its entry in RunningPrograms, -1 for none
};

/* The programs started for projects that still run, for endProgramsOfProjects(): each slot holds
   what kill() takes to end one (its negated process group, or its process id), or 0. Lock-free
   atomics, since a signal handler reads them. */
std::atomic<pid_t> RunningPrograms[64];
static_assert(std::atomic<pid_t>::is_always_lock_free);

}

int registerProgramOfProject(pid_t target) {
    for(int slot = 0; slot != int(std::size(RunningPrograms)); ++slot) {
        pid_t free = 0;
        if(RunningPrograms[slot].compare_exchange_strong(free, target)) return slot;
    }
    /* More at once than there are slots: those past it still end with the thread that started
       them (their parent-death signal) */
    return -1;
}

void unregisterProgramOfProject(int slot) {
    if(slot != -1) RunningPrograms[slot].store(0);
}

namespace {

int waitBlocking(pid_t pid);

struct SpawnActions {
    SpawnActions() { posix_spawn_file_actions_init(&actions); posix_spawnattr_init(&attributes); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); posix_spawnattr_destroy(&attributes); }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

/* This process's environment with each "NAME=value" of `overrides` replacing or adding its
   variable. The strings back the pointers of the returned list (NULL-terminated). */
std::vector<char*> mergedEnvironment(StringIterable overrides, std::vector<std::string>& strings) {
    strings = overrides.toVector();
    const auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    std::vector<char*> merged;
    for(char** variable = environ; *variable; ++variable) {
        const std::string_view name = nameOf(*variable);
        bool replaced = false;
        for(const std::string& entry: strings) if(nameOf(entry) == name) { replaced = true; break; }
        if(!replaced) merged.push_back(*variable);
    }
    for(std::string& entry: strings) merged.push_back(entry.data());
    merged.push_back(nullptr);
    return merged;
}

/* What forkLimited() sets up in the child besides its output */
struct ChildBounds {
    std::size_t memoryLimit;
    const LandlockRuleset* ruleset;
    pid_t parent;
};

/* The child's side of forkLimited(): only system calls from here to exec, since the parent may
   have other threads holding locks. A failure sends errno through `errorFd` and ends the child. */
[[noreturn]] void execLimited(std::vector<char*>& argv, char** variables, const std::string& directory, int outputFd,
    bool joinErrorOutput, bool ownGroup, const ChildBounds& bounds, int errorFd)
{
    const auto fail = [&] {
        const int error = errno;
        [[maybe_unused]] const ssize_t written = write(errorFd, &error, sizeof error);
        _exit(127);
    };
    /* Ended with the thread that started it, whose run waits for it; when that is gone already
       (the editor ended right after the fork) there is nobody to run for */
    if(prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail();
    if(getppid() != bounds.parent) _exit(127);
    if(outputFd != -1) {
        if(dup2(outputFd, STDOUT_FILENO) < 0) fail();
        if(joinErrorOutput && dup2(outputFd, STDERR_FILENO) < 0) fail();
    }
    if(ownGroup) {
        const int input = open("/dev/null", O_RDONLY);
        if(input < 0 || dup2(input, STDIN_FILENO) < 0 || setpgid(0, 0) != 0) fail();
    }
    if(!directory.empty() && chdir(directory.c_str()) != 0) fail();
    /* As the spawn path closes them: the error pipe stays open until the exec succeeds */
    if(close_range(STDERR_FILENO + 1, ~0u, CLOSE_RANGE_CLOEXEC) != 0) fail();
    if(bounds.memoryLimit) {
        const rlimit limit{bounds.memoryLimit, bounds.memoryLimit};
        if(setrlimit(RLIMIT_DATA, &limit) != 0) fail();
    }
    /* Last, so that nothing above needs a right the ruleset lacks */
    if(bounds.ruleset) {
        if(const int error = bounds.ruleset->restrictSelf()) {
            errno = error;
            fail();
        }
    }
    execvpe(argv[0], argv.data(), variables);
    fail();
    _exit(127);
}

/* Starts the program as spawn() does, for a project: with its data segment (the heap and every
   private writable mapping, so memory it uses rather than address space it reserves) limited to
   `bounds.memoryLimit` bytes when not 0, confined to `bounds.ruleset` when set, ended with the
   calling thread and registered for endProgramsOfProjects() (its slot in `slot`). posix_spawn can
   set none of these in the child before the program runs, so this forks. */
std::optional<pid_t> forkLimited(std::vector<char*>& argv, char** variables, const std::string& directory,
    int outputFd, bool joinErrorOutput, bool ownGroup, const ChildBounds& bounds, int& slot)
{
    int errorFds[2];
    if(pipe2(errorFds, O_CLOEXEC) != 0) return {};
    const pid_t pid = fork();
    if(pid == 0) execLimited(argv, variables, directory, outputFd, joinErrorOutput, ownGroup, bounds, errorFds[1]);
    close(errorFds[1]);
    if(pid < 0) {
        close(errorFds[0]);
        return {};
    }
    slot = registerProgramOfProject(ownGroup ? -pid : pid);
    /* The pipe closes without a word once the exec succeeded */
    int error = 0;
    ssize_t count;
    while((count = read(errorFds[0], &error, sizeof error)) < 0 && errno == EINTR) {}
    close(errorFds[0]);
    if(count > 0) {
        waitBlocking(pid);
        unregisterProgramOfProject(slot);
        slot = -1;
        return {};
    }
    return pid;
}

/* Starts the program with an argument vector. With `ownGroup` the child leads a process group of
   its own (so that a time limit can end everything it started) and reads /dev/null, since a
   background group must not read the terminal. */
std::optional<Child> spawn(StringIterable arguments, std::string_view workingDirectory, bool captureOutput, bool ownGroup,
    StringIterable environment = {}, bool joinErrorOutput = false, std::size_t memoryLimit = 0,
    const LandlockRuleset* ruleset = nullptr)
{
    LUMARA_ASSERT(!arguments.empty(), "runProgram(): no program given");

    std::vector<std::string> strings = arguments.toVector();
    std::vector<char*> argv;
    argv.reserve(strings.size() + 1);
    for(std::string& s: strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    SpawnActions spawnActions;
    int pipeFds[2] = {-1, -1};
    if(captureOutput) {
        /* Close-on-exec, so that programs started by other threads meanwhile do not inherit the
           pipe and keep it open; dup2 onto 1 clears the flag for our child only. */
        if(pipe2(pipeFds, O_CLOEXEC) != 0) return {};
        posix_spawn_file_actions_adddup2(&spawnActions.actions, pipeFds[1], STDOUT_FILENO);
        if(joinErrorOutput) posix_spawn_file_actions_adddup2(&spawnActions.actions, pipeFds[1], STDERR_FILENO);
    }
    if(ownGroup) {
        posix_spawn_file_actions_addopen(&spawnActions.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawnattr_setpgroup(&spawnActions.attributes, 0);
        posix_spawnattr_setflags(&spawnActions.attributes, POSIX_SPAWN_SETPGROUP);
    }
    std::string directory{workingDirectory};
    if(!directory.empty())
        posix_spawn_file_actions_addchdir_np(&spawnActions.actions, directory.c_str());
    /* Nothing but the standard streams: a browser started from here would otherwise keep the
       preview server's listening sockets, and with them its ports, after the editor has ended */
    posix_spawn_file_actions_addclosefrom_np(&spawnActions.actions, STDERR_FILENO + 1);

    std::vector<std::string> environmentStrings;
    std::vector<char*> mergedVariables;
    if(!environment.empty()) mergedVariables = mergedEnvironment(environment, environmentStrings);
    char** const variables = environment.empty() ? environ : mergedVariables.data();

    if(memoryLimit || ruleset) {
        int slot = -1;
        const std::optional<pid_t> pid = forkLimited(argv, variables, directory, captureOutput ? pipeFds[1] : -1,
            joinErrorOutput, ownGroup, ChildBounds{memoryLimit, ruleset, getpid()}, slot);
        if(captureOutput) close(pipeFds[1]);
        if(!pid) {
            if(captureOutput) close(pipeFds[0]);
            return {};
        }
        return Child{*pid, captureOutput ? pipeFds[0] : -1, slot};
    }

    pid_t pid;
    const int error = posix_spawnp(&pid, argv[0], &spawnActions.actions, &spawnActions.attributes, argv.data(),
        variables);
    if(captureOutput) close(pipeFds[1]);
    if(error != 0) {
        if(captureOutput) close(pipeFds[0]);
        return {};
    }
    return Child{pid, captureOutput ? pipeFds[0] : -1};
}

int waitBlocking(pid_t pid) {
    int status = 0;
    while(waitpid(pid, &status, 0) < 0) {
        if(errno != EINTR) return -1;
    }
    return status;
}

/* Waits for the child until `deadline`; the status, or nothing when it is still running then. */
std::optional<int> waitUntil(pid_t pid, Clock::time_point deadline) {
    auto pause = std::chrono::milliseconds{1};
    for(;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if(done == pid) return status;
        if(done < 0 && errno != EINTR) return -1;
        const Clock::time_point now = Clock::now();
        if(now >= deadline) return {};
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause*2, std::chrono::milliseconds{20});
    }
}

/* Reads the child's output until it closes it (or the deadline passes, when there is one) and
   reaps it. Returns the wait status. */
int collect(Child child, std::string& output, std::chrono::milliseconds timeLimit) {
    const bool limited = timeLimit.count() > 0;
    const Clock::time_point deadline = Clock::now() + timeLimit;
    bool timedOut = false;

    std::string buffer;
    char block[8192];
    for(;;) {
        if(limited) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if(left.count() <= 0) { timedOut = true; break; }
            pollfd fd{child.outputFd, POLLIN, 0};
            /* Round up so that a poll never wakes just before the deadline and spins */
            const int ready = poll(&fd, 1, int(left.count()) + 1);
            if(ready < 0) {
                if(errno == EINTR) continue;
                break;
            }
            if(ready == 0) continue;
        }
        const ssize_t count = read(child.outputFd, block, sizeof block);
        if(count < 0) {
            if(errno == EINTR) continue;
            break;
        }
        if(count == 0) break;
        buffer.append(block, std::size_t(count));
    }
    close(child.outputFd);

    int status;
    if(!limited) {
        status = waitBlocking(child.pid);
    } else {
        std::optional<int> finished;
        if(!timedOut) finished = waitUntil(child.pid, deadline);
        if(finished) {
            status = *finished;
        } else {
            timedOut = true;
            /* The whole group: a background job still holding the output open may be why the
               reading did not end. The leader is not reaped yet, so the group id is still ours. */
            killpg(child.pid, SIGKILL);
            waitBlocking(child.pid);
        }
    }
    unregisterProgramOfProject(child.slot);

    if(timedOut) {
        if(!buffer.empty() && buffer.back() != '\n') buffer += '\n';
        formatAppend(buffer, "Command timed out after {} ms\n", timeLimit.count());
        status = CommandTimedOutStatus;
    }
    output = std::move(buffer);
    return status;
}

}

void shellQuoteInto(std::string& out, std::string_view text) {
    out += '\'';
    for(const char c: text) {
        if(c == '\'') out += "'\\''";
        else out += c;
    }
    out += '\'';
}

std::string shellQuote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    shellQuoteInto(out, text);
    return out;
}

int runRawCommandCapture(std::string_view commandLine, std::string& output, std::chrono::milliseconds timeLimit) {
    const std::optional<Child> child = spawn({"/bin/sh", "-c", commandLine}, {}, true, timeLimit.count() > 0);
    if(!child) return 1;
    return collect(*child, output, timeLimit);
}

int runShellCommandCapture(std::string_view command, std::string& output, std::string_view workingDirectory, std::chrono::milliseconds timeLimit) {
    std::string line;
    line.reserve(command.size() + workingDirectory.size() + 40);
    if(!workingDirectory.empty()) {
        /* A relative directory is made to start with "./": cd then neither searches CDPATH (and
           prints the directory it found) nor takes a leading "-" as an option. */
        line += "cd ";
        if(workingDirectory.front() != '/') shellQuoteInto(line, std::string{"./"} + std::string{workingDirectory});
        else shellQuoteInto(line, workingDirectory);
        line += " && ";
    }
    line += "/bin/sh -lc ";
    shellQuoteInto(line, command);
    line += " 2>&1";
    return runRawCommandCapture(line, output, timeLimit);
}

int runProgramCapture(StringIterable arguments, std::string& output, std::string_view workingDirectory,
    std::chrono::milliseconds timeLimit, StringIterable environment, bool joinErrorOutput, std::size_t memoryLimit,
    const LandlockRuleset* ruleset)
{
    const std::optional<Child> child = spawn(arguments, workingDirectory, true, timeLimit.count() > 0,
        environment, joinErrorOutput, memoryLimit, ruleset);
    if(!child) return NotStartedStatus;
    return collect(*child, output, timeLimit);
}

void initSpawnAttributesWithDefaultSignals(posix_spawnattr_t& attributes, short flags) {
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, short(POSIX_SPAWN_SETSIGMASK|POSIX_SPAWN_SETSIGDEF|flags));
}

int runProgram(StringIterable arguments, std::string_view workingDirectory, std::chrono::milliseconds waitLimit,
    StringIterable environment)
{
    const std::optional<Child> child = spawn(arguments, workingDirectory, false, false, environment);
    if(!child) return NotStartedStatus;
    if(waitLimit.count() <= 0) return waitBlocking(child->pid);
    if(const std::optional<int> status = waitUntil(child->pid, Clock::now() + waitLimit))
        return *status;
    /* Still running: leave it be, but reap it when it ends so that it leaves no zombie */
    std::thread{[pid = child->pid] { waitBlocking(pid); }}.detach();
    return -1;
}

void endProgramsOfProjects() {
    for(std::atomic<pid_t>& program: RunningPrograms)
        if(const pid_t target = program.load()) kill(target, SIGKILL);
}

}
