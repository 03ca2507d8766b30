#pragma once
// Helpers shared by the tests: checking that a statement aborts with an exact message, capturing
// what the debug, warning and error streams print, temporary folders and environment variables
// set for one test.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <optional>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Base/Debug.h"

// Expects `statement` to abort the process after printing the line `message` (exactly, followed by
// a newline) to the error output.
#define LUMARA_EXPECT_ABORT(statement, message) \
    EXPECT_DEATH(statement, ::testing::HasSubstr(std::string{message} + "\n"))

namespace LumaraEngine::TestSupport {

// Captures everything the three streams print on this thread while it lives.
class CapturedOutput {
public:
    CapturedOutput(): _debug{&_out}, _warning{&_warnings}, _error{&_errors} {}
    std::string debug() const { return _out.str(); }
    std::string warnings() const { return _warnings.str(); }
    std::string errors() const { return _errors.str(); }

private:
    std::ostringstream _out, _warnings, _errors;
    Debug _debug;
    Warning _warning;
    Error _error;
};

// A fresh, empty folder under the system's temporary folder, removed with its contents at the end.
class TemporaryFolder {
public:
    TemporaryFolder();
    // The folder named as `folder` plus `suffix` beside it ("<folder>2", "<folder>-backup"): the
    // sibling a comparison of paths by their text would take for a part of `folder`.
    TemporaryFolder(const std::filesystem::path& folder, std::string_view suffix);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return _path; }
    // Writes `contents` to `relativePath` inside the folder (creating folders) and returns its path.
    std::filesystem::path write(const std::string& relativePath, const std::string& contents) const;

private:
    std::filesystem::path _path;
};

// Sets (or, with an empty optional, unsets) an environment variable while it lives and restores
// the old state at the end.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, std::optional<std::string> value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string _name;
    std::optional<std::string> _previous;
};

// Ends the test program, printing that `what` did not end within `limit`, when it still lives
// `limit` after it was made: a case that loops forever fails within its limit instead of hanging
// until ctest's timeout.
class Watchdog {
public:
    Watchdog(std::string what, std::chrono::seconds limit);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex _mutex;
    std::condition_variable _ended;
    bool _done = false;
    std::thread _thread;
};

// Makes a FIFO at `path` (which must not exist).
void makeFifo(const std::filesystem::path& path);

// Calls `call` on a thread of its own and waits up to a minute for it to return. Whether it
// returned in time: when it did not (it blocks opening or reading the FIFO at `fifo`), writers
// open and close the FIFO until it returns, so that the test can fail instead of hanging.
bool returnsWithoutBlockingOn(const std::filesystem::path& fifo, const std::function<void()>& call);

// Writes `contents` as the whole file at `path` (creating its folders).
void writeFile(const std::filesystem::path& path, std::string_view contents);

// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// The source tree's root (for test data under tests/).
std::filesystem::path sourceDirectory();

}
