/*
 * Checks and builds file names and creates or renames entries, reporting Exists when the target is
 * already taken. The name functions work on strings alone and touch no disk; the two disk
 * functions return NoReplaceResult and set `error` only for Failed, so a caller reads it in that
 * case only.
 */
#include "SafeFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LumaraEngine {

bool isSinglePathComponent(std::string_view name) {
    // The length 3 is spelled out because a plain C string would end at the NUL and drop it from
    // the set.
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view{"/\\\0", 3}) == std::string_view::npos;
}

namespace {

std::string withoutSeparators(std::string_view text) {
    std::string out{text};
    for(char& c: out)
        if(c == '/' || c == '\\' || c == '\0') c = '_';
    return out;
}

bool isUsable(std::string_view name) {
    return !name.empty() && name != "." && name != "..";
}

}

std::string exportFileName(std::string_view name, std::string_view key) {
    std::string fileName = withoutSeparators(name);
    // "a/b" gives "a_b" and "/" gives "_", both usable; ".." has nothing to replace, so the key is
    // tried next.
    if(isUsable(fileName)) return fileName;
    fileName = withoutSeparators(key);
    if(isUsable(fileName)) return fileName;
    return "object";
}

NoReplaceResult renameNoReplace(const std::string& from, const std::string& to, std::string& error) {
    if(renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return NoReplaceResult::Done;
    if(errno == EEXIST) return NoReplaceResult::Exists;
    /* File systems without the flag: a check just before the rename */
    if(errno == EINVAL || errno == ENOSYS) {
        struct stat status;
        // lstat() does not follow links, so a dangling link at the target counts as existing too.
        if(lstat(to.c_str(), &status) == 0) return NoReplaceResult::Exists;
        if(std::rename(from.c_str(), to.c_str()) == 0) return NoReplaceResult::Done;
    }
    error = std::strerror(errno);
    return NoReplaceResult::Failed;
}

NoReplaceResult writeNewFile(const std::string& path, std::string_view contents, std::string& error) {
    const int fd = open(path.c_str(), O_WRONLY|O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC, 0644);
    if(fd < 0) {
        if(errno == EEXIST) return NoReplaceResult::Exists;
        error = std::strerror(errno);
        return NoReplaceResult::Failed;
    }
    std::size_t written = 0;
    while(written < contents.size()) {
        const ssize_t result = write(fd, contents.data() + written, contents.size() - written);
        if(result < 0 && errno == EINTR) continue;
        if(result <= 0) {
            // A write of 0 bytes sets no errno, hence EIO. The text is taken before close() and
            // unlink(), which may change errno.
            error = std::strerror(result < 0 ? errno : EIO);
            close(fd);
            // O_EXCL guarantees that this call created the file, so no older file is removed.
            unlink(path.c_str());
            return NoReplaceResult::Failed;
        }
        written += std::size_t(result);
    }
    if(close(fd) != 0) {
        error = std::strerror(errno);
        unlink(path.c_str());
        return NoReplaceResult::Failed;
    }
    return NoReplaceResult::Done;
}

}
