#pragma once
// `SceneLoader`: imports scene files (glTF) and image files into the editor data: the records,
// originals and resources of their images, textures, materials, meshes, skins, animations and
// objects. The editor creates one with its job system; the start-up import and the file imports
// call it. This is the part the editor object calls; the scene loader library implements it
// (`create()`), and its header (SceneLoader/SceneLoaderImpl.h) says what an import writes.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Debug.h"

namespace LumaraEngine {

class EditorData;
class JobSystem;

// How a file is imported; passed on to the scene loader unchanged. Files dropped on a view and the
// start-up import pass 0; the asset dialog, project loading and the re-import of changed files 1.
enum class LoadMode: std::uint8_t {
    Drop = 0,
    Import = 1,
};

class SceneLoader {
public:
    // What an import produced: whether it succeeded and the keys of the image and texture
    // records it made or found linked to the file's entries.
    struct Result {
        bool success = false;
        std::vector<std::string> images;
        std::vector<std::string> textures;
    };

    // The scene loader of libLumaraEditorSceneLoader, working with `jobSystem`, which must
    // outlive it. Defined in that library.
    static std::unique_ptr<SceneLoader> create(JobSystem& jobSystem);

    virtual ~SceneLoader() = default;

    // Imports the scene file at the absolute `path` into `data`. With `LoadMode::Drop` the file's
    // objects become new object records under the object record whose key is `name`, else under
    // the first one named `name` (empty: the scene root); with `LoadMode::Import` no object record is added. A failed import changes nothing
    // and returns `success` false. Main thread only.
    virtual Result loadScene(std::string_view path, EditorData& data, LoadMode mode, std::string_view name) = 0;

    // Imports the image file at the absolute `path` into `data` as one image and one texture
    // record named after the file. A failed import changes nothing and returns `success` false.
    // Main thread only. A loader that imports no images keeps this form, which logs
    // "SceneLoader::loadImage(): image import is not available" and fails.
    virtual Result loadImage(std::string_view path, EditorData& data);
};

inline SceneLoader::Result SceneLoader::loadImage(std::string_view, EditorData&) {
    Error{} << "SceneLoader::loadImage(): image import is not available";
    return {};
}

}
