#pragma once
// The Assimp read as every scene import makes it, shared by "AssimpImporter" and the read check
// program that runs each read first with limited time and memory (LumaraSceneReadCheck): the
// file system confined to the scene's folders, the reader's settings and post-processing, the
// search for files that a scene names by another machine's paths, and Assimp's failed internal
// checks turned into failed reads. Internal to libLumaraEditorSceneLoader.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <assimp/DefaultIOSystem.h>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>

#include "LumaraEditor/SceneLoader/ConfinedFiles.h"

namespace LumaraEngine::Trade {

// Assimp's file system: reads only regular files beneath the allowed folders, writes, creates and
// deletes nothing. A file that is not there is looked for by its name beside the scene file in
// `folder` (`findBesideScene()`). Files that exist outside the folders are remembered to be
// reported, and so are files that are found nowhere.
class ConfinedIOSystem: public Assimp::IOSystem {
public:
    explicit ConfinedIOSystem(ConfinedFiles files, std::string folder): _files{std::move(files)}, _folder{std::move(folder)} {}

    // The folders files are read from.
    const ConfinedFiles& files() const { return _files; }
    // Paths of existing files that were asked for but lie outside the folders.
    const std::vector<std::string>& refused() const { return _refused; }
    // Paths that were asked for but found nowhere, in order.
    const std::vector<std::string>& missing() const { return _missing; }

    bool Exists(const char* file) const override;
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* file, const char* mode) override;
    void Close(Assimp::IOStream* stream) override { _default.Close(stream); }
    bool ComparePaths(const char* one, const char* second) const override;
    bool CreateDirectory(const std::string&) override { return false; }
    bool ChangeDirectory(const std::string&) override { return false; }
    bool DeleteFile(const std::string&) override { return false; }

private:
    const ConfinedFiles _files;
    const std::string _folder;
    std::vector<std::string> _refused, _missing;
    Assimp::DefaultIOSystem _default;
};

// The post-processing of every read: triangles, identical vertices joined, points and lines
// dropped, four bone weights at most, the result validated.
constexpr unsigned AssimpPostProcessing = aiProcess_Triangulate|aiProcess_JoinIdenticalVertices|aiProcess_SortByPType|
    aiProcess_LimitBoneWeights|aiProcess_ValidateDataStructure;

// Sets up `importer` as every read uses it, with its file system confined to `files` and looking
// for missing files beside the scene in `folder`; the importer owns the file system it returns.
ConfinedIOSystem* configureAssimpImporter(Assimp::Importer& importer, const ConfinedFiles& files, const std::string& folder);

// Whether `path` (with "/" separators) is an absolute path of this or another machine: "/...",
// "D:/...", "//server/..." or a "file:" URI.
bool isAbsoluteFilePath(std::string_view path);

// The file that `name` (a path as a scene file states it, "/" or "\" separated, maybe of another
// machine) refers to, looked for by its file name in `folder` (the scene file's folder), in the
// subfolder it was in where the scene was written, and in the usual subfolders ("textures",
// "images", "maps", "materials", also capitalised); only files that `files` allows. Nothing when
// none holds it.
std::optional<std::string> findBesideScene(const ConfinedFiles& files, const std::string& folder, std::string_view name);

// The internal check of Assimp that failed in the last read on this thread, empty for none; the
// caller clears it before a read.
std::string& failedAssimpCheck();

}
