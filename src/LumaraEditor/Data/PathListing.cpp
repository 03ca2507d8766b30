/*
 * Wraps the POSIX directory and file status calls. list() reads the entries one by one, filters
 * them by kind through kindOf() and sorts what remains. Failures to open or remove are logged with
 * the errno text, while the two queries just answer false.
 */
#include "LumaraEditor/Data/PathListing.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <dirent.h>
#include <sys/stat.h>

#include "Base/Debug.h"

namespace LumaraEngine::Path {

namespace {

enum class Kind { File, Directory, Special };

Kind kindOf(const std::string& path, unsigned char type) {
    /* d_type spares a stat for everything but links and file systems that do not fill it */
    if(type == DT_REG) return Kind::File;
    if(type == DT_DIR) return Kind::Directory;
    if(type != DT_LNK && type != DT_UNKNOWN) return Kind::Special;
    struct stat status;
    // The target cannot be reached, so the link is subject to SkipFiles.
    if(stat(path.c_str(), &status) != 0) return Kind::File; /* dangling link */
    if(S_ISREG(status.st_mode)) return Kind::File;
    if(S_ISDIR(status.st_mode)) return Kind::Directory;
    return Kind::Special;
}

}

std::optional<std::vector<std::string>> list(std::string_view directory, ListFlags flags) {
    const std::string path{directory};
    DIR* dir = opendir(path.c_str());
    if(!dir) {
        Error{} << "Path::list(): can't list" << directory << Debug::nospace << ":" << std::strerror(errno);
        return {};
    }
    std::vector<std::string> names;
    // Avoids a doubled slash: "a" gives "a/", while "/" stays as it is.
    const std::string prefix = path.empty() || path.back() == '/' ? path : path + '/';
    while(const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if((name == "." || name == "..") && flags.contains(ListFlag::SkipDotAndDotDot)) continue;
        // The kind is worked out only when a flag depends on it, which spares links a stat.
        if(flags.intersects(ListFlag::SkipFiles|ListFlag::SkipDirectories|ListFlag::SkipSpecial)) {
            const Kind kind = kindOf(prefix + entry->d_name, entry->d_type);
            if(kind == Kind::File && flags.contains(ListFlag::SkipFiles)) continue;
            if(kind == Kind::Directory && flags.contains(ListFlag::SkipDirectories)) continue;
            if(kind == Kind::Special && flags.contains(ListFlag::SkipSpecial)) continue;
        }
        names.emplace_back(name);
    }
    closedir(dir);
    // Must be tested before SortDescending, whose bit SortAscending includes: 48 contains 32, so
    // the reverse order would sort ascending requests descending.
    if(flags.contains(ListFlag::SortAscending))
        std::sort(names.begin(), names.end());
    else if(flags.contains(ListFlag::SortDescending))
        std::sort(names.begin(), names.end(), std::greater<>{});
    return names;
}

bool remove(std::string_view path) {
    const std::string p{path};
    if(std::remove(p.c_str()) != 0) {
        Error{} << "Path::remove(): can't remove" << path << Debug::nospace << ":" << std::strerror(errno);
        return false;
    }
    return true;
}

bool exists(std::string_view path) {
    struct stat status;
    // lstat does not follow the link, so a dangling one still counts, unlike with the stat in
    // isDirectory().
    return lstat(std::string{path}.c_str(), &status) == 0;
}

bool isDirectory(std::string_view path) {
    struct stat status;
    return stat(std::string{path}.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}
