/*
 * Runs a program as a child process and gathers what it writes. The constructor forks with
 * standard output and error joined to one pipe, and readSome() moves bytes from that pipe into
 * _output for both waitForOutput() and finish(). finish() drains the pipe before it reaps the
 * child, so a child blocked on a full pipe can still end. _child and _outputFd are -1 when there
 * is nothing to signal, reap or read.
 */
#include "EditorProcess.h"

#include <cerrno>
#include <algorithm>
#include <csignal>
#include <cstdint>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace LumaraEngine {

EditorProcess::EditorProcess(const std::string& program, const std::vector<std::string>& arguments,
    const std::filesystem::path& workingDirectory)
{
    /* Everything the child needs is made before the fork: the test may have other threads */
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for(const std::string& argument: arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const std::string directory = workingDirectory.string();
    int pipeEnds[2];
    // O_CLOEXEC closes both pipe ends at exec; the copies dup2 makes on 1 and 2 lack the flag and
    // stay open.
    if(::pipe2(pipeEnds, O_CLOEXEC) != 0) return;
    _child = ::fork();
    if(_child == 0) {
        ::dup2(pipeEnds[1], 1);
        ::dup2(pipeEnds[1], 2);
        if(::chdir(directory.c_str()) != 0) ::_exit(126);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    // The parent's write end had to be closed first, or the read end would not report the end of
    // the output.
    _outputFd = pipeEnds[0];
}

EditorProcess::~EditorProcess() {
    if(_child > 0) {
        kill();
        finish();
    }
    if(_outputFd != -1) ::close(_outputFd);
}

bool EditorProcess::readSome(int timeoutMilliseconds) {
    if(_outputFd == -1) return false;
    pollfd waiting{_outputFd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, timeoutMilliseconds);
    if(ready < 0) return errno == EINTR;
    // A timeout counts as success: only the end of the output or a real error gives false.
    if(ready == 0) return true;
    char buffer[4096];
    const ssize_t count = ::read(_outputFd, buffer, sizeof buffer);
    if(count < 0) return errno == EINTR;
    if(count == 0) {
        ::close(_outputFd);
        _outputFd = -1;
        return false;
    }
    _output.append(buffer, std::size_t(count));
    return true;
}

bool EditorProcess::waitForOutput(std::string_view text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t searched = 0;
    while(_output.find(text, searched) == std::string::npos) {
        // Steps back by the length of the text, so a match split across two reads is found.
        searched = _output.size() > text.size() ? _output.size() - text.size() : 0;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if(left.count() <= 0 || !readSome(int(std::min<std::int64_t>(left.count(), 100)))) return false;
    }
    return true;
}

void EditorProcess::kill() {
    if(_child > 0) ::kill(_child, SIGKILL);
}

EditorProcess::Result EditorProcess::finish() {
    while(readSome(1000)) {}
    Result result;
    result.output = _output;
    if(_child <= 0) return result;
    int status = 0;
    while(::waitpid(_child, &status, 0) == -1 && errno == EINTR) {}
    // Keeps kill() and the destructor from signalling a process id that is already reaped.
    _child = -1;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}
