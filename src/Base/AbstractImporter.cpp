/*
 * Guards the importer interface: public accessors check their preconditions here, then hand over
 * to a protected virtual of the concrete importer. Opening closes the previous file, then passes
 * the bytes or the path on. Whether a file is open is asked of the implementation each time, as no
 * flag for it is kept here. Accessors need a successful open first, and those taking an id compare
 * it with the implementation's own count. Macros generate the resource kinds that share one
 * pattern; scenes, objects, images and meshes are written out.
 */
#include "Base/RegularFile.h"
#include "Base/AbstractImporter.h"

#include <fstream>
#include <iterator>

#include "Base/Assert.h"

namespace LumaraEngine::Trade {

// `function` has to be a string literal, since it is joined with its neighbours at compile time.
#define LUMARA_IMPORTER_CHECK_OPENED(function) \
    LUMARA_ASSERT(isOpened(), "Trade::AbstractImporter::" function "(): no file opened")
// Valid ids run from 0 to count - 1: with 3 entries, 2 passes and 3 fails; with none, every id
// fails. Both arguments are expanded twice, so keep them free of side effects.
#define LUMARA_IMPORTER_CHECK_ID(function, id, count) \
    LUMARA_ASSERT((id) < (count), "Trade::AbstractImporter::" function "(): index" << (id) << "out of range for" << (count) << "entries")

// Does not call doClose(): the derived part is already destroyed at this point, so an
// implementation has to release its file itself.
AbstractImporter::~AbstractImporter() = default;

bool AbstractImporter::openData(std::span<const char> data) {
    close();
    // An implementation that reports success without holding a file open still counts as a
    // failure.
    return doOpenData(data) && isOpened();
}

bool AbstractImporter::openFile(const std::string& path) {
    close();
    return doOpenFile(path) && isOpened();
}

bool AbstractImporter::doOpenFile(const std::string& path) {
    /* Only a regular file, and the open never blocks (a FIFO in an image's place) */
    std::string error;
    const std::optional<std::vector<char>> data = readRegularFileBytes(path, &error);
    if(!data) {
        Error{} << "Trade::AbstractImporter::openFile():" << error;
        return false;
    }
    // The bytes live in this function's local vector, so an implementation that needs them after
    // opening has to copy them.
    return doOpenData(*data);
}

void AbstractImporter::close() {
    // doClose() runs only with a file open, so closing twice or before any open does nothing.
    if(doIsOpened()) doClose();
}

bool AbstractImporter::isOpened() const { return doIsOpened(); }

std::int32_t AbstractImporter::defaultScene() const {
    LUMARA_IMPORTER_CHECK_OPENED("defaultScene");
    return doDefaultScene();
}

std::uint32_t AbstractImporter::sceneCount() const {
    LUMARA_IMPORTER_CHECK_OPENED("sceneCount");
    return doSceneCount();
}

std::optional<SceneData> AbstractImporter::scene(std::uint32_t id) {
    LUMARA_IMPORTER_CHECK_OPENED("scene");
    // Follows the opened check because the implementation supplies the count and may need its file
    // for that.
    LUMARA_IMPORTER_CHECK_ID("scene", id, doSceneCount());
    return doScene(id);
}

std::uint64_t AbstractImporter::objectCount() const {
    LUMARA_IMPORTER_CHECK_OPENED("objectCount");
    return doObjectCount();
}

std::string AbstractImporter::objectName(std::uint64_t id) const {
    LUMARA_IMPORTER_CHECK_OPENED("objectName");
    LUMARA_IMPORTER_CHECK_ID("objectName", id, doObjectCount());
    return doObjectName(id);
}

/* The accessors of each resource kind follow one pattern */
#define LUMARA_IMPORTER_KIND(Kind, kind, Type)                                      \
    std::uint32_t AbstractImporter::kind##Count() const {                           \
        LUMARA_IMPORTER_CHECK_OPENED(#kind "Count");                                \
        return do##Kind##Count();                                                   \
    }                                                                               \
    std::string AbstractImporter::kind##Name(std::uint32_t id) const {              \
        LUMARA_IMPORTER_CHECK_OPENED(#kind "Name");                                 \
        LUMARA_IMPORTER_CHECK_ID(#kind "Name", id, do##Kind##Count());              \
        return do##Kind##Name(id);                                                  \
    }                                                                               \
    std::optional<Type> AbstractImporter::do##Kind(std::uint32_t) {                 \
        LUMARA_ASSERT_UNREACHABLE("Trade::AbstractImporter::" #kind "(): not implemented"); \
    }
// Adds the loading accessor to the three definitions above: `Texture, texture, TextureData` gives
// textureCount(), textureName(), the fallback doTexture() and texture().
#define LUMARA_IMPORTER_SIMPLE(Kind, kind, Type)                                    \
    LUMARA_IMPORTER_KIND(Kind, kind, Type)                                          \
    std::optional<Type> AbstractImporter::kind(std::uint32_t id) {                  \
        LUMARA_IMPORTER_CHECK_OPENED(#kind);                                        \
        LUMARA_IMPORTER_CHECK_ID(#kind, id, do##Kind##Count());                     \
        return do##Kind(id);                                                        \
    }

LUMARA_IMPORTER_SIMPLE(Texture, texture, TextureData)
LUMARA_IMPORTER_SIMPLE(Material, material, MaterialData)
LUMARA_IMPORTER_SIMPLE(Skin3D, skin3D, SkinData3D)
LUMARA_IMPORTER_SIMPLE(Camera, camera, CameraData)
LUMARA_IMPORTER_SIMPLE(Light, light, LightData)
LUMARA_IMPORTER_SIMPLE(Animation, animation, AnimationData)

std::optional<SceneData> AbstractImporter::doScene(std::uint32_t) {
    // With the default count of 0 the id check in scene() fails first; an importer that reports
    // scenes has to override doScene() as well.
    LUMARA_ASSERT_UNREACHABLE("Trade::AbstractImporter::scene(): not implemented");
}

std::uint32_t AbstractImporter::image2DCount() const {
    LUMARA_IMPORTER_CHECK_OPENED("image2DCount");
    return doImage2DCount();
}

std::uint32_t AbstractImporter::image2DLevelCount(std::uint32_t id) const {
    LUMARA_IMPORTER_CHECK_OPENED("image2DLevelCount");
    LUMARA_IMPORTER_CHECK_ID("image2DLevelCount", id, doImage2DCount());
    return doImage2DLevelCount(id);
}

std::string AbstractImporter::image2DName(std::uint32_t id) const {
    LUMARA_IMPORTER_CHECK_OPENED("image2DName");
    LUMARA_IMPORTER_CHECK_ID("image2DName", id, doImage2DCount());
    return doImage2DName(id);
}

std::optional<ImageData2D> AbstractImporter::image2D(std::uint32_t id, std::uint32_t level) {
    LUMARA_IMPORTER_CHECK_OPENED("image2D");
    LUMARA_IMPORTER_CHECK_ID("image2D", id, doImage2DCount());
    // The id is checked first, since the level count is asked for that id. With the default count
    // of 1, only level 0 passes.
    LUMARA_ASSERT(level < doImage2DLevelCount(id), "Trade::AbstractImporter::image2D(): level" << level
        << "out of range for" << doImage2DLevelCount(id) << "entries");
    return doImage2D(id, level);
}

std::optional<ImageData2D> AbstractImporter::doImage2D(std::uint32_t, std::uint32_t) {
    LUMARA_ASSERT_UNREACHABLE("Trade::AbstractImporter::image2D(): not implemented");
}

std::uint32_t AbstractImporter::meshCount() const {
    LUMARA_IMPORTER_CHECK_OPENED("meshCount");
    return doMeshCount();
}

std::uint32_t AbstractImporter::meshLevelCount(std::uint32_t id) const {
    LUMARA_IMPORTER_CHECK_OPENED("meshLevelCount");
    LUMARA_IMPORTER_CHECK_ID("meshLevelCount", id, doMeshCount());
    return doMeshLevelCount(id);
}

std::string AbstractImporter::meshName(std::uint32_t id) const {
    LUMARA_IMPORTER_CHECK_OPENED("meshName");
    LUMARA_IMPORTER_CHECK_ID("meshName", id, doMeshCount());
    return doMeshName(id);
}

// An empty result means that loading failed; a wrong id or level is a caller's error and aborts
// instead.
std::optional<MeshData> AbstractImporter::mesh(std::uint32_t id, std::uint32_t level) {
    LUMARA_IMPORTER_CHECK_OPENED("mesh");
    LUMARA_IMPORTER_CHECK_ID("mesh", id, doMeshCount());
    LUMARA_ASSERT(level < doMeshLevelCount(id), "Trade::AbstractImporter::mesh(): level" << level
        << "out of range for" << doMeshLevelCount(id) << "entries");
    return doMesh(id, level);
}

std::optional<MeshData> AbstractImporter::doMesh(std::uint32_t, std::uint32_t) {
    LUMARA_ASSERT_UNREACHABLE("Trade::AbstractImporter::mesh(): not implemented");
}

}
