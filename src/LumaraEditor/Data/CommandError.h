#pragma once
// `Tools::CommandError`: the failure of an external command, its termination status and what it
// printed. Shell command runs return it as the error of their result; callers print it.

#include <cstdint>
#include <string>
#include <utility>

namespace LumaraEngine {
class Debug;
}

namespace LumaraEngine::Tools {

class CommandError {
public:
    // Status only; the output is empty.
    explicit CommandError(std::int32_t statusCode): _statusCode{statusCode} {}
    // Output only; the status is 1.
    explicit CommandError(std::string output): _output{std::move(output)} {}
    CommandError(std::int32_t statusCode, std::string output): _statusCode{statusCode}, _output{std::move(output)} {}

    // The termination status as a wait status: a normal exit with code N gives N × 256, a command
    // ended by signal S gives S. Never 0 in an error produced by a run.
    std::int32_t statusCode() const { return _statusCode; }
    // The exit code of a command that exited normally, else -1.
    int exitCode() const;

    // Everything the command wrote to standard output and standard error.
    const std::string& output() const & { return _output; }
    std::string output() && { return std::move(_output); }

private:
    std::int32_t _statusCode = 1;
    std::string _output;
};

// Prints the error's output text only (the status is not printed).
Debug& operator<<(Debug& debug, const CommandError& error);
Debug& operator<<(Debug&& debug, const CommandError& error);

}
