#pragma once
// `BuiltScene`: a scene file read whole, with the names and links its entries get in the project,
// ready to be installed. The scene loader builds one (buildScene(), which may fail without having
// touched the project) and then installs it (installScene(), which does not fail). Internal to
// libLumaraEditorSceneLoader.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LumaraEditor/SceneLoader.h"
#include "LumaraEngine/Tools/ImportedSceneCache.h"

namespace LumaraEngine {

class JobSystem;

struct BuiltScene {
    // One object of the default scene, in depth-first pre-order (parents before children).
    struct Object {
        // The importer's object id.
        std::uint32_t id;
        // Position of the parent in `objects`, −1 for a top-level object.
        std::int32_t parent;
        // The object's unique name and its link name, the chain of names up to its top-level
        // ancestor joined with "<".
        std::string name;
        std::string chain;
    };

    // The link file: the path relative to the project root; and the file's name.
    std::string relativePath;
    std::string fileName;
    // Everything the importer delivered; every entry is present (a missing one fails the build).
    ImportedSceneCache cache;
    // Unique entry names per kind, parallel to the cache's arrays.
    std::vector<std::string> imageNames, textureNames, materialNames, meshNames, skinNames, animationNames;
    // The meshes in the packed layout, parallel to `cache.meshes`; empty for a skipped mesh.
    std::vector<std::optional<MeshData>> meshes;
    std::vector<Object> objects;
    // Position in `objects` for each importer object id, −1 for objects outside the default scene.
    std::vector<std::int32_t> objectPositions;
};

// The most levels an imported scene's object hierarchy may have, and the most bytes its objects'
// link names (each the chain of names above the object, so they grow with the square of the
// depth) may take together: far more than real scenes have (65,535 objects with link names of
// 512 bytes on average), and little enough that a scene's import stays within a few hundred MiB.
constexpr std::size_t MaxHierarchyDepth = 1000;
constexpr std::uint64_t MaxLinkNameBytes = std::uint64_t{32} << 20;

// The scene file at the absolute `path` read whole, with external files allowed from its folder
// and `projectRoot`; its link file is `path` relative to `projectRoot`. Mesh packing runs on the
// job system's workers and on the calling thread; what it prints is printed on the calling thread,
// in mesh order, the debug lines, then the warnings, then the errors. Nothing, with one
// "[SceneLoader]" error line, when the file cannot be imported (also when its hierarchy is deeper
// than `MaxHierarchyDepth`, the line naming its depth, or its link names take more than
// `MaxLinkNameBytes`). With a `cacheFolder` (the
// project's), an unchanged scene is taken from the imported-scene cache there (SceneCacheFile.h),
// printing what its import printed and "[SceneLoader] Read <path> from the imported-scene cache",
// and an import is kept there unless it looked at files outside the project and the editor root;
// an entry that is damaged (one naming such files too) is imported again with one warning.
std::optional<BuiltScene> buildScene(std::string_view path, std::string_view projectRoot, std::string_view cacheFolder,
    JobSystem& jobSystem);

// Writes the scene into `data` as the scene loader's header says; returns the success flag (always
// true) and the image and texture record keys of the file's entries.
SceneLoader::Result installScene(BuiltScene&& scene, EditorData& data, LoadMode mode, std::string_view name);

// Writes a standalone image into `data`: the image and a texture on it, both linked to
// (`relativePath`, `fileName`) and named `fileName`; returns their record keys.
SceneLoader::Result installImage(Trade::ImageData2D&& image, std::string_view relativePath, std::string_view fileName,
    EditorData& data);

}
