/*
 * Opens, finds and reads files beneath an ordered list of folders that stay open for the object's
 * life. Each lookup makes the path absolute and tries the folders in turn, with errno carrying the
 * verdict: EXDEV means the path leads out of this folder and the next one is tried, while another
 * error ends the search. find() builds on open() and records hits and misses in ImportedFiles;
 * read() runs the same loop itself.
 */
#include "LumaraEditor/SceneLoader/ConfinedFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include <unistd.h>

#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEditor/SceneLoader/ImportedFiles.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine::Trade {

ConfinedFiles::ConfinedFiles(const std::vector<std::string>& folders) {
    for(const std::string& folder: folders) {
        if(folder.empty()) continue;
        auto root = std::make_shared<const ConfinedFolder>(folder);
        if(root->isOpen()) _roots.push_back(std::move(root));
    }
}

int ConfinedFiles::open(std::string_view path, bool* outside, std::string* error) const {
    if(outside) *outside = false;
    const std::string absolute = Path::absolute(path);
    std::string reason = "no folder to read " + absolute + " from";
    // Set before the loop so that an empty folder list also ends as EXDEV.
    errno = EXDEV;
    for(const std::shared_ptr<const ConfinedFolder>& root: _roots) {
        const int fd = root->openForReading(absolute, &reason);
        if(fd != -1) return fd;
        if(errno != EXDEV) {
            if(error) *error = std::move(reason);
            return -1;
        }
    }
    if(outside) *outside = !_roots.empty();
    if(error) *error = std::move(reason);
    errno = EXDEV;
    return -1;
}

std::optional<std::string> ConfinedFiles::find(std::string_view path, bool* outside) const {
    bool out = false;
    const int fd = open(path, &out);
    if(outside) *outside = out;
    if(fd == -1) {
        // A path outside the folders is not recorded as missing. With no folders `out` stays
        // false, so the miss is recorded.
        if(!out) ImportedFiles::absent(std::string{path});
        return std::nullopt;
    }
    ::close(fd);
    ImportedFiles::found(std::string{path});
    return Path::absolute(path);
}

std::optional<std::string> ConfinedFiles::read(std::string_view path, std::size_t maxSize, std::string* error) const {
    const std::string absolute = Path::absolute(path);
    if(error) *error = "no folder to read " + absolute + " from";
    errno = EXDEV;
    for(const std::shared_ptr<const ConfinedFolder>& root: _roots) {
        std::optional<std::string> text = root->readText(absolute, error, maxSize);
        if(text || errno != EXDEV) return text;
    }
    // Restores the documented errno after the last folder's attempt.
    errno = EXDEV;
    return std::nullopt;
}

bool hasUriScheme(std::string_view uri) {
    const std::size_t colon = uri.find(':');
    if(colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(uri[0]))) return false;
    return std::all_of(uri.begin(), uri.begin() + std::ptrdiff_t(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

}
