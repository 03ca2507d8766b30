#pragma once
// `EditorProcess`: a program (the editor) started as a child process with an argument vector,
// its standard output and error read as it writes them, so that a test can wait for a line,
// kill the program there, and collect its exit. The packaging program tests and the packaging
// kill sweep use it.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace LumaraEngine {

class EditorProcess {
public:
    struct Result {
        int exitCode = -1;  // the exit code, or 128 + the signal that ended it
        std::string output; // standard output and error, interleaved as written
    };

    // Starts `program` with `arguments` in `workingDirectory`; the child inherits the environment.
    EditorProcess(const std::string& program, const std::vector<std::string>& arguments,
        const std::filesystem::path& workingDirectory);
    // Kills a child still running and waits for it.
    ~EditorProcess();
    EditorProcess(const EditorProcess&) = delete;
    EditorProcess& operator=(const EditorProcess&) = delete;

    // Reads the output until it contains `text` (true), the program closes its output (false) or
    // `limit` passed (false).
    bool waitForOutput(std::string_view text, std::chrono::milliseconds limit = std::chrono::minutes{3});

    // Sends SIGKILL to the program.
    void kill();

    // Reads the rest of the output, waits for the program to end and gives what it did.
    Result finish();

    const std::string& output() const { return _output; }
    // The program's process id.
    pid_t pid() const { return _child; }

private:
    // Reads what is there within `timeout`; false at the end of the output.
    bool readSome(int timeoutMilliseconds);

    pid_t _child = -1;
    int _outputFd = -1;
    std::string _output;
};

}
