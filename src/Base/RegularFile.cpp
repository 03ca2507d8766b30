/*
 * Reads files through POSIX descriptors, accepting regular files only. The public readers differ
 * in container and byte limit and share one path: open and check the descriptor, reserve, read in
 * chunks, close. Failures come back as an empty optional or −1, with a message if the caller
 * passed a place for it.
 */
#include "Base/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LumaraEngine {

namespace {

void setError(std::string* error, std::string message) {
    if(error) *error = std::move(message);
}

/* Reads from `fd` until the end or `limit` bytes into `out`; false on a read error */
template<class Container> bool readAll(int fd, Container& out, std::size_t limit) {
    char buffer[65536];
    // A limit below the file size ends the loop early and still counts as success.
    while(out.size() < limit) {
        const std::size_t want = std::min(sizeof buffer, limit - out.size());
        const ssize_t got = ::read(fd, buffer, want);
        if(got == 0) break;
        if(got < 0) {
            // A signal interrupted the read before any data arrived; trying again loses nothing.
            if(errno == EINTR) continue;
            return false;
        }
        out.insert(out.end(), buffer, buffer + got);
    }
    return true;
}

template<class Container> std::optional<Container> readFile(std::string_view path, std::size_t limit, std::string* error) {
    const std::string file{path};
    const int fd = openRegularFile(file, error);
    if(fd == -1) return std::nullopt;
    Container data;
    struct stat status;
    // Only saves reallocations: the size read here does not bound the loop, so a file that grows
    // meanwhile is still read to its end or the limit.
    if(::fstat(fd, &status) == 0) data.reserve(std::min(std::size_t(status.st_size), limit));
    const bool read = readAll(fd, data, limit);
    // Saved before close(), which may overwrite errno.
    const int number = errno;
    ::close(fd);
    if(!read) {
        setError(error, systemErrorMessage("cannot read", file, number));
        return std::nullopt;
    }
    return data;
}

}

std::string systemErrorMessage(std::string_view what, std::string_view path, int number) {
    std::string message{what};
    message += ' ';
    message += path;
    message += ": ";
    message += std::strerror(number);
    return message;
}

int openRegularFile(const std::string& path, std::string* error) {
    /* O_NONBLOCK keeps the open of a FIFO or a device from waiting for a peer; on a regular file
       it changes nothing, and it is cleared below anyway */
    const int fd = ::open(path.c_str(), O_RDONLY|O_NONBLOCK|O_CLOEXEC|O_NOCTTY);
    if(fd == -1) {
        setError(error, systemErrorMessage("cannot open", path, errno));
        return -1;
    }
    struct stat status;
    // Checks the open descriptor, not the path, so the file tested is the one that gets read.
    if(::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        setError(error, path + " is not a file");
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if(flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::optional<std::string> readRegularFile(std::string_view path, std::string* error) {
    return readFile<std::string>(path, std::size_t(-1), error);
}

std::optional<std::vector<char>> readRegularFileBytes(std::string_view path, std::string* error) {
    return readFile<std::vector<char>>(path, std::size_t(-1), error);
}

std::optional<std::string> readRegularFilePrefix(std::string_view path, std::size_t size, std::string* error) {
    return readFile<std::string>(path, size, error);
}

}
