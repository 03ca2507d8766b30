#pragma once
// `SceneLoader`: imports scene files (glTF) into the editor data: the records and resources of
// their images, textures, materials, meshes, skins, animations and objects. The editor creates one
// with its job system; the start-up import and the file imports call it. This is the part the
// editor object calls; the scene loader library implements it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace LumaraEngine {

class EditorData;

// How a file is imported; passed on to the scene loader unchanged. Files dropped on a view and the
// start-up import pass 0; the asset dialog, project loading and the re-import of changed files 1.
enum class LoadMode: std::uint8_t {
    Drop = 0,
    Import = 1,
};

class SceneLoader {
public:
    // What an import produced: whether it succeeded and the keys of the image and texture
    // records it made.
    struct Result {
        bool success = false;
        std::vector<std::string> images;
        std::vector<std::string> textures;
    };

    virtual ~SceneLoader() = default;

    // Imports the scene file at the absolute `path` into `data`; `name` selects one scene of the
    // file (empty: the default scene).
    virtual Result loadScene(std::string_view path, EditorData& data, LoadMode mode, std::string_view name) = 0;
};

}
