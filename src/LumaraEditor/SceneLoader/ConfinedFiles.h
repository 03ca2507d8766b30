#pragma once
// `ConfinedFiles`: the folders an imported scene file may read other files from (its own folder
// and the project), each a confined folder: a file is opened beneath the first folder that holds
// it, links followed only as far as they stay inside it, regular files only. The glTF and Assimp
// importers read every external file through it. Internal to libLumaraEditorSceneLoader.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LumaraEngine {
class ConfinedFolder;
}

namespace LumaraEngine::Trade {

class ConfinedFiles {
public:
    // No folder: every file is refused (a file opened from memory).
    ConfinedFiles() = default;
    // The folders of `folders` that can be opened; empty entries are skipped.
    explicit ConfinedFiles(const std::vector<std::string>& folders);

    // Whether any folder is allowed at all.
    bool allowsFiles() const { return !_roots.empty(); }
    // `path` (taken relative to the working directory when relative) made absolute, when it names
    // a regular file beneath one of the folders; else nothing, with `outside` set when it leads
    // out of every folder. Remembers what it found or missed (ImportedFiles).
    std::optional<std::string> find(std::string_view path, bool* outside = nullptr) const;
    // Opens the regular file `path` for reading beneath the first folder that holds it: its
    // descriptor, or -1 with `outside` as for find() and the reason in `error`.
    int open(std::string_view path, bool* outside = nullptr, std::string* error = nullptr) const;
    // The content of the regular file `path` opened as open() opens it; nothing, with the reason
    // in `error`, when it cannot be read or holds more than `maxSize` bytes (errno is EFBIG then,
    // EXDEV when it leads out of every folder).
    std::optional<std::string> read(std::string_view path, std::size_t maxSize, std::string* error = nullptr) const;

private:
    std::vector<std::shared_ptr<const ConfinedFolder>> _roots;
};

// Whether `uri` starts with a scheme ("http:", "file:", "C:", ...): a letter, then letters,
// digits, "+", "-" and ".", then ":".
bool hasUriScheme(std::string_view uri);

}
