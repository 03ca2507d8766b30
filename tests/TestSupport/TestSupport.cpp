/*
 * Gives tests temporary state that is undone at the end of a scope: folders are deleted and
 * environment variables go back to their old value. Two helpers deal with code that hangs, one by
 * ending the process from a second thread, the other by freeing a reader stuck on a FIFO. Failed
 * writes and failed FIFO creation are reported through gtest assertions.
 */
#include "TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <chrono>
#include <future>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LumaraEngine::TestSupport {

TemporaryFolder::TemporaryFolder() {
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for(;;) {
        _path = base / ("lumara-test-" + std::to_string(random()));
        // create_directory returns false for a name that is already taken, so the loop draws
        // another number instead of sharing a folder.
        if(std::filesystem::create_directory(_path)) break;
    }
}

TemporaryFolder::TemporaryFolder(const std::filesystem::path& folder, std::string_view suffix):
    _path{folder.string() + std::string{suffix}}
{
    std::filesystem::create_directory(_path);
}

TemporaryFolder::~TemporaryFolder() {
    // With an error code, remove_all reports a failed removal there instead of throwing out of the
    // destructor, which would terminate the program.
    std::error_code error;
    std::filesystem::remove_all(_path, error);
}

std::filesystem::path TemporaryFolder::write(const std::string& relativePath, const std::string& contents) const {
    const std::filesystem::path file = _path / relativePath;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out{file, std::ios::binary};
    out << contents;
    return file;
}

ScopedEnvironment::ScopedEnvironment(const char* name, std::optional<std::string> value): _name{name} {
    // The old value is copied because setenv may invalidate the pointer from getenv. An unset
    // variable leaves _previous empty, so the destructor unsets it again.
    if(const char* previous = std::getenv(name)) _previous = previous;
    if(value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
}

ScopedEnvironment::~ScopedEnvironment() {
    if(_previous) setenv(_name.c_str(), _previous->c_str(), 1);
    else unsetenv(_name.c_str());
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in{path, std::ios::binary};
    return std::string{std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

std::filesystem::path sourceDirectory() {
    if(const char* dir = std::getenv("LUMARA_SOURCE_DIR")) return dir;
    return LUMARA_SOURCE_DIR_FALLBACK;
}

void writeFile(const std::filesystem::path& path, std::string_view contents) {
    if(path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream file{path, std::ios::binary|std::ios::trunc};
    file.write(contents.data(), std::streamsize(contents.size()));
    // A failed ASSERT returns from this function only; the calling test goes on.
    ASSERT_TRUE(file.good()) << path;
}

void makeFifo(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

Watchdog::Watchdog(std::string what, std::chrono::seconds limit): _thread{[this, what = std::move(what), limit] {
    std::unique_lock<std::mutex> lock{_mutex};
    // The predicate covers a _done that was set before the wait began, and spurious wake-ups.
    if(_ended.wait_for(lock, limit, [this] { return _done; })) return;
    std::fprintf(stderr, "\nWatchdog: %s did not end within %lld s\n", what.c_str(), static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::_Exit(1);
}} {}

Watchdog::~Watchdog() {
    {
        // The lock must be released before the join, because the thread needs the mutex to leave
        // its wait.
        std::lock_guard<std::mutex> lock{_mutex};
        _done = true;
    }
    _ended.notify_all();
    _thread.join();
}

bool returnsWithoutBlockingOn(const std::filesystem::path& fifo, const std::function<void()>& call) {
    std::promise<void> returned;
    std::future<void> done = returned.get_future();
    std::thread thread{[&call, &returned] {
        call();
        returned.set_value();
    }};
    const bool inTime = done.wait_for(std::chrono::minutes{1}) == std::future_status::ready;
    /* A reader blocked in open() goes on once a writer opens; the writer's close ends its read */
    while(done.wait_for(std::chrono::milliseconds{10}) != std::future_status::ready) {
        // With O_NONBLOCK this open fails at once while no reader has the FIFO open, so the loop
        // itself cannot block.
        const int fd = ::open(fifo.c_str(), O_WRONLY|O_NONBLOCK|O_CLOEXEC);
        if(fd != -1) ::close(fd);
    }
    thread.join();
    return inTime;
}

}
