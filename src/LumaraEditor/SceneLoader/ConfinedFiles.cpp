#include "LumaraEditor/SceneLoader/ConfinedFiles.h"

#include <algorithm>
#include <cctype>

#include "LumaraEditor/SceneLoader/ImportedFiles.h"

namespace LumaraEngine::Trade {

ConfinedFiles::ConfinedFiles(const std::vector<std::string>& folders) {
    for(const std::string& folder: folders) {
        if(folder.empty()) continue;
        std::error_code failure;
        std::filesystem::path root = std::filesystem::canonical(folder, failure);
        if(!failure) _roots.push_back(std::move(root));
    }
}

bool ConfinedFiles::contains(const std::filesystem::path& realPath) const {
    return std::any_of(_roots.begin(), _roots.end(), [&](const std::filesystem::path& root) {
        return std::mismatch(root.begin(), root.end(), realPath.begin(), realPath.end()).first == root.end();
    });
}

std::optional<std::filesystem::path> ConfinedFiles::resolve(std::string_view path, bool* outside) const {
    if(outside) *outside = false;
    std::error_code failure;
    const std::filesystem::path realPath = std::filesystem::canonical(std::filesystem::path{path}, failure);
    if(failure) {
        ImportedFiles::absent(std::string{path});
        return std::nullopt;
    }
    if(!contains(realPath)) {
        if(outside) *outside = true;
        return std::nullopt;
    }
    if(!std::filesystem::is_regular_file(realPath, failure)) {
        ImportedFiles::absent(std::string{path});
        return std::nullopt;
    }
    ImportedFiles::found(std::string{path});
    return realPath;
}

bool hasUriScheme(std::string_view uri) {
    const std::size_t colon = uri.find(':');
    if(colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(uri[0]))) return false;
    return std::all_of(uri.begin(), uri.begin() + std::ptrdiff_t(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

}
