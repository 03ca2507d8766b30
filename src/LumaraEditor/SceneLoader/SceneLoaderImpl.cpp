/*
 * The import runs in two halves: the file is first read into a self-contained result, and only
 * then is that result handed, together with the editor's data, to the step that installs it.
 * Scenes go from `buildScene()` to `installScene()`, images from the general image importer to
 * `installImage()`. When the first half gives nothing, a default `Result` is returned and the
 * install step is never reached.
 */
#include "LumaraEditor/SceneLoader/SceneLoaderImpl.h"

#include <optional>

#include "Base/PluginRegistry.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/SceneLoader/BuiltScene.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

std::unique_ptr<SceneLoader> SceneLoader::create(JobSystem& jobSystem) {
    return std::make_unique<SceneLoaderImpl>(jobSystem);
}

SceneLoaderImpl::SceneLoaderImpl(JobSystem& jobSystem): _jobSystem{jobSystem} {}

SceneLoaderImpl::~SceneLoaderImpl() = default;

SceneLoader::Result SceneLoaderImpl::loadScene(std::string_view path, EditorData& data, LoadMode mode, std::string_view name) {
    // Without project data the root is empty, which makes the cache folder empty too, so
    // `cachePath()` is never called through a null pointer.
    const std::string projectRoot = data.projectData ? data.projectData->root() : std::string{};
    /* A project not saved yet has no folder to keep a cache in */
    const std::string cacheFolder = projectRoot.empty() ? std::string{} : data.projectData->cachePath();
    std::optional<BuiltScene> scene = buildScene(path, projectRoot, cacheFolder, _jobSystem);
    if(!scene) return {};
    return installScene(std::move(*scene), data, mode, name);
}

SceneLoader::Result SceneLoaderImpl::loadImage(std::string_view path, EditorData& data) {
    const std::string file{path};
    std::optional<Trade::ImageData2D> image;
    // A missing plugin, a file that does not open, one without images and a failed decode all
    // leave `image` empty, so the single check below covers them.
    if(const std::unique_ptr<Trade::AbstractImporter> importer = PluginRegistry::instantiateImporter("AnyImageImporter"))
        if(importer->openFile(file) && importer->image2DCount()) image = importer->image2D(0);
    if(!image) {
        Error{} << "[SceneLoader] Cannot load image file" << file;
        return {};
    }
    /* The asset compiler builds every image from uncompressed pixels; block-compressed data
       (BC1 to BC7 in DDS and KTX2 files) would give no picture */
    if(image->isCompressed()) {
        Error{} << "[SceneLoader] Cannot load image file" << file << Debug::nospace << ": unsupported block-compressed format"
            << image->compressedFormat() << Debug::nospace << ", images are compiled from uncompressed pixels";
        return {};
    }
    const std::string projectRoot = data.projectData ? data.projectData->root() : std::string{};
    // For "textures/wood.png" the name is "wood.png". Without a slash `rfind()` gives `npos`, and
    // adding 1 wraps to 0, so the whole path is the name.
    return installImage(std::move(*image), Path::relativeTo(path, projectRoot), path.substr(path.rfind('/') + 1), data);
}

}
