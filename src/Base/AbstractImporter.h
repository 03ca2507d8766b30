#pragma once
// `Trade::AbstractImporter`: the interface of file importers (images, whole scenes). An importer
// opens a file or its bytes, then hands out each resource by id as plain data that owns its
// memory, so that the importer can be closed afterwards. Concrete importers (PNG, generic images,
// glTF) are created by name through the `PluginRegistry`.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Base/AnimationData.h"
#include "Base/CameraData.h"
#include "Base/Configuration.h"
#include "Base/ImageData.h"
#include "Base/LightData.h"
#include "Base/MaterialData.h"
#include "Base/MeshData.h"
#include "Base/SceneData.h"
#include "Base/SkinData.h"
#include "Base/TextureData.h"

namespace LumaraEngine::Trade {

// The mesh type lives in the base namespace; importers refer to it under this name as well.
using LumaraEngine::MeshData;

class AbstractImporter {
public:
    AbstractImporter() = default;
    virtual ~AbstractImporter();
    AbstractImporter(const AbstractImporter&) = delete;
    AbstractImporter& operator=(const AbstractImporter&) = delete;

    // Settings of this instance (copied from the registry's defaults for its name on creation).
    Configuration& configuration() { return _configuration; }
    const Configuration& configuration() const { return _configuration; }

    // Opens file bytes (an open file is closed first). False, with an error printed, when the
    // data cannot be parsed.
    bool openData(std::span<const char> data);
    // Opens a file by path; importers whose files refer to other files resolve those relative to
    // it. False, with an error printed, when the file cannot be read or parsed.
    bool openFile(const std::string& path);
    void close();
    bool isOpened() const;

    // Every accessor below aborts when no file is opened or an id is out of range. Resources that
    // fail to load are an empty optional, with an error printed.

    // The scene used when none is chosen, −1 for none.
    std::int32_t defaultScene() const;
    std::uint32_t sceneCount() const;
    std::optional<SceneData> scene(std::uint32_t id);
    // Objects of all scenes share one id space.
    std::uint64_t objectCount() const;
    std::string objectName(std::uint64_t id) const;

    std::uint32_t image2DCount() const;
    std::uint32_t image2DLevelCount(std::uint32_t id) const;
    std::string image2DName(std::uint32_t id) const;
    std::optional<ImageData2D> image2D(std::uint32_t id, std::uint32_t level = 0);

    std::uint32_t textureCount() const;
    std::string textureName(std::uint32_t id) const;
    std::optional<TextureData> texture(std::uint32_t id);

    std::uint32_t materialCount() const;
    std::string materialName(std::uint32_t id) const;
    std::optional<MaterialData> material(std::uint32_t id);

    std::uint32_t meshCount() const;
    std::uint32_t meshLevelCount(std::uint32_t id) const;
    std::string meshName(std::uint32_t id) const;
    std::optional<MeshData> mesh(std::uint32_t id, std::uint32_t level = 0);

    std::uint32_t skin3DCount() const;
    std::string skin3DName(std::uint32_t id) const;
    std::optional<SkinData3D> skin3D(std::uint32_t id);

    std::uint32_t cameraCount() const;
    std::string cameraName(std::uint32_t id) const;
    std::optional<CameraData> camera(std::uint32_t id);

    std::uint32_t lightCount() const;
    std::string lightName(std::uint32_t id) const;
    std::optional<LightData> light(std::uint32_t id);

    std::uint32_t animationCount() const;
    std::string animationName(std::uint32_t id) const;
    std::optional<AnimationData> animation(std::uint32_t id);

protected:
    // Implementations. `doOpenFile` reads the file and calls `doOpenData` unless overridden.
    virtual bool doIsOpened() const = 0;
    virtual void doClose() = 0;
    virtual bool doOpenData(std::span<const char> data) = 0;
    virtual bool doOpenFile(const std::string& path);

    virtual std::int32_t doDefaultScene() const { return -1; }
    virtual std::uint32_t doSceneCount() const { return 0; }
    virtual std::optional<SceneData> doScene(std::uint32_t id);
    virtual std::uint64_t doObjectCount() const { return 0; }
    virtual std::string doObjectName(std::uint64_t) const { return {}; }

    virtual std::uint32_t doImage2DCount() const { return 0; }
    virtual std::uint32_t doImage2DLevelCount(std::uint32_t) const { return 1; }
    virtual std::string doImage2DName(std::uint32_t) const { return {}; }
    virtual std::optional<ImageData2D> doImage2D(std::uint32_t id, std::uint32_t level);

    virtual std::uint32_t doTextureCount() const { return 0; }
    virtual std::string doTextureName(std::uint32_t) const { return {}; }
    virtual std::optional<TextureData> doTexture(std::uint32_t id);

    virtual std::uint32_t doMaterialCount() const { return 0; }
    virtual std::string doMaterialName(std::uint32_t) const { return {}; }
    virtual std::optional<MaterialData> doMaterial(std::uint32_t id);

    virtual std::uint32_t doMeshCount() const { return 0; }
    virtual std::uint32_t doMeshLevelCount(std::uint32_t) const { return 1; }
    virtual std::string doMeshName(std::uint32_t) const { return {}; }
    virtual std::optional<MeshData> doMesh(std::uint32_t id, std::uint32_t level);

    virtual std::uint32_t doSkin3DCount() const { return 0; }
    virtual std::string doSkin3DName(std::uint32_t) const { return {}; }
    virtual std::optional<SkinData3D> doSkin3D(std::uint32_t id);

    virtual std::uint32_t doCameraCount() const { return 0; }
    virtual std::string doCameraName(std::uint32_t) const { return {}; }
    virtual std::optional<CameraData> doCamera(std::uint32_t id);

    virtual std::uint32_t doLightCount() const { return 0; }
    virtual std::string doLightName(std::uint32_t) const { return {}; }
    virtual std::optional<LightData> doLight(std::uint32_t id);

    virtual std::uint32_t doAnimationCount() const { return 0; }
    virtual std::string doAnimationName(std::uint32_t) const { return {}; }
    virtual std::optional<AnimationData> doAnimation(std::uint32_t id);

private:
    Configuration _configuration;
};

}
