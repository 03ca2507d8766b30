#pragma once
// `ImportedSceneCache`: everything the editor needs of an imported scene file, copied out of the
// importer so that the importer can be closed: images, textures, materials, meshes, skins,
// cameras, lights and animations with their names, the object names and the default scene's
// object tree with transformations and assignments. `processMesh` brings an imported mesh into
// the packed layout. Filled and read by the editor's scene loader; its messages carry the prefix
// "[SceneLoader]" of that library.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Base/AbstractImporter.h"
#include "LumaraEngine/Tools/MeshLayout.h"

namespace LumaraEngine {

class ImportedSceneCache {
public:
    // The default scene's objects.
    struct Objects {
        struct Transformation {
            std::uint32_t object;
            Vector3 translation{0.0f};
            Quaternion rotation{1.0f, 0.0f, 0.0f, 0.0f};
            Vector3 scaling{1.0f};
        };

        // The scene's object mapping bound.
        std::uint64_t count = 0;
        // The top-level objects in the scene's order.
        std::vector<std::uint64_t> roots;
        // (object, parent or −1) of the objects reachable from the top level, depth-first
        // pre-order, children in the scene's order; `count` entries, unused ones zero.
        std::vector<std::pair<std::uint32_t, std::int32_t>> hierarchy;
        // One per transformed object, in the scene's order.
        std::vector<Transformation> transformations;
        // (object, (mesh, material or −1)).
        std::vector<std::pair<std::uint32_t, std::pair<std::uint32_t, std::int32_t>>> meshMaterials;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> objectSkins;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> objectCameras;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> objectLights;
    };

    // Empty.
    ImportedSceneCache();
    ImportedSceneCache(ImportedSceneCache&& other) noexcept;
    // Exchanges the arrays with `other`, copies the flag and the object count.
    ImportedSceneCache& operator=(ImportedSceneCache&& other) noexcept;
    ImportedSceneCache(const ImportedSceneCache&) = delete;
    ImportedSceneCache& operator=(const ImportedSceneCache&) = delete;
    ~ImportedSceneCache();

    // Index i of each array is the importer's id i of that kind; an empty optional is a
    // resource the importer failed to deliver.
    std::vector<std::optional<Trade::ImageData2D>> images;
    std::vector<std::string> imageNames;
    std::vector<std::optional<Trade::TextureData>> textures;
    std::vector<std::string> textureNames;
    std::vector<std::optional<MeshData>> meshes;
    std::vector<std::string> meshNames;
    std::vector<std::optional<Trade::SkinData3D>> skins;
    std::vector<std::string> skinNames;
    std::vector<std::optional<Trade::MaterialData>> materials;
    std::vector<std::string> materialNames;
    std::vector<std::optional<Trade::AnimationData>> animations;
    std::vector<std::string> animationNames;
    std::vector<std::optional<Trade::CameraData>> cameras;
    std::vector<std::optional<Trade::LightData>> lights;
    // One per object of the importer.
    std::vector<std::string> objectNames;
    // Kept for the scene loader, which decides what it means; false after construction, carried
    // along by moves, never touched by the caching functions.
    bool sceneLoaderFlag = false;
    Objects objects;

    // Fills every resource and name array from an importer with an opened file, in the order
    // images, textures, materials, meshes, skins, cameras, lights, animations. Unnamed resources
    // are named "image_<i>", "texture_<i>" and so on. Earlier entries are overwritten.
    void cacheResources(Trade::AbstractImporter& importer);
    // Fills `objectNames` and `objects` from the importer's default scene; unnamed objects that
    // the tree reaches are named "object_<n>", n counting the unnamed children of one parent.
    // False, with an error printed, when there is no scene, it cannot be loaded, is not 3D, or
    // its hierarchy is broken (an object reached twice or out of range).
    bool cacheScene(Trade::AbstractImporter& importer);
    // Whether `processMesh` can import the mesh: triangles, strips or fans with positions.
    // Prints a warning and returns false otherwise.
    bool canProcessMesh(const MeshData& mesh) const;
    // The mesh in the packed layout: triangles only (incomplete ones cut), normals and tangents
    // generated where missing, at most eight joints per vertex, every quantizable attribute
    // quantized, restricted to the `target` attributes (all when empty). Unsupported attribute
    // formats are warned about and dropped; an unsupported position format returns the mesh as it
    // is. The mesh must own its data (aborts otherwise). `name` is used only in messages.
    static MeshData processMesh(MeshDataFlags target, MeshData&& mesh, std::string_view name);
};

}
