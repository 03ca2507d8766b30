#pragma once
// `ConfinedFiles`: the folders an imported scene file may read other files from (its own folder
// and the project), and the check that a path refers to a regular file inside one of them, links
// followed. The glTF and Assimp importers resolve every external file through it. Internal to
// libLumaraEditorSceneLoader.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LumaraEngine::Trade {

class ConfinedFiles {
public:
    // No folder: every file is refused (a file opened from memory).
    ConfinedFiles() = default;
    // The real paths of `folders` that exist; empty entries are skipped.
    explicit ConfinedFiles(const std::vector<std::string>& folders);

    // Whether any folder is allowed at all.
    bool allowsFiles() const { return !_roots.empty(); }
    // Whether the real path `realPath` lies inside one of the folders.
    bool contains(const std::filesystem::path& realPath) const;
    // The real path of `path` (taken relative to the working directory when relative) when it is
    // an existing regular file inside one of the folders; else nothing, with `outside` set when
    // the file exists but lies outside them.
    std::optional<std::filesystem::path> resolve(std::string_view path, bool* outside = nullptr) const;

private:
    std::vector<std::filesystem::path> _roots;
};

// Whether `uri` starts with a scheme ("http:", "file:", "C:", ...): a letter, then letters,
// digits, "+", "-" and ".", then ":".
bool hasUriScheme(std::string_view uri);

}
