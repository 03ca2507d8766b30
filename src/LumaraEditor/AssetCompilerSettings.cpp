/* The settings section: the physics scene settings with the PhysX manager rebuilt from its data and
   its meshes from the cooked records, the id mode of the project file, and the app icons of a
   project packaged as a progressive web app */

#include "LumaraEditor/AssetCompiler.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "Base/AbstractImageConverter.h"
#include "Base/Assert.h"
#include "Base/Format.h"
#include "Base/Image.h"
#include "Base/PluginRegistry.h"
#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEngine/JobSystem/JobSystem.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

namespace {

using ScenePhysXManager = Data::PhysXManager<unsigned short>;

/* Edge lengths of the app icons, in the order they are made */
constexpr int AppIconSizes[]{512, 192, 168, 144, 96, 72, 48};

/* The larger of the setting and `bound`; a setting that is not a number gives the bound */
float atLeast(const RecordAccess& setting, float bound) {
    return std::max(setting.asFloat(bound), bound);
}

/* The meshes of the cooked records of one kind, each at the slot its header names */
ScenePhysXManager::MeshList meshesOf(const ScenePhysXManager& manager, const std::vector<Array<char>>& records,
    bool convex)
{
    ScenePhysXManager::MeshList meshes(records.size());
    for(std::size_t i = 0; i != records.size(); ++i) {
        const Array<char>& record = records[i];
        std::uint16_t slot = 0;
        if(record.size() >= 4) std::memcpy(&slot, record.data() + 2, sizeof(slot));
        if(record.size() < 4 || slot >= meshes.size()) {
            Error{} << "AssetCompiler::compileSettings(): cooked" << (convex ? "convex" : "triangle") << "mesh record" << i
                << "names no slot of the" << records.size() << "there are";
            continue;
        }
        const std::span<const char> cooked = record.span().subspan(4);
        meshes[slot] = convex ? manager.createConvexMesh(cooked) : manager.createTriangleMesh(cooked);
    }
    return meshes;
}

}

bool AssetCompiler::compileSettings() {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    EditorSceneData& sceneData = *_data->sceneData;
    Scene& scene = sceneData.main();
    const ValueAccess root = _data->projectFile.root();

    /* Physics: the scene settings go into the manager's data, which the rebuilt manager keeps */
    ScenePhysXManager& manager = scene.physxManager;
    Data::PhysXSceneSettings& settings = manager.sceneSettings();
    settings.maxTimestep = atLeast(root["settings/physx/maxTimestep"], 0.002f);
    settings.contactOffset = root["settings/physx/contactOffset"].asFloat(0.02f);
    settings.restOffset = root["settings/physx/restOffset"].asFloat(0.0f);
    const Vector3 gravity = root["settings/physx/gravity"].asVector3();
    settings.gravity[0] = gravity.x;
    settings.gravity[1] = gravity.y;
    settings.gravity[2] = gravity.z;
    settings.lengthToleranceScale = atLeast(root["settings/physx/lengthToleranceScale"], 0.0001f);
    settings.speedToleranceScale = atLeast(root["settings/physx/speedToleranceScale"], 0.0001f);

    Array<char> buffer = manager.takeData();
    manager.~ScenePhysXManager();
    new(&manager) ScenePhysXManager{std::move(buffer)};
    LUMARA_INTERNAL_ASSERT(scene.physxManagerIndex >= 0);
    scene.sceneGraph.setComponentManager(static_cast<unsigned short>(scene.physxManagerIndex), "physx", &manager);

    manager.convexMeshes() = meshesOf(manager, sceneData._physxConvexMeshes, true);
    manager.triangleMeshes() = meshesOf(manager, sceneData._physxTriangleMeshes, false);
    for(unsigned short i = 0; i < manager.numActiveComponents(); ++i) manager.doActivate(i);
    if(root["settings/physx/enable"].asBool()) {
        manager.setVisualizationEnabled(true);
        manager.doFalseUpdate();
    }

    /* The id mode does not depend on the app icon, so a rejected icon leaves it applied too */
    _data->projectFile.setUseUuids(root["settings/editor/ids"].asString() == "uuid");

    if(root["settings/runtime/pwa/enable"].asBool()) {
        const RecordAccess appIcon = root["settings/runtime/pwa/appIcon"];
        const std::string key{appIcon.asString()};
        if(key.empty()) Warning{} << "Enabling PWA requires an appIcon to be set";
        else {
            std::uint16_t index = imageInstance(key);
            if(!index) {
                compileImages(key);
                index = imageInstance(key);
            }
            if(index >= sceneData._images.size()) index = 0;
            const Image2D& image = sceneData._images[index];
            if(image.size().x < 512 || image.size().x != image.size().y) {
                Error{} << "App icon needs to be a square image, at least 512x512 pixels";
                return false;
            }
            writeAppIcons(image);
        }
    }

    sceneData._revision = ++sceneData._settingsRevision;
    return true;
}

void AssetCompiler::writeAppIcons(const Image2D& image) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    if(!_pngConverter) {
        Warning{} << "AssetCompiler::compileSettings(): no png converter, skipping the app icons";
        return;
    }
    const std::string cachePath = _data->projectData->cachePath();
    const ConfinedFolder project{_data->projectData->root()};
    std::string failure;
    if(!project.createFolders(cachePath, &failure)) {
        Error{} << "Failed writing the app icons:" << failure;
        return;
    }

    /* The calling thread's resize converter, so that no compression job shares it */
    const int worker = JobSystem::workerId();
    Trade::AbstractImageConverter* const resize = worker >= 0 && std::size_t(worker) < _resizeConverters.size() ?
        _resizeConverters[std::size_t(worker)].get() : nullptr;
    std::unique_ptr<Trade::AbstractImageConverter> ownResize;
    Trade::AbstractImageConverter* converter = resize;
    if(!converter) {
        /* A compiler not reset to the editor has no per-worker converters */
        ownResize = PluginRegistry::instantiateImageConverter("StbResizeImageConverter");
        converter = ownResize.get();
    }

    for(const int size: AppIconSizes) {
        std::optional<Image2D> icon;
        if(converter) {
            converter->configuration().setValue("size", format("{} {}", size, size));
            icon = converter->convert(image);
        }
        if(!icon) {
            Warning{} << "Failed to generate app icon of size" << size;
            continue;
        }
        const std::string path = Path::join(cachePath, format("icon{}.png", size));
        if(!writeProjectPng(project, *icon, path, &failure))
            Error{} << "Failed writing app icon" << path << Debug::nospace << ":" << failure;
    }
}

}
