#include "LumaraEditor/WebServerFiles.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <fcntl.h>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/Debug.h"
#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

namespace {

int hexValue(char c) {
    if(c >= '0' && c <= '9') return c - '0';
    if(c >= 'a' && c <= 'f') return c - 'a' + 10;
    if(c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view trim(std::string_view text) {
    const std::string_view space = " \t\r\n";
    const std::size_t first = text.find_first_not_of(space);
    if(first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Whether the relative file stays inside its folder by its text alone: no ".." segment, no NUL,
// no backslash (another separator on some systems, and never part of a packaged name) and no
// leading "/".
bool confined(std::string_view relative) {
    if(relative.empty() || relative.front() == '/') return false;
    if(relative.find('\0') != std::string_view::npos || relative.find('\\') != std::string_view::npos) return false;
    std::size_t begin = 0;
    while(begin <= relative.size()) {
        std::size_t end = relative.find('/', begin);
        if(end == std::string_view::npos) end = relative.size();
        if(relative.substr(begin, end - begin) == "..") return false;
        begin = end + 1;
    }
    return true;
}

// The served folders, open as O_PATH descriptors and kept by each server thread between its
// requests, so that a request opens only its file. A descriptor is checked against its path (one
// stat: a folder deleted, or replaced under its name, is opened anew) when it is used after more
// than a second, and whenever the caller asks, which it does when a file was not found in it.
class FolderDescriptors {
public:
    FolderDescriptors() = default;
    FolderDescriptors(const FolderDescriptors&) = delete;
    FolderDescriptors& operator=(const FolderDescriptors&) = delete;
    ~FolderDescriptors() {
        for(const Entry& entry: _entries) ::close(entry.fd);
    }

    // The descriptor of the folder at `path` (valid until the next call), which `open` opens when
    // it is not open yet; -1 when it is no folder or cannot be opened. With `check` the path is
    // looked at whatever the time; `reopened`, when given, tells whether the descriptor is another
    // than the last call gave for the path.
    template<class Open> int get(const std::string& path, const Open& open, bool check = false, bool* reopened = nullptr) {
        if(reopened) *reopened = false;
        const auto now = std::chrono::steady_clock::now();
        Entry* found = nullptr;
        for(Entry& entry: _entries) if(entry.path == path) found = &entry;
        if(found && !check && now - found->checked < CheckInterval) return found->fd;

        struct stat info;
        const bool folder = ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        if(found) {
            if(folder && found->device == info.st_dev && found->inode == info.st_ino) {
                found->checked = now;
                return found->fd;
            }
            ::close(found->fd);
            _entries.erase(_entries.begin() + (found - _entries.data()));
        }
        if(!folder) return -1;
        if(reopened) *reopened = true;

        const int fd = open();
        struct stat opened;
        if(fd < 0 || ::fstat(fd, &opened) != 0) {
            if(fd >= 0) ::close(fd);
            return -1;
        }
        /* A server thread serves the editor's folder and the open project's: a few entries at most */
        if(_entries.size() == MaxEntries) {
            ::close(_entries.front().fd);
            _entries.erase(_entries.begin());
        }
        _entries.push_back({path, opened.st_dev, opened.st_ino, fd, now});
        return fd;
    }

private:
    static constexpr std::size_t MaxEntries = 4;
    static constexpr std::chrono::seconds CheckInterval{1};
    struct Entry {
        std::string path;
        dev_t device;
        ino_t inode;
        int fd;
        std::chrono::steady_clock::time_point checked;
    };
    std::vector<Entry> _entries;
};

// How opening a file below the served folder went.
enum class Opened { File, Folder, Missing, Unreadable };

// Opens `relative` below the folder open as `folderFd` (whose path is `folder`) for reading,
// following links only as far as they stay inside the folder, as the project files' layer opens
// every path (ConfinedFolder::openBeneath()). Nothing waits in the open (a FIFO or a device would
// block it) and only a regular file comes back as a file: a folder is a Folder, anything else
// Missing. `fd` is open only for a File, and `size` and `info` are then its size in bytes and
// its status.
Opened openInside(int folderFd, const std::string& folder, const std::string& relative, int& fd, std::uint64_t& size,
    struct stat& info)
{
    constexpr int Flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    fd = ConfinedFolder::openBeneath(folderFd, folder, relative, Flags);
    if(fd < 0) return errno == EACCES || errno == EPERM ? Opened::Unreadable : Opened::Missing;

    const bool stated = ::fstat(fd, &info) == 0;
    if(stated && S_ISREG(info.st_mode)) {
        /* The flag stays: it has no effect on the reads of a regular file, which wait for the
           disk as usual (open(2)) */
        size = std::uint64_t(info.st_size);
        return Opened::File;
    }
    ::close(fd);
    fd = -1;
    if(!stated) return Opened::Unreadable;
    return S_ISDIR(info.st_mode) ? Opened::Folder : Opened::Missing;
}

// A descriptor closed with its last owner: the thread's list of open files or a response that
// still sends from it.
struct OpenFile {
    explicit OpenFile(int fd): fd{fd} {}
    ~OpenFile() { ::close(fd); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd;
};

// The files served lately, kept open by each server thread between its requests, so that serving
// one again costs one status read of its name instead of an open, a status read and a close.
// Only files named directly in the served folder are kept, and an entry serves only while that
// name, links not followed, still names the same file with every status field unchanged: the name
// then leads to what a fresh open would find, with no folder or link on the way that could have
// changed. A file replaced, moved, linked, made unreadable, given to another owner or resized
// is opened anew with every check of a first open; what was written into it is read from it as
// from a fresh open. Entries no call used for IdleTime are closed.
class OpenFiles {
public:
    // Whether a file of this name below its folder may be kept.
    static bool keeps(const std::string& relative) { return relative.find('/') == std::string::npos; }

    // The kept file `relative` of `folder` (open as `folderFd`), with its size in `size`; null,
    // after dropping the entry, when the name names anything else now or nothing.
    std::shared_ptr<const OpenFile> find(const std::string& folder, const std::string& relative, int folderFd,
        std::uint64_t& size)
    {
        const auto now = std::chrono::steady_clock::now();
        for(auto entry = _entries.begin(); entry != _entries.end(); ++entry) {
            if(entry->relative != relative || entry->folder != folder) continue;
            struct stat info;
            if(::fstatat(folderFd, relative.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && same(info, entry->info)) {
                entry->used = now;
                size = std::uint64_t(info.st_size);
                return entry->file;
            }
            _entries.erase(entry);
            return nullptr;
        }
        return nullptr;
    }

    // Keeps the regular file `fd` (its status `info`) open for `relative` of `folder`, which
    // keeps() allows, in place of the entry used longest ago when the list is full; the file's
    // owner.
    std::shared_ptr<const OpenFile> add(const std::string& folder, const std::string& relative, int fd,
        const struct stat& info)
    {
        auto file = std::make_shared<const OpenFile>(fd);
        if(_entries.size() == MaxEntries)
            _entries.erase(std::min_element(_entries.begin(), _entries.end(),
                [](const Entry& a, const Entry& b) { return a.used < b.used; }));
        _entries.push_back({folder, relative, info, file, std::chrono::steady_clock::now()});
        return file;
    }

    void closeIdle() {
        const auto now = std::chrono::steady_clock::now();
        std::erase_if(_entries, [&](const Entry& entry) { return now - entry.used > IdleTime; });
    }

private:
    static bool same(const struct stat& a, const struct stat& b) {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_nlink == b.st_nlink &&
            a.st_uid == b.st_uid && a.st_gid == b.st_gid && a.st_size == b.st_size &&
            a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
            a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
    }

    /* A page's files; more only cost an open each */
    static constexpr std::size_t MaxEntries = 32;
    static constexpr std::chrono::seconds IdleTime{2};
    struct Entry {
        std::string folder;
        std::string relative;
        struct stat info;
        std::shared_ptr<const OpenFile> file;
        std::chrono::steady_clock::time_point used;
    };
    std::vector<Entry> _entries;
};

thread_local OpenFiles openFiles;

// Opens the project's deploy folder `folder` (the folder "deploy" of `projectRoot`) as a path
// descriptor when, links followed, it lies below the project root, as packaging requires of the
// folder it writes: a deploy folder that is a link leading elsewhere is never served. -1 when it
// is missing; -1 with an error line naming it when it leads elsewhere.
int openProjectDeployFolder(const std::string& folder, const std::string& projectRoot) {
    constexpr int Flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    const int rootFd = ::open(projectRoot.c_str(), Flags);
    if(rootFd < 0) return -1;
    int fd = ConfinedFolder::openBeneath(rootFd, projectRoot, "deploy", Flags);
    bool outside = fd < 0 && errno == EXDEV;
    /* "deploy -> ." stays beneath the root but is the root itself */
    struct stat rootInfo, folderInfo;
    if(fd >= 0 && ::fstat(rootFd, &rootInfo) == 0 && ::fstat(fd, &folderInfo) == 0 &&
       rootInfo.st_dev == folderInfo.st_dev && rootInfo.st_ino == folderInfo.st_ino)
    {
        ::close(fd);
        fd = -1;
        outside = true;
    }
    ::close(rootFd);
    if(outside) Error{} << "The deploy folder" << folder << "leads out of the project root" << projectRoot;
    return fd;
}
}

std::string logText(std::string_view text, std::size_t keep) {
    std::string out{text};
    if(out.size() > keep) {
        std::size_t end = keep;
        /* Never half a character */
        while(end > 0 && (static_cast<unsigned char>(out[end]) & 0xc0) == 0x80) --end;
        out.resize(end);
        out += "...";
    }
    for(char& c: out)
        if((unsigned char)c < 0x20 || c == 0x7f) c = '?';
    return out;
}

std::string decodeURI(std::string_view text) {
    if(text.size() < 3) return std::string{text};
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while(i < text.size() - 2) {
        if(text[i] != '%') {
            out += text[i++];
            continue;
        }
        int value = 0;
        for(std::size_t j = i + 1; j != i + 3; ++j) {
            const int digit = hexValue(text[j]);
            if(digit < 0) break;
            value = value*16 + digit;
        }
        out += char(value);
        i += 3;
    }
    if(i < text.size()) out.append(text.substr(i));
    return out;
}

void parseAcceptEncodingValue(std::string_view value, bool& gzip, bool& br) {
    std::size_t begin = 0;
    while(begin <= value.size()) {
        std::size_t end = value.find(',', begin);
        if(end == std::string_view::npos) end = value.size();
        std::string_view item = value.substr(begin, end - begin);
        item = trim(item.substr(0, item.find(';')));
        if(item == "br" || item == "*") br = true;
        if(item == "gzip" || item == "*") gzip = true;
        begin = end + 1;
    }
}

std::string_view contentTypeFor(std::string_view name) {
    struct Row { std::string_view suffix, type; };
    static constexpr Row rows[]{
        {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".png", "image/png"}, {".svg", "image/svg+xml"},
        {".webp", "image/webp"}, {".woff", "font/woff"}, {".ttf", "font/ttf"}, {".otf", "font/otf"},
        {".bin", "application/octet-stream"}, {".wasm", "application/wasm"}, {".json", "application/json"},
        {".js", "application/javascript; charset=utf-8"},
        /* Browsers refuse module scripts sent with any other than a JavaScript type */
        {".mjs", "application/javascript; charset=utf-8"},
        {".map", "application/js; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".mp4", "video/mp4"}, {".flv", "video/x-flv"}, {".m3u8", "application/x-mpegURL"}, {".ts", "video/MP2T"},
        {".3gp", "video/3gpp"}, {".mov", "video/quicktime"}, {".avi", "video/x-msvideo"}, {".wmv", "video/x-ms-wmv"},
    };
    for(const Row& row: rows)
        if(endsWith(name, row.suffix)) return row.type;
    return "text/html; charset=utf-8";
}

FileResponse::FileResponse(FileResponse&& other) noexcept:
    status{other.status}, contentType{other.contentType}, contentEncoding{other.contentEncoding},
    path{std::move(other.path)}, file{std::exchange(other.file, -1)}, size{other.size}, shared{std::move(other.shared)} {}

FileResponse& FileResponse::operator=(FileResponse&& other) noexcept {
    std::swap(status, other.status);
    std::swap(contentType, other.contentType);
    std::swap(contentEncoding, other.contentEncoding);
    std::swap(path, other.path);
    std::swap(file, other.file);
    std::swap(size, other.size);
    std::swap(shared, other.shared);
    return *this;
}

FileResponse::~FileResponse() {
    if(file != -1 && !shared) ::close(file);
}

bool FileResponse::read(std::string& out) const {
    return readChunk(0, size, out);
}

bool FileResponse::readChunk(std::uint64_t offset, std::uint64_t bytes, std::string& out) const {
    out.resize(std::size_t(offset < size ? std::min(bytes, size - offset) : 0));
    std::size_t done = 0;
    while(done < out.size()) {
        const ssize_t n = ::pread(file, out.data() + done, out.size() - done, off_t(offset + done));
        if(n < 0 && errno == EINTR) continue;
        if(n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

FileResponse serveFile(std::string_view target, std::string_view acceptEncoding, std::string_view editorRoot,
    std::string_view projectRoot)
{
    const std::string path = decodeURI(target.substr(0, target.find('?')));
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string::npos ? std::string_view{path} : std::string_view{path}.substr(slash + 1);

    const bool fromEditor = name == "favicon.ico" || startsWith(name, "LumaraRuntime");
    const std::string folder = fromEditor ? std::string{editorRoot} + "/deploy" : Path::join(projectRoot, "deploy");
    const std::string relative{path.empty() || path == "/" ? std::string_view{"index.html"} : std::string_view{path}.substr(1)};

    FileResponse response;
    const std::string file = Path::join(folder, relative);
    const std::size_t folderBytes = std::min(folder.size() + 1, file.size());
    if(!confined(relative)) {
        Error{} << "Couldn't find" << logText(file, folderBytes + MaxLoggedRequestBytes);
        return response;
    }

    bool gzip = false, br = false;
    parseAcceptEncodingValue(acceptEncoding, gzip, br);

    thread_local FolderDescriptors folders;
    /* The project's deploy folder only where it lies inside the project root */
    const auto openFolder = [&] {
        return fromEditor ? ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC) :
            openProjectDeployFolder(folder, std::string{projectRoot});
    };
    Opened opened = Opened::Missing;
    int fd = -1;
    std::uint64_t size = 0;
    std::shared_ptr<const OpenFile> kept;
    /* A file kept open since an earlier call, or opened now and kept */
    const auto openServed = [&](int folderFd, const std::string& name) {
        const bool keeps = OpenFiles::keeps(name);
        if(keeps && (kept = openFiles.find(folder, name, folderFd, size))) {
            fd = kept->fd;
            return Opened::File;
        }
        struct stat info;
        const Opened result = openInside(folderFd, folder, name, fd, size, info);
        if(result == Opened::File && keeps) kept = openFiles.add(folder, name, fd, info);
        return result;
    };
    const auto open = [&](int folderFd) {
        if(folderFd < 0) return;
        if(br && (opened = openServed(folderFd, relative + ".br")) != Opened::Missing) {
            response.path = file + ".br";
            response.contentEncoding = "br";
        } else if(gzip && (opened = openServed(folderFd, relative + ".gz")) != Opened::Missing) {
            response.path = file + ".gz";
            response.contentEncoding = "gzip";
        } else if((opened = openServed(folderFd, relative)) != Opened::Missing) {
            response.path = file;
        }
    };
    open(folders.get(folder, openFolder));
    /* Not there: perhaps the folder was replaced since it was last checked */
    if(opened == Opened::Missing) {
        bool reopened = false;
        const int checkedFd = folders.get(folder, openFolder, true, &reopened);
        if(reopened) open(checkedFd);
    }
    if(opened == Opened::Missing) {
        Error{} << "Couldn't find" << logText(file, folderBytes + MaxLoggedRequestBytes);
        return response;
    }
    response.path = logText(response.path, folderBytes + MaxLoggedRequestBytes);

    /* A folder or a file that cannot be read */
    if(opened != Opened::File) {
        Error{} << "Couldn't read" << response.path;
        response.status = 403;
        response.contentEncoding = {};
        return response;
    }
    response.status = 200;
    response.contentType = contentTypeFor(name);
    response.file = fd;
    response.size = size;
    response.shared = std::move(kept);
    Debug{} << "Serving file" << response.path << "from disk";
    return response;
}

void closeIdleFiles() {
    openFiles.closeIdle();
}

}
