/*
 * Derives the project's paths from one root, so setRoot() must run before they are read.
 */
#include "LumaraEditor/Data/ProjectData.h"

#include <filesystem>
#include <system_error>

#include "LumaraEngine/Path.h"

namespace LumaraEngine {

void ProjectData::setRoot(std::string_view path) {
    std::error_code error;
    std::string_view folder = path;
    // With the error code overload a missing path does not throw but counts as no folder, so its
    // parent is taken.
    if(!std::filesystem::is_directory(std::filesystem::path{std::string{path}}, error)) {
        const std::size_t slash = path.rfind('/');
        // "/p/game.lmp" gives "/p"; a bare "game.lmp" gives an empty folder.
        folder = slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
    }
    _root = Path::absolute(folder);
    _packageJsonPath = Path::join(_root, "package.json");
    _nodeModulesPath = Path::join(_root, "node_modules");
    _shadersPath = Path::join(_root, "shaders");
}

void ProjectData::setFilename(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    _filename = std::string{slash == std::string_view::npos ? name : name.substr(slash + 1)};
    // "p/game" becomes "game.lmp"; "p/" leaves just ".lmp".
    if(!name.ends_with(".lmp")) _filename += ".lmp";
}

std::string ProjectData::deployPath() const {
    return Path::join(_root, "deploy");
}

std::string ProjectData::cachePath() const {
    return Path::join(_root, "cache");
}

}
