#include "LumaraEditor/Data/FileText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/RegularFile.h"

namespace LumaraEngine {

namespace {

/* Temporary files older than this were left by an earlier process: no writer of this one can be
   filling them */
const std::timespec ProcessStart = [] {
    std::timespec now{};
    std::timespec_get(&now, TIME_UTC);
    return now;
}();

std::string systemError(std::string_view what, int number) {
    std::string message{what};
    message += ": ";
    message += std::strerror(number);
    return message;
}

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

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string{"."} : slash == 0 ? std::string{"/"} : path.substr(0, slash);
}

/* The file a chain of symbolic links at `path` ends in (which need not exist); `path` itself when
   it is no link. Nothing for a chain that does not end. */
std::optional<std::string> followLinks(std::string path) {
    for(int hop = 0; hop != 40; ++hop) {
        struct stat status;
        if(::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        std::string target(std::size_t(status.st_size > 0 ? status.st_size : 4095) + 1, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if(length <= 0 || std::size_t(length) >= target.size()) return std::nullopt;
        target.resize(std::size_t(length));
        path = target.front() == '/' ? target : folderOf(path) + "/" + target;
    }
    return std::nullopt;
}

/* Whether `entry` is a temporary name of our own for `name`: ".<name>.<8 hex digits>.tmp" */
bool isTemporaryOf(std::string_view entry, std::string_view name) {
    constexpr std::size_t Suffix = 1 + 8 + 4;
    if(entry.size() != 1 + name.size() + Suffix || entry.front() != '.' || entry.substr(1, name.size()) != name)
        return false;
    const std::string_view suffix = entry.substr(1 + name.size());
    if(suffix.front() != '.' || !suffix.ends_with(".tmp")) return false;
    for(const char c: suffix.substr(1, 8))
        if(!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}

std::string temporaryName(std::string_view name) {
    std::random_device random;
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", unsigned(random()));
    return "." + std::string{name} + suffix;
}

bool removeEntryAt(int folderFd, std::string_view name, std::string* error) {
    const std::string entry{name};
    struct stat status;
    if(::fstatat(folderFd, entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if(errno == ENOENT) return true;
        if(error) *error = systemError("cannot look at " + entry, errno);
        return false;
    }
    if(S_ISDIR(status.st_mode)) {
        /* O_NOFOLLOW: a link put in the folder's place meanwhile is not opened */
        const int fd = ::openat(folderFd, entry.c_str(), O_RDONLY|O_DIRECTORY|O_NOFOLLOW|O_CLOEXEC);
        if(fd == -1) {
            if(error) *error = systemError("cannot open the folder " + entry, errno);
            return false;
        }
        DIR* const directory = ::fdopendir(fd);
        if(!directory) {
            ::close(fd);
            if(error) *error = systemError("cannot list the folder " + entry, errno);
            return false;
        }
        std::vector<std::string> children;
        while(const dirent* child = ::readdir(directory))
            if(std::string_view{child->d_name} != "." && std::string_view{child->d_name} != "..")
                children.emplace_back(child->d_name);
        bool removed = true;
        for(const std::string& child: children)
            if(!removeEntryAt(::dirfd(directory), child, error)) removed = false;
        ::closedir(directory);
        if(!removed) return false;
    }
    if(::unlinkat(folderFd, entry.c_str(), S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT) {
        if(error) *error = systemError("cannot remove " + entry, errno);
        return false;
    }
    return true;
}

void removeStaleTemporariesAt(int folderFd, std::string_view name) {
    const int listFd = ::openat(folderFd, ".", O_RDONLY|O_DIRECTORY|O_CLOEXEC);
    if(listFd == -1) return;
    DIR* const directory = ::fdopendir(listFd);
    if(!directory) {
        ::close(listFd);
        return;
    }
    std::vector<std::string> stale;
    while(const dirent* entry = ::readdir(directory)) {
        if(!isTemporaryOf(entry->d_name, name)) continue;
        struct stat status;
        if(::fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
           !(S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))) continue;
        const bool older = status.st_mtim.tv_sec < ProcessStart.tv_sec ||
            (status.st_mtim.tv_sec == ProcessStart.tv_sec && status.st_mtim.tv_nsec < ProcessStart.tv_nsec);
        if(older) stale.emplace_back(entry->d_name);
    }
    ::closedir(directory);
    for(const std::string& entry: stale) removeEntryAt(folderFd, entry, nullptr);
}

void removeStaleTemporaries(const std::string& folder, std::string_view name) {
    const int folderFd = ::open(folder.c_str(), O_RDONLY|O_DIRECTORY|O_CLOEXEC);
    if(folderFd == -1) return;
    removeStaleTemporariesAt(folderFd, name);
    ::close(folderFd);
}

bool replaceFileAt(int folderFd, std::string_view folder, std::string_view name, std::string* error,
    AtomicWriteFlags flags, const FileFiller& fill)
{
    const auto fail = [error](std::string message) {
        if(error) *error = std::move(message);
        return false;
    };
    const std::string entry{name};
    if(entry.empty() || entry == "." || entry == ".." || entry.find('/') != std::string::npos)
        return fail("the path names a folder");
    removeStaleTemporariesAt(folderFd, entry);

    /* A hidden name of our own in the target's folder (a rename only replaces atomically within
       one file system); O_EXCL makes sure no other writer uses the same file */
    const std::string folderText{folder};
    std::string temporary;
    int fd = -1;
    for(int attempt = 0; attempt != 16 && fd == -1; ++attempt) {
        std::string candidate = temporaryName(entry);
        fd = ::openat(folderFd, candidate.c_str(), O_WRONLY|O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC,
            flags.contains(AtomicWriteFlag::OwnerOnly) ? 0600 : 0666);
        if(fd != -1) temporary = std::move(candidate);
        else if(errno != EEXIST) return fail(systemError("cannot create a temporary file in " + folderText, errno));
    }
    if(fd == -1) return fail("cannot create a temporary file in " + folderText);
    const std::string temporaryPath = folderText + "/" + temporary;
    /* Closes the descriptor and removes the temporary file unless it was renamed into place */
    struct Cleanup {
        int folderFd;
        const std::string& name;
        int& fd;
        bool renamed = false;
        ~Cleanup() {
            if(fd != -1) ::close(fd);
            if(!renamed) ::unlinkat(folderFd, name.c_str(), 0);
        }
    } cleanup{folderFd, temporary, fd};

    /* Keep the permissions of the file being replaced; a new file gets those of the umask. An
       owner-only file gets its owner's two bits back, which the umask may have taken */
    struct stat existing;
    if(flags.contains(AtomicWriteFlag::OwnerOnly)) {
        if(::fchmod(fd, S_IRUSR|S_IWUSR) != 0) return fail(systemError("cannot change the mode of " + temporaryPath, errno));
    } else if(::fstatat(folderFd, entry.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd, existing.st_mode & 07777);

    std::string reason;
    if(!fill(fd, temporaryPath, reason)) return fail(std::move(reason));
    const bool sync = !flags.contains(AtomicWriteFlag::NoSync);
    /* On the disk before it replaces the old file, so that after a power loss the name never
       points at a file whose data did not make it */
    if(sync && ::fsync(fd) != 0) return fail(systemError("cannot sync " + temporaryPath, errno));
    const int written = fd;
    fd = -1;
    if(::close(written) != 0) return fail(systemError("cannot close " + temporaryPath, errno));

    /* The rename replaces whatever is at the target: a link there is replaced, not followed. An
       exclusive write replaces nothing, and learns that from the kernel, not from a look before */
    if(flags.contains(AtomicWriteFlag::Exclusive)) {
        if(::renameat2(folderFd, temporary.c_str(), folderFd, entry.c_str(), RENAME_NOREPLACE) != 0)
            return fail(errno == EEXIST ? folderText + "/" + entry + " exists" :
                systemError("cannot create " + folderText + "/" + entry, errno));
    } else if(::renameat(folderFd, temporary.c_str(), folderFd, entry.c_str()) != 0)
        return fail(systemError("cannot replace " + folderText + "/" + entry, errno));
    cleanup.renamed = true;

    /* Make the rename itself durable; a folder that cannot be synced changes nothing above */
    if(sync) {
        const int syncFd = ::openat(folderFd, ".", O_RDONLY|O_DIRECTORY|O_CLOEXEC);
        if(syncFd != -1) {
            ::fsync(syncFd);
            ::close(syncFd);
        }
    }
    return true;
}

namespace {

/* The common part of the atomic writes by path: the target's folder is opened and the file
   replaced in it */
bool replaceFile(std::string_view path, std::string* error, AtomicWriteFlags flags, const FileFiller& fill) {
    const auto fail = [error](std::string message) {
        if(error) *error = std::move(message);
        return false;
    };
    if(path.empty()) return fail("empty path");

    std::string target{path};
    if(flags.contains(AtomicWriteFlag::FollowLinks)) {
        std::optional<std::string> linked = followLinks(std::move(target));
        if(!linked) return fail("too many levels of symbolic links at " + std::string{path});
        target = std::move(*linked);
    }
    const std::size_t slash = target.rfind('/');
    const std::string folder = folderOf(target);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if(name.empty()) return fail("the path names a folder");

    const int folderFd = ::open(folder.c_str(), O_RDONLY|O_DIRECTORY|O_CLOEXEC);
    if(folderFd == -1) return fail(systemError("cannot create a temporary file in " + folder, errno));
    const bool replaced = replaceFileAt(folderFd, folder, name, error, flags, fill);
    ::close(folderFd);
    return replaced;
}

}

std::optional<std::string> readFileText(std::string_view path, std::string* error) {
    return readRegularFile(path, error);
}

bool writeFileAtomically(std::string_view path, std::string_view text, std::string* error, AtomicWriteFlags flags) {
    return writeFileAtomically(path, {std::span<const char>{text.data(), text.size()}}, error, flags);
}

bool writeFileAtomically(std::string_view path, std::initializer_list<std::span<const char>> parts, std::string* error,
    AtomicWriteFlags flags)
{
    return replaceFile(path, error, flags, partsFiller(parts));
}

FileFiller partsFiller(std::initializer_list<std::span<const char>> parts) {
    return [parts](int fd, const std::string& temporary, std::string& reason) {
        for(const std::span<const char> part: parts)
            if(!writeAll(fd, {part.data(), part.size()})) {
                reason = systemError("cannot write " + temporary, errno);
                return false;
            }
        return true;
    };
}

FileFiller copyFiller(int sourceFd, std::string_view sourceName) {
    return [sourceFd, sourceName](int fd, const std::string& temporary, std::string& reason) {
        char buffer[1 << 16];
        for(;;) {
            const ssize_t got = ::read(sourceFd, buffer, sizeof buffer);
            if(got == 0) return true;
            if(got < 0) {
                if(errno == EINTR) continue;
                reason = systemError("cannot read " + std::string{sourceName}, errno);
                return false;
            }
            if(!writeAll(fd, {buffer, std::size_t(got)})) {
                reason = systemError("cannot write " + temporary, errno);
                return false;
            }
        }
    };
}

bool copyFileAtomically(const std::string& from, const std::string& to, std::string* error, AtomicWriteFlags flags) {
    const int source = openRegularFile(from, error);
    if(source == -1) return false;
    const bool copied = replaceFile(to, error, flags, copyFiller(source, from));
    ::close(source);
    return copied;
}

std::optional<std::vector<char>> readFileBytes(const std::string& path) {
    return readRegularFileBytes(path);
}

bool writeFileBytes(const std::string& path, std::span<const char> data) {
    std::ofstream file{path, std::ios::binary | std::ios::trunc};
    if(!file) return false;
    file.write(data.data(), std::streamsize(data.size()));
    file.close();
    return bool(file);
}

}
