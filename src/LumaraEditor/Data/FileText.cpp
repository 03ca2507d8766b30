#include "LumaraEditor/Data/FileText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LumaraEngine {

namespace {

std::string systemError(std::string_view what, int number) {
    std::string message{what};
    message += ": ";
    message += std::strerror(number);
    return message;
}

/* Closes the descriptor and removes the temporary file unless released */
class TemporaryFile {
public:
    ~TemporaryFile() {
        if(fd != -1) ::close(fd);
        if(!path.empty()) ::unlink(path.c_str());
    }

    std::string path;
    int fd = -1;
};

bool writeAll(int fd, std::string_view text) {
    while(!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if(written < 0) {
            if(errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(std::size_t(written));
    }
    return true;
}

}

std::optional<std::string> readFileText(std::string_view path, std::string* error) {
    const std::string file{path};
    const int fd = ::open(file.c_str(), O_RDONLY|O_CLOEXEC);
    if(fd == -1) {
        if(error) *error = systemError("cannot open " + file, errno);
        return std::nullopt;
    }
    struct stat status;
    if(::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if(error) *error = file + " is not a file";
        ::close(fd);
        return std::nullopt;
    }
    std::string text;
    text.reserve(std::size_t(status.st_size));
    char buffer[65536];
    for(;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if(got == 0) break;
        if(got < 0) {
            if(errno == EINTR) continue;
            if(error) *error = systemError("cannot read " + file, errno);
            ::close(fd);
            return std::nullopt;
        }
        text.append(buffer, std::size_t(got));
    }
    ::close(fd);
    return text;
}

bool writeFileAtomically(std::string_view path, std::string_view text, std::string* error) {
    const auto fail = [error](std::string message) {
        if(error) *error = std::move(message);
        return false;
    };
    if(path.empty()) return fail("empty path");

    const std::string target{path};
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string{"."} :
        slash == 0 ? std::string{"/"} : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if(name.empty()) return fail("the path names a folder");

    /* A hidden name of our own in the target's folder (a rename only replaces atomically within
       one file system); O_EXCL makes sure no other writer uses the same file */
    TemporaryFile temporary;
    std::random_device random;
    for(int attempt = 0; attempt != 16 && temporary.fd == -1; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", unsigned(random()));
        std::string candidate = folder + "/." + name + suffix;
        const int fd = ::open(candidate.c_str(), O_WRONLY|O_CREAT|O_EXCL|O_CLOEXEC, 0666);
        if(fd != -1) {
            temporary.fd = fd;
            temporary.path = std::move(candidate);
        } else if(errno != EEXIST) {
            return fail(systemError("cannot create a temporary file in " + folder, errno));
        }
    }
    if(temporary.fd == -1) return fail("cannot create a temporary file in " + folder);

    /* Keep the permissions of the file being replaced; a new file gets those of the umask */
    struct stat existing;
    if(::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(temporary.fd, existing.st_mode & 07777);

    if(!writeAll(temporary.fd, text)) return fail(systemError("cannot write " + temporary.path, errno));
    /* On the disk before it replaces the old file, so that after a power loss the name never
       points at a file whose data did not make it */
    if(::fsync(temporary.fd) != 0) return fail(systemError("cannot sync " + temporary.path, errno));
    const int fd = temporary.fd;
    temporary.fd = -1;
    if(::close(fd) != 0) return fail(systemError("cannot close " + temporary.path, errno));

    if(::rename(temporary.path.c_str(), target.c_str()) != 0)
        return fail(systemError("cannot replace " + target, errno));
    temporary.path.clear();

    /* Make the rename itself durable; a folder that cannot be synced changes nothing above */
    const int folderFd = ::open(folder.c_str(), O_RDONLY|O_DIRECTORY|O_CLOEXEC);
    if(folderFd != -1) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}

std::optional<std::vector<char>> readFileBytes(const std::string& path) {
    /* Only regular files: reading a folder fails in the middle of the stream */
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if(error || !std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream file{path, std::ios::binary};
    if(!file) return std::nullopt;
    std::vector<char> data(size);
    if(!file.read(data.data(), std::streamsize(size))) return std::nullopt;
    return data;
}

bool writeFileBytes(const std::string& path, std::span<const char> data) {
    std::ofstream file{path, std::ios::binary | std::ios::trunc};
    if(!file) return false;
    file.write(data.data(), std::streamsize(data.size()));
    file.close();
    return bool(file);
}

}
