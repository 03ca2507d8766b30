#pragma once
// `ResourceManagers`: the ten resource managers of the open project, one per kind, and `managers`,
// the same ten through their common interface for code that treats every kind alike. `EditorData`
// owns one; the project initialisation resets all ten with the project file.

#include <array>
#include <functional>
#include <string>

#include "Base/AnimationData.h"
#include "Base/ImageData.h"
#include "Base/MeshData.h"
#include "Base/SkinData.h"
#include "LumaraEditor/Data/ResourceManager.h"
#include "LumaraEditor/Data/ResourcePayloads.h"
#include "LumaraEngine/Array.h"
#include "LumaraEngine/Tools/ImportedSceneCache.h"

namespace LumaraEngine {

class ResourceManagers {
public:
    // All ten empty, with capacity 0.
    ResourceManagers();
    // The managers go in reverse member order, after the list.
    ~ResourceManagers();
    // `managers` refers to the members, so the object never moves.
    ResourceManagers(const ResourceManagers&) = delete;
    ResourceManagers& operator=(const ResourceManagers&) = delete;

    ResourceManager<Trade::AnimationData> animations{"animations"};
    ResourceManager<ObjectData> objects{"objects"};
    ResourceManager<MeshData> meshes{"meshes"};
    ResourceManager<Trade::ImageData2D> images{"images"};
    ResourceManager<TextureData> textures{"textures"};
    // Shader source texts.
    ResourceManager<std::string> shaders{"shaders"};
    ResourceManager<MaterialData> materials{"materials"};
    ResourceManager<Trade::SkinData3D> skins{"skins"};
    // Whole imported scene files.
    ResourceManager<ImportedSceneCache> sceneDatas{"scenedatas"};
    // Font file bytes.
    ResourceManager<Array<char>> fonts{"fonts"};

    // The ten managers above, in member order.
    std::array<std::reference_wrapper<AbstractResourceManager>, 10> managers;
};

}
