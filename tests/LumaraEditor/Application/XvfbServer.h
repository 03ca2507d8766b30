#pragma once
// An X server for tests that open real windows: Xvfb on a display number it picks itself
// (-displayfd), with the screen size a test asks for, ended with the object (or with the test
// program). XvfbEnvironment runs one for a whole test program; a test that needs a screen of
// another size runs its own and points DISPLAY at it.

#include <csignal>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace LumaraEngine::TestSupport {

class XvfbServer {
public:
    // Starts Xvfb with screen 0 of `screen` ("1920x1080x24"); display() is empty when it did
    // not start within ten seconds.
    explicit XvfbServer(const std::string& screen) {
        int fds[2];
        if(pipe(fds) != 0) return;
        _pid = fork();
        if(_pid == 0) {
            /* The server ends with this program, and keeps its output away from the test's */
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", nullptr);
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        char c;
        while(poll(&wait, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if(!number.empty()) _display = ":" + number;
    }
    ~XvfbServer() {
        if(_pid > 0) {
            kill(_pid, SIGTERM);
            waitpid(_pid, nullptr, 0);
        }
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // The display name (":<number>") for DISPLAY.
    const std::string& display() const { return _display; }

private:
    pid_t _pid = -1;
    std::string _display;
};

}
