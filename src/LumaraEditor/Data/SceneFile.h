#pragma once
// `SceneFile`: one entry of the project's list of imported scene files, which the scene importer
// appends to: the file's path relative to the project root and a number kept alongside it for the
// importer's use.

#include <cstdint>
#include <string>
#include <string_view>

namespace LumaraEngine {

struct SceneFile {
    // An entry for `path`, relative to the project root.
    explicit SceneFile(std::string_view path): path{path} {}
    SceneFile(SceneFile&&) noexcept = default;
    SceneFile& operator=(SceneFile&&) noexcept = default;
    SceneFile(const SceneFile&) = delete;
    SceneFile& operator=(const SceneFile&) = delete;

    std::string path;
    // Moves with the path; its meaning is the importer's.
    std::int32_t value = 0;
};

}
