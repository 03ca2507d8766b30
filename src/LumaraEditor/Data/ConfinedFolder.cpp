/*
 * Does file work below one root folder so that neither ".." nor a link can take a path out of it.
 * A path first becomes text relative to the root in relative(); openBeneath() then opens that text
 * from the root's descriptor, with the kernel refusing to leave the folder. Reading, listing and
 * kind() open the entry itself, while replacing, renaming and removing go through openParent(),
 * which gives an open parent folder and a name in it. createFolders() instead walks down one
 * component at a time. Failures put a message in `error` when it is given, and several also set
 * errno, which other methods here read to tell the reasons apart.
 */
#include "LumaraEditor/Data/ConfinedFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Base/Debug.h"
#include "Base/RegularFile.h"
#include "LumaraEditor/Data/ResolvedPaths.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

namespace {

// Returns false so that a caller can report and leave in one statement. `error` may be null, in
// which case the message is dropped.
bool fail(std::string* error, std::string message) {
    if(error) *error = std::move(message);
    return false;
}

/* Nothing, with `message` in `error` */
std::nullopt_t none(std::string* error, std::string message) {
    fail(error, std::move(message));
    return std::nullopt;
}


/* Whether the real path `real` is the real path `realRoot` or lies below it, compared by whole
   components: "/a/b2" is not below "/a/b" */
bool isAtOrBelow(std::string_view realRoot, std::string_view real) {
    // realPathOf() gives an empty string when it cannot resolve a path, so the two empty checks
    // make an unresolvable path count as not inside.
    return !realRoot.empty() && !real.empty() && (real == realRoot || Path::isParentPath(realRoot, real));
}

// The path with all links resolved, or an empty string when it does not exist or cannot be
// resolved. realpath() allocates the result here, hence the free().
std::string realPathOf(const std::string& path) {
    char* const resolved = ::realpath(path.c_str(), nullptr);
    if(!resolved) return {};
    std::string out{resolved};
    std::free(resolved);
    return out;
}

/* `path` lexically relative to the absolute folder `base`; nothing when it is not below it */
std::optional<std::string> lexicallyBelow(const std::filesystem::path& path, std::string_view base) {
    if(base.empty()) return std::nullopt;
    const std::filesystem::path relative = path.lexically_relative(std::filesystem::path{std::string{base}});
    // The first component is compared whole, so "..data/x" is still below. With base "/a",
    // "/a/b/c" gives "b/c", "/a" itself gives "." and "/x" gives "../x", which is refused.
    if(relative.empty() || *relative.begin() == "..") return std::nullopt;
    return relative.string();
}

/* A descriptor closed with its owner */
class Descriptor {
public:
    explicit Descriptor(int fd = -1): _fd{fd} {}
    ~Descriptor() { if(_fd != -1) ::close(_fd); }
    Descriptor(Descriptor&& other) noexcept: _fd{std::exchange(other._fd, -1)} {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        // Swapping hands the old descriptor to `other`, which closes it when it is destroyed.
        // createFolders() relies on this to release each folder as it moves on to the next.
        std::swap(_fd, other._fd);
        return *this;
    }
    int get() const { return _fd; }

private:
    int _fd;
};

}

// An entry addressed by its open parent folder and its name, not by its whole path. Calls such as
// renameat() and fstatat() then act on the entry itself, even when it is a link, and a folder
// above it that is moved meanwhile does not redirect them.
struct ConfinedFolder::Parent {
    Descriptor folder;
    /* The entry's name in it, and the folder's path as the caller wrote it, for messages */
    std::string name;
    std::string folderText;
};

ConfinedFolder::ConfinedFolder(std::string_view root): _root{Path::absolute(root)} {
    while(_root.size() > 1 && _root.back() == '/') _root.pop_back();
    // O_PATH gives a descriptor that serves only as the starting point for other opens. It cannot
    // be read, so code that lists the root has to open it again.
    _fd = ::open(_root.c_str(), O_PATH|O_DIRECTORY|O_CLOEXEC);
    if(_fd != -1) _realRoot = realPathOf(_root);
    // The descriptor and the real path are kept together or not at all: an open folder has a
    // non-empty _realRoot, which the link checks below compare with.
    if(_realRoot.empty() && _fd != -1) {
        ::close(_fd);
        _fd = -1;
    }
}

ConfinedFolder::~ConfinedFolder() {
    if(_fd != -1) ::close(_fd);
}

// The source is left with -1, so its destructor does not close the descriptor taken over here.
ConfinedFolder::ConfinedFolder(ConfinedFolder&& other) noexcept:
    _fd{std::exchange(other._fd, -1)}, _root{std::move(other._root)}, _realRoot{std::move(other._realRoot)} {}

ConfinedFolder& ConfinedFolder::operator=(ConfinedFolder&& other) noexcept {
    // The folder held until now goes to `other` and is closed by its destructor, not at once.
    std::swap(_fd, other._fd);
    std::swap(_root, other._root);
    std::swap(_realRoot, other._realRoot);
    return *this;
}

// Compares resolved paths and holds nothing open, so the answer describes this moment only. The
// methods that open something have the path checked again during the open.
bool ConfinedFolder::contains(std::string_view path) const {
    return isOpen() && isAtOrBelow(_realRoot, resolvedPath(path));
}

std::optional<std::string> ConfinedFolder::relative(std::string_view path, std::string* error) const {
    /* The callers tell the reasons apart by errno, as for a failed open */
    errno = EXDEV;
    if(!isOpen()) return none(error, "cannot open the folder " + _root);
    if(path.empty() || path.find('\0') != std::string_view::npos)
        return none(error, "the path '" + std::string{path} + "' names no file");
    // ".." is removed from the text before any link is looked at: "a/../b" becomes "b" even when
    // "a" is a link to somewhere else.
    const std::filesystem::path normal = std::filesystem::path{std::string{path}}.lexically_normal();
    std::optional<std::string> below;
    if(Path::isRelative(path)) {
        // After normalising, a ".." that is left can only stand at the front, so the first
        // component decides: "a/../../b" becomes "../b" and is refused.
        if(normal.empty() || *normal.begin() != "..") below = normal.string();
    } else if(!(below = lexicallyBelow(normal, _root))) {
        // An absolute path may be spelled with the root as it was given or with its real path.
        // When the root is a link /w to /data/w, both /w/f and /data/w/f give "f".
        below = lexicallyBelow(normal, _realRoot);
    }
    if(!below) return none(error, std::string{path} + " leads out of " + _root);
    while(below->size() > 1 && below->back() == '/') below->pop_back();
    // The root itself is always written as ".", which openParent() tests for and openat2 can open.
    if(below->empty()) *below = ".";
    return below;
}

// Opens `relative` starting at `folderFd`, with `folder` being that folder's real path, needed
// only for the second attempt. Returns the descriptor, which the caller owns, or -1 with errno
// set; EXDEV means that the path leads out.
int ConfinedFolder::openBeneath(int folderFd, const std::string& folder, const std::string& relative,
    std::uint64_t flags)
{
    const auto open = [folderFd, flags](const std::string& name) {
        // The structure has to start zeroed: openat2 rejects a non-zero mode when the flags create
        // nothing. Unlike open(), it also rejects flags that do not go together instead of
        // ignoring them.
        open_how how{};
        how.flags = flags;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        return int(::syscall(SYS_openat2, folderFd, name.c_str(), &how, sizeof how));
    };
    int fd = open(relative);
    // EXDEV and ELOOP are what a refused link gives. Other errors, such as ENOENT, are final and
    // go back as they are.
    if(fd != -1 || (errno != EXDEV && errno != ELOOP)) return fd;
    /* The kernel refuses an absolute link, or one out and back in, whatever it leads to: such a
       link is taken when its real path lies inside, and that real path, which has no links, is
       what gets opened beneath the folder */
    const std::string realFolder = realPathOf(folder);
    // With the folder /p and a link "a" to /p/b/c, the first open fails with EXDEV, the real path
    // is /p/b/c, and "b/c" is opened instead. A link to /etc has no relative form and ends as
    // EXDEV.
    const std::string real = realPathOf(folder + "/" + relative);
    const std::optional<std::string> realRelative = isAtOrBelow(realFolder, real) ?
        lexicallyBelow(std::filesystem::path{real}, realFolder) : std::nullopt;
    // The second open has the same restrictions as the first, so a link put into the real path in
    // the meantime is refused again.
    if(realRelative && (fd = open(*realRelative)) != -1) return fd;
    if(!realRelative) errno = EXDEV;
    return -1;
}

// Adds the message to the open above. `path` is the caller's own spelling and is used for the text
// only; `relative` is what gets opened.
int ConfinedFolder::openBeneath(const std::string& relative, std::uint64_t flags, std::string_view path,
    std::string* error) const
{
    const int fd = openBeneath(_fd, _realRoot, relative, flags);
    if(fd != -1) return fd;
    if(errno == EXDEV) {
        fail(error, std::string{path} + " leads out of " + _root);
        errno = EXDEV;
        return -1;
    }
    // errno is saved and put back because building the message may change it, and kind() and
    // removeRecursive() read it after a failure.
    const int number = errno;
    fail(error, systemErrorMessage("cannot open", path, number));
    errno = number;
    return -1;
}

ConfinedFolder::Kind ConfinedFolder::kind(std::string_view path) const {
    const std::optional<std::string> below = relative(path, nullptr);
    if(!below) return Kind::Outside;
    // O_PATH looks at the entry without opening its content, so a FIFO does not block and no read
    // permission on the file is needed.
    const Descriptor fd{openBeneath(*below, O_PATH|O_CLOEXEC, path, nullptr)};
    // Outside also stands for failures that leave the entry unknown, such as a folder on the way
    // that may not be searched. Only ENOENT and ENOTDIR count as Missing.
    if(fd.get() == -1) return errno == ENOENT || errno == ENOTDIR ? Kind::Missing : Kind::Outside;
    struct stat status;
    if(::fstat(fd.get(), &status) != 0) return Kind::Outside;
    if(S_ISREG(status.st_mode)) return Kind::File;
    if(S_ISDIR(status.st_mode)) return Kind::Folder;
    return Kind::Special;
}

// Does not follow a link in the last place, so a link that leads nowhere counts as an entry, while
// kind() follows it. The root itself gives false, as openParent() refuses it.
bool ConfinedFolder::hasEntry(std::string_view path) const {
    const std::optional<Parent> parent = openParent(path, nullptr);
    struct stat status;
    return parent && ::fstatat(parent->folder.get(), parent->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

int ConfinedFolder::openForReading(std::string_view path, std::string* error) const {
    const std::optional<std::string> below = relative(path, error);
    if(!below) return -1;
    /* O_NONBLOCK keeps the open of a FIFO or a device from waiting for a peer; it is cleared
       again for the regular file */
    const int fd = openBeneath(*below, O_RDONLY|O_NONBLOCK|O_CLOEXEC|O_NOCTTY, path, error);
    if(fd == -1) return -1;
    struct stat status;
    // The type is checked on the open descriptor, so it holds for the very file that is returned.
    // The caller owns that descriptor.
    if(::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        fail(error, std::string{path} + " is not a file");
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if(flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

template<class Container> std::optional<Container> ConfinedFolder::read(std::string_view path, std::string* error,
    std::size_t maxSize) const
{
    const Descriptor fd{openForReading(path, error)};
    // At the largest size_t, adding 1 would wrap to 0 and nothing would be read. With maxSize 100
    // the limit is 101: reading stops at 101 bytes, and that size is then refused.
    if(fd.get() == -1) return std::nullopt;
    /* One byte past the limit tells a file that is too large */
    const std::size_t limit = maxSize == std::numeric_limits<std::size_t>::max() ? maxSize : maxSize + 1;
    Container data;
    const auto tooLarge = [&] {
        errno = EFBIG;
        return none(error, std::string{path} + " is larger than " + std::to_string(maxSize) + " bytes");
    };
    /* A file that says it is too large is refused before anything is read (a sparse file of
       gigabytes costs nothing to make) */
    struct stat status;
    if(::fstat(fd.get(), &status) == 0) {
        // The reported size only refuses early and reserves memory. The loop below decides what is
        // read, since a file can grow after this or report size 0 and still have content.
        if(std::uint64_t(status.st_size) > maxSize) return tooLarge();
        data.reserve(std::min(std::size_t(status.st_size), limit));
    }
    char buffer[65536];
    while(data.size() < limit) {
        const ssize_t got = ::read(fd.get(), buffer, std::min(sizeof buffer, limit - data.size()));
        if(got == 0) break;
        if(got < 0) {
            if(errno == EINTR) continue;
            fail(error, systemErrorMessage("cannot read", path, errno));
            return std::nullopt;
        }
        data.insert(data.end(), buffer, buffer + got);
    }
    if(data.size() > maxSize) return tooLarge();
    return data;
}

std::optional<std::string> ConfinedFolder::readText(std::string_view path, std::string* error, std::size_t maxSize) const {
    return read<std::string>(path, error, maxSize);
}

std::optional<std::vector<char>> ConfinedFolder::readBytes(std::string_view path, std::string* error,
    std::size_t maxSize) const
{
    return read<std::vector<char>>(path, error, maxSize);
}

std::optional<std::vector<std::string>> ConfinedFolder::list(std::string_view path, std::string* error) const {
    const std::optional<std::string> below = relative(path, error);
    if(!below) return std::nullopt;
    const int fd = openBeneath(*below, O_RDONLY|O_DIRECTORY|O_CLOEXEC, path, error);
    if(fd == -1) return std::nullopt;
    // From here the stream owns the descriptor and closedir() closes it; only when this call fails
    // must it be closed by hand.
    DIR* folder = ::fdopendir(fd);
    if(!folder) {
        ::close(fd);
        return none(error, systemErrorMessage("cannot list", path, errno));
    }
    std::vector<std::string> names;
    // readdir() returns null both at the end and on an error, and only errno tells them apart. It
    // is cleared before the loop and saved before closedir() can change it.
    errno = 0;
    while(const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if(name != "." && name != "..") names.emplace_back(name);
    }
    const int number = errno;
    ::closedir(folder);
    if(number != 0) return none(error, systemErrorMessage("cannot list", path, number));
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::vector<unsigned char>> ConfinedFolder::readUnsignedBytes(std::string_view path,
    std::string* error, std::size_t maxSize) const
{
    return read<std::vector<unsigned char>>(path, error, maxSize);
}

// Splits a path into its open parent folder and the last name. The parent has to exist already;
// the entry need not.
std::optional<ConfinedFolder::Parent> ConfinedFolder::openParent(std::string_view path, std::string* error) const {
    const std::optional<std::string> below = relative(path, error);
    if(!below) return std::nullopt;
    // The root has no parent inside the confined area, so it cannot be replaced, renamed or
    // removed through here. EBUSY sets this case apart from EXDEV for a path that leads out.
    errno = EBUSY;
    if(*below == ".") return none(error, std::string{path} + " is the folder " + _root + " itself");
    const std::size_t slash = below->rfind('/');
    const std::string folder = slash == std::string::npos ? std::string{"."} : below->substr(0, slash);
    const std::string_view text = path.substr(0, path.find_last_not_of('/') + 1);
    const std::size_t textSlash = text.rfind('/');
    // For a name without a slash, npos + 1 wraps to 0 and the whole text becomes the name. "a/b/c"
    // gives the folder "a/b" and the name "c"; "c" gives the folder "." and the name "c".
    Parent parent{Descriptor{openBeneath(folder, O_RDONLY|O_DIRECTORY|O_CLOEXEC, path, error)},
        below->substr(slash + 1), textSlash == std::string_view::npos ? _root : std::string{text.substr(0, textSlash)}};
    if(parent.folder.get() == -1) return std::nullopt;
    return parent;
}

namespace {

/* Whether the entry `name` of the folder open as `folderFd` is a link */
bool isLinkAt(int folderFd, const std::string& name) {
    struct stat status;
    return ::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

void warnReplacedLink(std::string_view path) {
    Warning{} << "Replaced the link" << path << "with a file instead of writing where it leads";
}

}

// The one path by which file content is written here: writeFile(), writeFrom() and the copies end
// in it. A link in the last place is itself replaced by the new file, unless FollowLinks is set
// and it leads to a file inside the root.
bool ConfinedFolder::replace(std::string_view path, std::string* error, AtomicWriteFlags flags,
    const FileFiller& fill) const
{
    const std::optional<Parent> parent = openParent(path, error);
    if(!parent) return false;
    const bool link = isLinkAt(parent->folder.get(), parent->name);
    /* A link to a file beneath the root, when following it is asked for: that file is written, by
       its real path, which has no links (its folders are opened beneath the root again) */
    if(link && flags.contains(AtomicWriteFlag::FollowLinks) && kind(path) == Kind::File) {
        const std::optional<std::string> below = relative(path, nullptr);
        const std::string real = below ? realPathOf(_realRoot + "/" + *below) : std::string{};
        const std::optional<std::string> realBelow = isAtOrBelow(_realRoot, real) ?
            lexicallyBelow(std::filesystem::path{real}, _realRoot) : std::nullopt;
        // The flag is removed for the second call, so it goes one level deep at most. With the
        // root /p and a link "a" to /p/b/c, that call gets "b/c" and "a" stays a link.
        if(realBelow) return replace(*realBelow, error, flags & ~AtomicWriteFlags{AtomicWriteFlag::FollowLinks}, fill);
    }
    if(!replaceFileAt(parent->folder.get(), parent->folderText, parent->name, error, flags, fill)) return false;
    // Reported only after the replacement succeeded. `link` had to be read before it, because the
    // link is gone by now.
    if(link) warnReplacedLink(path);
    return true;
}

bool ConfinedFolder::writeFile(std::string_view path, std::initializer_list<std::span<const char>> parts,
    std::string* error, AtomicWriteFlags flags) const
{
    return replace(path, error, flags, partsFiller(parts));
}

bool ConfinedFolder::writeFile(std::string_view path, std::string_view text, std::string* error,
    AtomicWriteFlags flags) const
{
    return writeFile(path, {std::span<const char>{text.data(), text.size()}}, error, flags);
}

// `sourceFd` stays the caller's and is not closed here. `sourceName` is passed on to the filler
// along with it.
bool ConfinedFolder::writeFrom(int sourceFd, std::string_view sourceName, std::string_view path, std::string* error,
    AtomicWriteFlags flags) const
{
    const FileFiller copy = copyFiller(sourceFd, sourceName);
    return replace(path, error, flags, [&](int fd, const std::string& temporary, std::string& reason) {
        /* A copy has the permissions of what it copies */
        struct stat status;
        // The mask keeps the read, write and execute bits and drops set-user-ID, set-group-ID and
        // sticky. A source that is not a regular file, such as a pipe, leaves the permissions as
        // they are.
        if(::fstat(sourceFd, &status) == 0 && S_ISREG(status.st_mode)) ::fchmod(fd, status.st_mode & 0777);
        return copy(fd, temporary, reason);
    });
}

// Only the target `path` is confined to the root; `from` is an ordinary path that may lie
// anywhere.
bool ConfinedFolder::copyIn(const std::string& from, std::string_view path, std::string* error,
    AtomicWriteFlags flags) const
{
    const Descriptor source{openRegularFile(from, error)};
    if(source.get() == -1) return false;
    return writeFrom(source.get(), from, path, error, flags);
}

bool ConfinedFolder::copyFolderIn(const std::string& from, std::string_view path, std::string* error) const {
    namespace fs = std::filesystem;
    if(!createFolders(path, error)) return false;
    std::error_code failure;
    // The iterator gives a folder before what is in it, so createFolders() has made each parent by
    // the time copyIn() needs it. A failure stops the copy and leaves what was already copied.
    for(fs::recursive_directory_iterator entry{from, failure}, end; entry != end && !failure; entry.increment(failure)) {
        // Copying /s to "d", the entry /s/a/b goes to "d/a/b".
        const std::string target = std::string{path} + "/" + entry->path().lexically_relative(from).string();
        if(entry->is_directory(failure) ? !createFolders(target, error) :
           !copyIn(entry->path().string(), target, error, AtomicWriteFlag::NoSync))
            return false;
    }
    // An iterator that fails becomes the end iterator, so the loop also ends that way and the
    // error has to be checked here.
    if(failure) return fail(error, "cannot list the folder " + from + ": " + failure.message());
    return true;
}

// Creates each missing folder of the path and accepts those that exist; for the root itself there
// is nothing to do. Links on the way are refused, even those leading inside the root, or with
// `replaceLinks` are replaced by new folders.
bool ConfinedFolder::createFolders(std::string_view path, std::string* error, bool replaceLinks) const {
    const std::optional<std::string> below = relative(path, error);
    if(!below) return false;
    // A duplicate, because `folder` is closed as the walk moves on and the root's own descriptor
    // must stay open.
    Descriptor folder{::fcntl(_fd, F_DUPFD_CLOEXEC, 0)};
    std::string done = _root;
    for(const std::filesystem::path& part: std::filesystem::path{*below}) {
        const std::string name = part.string();
        if(name.empty() || name == ".") continue;
        done += "/" + name;
        // EEXIST does not yet mean a folder: a file or a link may have that name. The open that
        // follows sorts this out.
        if(::mkdirat(folder.get(), name.c_str(), 0777) != 0 && errno != EEXIST)
            return fail(error, systemErrorMessage("cannot create the folder", done, errno));
        /* O_NOFOLLOW: a link in a folder's place, wherever it leads, is not a folder of ours */
        Descriptor next{::openat(folder.get(), name.c_str(), O_PATH|O_DIRECTORY|O_NOFOLLOW|O_CLOEXEC)};
        // unlinkat() removes the link alone; what it leads to stays untouched.
        if(next.get() == -1 && replaceLinks && isLinkAt(folder.get(), name) &&
           ::unlinkat(folder.get(), name.c_str(), 0) == 0 && ::mkdirat(folder.get(), name.c_str(), 0777) == 0)
            next = Descriptor{::openat(folder.get(), name.c_str(), O_PATH|O_DIRECTORY|O_NOFOLLOW|O_CLOEXEC)};
        if(next.get() == -1) {
            if(isLinkAt(folder.get(), name)) return fail(error, done + " is a link");
            return fail(error, systemErrorMessage("cannot open the folder", done, errno));
        }
        folder = std::move(next);
    }
    return true;
}

// Unlike createFolders(), this makes the last folder only and fails when the name is already
// taken, so success means that this call created it.
bool ConfinedFolder::createNewFolder(std::string_view path, std::string* error) const {
    const std::optional<Parent> parent = openParent(path, error);
    if(!parent) return false;
    if(::mkdirat(parent->folder.get(), parent->name.c_str(), 0777) == 0) return true;
    if(errno == EEXIST) return fail(error, std::string{path} + " exists");
    return fail(error, systemErrorMessage("cannot create the folder", path, errno));
}

void ConfinedFolder::removeStaleTemporaries(std::string_view name) const {
    if(!isOpen()) return;
    // Opened anew for reading, since the O_PATH descriptor of the root cannot be listed.
    const Descriptor folder{::openat(_fd, ".", O_RDONLY|O_DIRECTORY|O_CLOEXEC)};
    if(folder.get() != -1) removeStaleTemporariesAt(folder.get(), name);
}

bool ConfinedFolder::removeRecursive(std::string_view path, std::string* error) const {
    const std::optional<Parent> parent = openParent(path, error);
    /* No folder above it: nothing is there */
    if(!parent) return errno == ENOENT || errno == ENOTDIR;
    std::string reason;
    if(removeEntryAt(parent->folder.get(), parent->name, &reason)) return true;
    return fail(error, "cannot remove " + std::string{path} + ": " + reason);
}

// Both parents are opened first, so the two entries may lie in different folders of the root. A
// link at either end is treated as the entry itself and not followed.
bool ConfinedFolder::rename(std::string_view from, std::string_view to, std::string* error) const {
    const std::optional<Parent> source = openParent(from, error);
    if(!source) return false;
    const std::optional<Parent> target = openParent(to, error);
    if(!target) return false;
    // Has to be read before the rename, which puts the source in the link's place.
    const bool link = isLinkAt(target->folder.get(), target->name);
    if(::renameat(source->folder.get(), source->name.c_str(), target->folder.get(), target->name.c_str()) != 0)
        return fail(error, systemErrorMessage("cannot rename " + std::string{from} + " to", to, errno));
    if(link) warnReplacedLink(to);
    return true;
}

}
