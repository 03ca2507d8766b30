/*
 * Moves files and folders into the user's trash by renaming them, after writing a small info file
 * that records where each came from and when it was deleted. moveToTrash() finds or creates the
 * trash folders once, then handles the paths one by one. For each path the info file must exist
 * before the move, because creating it claims the name; if the move then fails, the info file is
 * removed again. A taken name leads to another attempt with a UUID appended.
 */
#include "LumaraEditor/Data/Trash.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "LumaraEditor/Data/UserFolders.h"
#include "LumaraEditor/Data/Uuid.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

namespace {

// An existing entry is accepted only if it is a folder. stat() follows links, so a link to a
// folder also passes.
bool makeFolder(const std::string& path) {
    if(mkdir(path.c_str(), 0700) == 0) return true;
    struct stat status;
    return errno == EEXIST && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

/* The last component of `path`, trailing slashes ignored ("" for the root). */
std::string_view fileName(std::string_view path) {
    while(path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // "/a/b/" has become "/a/b" here and gives "b", while "/" gives an empty name.
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

/* The original location as the trash info file stores it: URL-escaped, "/" kept. */
std::string escapePath(std::string_view path) {
    std::string out;
    for(const char c: path) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Each byte is judged by itself, so a space becomes "%20" and a two-byte UTF-8 letter
        // becomes two escapes. The null test is needed because strchr() would find the terminator
        // of its list.
        const bool kept = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
            (c != '\0' && std::strchr("/-_.!~*'()", c));
        if(kept)
            out += c;
        else
            formatAppend(out, "%{:.2X}", unsigned(u));
    }
    return out;
}

// The deletion date is in local time without a zone.
std::string trashInfo(std::string_view originalPath) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return format("[Trash Info]\nPath={}\nDeletionDate={}\n", escapePath(originalPath), date);
}

// write() may take only part of the text, so the loop drops what was written and goes on with the
// rest. A call interrupted by a signal is repeated.
bool writeTrashInfoText(int fd, std::string_view text) {
    while(!text.empty()) {
        const ssize_t written = write(fd, text.data(), text.size());
        if(written < 0) {
            if(errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(std::size_t(written));
    }
    return true;
}

// NameTaken tells the caller to try another name; Failed ends the attempts, with the reason in
// errno.
enum class MoveResult { Moved, NameTaken, Failed };

/* Moves `from` to `to` unless `to` exists. */
MoveResult moveNoReplace(const std::string& from, const std::string& to) {
    if(renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return MoveResult::Moved;
    if(errno == EEXIST) return MoveResult::NameTaken;
    if(errno != EINVAL && errno != ENOSYS) return MoveResult::Failed;
    /* A file system without no-replace renames: the name was free a moment ago */
    struct stat status;
    // lstat() also sees a link whose target is missing, which stat() would report as a free name.
    if(lstat(to.c_str(), &status) == 0) return MoveResult::NameTaken;
    return std::rename(from.c_str(), to.c_str()) == 0 ? MoveResult::Moved : MoveResult::Failed;
}

/* Trashes one path. The info file is created first and exclusively: it reserves the name. */
bool trashOne(const std::string& trash, std::string_view path) {
    const std::string source{path};
    const std::string name{fileName(path)};
    // The root and an empty path have no name to file them under, and "." and ".." would point at
    // the trash folders themselves.
    if(name.empty() || name == "/" || name == "." || name == "..") {
        Error{} << "moveToTrash(): can't move" << path << "to the trash";
        return false;
    }
    const std::string info = trashInfo(Path::absolute(path));

    // The first attempt uses the plain name, the other 15 a fresh UUID each: "a.txt" is followed
    // by "a.txt" with the UUID directly behind it.
    for(int attempt = 0; attempt != 16; ++attempt) {
        const std::string candidate = attempt == 0 ? name : name + generateUUID();
        const std::string infoPath = format("{}/info/{}.trashinfo", trash, candidate);
        const std::string target = format("{}/files/{}", trash, candidate);

        const int fd = open(infoPath.c_str(), O_WRONLY|O_CREAT|O_EXCL|O_CLOEXEC, 0600);
        if(fd < 0) {
            // A taken name is the one error that another candidate can solve.
            if(errno == EEXIST) continue;
            Error{} << "moveToTrash(): can't write" << infoPath << Debug::nospace << ":" << std::strerror(errno);
            return false;
        }
        const bool written = writeTrashInfoText(fd, info);
        // close() can report a write error that was delayed, so its result counts as well.
        const bool closed = close(fd) == 0;
        if(!written || !closed) {
            Error{} << "moveToTrash(): can't write" << infoPath;
            unlink(infoPath.c_str());
            return false;
        }

        const MoveResult result = moveNoReplace(source, target);
        if(result == MoveResult::Moved) return true;
        // Saved first because unlink() may overwrite errno before the message is printed.
        const int error = errno;
        unlink(infoPath.c_str());
        // An entry in "files" can hold the name even though its info file did not exist.
        if(result == MoveResult::NameTaken) continue;
        Error{} << "moveToTrash(): can't move" << path << "to the trash:" << std::strerror(error);
        return false;
    }
    Error{} << "moveToTrash(): no free name in the trash for" << path;
    return false;
}

}

std::optional<std::string> findTrashPath() {
    const std::optional<std::string> data = userDataDirectory();
    if(!data) return {};
    // For "/home/u/.local/share" the loop below makes "/home", "/home/u" and "/home/u/.local",
    // starting its search at 1 to skip the leading slash. Those results are ignored: if a parent
    // is really missing, makeFolder() fails.
    const std::string trash = Path::join(*data, "Trash");
    /* The data folder itself may not exist yet on a fresh account */
    for(std::size_t slash = data->find('/', 1); slash != std::string::npos; slash = data->find('/', slash + 1))
        mkdir(data->substr(0, slash).c_str(), 0700);
    mkdir(data->c_str(), 0700);
    if(!makeFolder(trash) || !makeFolder(trash + "/files") || !makeFolder(trash + "/info")) return {};
    return trash;
}

bool moveToTrash(StringIterable paths) {
    const std::optional<std::string> trash = findTrashPath();
    if(!trash) return false;
    for(const std::string_view path: paths)
        if(!trashOne(*trash, path)) return false;
    return true;
}

}
