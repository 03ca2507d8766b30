#include "LumaraEditor/SceneLoader/AssimpRead.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <stdexcept>

#include <unistd.h>

#include <assimp/DefaultIOStream.h>
#include <assimp/config.h>
#include <assimp/mesh.h>

namespace LumaraEngine::Trade {

std::string& failedAssimpCheck() {
    thread_local std::string failed;
    return failed;
}

}

/* The internal consistency checks of Debian's Assimp stay on, and fail on some damaged files; the
   library's own reaction ends the process. The library calls this function through its procedure
   linkage table, so this definition takes the place of its own and ends the read instead: the
   importer catches the exception and gives no scene; the failed check is kept to be reported. */
namespace Assimp {

__attribute__((visibility("default"))) void aiAssertViolation(const char* failedExpression, const char*, int) {
    LumaraEngine::Trade::failedAssimpCheck() = failedExpression ? failedExpression : "";
    throw std::runtime_error{LumaraEngine::Trade::failedAssimpCheck()};
}

}

namespace LumaraEngine::Trade {

namespace {

constexpr std::string_view SearchFolders[]{"textures", "Textures", "texture", "Texture", "images", "Images", "maps", "Maps",
    "materials", "Materials"};

}

namespace {

/* Assimp's stream of a file it did not open itself */
class FileStream: public Assimp::DefaultIOStream {
public:
    explicit FileStream(FILE* file, const std::string& name): Assimp::DefaultIOStream{file, name} {}
};

}

bool ConfinedIOSystem::Exists(const char* file) const { return file && _files.find(file).has_value(); }

Assimp::IOStream* ConfinedIOSystem::Open(const char* file, const char* mode) {
    if(!file || !mode || std::strpbrk(mode, "wa+")) return nullptr;
    bool outside = false;
    std::optional<std::string> found = _files.find(file, &outside);
    if(outside) {
        _refused.emplace_back(file);
        return nullptr;
    }
    if(!found) found = findBesideScene(_files, _folder, file);
    /* Opened beneath its folder again: what was looked at is what is read, or nothing */
    const int fd = found ? _files.open(*found) : -1;
    FILE* const stream = fd == -1 ? nullptr : ::fdopen(fd, "rb");
    if(!stream) {
        if(fd != -1) ::close(fd);
        _missing.emplace_back(file);
        return nullptr;
    }
    return new FileStream{stream, *found};
}

bool ConfinedIOSystem::ComparePaths(const char* one, const char* second) const { return std::strcmp(one, second) == 0; }

ConfinedIOSystem* configureAssimpImporter(Assimp::Importer& importer, const ConfinedFiles& files, const std::string& folder) {
    auto* fileSystem = new ConfinedIOSystem{files, folder};
    importer.SetIOHandler(fileSystem);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT|aiPrimitiveType_LINE);
    importer.SetPropertyInteger(AI_CONFIG_PP_LBW_MAX_WEIGHTS, 4);
    return fileSystem;
}

bool isAbsoluteFilePath(std::string_view path) {
    return path.starts_with('/') || path.starts_with("file:") ||
        (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && path[2] == '/');
}

std::optional<std::string> findBesideScene(const ConfinedFiles& files, const std::string& folder, std::string_view name) {
    std::string path{name};
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::size_t slash = path.rfind('/');
    const std::string fileName = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if(folder.empty() || fileName.empty() || fileName == "." || fileName == "..") return std::nullopt;
    std::vector<std::string> candidates{folder + "/" + fileName};
    /* The folder that held it where the scene was written */
    if(slash != std::string::npos && slash != 0) {
        const std::size_t before = path.rfind('/', slash - 1);
        const std::size_t first = before == std::string::npos ? 0 : before + 1;
        const std::string parent = path.substr(first, slash - first);
        if(!parent.empty() && parent != "." && parent != ".." && parent.find(':') == std::string::npos)
            candidates.push_back(folder + "/" + parent + "/" + fileName);
    }
    for(const std::string_view subfolder: SearchFolders) candidates.push_back(folder + "/" + std::string{subfolder} + "/" + fileName);
    for(const std::string& candidate: candidates)
        if(std::optional<std::string> found = files.find(candidate)) return found;
    return std::nullopt;
}

}
