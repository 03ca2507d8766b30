// The editor program in its windowed mode, as a process on the test's own X server: it starts with
// the source tree's editor root (data/) and an application folder of its own, reaches its views'
// set-up and ends on SIGINT with exit code 2 through its next frame.

#include <chrono>
#include <filesystem>
#include <thread>

#include "TestSupport.h"
#include "XvfbEnvironment.h"

namespace fs = std::filesystem;
using namespace LumaraEngine::TestSupport;

namespace {

TEST(LumaraEditorWindowed, InterruptEndsTheProgramWithExitCode2) {
    TemporaryFolder appFolder;
    const fs::path log = appFolder.path()/"output.txt";
    const pid_t pid = fork();
    if(pid == 0) {
        const int output = open(log.c_str(), O_WRONLY|O_CREAT|O_TRUNC, 0644);
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        setenv("LUMARA_APP_DIR", appFolder.path().c_str(), 1);
        setenv("LUMARA_EDITOR_ROOT", (sourceDirectory()/"data").c_str(), 1);
        /* A login shell that reads no profile keeps the start quick */
        setenv("SHELL", "/bin/sh", 1);
        execl(LUMARA_EDITOR_PROGRAM, LUMARA_EDITOR_PROGRAM, nullptr);
        _exit(127);
    }
    ASSERT_GT(pid, 0);

    /* The views are set up once "Initializing plugins" is printed; a frame follows at once */
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{60};
    while(readFile(log).find("Initializing plugins") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds{50});
    ASSERT_NE(readFile(log).find("Initializing plugins"), std::string::npos) << readFile(log);
    std::this_thread::sleep_for(std::chrono::milliseconds{500});

    kill(pid, SIGINT);
    int status = 0;
    for(int i = 0; i != 200 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds{50});
    if(waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "The program did not end on SIGINT:\n" << readFile(log);
    }
    ASSERT_TRUE(WIFEXITED(status)) << readFile(log);
    EXPECT_EQ(WEXITSTATUS(status), 2) << readFile(log);
    const std::string output = readFile(log);
    for(const char* line: {"Running in windowed mode\n", "Loading fonts\n", "Initializing user interface\n",
        "Loading plugins\n", "Initializing plugins\n", "Interrupted - cleaning up & flushing log\n"})
        EXPECT_NE(output.find(line), std::string::npos) << line << output;
}

}
