#pragma once
// An X server of the test program's own for tests that open real windows: Xvfb on a display number
// it picks itself (-displayfd), started once before the first test and ended after the last (or
// with the program), with GL through Mesa's software rasteriser. Include it in one source of a
// test program; it registers itself as a global test environment. The screen is 1280×800 unless
// the program defines LUMARA_XVFB_SCREEN ("1920x1080x24") before including it.

#include <csignal>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#ifndef LUMARA_XVFB_SCREEN
#define LUMARA_XVFB_SCREEN "1280x800x24"
#endif

namespace LumaraEngine::TestSupport {

/* An X server of this test program's own, on a display number it picks itself */
class XvfbEnvironment: public testing::Environment {
public:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        _pid = fork();
        if(_pid == 0) {
            /* The server ends with this program, and keeps its output away from the test's */
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", LUMARA_XVFB_SCREEN, "-nolisten", "tcp", nullptr);
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        char c;
        while(poll(&wait, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        setenv("DISPLAY", (":" + number).c_str(), 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    }
    void TearDown() override {
        if(_pid > 0) {
            kill(_pid, SIGTERM);
            waitpid(_pid, nullptr, 0);
        }
    }

private:
    pid_t _pid = -1;
};

[[maybe_unused]] inline testing::Environment* const xvfbEnvironment = testing::AddGlobalTestEnvironment(new XvfbEnvironment);

}
