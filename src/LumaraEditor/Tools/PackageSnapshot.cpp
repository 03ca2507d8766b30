/* The prepare side of packaging: what the write job needs, taken from the editor on the main
   thread. The image tile passes build the image data here, since they read the compiled tiles;
   the scene file's chunks and the language files are built here for the same reason. */

#include "LumaraEditor/Tools/PackageSnapshot.h"

#include <cstring>
#include <unordered_set>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Data/ProjectSection.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/ToolsJavaScript/Bundle.h"
#include "LumaraEngine/ArrayAllocator.h"
#include "LumaraEngine/Data/AssetChunk.h"
#include "LumaraEngine/Data/AssetData.h"
#include "LumaraEngine/Path.h"
#include "LumaraEngine/Utils/StringFunctors.h"

namespace LumaraEngine {

namespace {

/* One compiled image as its record describes it */
struct ImageRecord {
    bool compressed = false;
    std::vector<std::string_view> keys; // compressed: the tile keys, in tile order
    std::string_view fileName;          // uncompressed: the cache name
};

/* Reads the record of image `index` (tile count at 0, compressed byte at 4, the keys or the NUL
   terminated cache name from 20); nothing for a record too short to hold its header */
std::optional<ImageRecord> readImageRecord(const Array<char>& data) {
    if(data.size() < 20) return std::nullopt;
    ImageRecord record;
    std::uint32_t tileCount;
    std::memcpy(&tileCount, data.data(), 4);
    record.compressed = data[4] != 0;
    const std::size_t rest = data.size() - 20;
    if(record.compressed) {
        const std::size_t count = std::min<std::size_t>(tileCount, rest/Data::ImageData::HashSize);
        for(std::size_t i = 0; i != count; ++i)
            record.keys.emplace_back(data.data() + 20 + i*Data::ImageData::HashSize, Data::ImageData::HashSize);
    } else {
        const char* name = data.data() + 20;
        record.fileName = {name, strnlen(name, rest)};
    }
    return record;
}

/* A copy of the live project document with its defaults, for rendering the page templates */
std::unique_ptr<ProjectFile> copyProject(const ProjectFile& live) {
    auto copy = std::make_unique<ProjectFile>();
    /* Strings are copied; only literal keys stay shared, which never change */
    copy->project().CopyFrom(live.project(), copy->project().GetAllocator());
    copy->defaults().CopyFrom(live.defaults(), copy->defaults().GetAllocator());
    copy->resetSections();
    return copy;
}

/* Steps 2 to 7 of packaging on the compiled images: the cache names of uncompressed images and the
   tile chunks of compressed ones, each key once. False, with an error line, for an image record
   that cannot be packaged. */
bool takeImages(const EditorSceneData& data, PackageSnapshot& snapshot) {
    const std::string textureFile = snapshot.name + "-textures.bin";
    const std::string texturePath = Path::join(snapshot.deployFolder, textureFile);
    const std::size_t count = data._imageDatas.size();

    std::vector<std::optional<ImageRecord>> records(count);
    std::uint64_t mainTotal = 0, streamedTotal = 0;
    const auto tiles = [&data](std::size_t image) -> const std::vector<Array<char>>& {
        static const std::vector<Array<char>> None;
        return image < data._basisDatas.size() ? data._basisDatas[image] : None;
    };
    const auto hasTile = [&](std::size_t image, std::size_t tile) {
        return tile < tiles(image).size() && !tiles(image)[tile].empty();
    };
    const auto streams = [&data](std::size_t image) {
        return image < data._streamedImages.size() && data._streamedImages[image];
    };

    for(std::size_t i = 1; i < count; ++i) {
        records[i] = readImageRecord(data._imageDatas[i]);
        if(!records[i]) continue;
        const ImageRecord& record = *records[i];
        if(!record.compressed) {
            /* The cache name becomes a file name in the deploy folder */
            if(record.fileName.empty() || !ProjectSection::isValidKey(record.fileName)) {
                Error{} << "Unable to copy uncompressed image" << record.fileName;
                return false;
            }
            snapshot.uncompressedImages.emplace_back(record.fileName);
            continue;
        }
        if(record.keys.empty()) continue;
        const std::size_t last = record.keys.size() - 1;
        if(!hasTile(i, last)) {
            Error{} << "Image" << i << "has no compressed data; it cannot be packaged before it is compressed again";
            return false;
        }
        for(std::size_t t = 0; t <= last; ++t) {
            if(!hasTile(i, t)) continue;
            const std::uint64_t size = Data::calulateAssetChunkSizePadded(tiles(i)[t].size() + 33);
            (streams(i) && t != last ? streamedTotal : mainTotal) += size;
        }
    }
    if(streamedTotal != 0) {
        mainTotal += Data::calulateAssetChunkSizePadded(texturePath.size() + 1);
        snapshot.hasTextureStreamingFile = true;
    }

    std::unordered_set<std::string, StrHash, StrEq> written;
    snapshot.mainImageData = ArrayAllocator<char>::allocate(0);
    arrayReserve(snapshot.mainImageData, mainTotal);
    for(std::size_t i = 1; i < count; ++i) {
        if(!records[i] || !records[i]->compressed || records[i]->keys.empty()) continue;
        const std::string_view key = records[i]->keys.back();
        if(!written.emplace(key).second) continue;
        Data::createImageTileChunk(key, tiles(i)[records[i]->keys.size() - 1].span(), streams(i),
            snapshot.mainImageData);
    }

    snapshot.streamedData = ArrayAllocator<char>::allocate(0);
    Data::appendVersionData(snapshot.streamedData);
    arrayReserve(snapshot.streamedData, snapshot.streamedData.size() + streamedTotal);
    for(std::size_t i = 1; i < count; ++i) {
        if(!records[i] || !records[i]->compressed || records[i]->keys.size() <= 1) continue;
        const std::vector<std::string_view>& keys = records[i]->keys;
        for(std::size_t t = 0; t + 1 < keys.size(); ++t) {
            if(!hasTile(i, t) || !written.emplace(keys[t]).second) continue;
            Data::createImageTileChunk(keys[t], tiles(i)[t].span(), streams(i),
                streams(i) ? snapshot.streamedData : snapshot.mainImageData);
        }
    }

    if(!snapshot.streaming && snapshot.hasTextureStreamingFile)
        Data::createExternalBinChunk(textureFile, snapshot.mainImageData);
    return true;
}

}

PackageSnapshot::PackageSnapshot() = default;
PackageSnapshot::~PackageSnapshot() = default;
PackageSnapshot::PackageSnapshot(PackageSnapshot&&) noexcept = default;
PackageSnapshot& PackageSnapshot::operator=(PackageSnapshot&&) noexcept = default;

bool isPackageNameValid(std::string_view name) {
    return !name.empty() && ProjectSection::isValidKey(name);
}

std::optional<PackageSnapshot> takePackageSnapshot(LumaraEditor& editor, std::string_view deployFolder, bool benchmark) {
    const ProjectFile& project = editor._editorData.projectFile;
    const RecordAccess& settings = project.sections().settings;

    PackageSnapshot snapshot;
    snapshot.deployFolder = std::string{deployFolder};
    snapshot.projectRoot = Path::absolute(editor._editorData.projectData->root());
    snapshot.cachePath = Path::absolute(editor._editorData.projectData->cachePath());
    snapshot.editorRoot = Path::absolute(editor._editorRoot);
    snapshot.name = std::string{settings["project/name"].asString()};
    snapshot.benchmark = benchmark;
    snapshot.streaming = settings["project/packageForStreaming"].asBool();
    snapshot.customIndexHtml = settings["project/customIndexHtml"].asBool();
    snapshot.pwa = settings["runtime/pwa/enable"].asBool();
    snapshot.customServiceWorker = settings["runtime/pwa/customServiceWorker"].asBool();
    snapshot.customManifest = settings["runtime/pwa/customManifest"].asBool();
    snapshot.physx = settings["physx/enable"].asBool();
    snapshot.loader = settings["runtime/enableRuntimeGltf"].asBool();
    snapshot.extraFilesFolder = std::string{settings["project/extraFilesFolder"].asString()};
    if(!isPackageNameValid(snapshot.name)) {
        Error{} << "The project name" << snapshot.name << "can't name the packaged files";
        return std::nullopt;
    }

    if(!takeImages(*editor._editorData.sceneData, snapshot)) return std::nullopt;

    if(!snapshot.streaming) {
        if(!packageJsIndex(editor, false)) return std::nullopt;
        const std::string_view bundlingType = settings["scripting/bundlingType"].asString();
        if(bundlingType != "none") {
            PreparedCommandResult command = bundlingType == "npm" ? npmCommand(editor, "run build") :
                esbuildCommand(editor, Path::join(snapshot.deployFolder, snapshot.name + "-bundle.js"));
            if(!command) {
                Error{} << "Error bundling JavaScript sources:";
                Error{} << command.error();
                return std::nullopt;
            }
            snapshot.bundle = std::move(*command);
        }
    }

    std::vector<LanguageFile> languages;
    const std::string languageBase = Path::join(Path::join(snapshot.deployFolder, "locale"), snapshot.name + ".bin");
    if(!collectLanguageFiles(editor, languageBase, languages, snapshot.languageFiles)) return std::nullopt;

    snapshot.scene = ArrayAllocator<char>::allocate(0);
    if(!createSceneData(editor, snapshot.scene, languages)) return std::nullopt;

    snapshot.project = copyProject(project);
    return snapshot;
}

}
