#pragma once
// What the fuzz drivers (tests/LumaraEditor/Tools/*Fuzz.cpp) share: a small, fast generator that
// makes each input a function of the run's seed and the input's number, and the writes their
// crash and hang handlers make, which may only use async-signal-safe calls. Header only.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace LumaraEngine::TestSupport {

class FuzzRandom {
public:
    explicit FuzzRandom(std::uint64_t seed): _state{seed} {}
    std::uint64_t next() {
        std::uint64_t z = (_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30))*0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27))*0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n); n > 0.
    std::size_t below(std::size_t n) { return std::size_t(next() % n); }
    bool chance(unsigned percent) { return below(100) < percent; }

private:
    std::uint64_t _state;
};

// Writes `size` bytes from `data` (none when null) to the file `path`, from a signal handler.
inline void writeFileFromSignal(const char* path, const char* data, std::size_t size) {
    const int fd = ::open(path, O_WRONLY|O_CREAT|O_TRUNC|O_CLOEXEC, 0644);
    if(fd == -1) return;
    for(std::size_t done = 0; data && done < size;) {
        const ssize_t written = ::write(fd, data + done, size - done);
        if(written <= 0) break;
        done += std::size_t(written);
    }
    ::close(fd);
}

// Writes `message` to the standard error, from a signal handler.
inline void writeErrorFromSignal(const char* message) {
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, message, std::strlen(message));
}

}
