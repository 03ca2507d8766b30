#include "LumaraEditor/Data/FileOperations.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Base/Debug.h"

namespace LumaraEngine {

namespace {

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

/* One collected entry of a walk; `parent` is the index of the folder it was listed from. Folders
   remember their identity so that a link leading back up the walk is recognised. */
struct WalkEntry {
    std::string path;
    std::ptrdiff_t parent;
    FileId id;
};

/* `folder`/`name` for a name read from a folder. Path::join() would take a name such as "C:x"
   for an absolute path and drop the folder. */
std::string joinName(std::string_view folder, std::string_view name) {
    std::string out{folder};
    if(!out.empty() && out.back() != '/') out += '/';
    out += name;
    return out;
}

bool isOnTheWayDown(const std::vector<WalkEntry>& entries, std::ptrdiff_t parent, const FileId& id) {
    for(std::ptrdiff_t i = parent; i >= 0; i = entries[i].parent)
        if(entries[i].id == id) return true;
    return false;
}

/* stat() of a folder (following links); nothing for everything else. */
std::optional<FileId> folderId(const std::string& path) {
    struct stat status;
    if(stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return {};
    return FileId{status.st_dev, status.st_ino};
}

}

bool isSymlink(std::string_view path) {
    struct stat status;
    if(lstat(std::string{path}.c_str(), &status) != 0) {
        Error{} << "isSymlink(): Unable to stat path" << path << ":" << std::strerror(errno);
        return false;
    }
    return S_ISLNK(status.st_mode);
}

int changeDirectory(std::string_view path) {
    return chdir(std::string{path}.c_str());
}

std::string outermostMissingFolder(std::string_view path) {
    std::filesystem::path missing;
    std::error_code error;
    for(std::filesystem::path ancestor{path}; !ancestor.empty() && !std::filesystem::exists(ancestor, error);
        ancestor = ancestor.parent_path())
    {
        missing = ancestor;
        if(ancestor == ancestor.parent_path()) break;
    }
    return missing.string();
}

bool copyRecursive(std::string_view source, std::string_view destination) {
    /* Paths are relative to `source`; the first entry, the empty path, is `source` itself */
    std::vector<WalkEntry> entries;
    entries.push_back({std::string{}, -1, {}});
    std::optional<FileId> destinationId;

    for(std::size_t i = 0; i != entries.size(); ++i) {
        const std::string relative = entries[i].path;
        const std::string from = relative.empty() ? std::string{source} : joinName(source, relative);
        const std::string to = relative.empty() ? std::string{destination} : joinName(destination, relative);

        if(const std::optional<FileId> id = folderId(from)) {
            /* Copying a folder into itself would find the copy in the source and copy it again
               without end; a link back up the tree would do the same */
            if(destinationId && *id == *destinationId) continue;
            if(isOnTheWayDown(entries, entries[i].parent, *id)) {
                Warning{} << "copyRecursive(): not following the symbolic link cycle at" << from;
                continue;
            }
            entries[i].id = *id;

            std::error_code error;
            std::filesystem::create_directories(to, error);
            if(!folderId(to)) {
                Error{} << "copyRecursive(): can't create the folder" << to << Debug::nospace << ":"
                    << (error ? error.message() : std::string{"a file is in its place"});
                return false;
            }
            if(!destinationId) destinationId = folderId(to);

            const std::optional<std::vector<std::string>> names = Path::list(from, Path::ListFlag::SkipDotAndDotDot);
            if(!names) {
                Error{} << "copyRecursive(): can't list the folder" << from;
                return false;
            }
            for(const std::string& name: *names)
                entries.push_back({relative.empty() ? name : joinName(relative, name), std::ptrdiff_t(i), {}});
        } else {
            std::error_code error;
            std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
            if(error) {
                Error{} << "copyRecursive(): can't copy" << from << "to" << to << Debug::nospace << ":" << error.message();
                return false;
            }
        }
    }
    return true;
}

bool visitPath(std::string_view path, Function<bool(std::string_view)> callback, Path::ListFlags listFlags, VisitFlags visitFlags) {
    if(!Path::exists(path)) return false;
    const Path::ListFlags flags = listFlags|Path::ListFlag::SortAscending;

    std::vector<WalkEntry> entries;
    entries.push_back({std::string{path}, -1, {}});
    for(std::size_t i = 0; i != entries.size(); ++i) {
        if(i == 1 && !visitFlags.contains(VisitFlag::Recursive)) break;

        const std::optional<FileId> id = folderId(entries[i].path);
        if(!id) continue;
        if(!visitFlags.contains(VisitFlag::FollowSymlinks) && isSymlink(entries[i].path)) continue;
        if(isOnTheWayDown(entries, entries[i].parent, *id)) {
            Warning{} << "visitPath(): not following the symbolic link cycle at" << entries[i].path;
            continue;
        }
        entries[i].id = *id;

        const std::optional<std::vector<std::string>> names = Path::list(entries[i].path, flags);
        if(!names) continue;
        /* Copy the path: push_back may move the vector's storage */
        const std::string folder = entries[i].path;
        for(const std::string& name: *names)
            entries.push_back({joinName(folder, name), std::ptrdiff_t(i), {}});
    }

    for(std::size_t i = entries.size(); i-- > 1; )
        if(!callback(entries[i].path)) return false;
    if(visitFlags.contains(VisitFlag::IncludeRoot) && !callback(entries[0].path)) return false;
    return true;
}

bool deleteRecursive(std::string_view path) {
    return visitPath(path, Function<bool(std::string_view)>{&Path::remove},
        Path::ListFlag::SkipDotAndDotDot, VisitFlag::IncludeRoot|VisitFlag::Recursive);
}

}
