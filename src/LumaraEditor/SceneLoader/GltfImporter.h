#pragma once
// "GltfImporter": reads glTF 2.0 scenes (".gltf" with external or embedded buffers and images,
// and binary ".glb") through tinygltf, and hands out images, textures, materials, meshes, skins,
// cameras, lights (KHR_lights_punctual), animations and scenes as the importer interface's plain
// data. The scene loader feeds an `ImportedSceneCache` from it. Registered in the
// `PluginRegistry` under its name when this library is loaded.
//
// Conventions of the delivered data:
// - Images are decoded with "AnyImageImporter" (rows bottom to top), so texture coordinates are
//   flipped to match: every set becomes Vector2 floats with v replaced by 1 − v.
// - Each primitive of a glTF mesh is one mesh (all carrying the glTF mesh's name); an object whose
//   glTF mesh has several primitives gets one mesh entry per primitive.
// - The sets JOINTS_0, JOINTS_1, ... (and WEIGHTS_n) become one JointIds (and one Weights) array
//   attribute of 4 × n elements per vertex.
// - Objects are the glTF nodes; a scene holds the nodes its root nodes reach. A node reached twice
//   (a cycle, or a node with two parents) makes the scene fail to load.
// - Buffer and image URIs are relative paths or base64 data URIs; any other (absolute, another
//   scheme) makes the file fail to open with an error naming it. External files are read
//   relative to the opened file, never shell-expanded, and only when their real path (links
//   followed) lies inside the opened file's folder or the configured "projectRoot"; a file
//   referring to one elsewhere fails to open. A file opened from memory cannot refer to
//   external files.
// - Configuration: "projectRoot" (a folder external files may also come from), "maxDataUriSize"
//   (the most bytes a data URI may decode to; `DefaultMaxDataUriSize` when unset).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/AbstractImporter.h"

namespace LumaraEngine::Trade {

class GltfImporter: public AbstractImporter {
public:
    // The most bytes a data URI may hold when "maxDataUriSize" is not configured: 256 MiB.
    static constexpr std::uint64_t DefaultMaxDataUriSize = 256ull << 20;
    // The most bytes an external buffer or image file may hold; a larger one (a sparse file of
    // gigabytes) is refused with an error naming it before anything of it is read.
    static constexpr std::size_t MaxExternalFileSize = std::size_t{1} << 30;

    GltfImporter();
    ~GltfImporter() override;

private:
    struct State;

    bool doIsOpened() const override;
    void doClose() override;
    bool doOpenData(std::span<const char> data) override;
    bool doOpenFile(const std::string& path) override;
    bool open(std::span<const char> data, const std::string& baseDirectory, bool allowExternalFiles);

    std::int32_t doDefaultScene() const override;
    std::uint32_t doSceneCount() const override;
    std::optional<SceneData> doScene(std::uint32_t id) override;
    std::uint64_t doObjectCount() const override;
    std::string doObjectName(std::uint64_t id) const override;

    std::uint32_t doImage2DCount() const override;
    std::string doImage2DName(std::uint32_t id) const override;
    std::optional<ImageData2D> doImage2D(std::uint32_t id, std::uint32_t level) override;

    std::uint32_t doTextureCount() const override;
    std::string doTextureName(std::uint32_t id) const override;
    std::optional<TextureData> doTexture(std::uint32_t id) override;

    std::uint32_t doMaterialCount() const override;
    std::string doMaterialName(std::uint32_t id) const override;
    std::optional<MaterialData> doMaterial(std::uint32_t id) override;

    std::uint32_t doMeshCount() const override;
    std::string doMeshName(std::uint32_t id) const override;
    std::optional<MeshData> doMesh(std::uint32_t id, std::uint32_t level) override;

    std::uint32_t doSkin3DCount() const override;
    std::string doSkin3DName(std::uint32_t id) const override;
    std::optional<SkinData3D> doSkin3D(std::uint32_t id) override;

    std::uint32_t doCameraCount() const override;
    std::string doCameraName(std::uint32_t id) const override;
    std::optional<CameraData> doCamera(std::uint32_t id) override;

    std::uint32_t doLightCount() const override;
    std::string doLightName(std::uint32_t id) const override;
    std::optional<LightData> doLight(std::uint32_t id) override;

    std::uint32_t doAnimationCount() const override;
    std::string doAnimationName(std::uint32_t id) const override;
    std::optional<AnimationData> doAnimation(std::uint32_t id) override;

    std::unique_ptr<State> _state;
};

}
