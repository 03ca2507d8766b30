/* The prepare side of packaging: what the write job needs, taken from the editor on the main
   thread. The image tile passes build the image data here, since they read the compiled tiles;
   the scene file's chunks and the language files are built here for the same reason. */

#include "LumaraEditor/Tools/PackageSnapshot.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <unordered_set>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "LumaraEditor/Data/FileText.h"
#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Data/ProjectSection.h"
#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEditor/Data/ResolvedPaths.h"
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

/* Whether two paths name the same place on the disk (or, when neither exists, the same text) */
bool samePlace(const std::string& a, const std::string& b) {
    std::error_code error;
    const std::filesystem::path first = std::filesystem::weakly_canonical(a, error);
    if(error) return a == b;
    const std::filesystem::path second = std::filesystem::weakly_canonical(b, error);
    if(error) return a == b;
    return first == second;
}

/* `path` with links followed as far as it exists; `path` itself when that fails */
std::string resolved(const std::string& path) {
    const std::string real = resolvedPath(path);
    return real.empty() ? path : real;
}

/* The names of a folder's entries, sorted, so that the copies and the precache list come out the
   same on every run */
std::vector<std::string> sortedEntries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for(const std::filesystem::directory_entry& entry: std::filesystem::directory_iterator{folder, error})
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

/* Lists what step 8 copies of the extra files folder. The folder must lie in the project root;
   linked folders, the deploy folder, files whose real path lies outside the project root and files
   that are not regular files (FIFOs, devices, sockets) are passed over, each with a warning (but
   the deploy folder). False, with an error line, for a
   folder outside the project root. */
bool takeExtraFiles(PackageSnapshot& snapshot) {
    namespace fs = std::filesystem;
    const std::string folder = Path::absolute(Path::join(snapshot.projectRoot, snapshot.extraFilesFolder));
    std::error_code error;
    if(!fs::is_directory(folder, error)) return true;
    const ConfinedFolder project{snapshot.projectRoot};
    if(!project.contains(folder)) {
        Error{} << "The extra files folder" << folder << "lies outside the project root" << snapshot.projectRoot;
        return false;
    }
    snapshot.extraFilesPath = folder;
    if(samePlace(folder, snapshot.deployFolder)) return true;

    std::vector<std::string> entries = sortedEntries(folder);
    for(std::size_t i = 0; i != entries.size(); ++i) {
        const std::string relative = entries[i];
        const std::string source = Path::join(folder, relative);
        const fs::file_status status = fs::symlink_status(source, error);
        if(fs::is_directory(fs::status(source, error))) {
            if(fs::is_symlink(status)) {
                Warning{} << "Not copying the linked folder" << source;
                continue;
            }
            if(samePlace(source, snapshot.deployFolder)) continue;
            snapshot.extraFolders.push_back(relative);
            for(const std::string& child: sortedEntries(source)) entries.push_back(relative + "/" + child);
            continue;
        }
        /* A link must not publish a file from elsewhere on the machine (a link that leads
           nowhere fails its copy) */
        const fs::path real = fs::is_symlink(status) ? fs::canonical(source, error) : fs::path{};
        if(!real.empty() && !error && !project.contains(real.string())) {
            Warning{} << "Not copying the extra file" << source << Debug::nospace
                << ", which links to a file outside the project root";
            continue;
        }
        /* A FIFO would hold the copy until someone writes to it, a device never ends; a link that
           leads nowhere is left to fail its copy */
        const fs::file_status target = fs::status(source, error);
        if(fs::exists(target) && !fs::is_regular_file(target)) {
            Warning{} << "Not copying the extra file" << source << Debug::nospace << ", which is not a regular file";
            continue;
        }
        snapshot.extraFiles.push_back(relative);
    }
    return true;
}

/* The files packaging writes, by their paths relative to the deploy folder */
std::vector<std::string> deployFileNames(const PackageSnapshot& snapshot) {
    std::vector<std::string> names{"index.html", "service-worker.js", "manifest.json", snapshot.name + ".bin",
        snapshot.name + "-textures.bin", snapshot.name + "-bundle.js"};
    for(const std::string_view prefix: {"LumaraRuntime", "LumaraRuntime-loader", "LumaraRuntime-physx",
        "LumaraRuntime-loader-physx"})
        for(const std::string_view variant: {"", "-simd", "-threads", "-simd-threads"})
            for(const std::string_view extension: {".wasm", ".js", ".worker.js"})
                names.push_back(format("{}{}{}", prefix, variant, extension));
    names.push_back("LumaraRuntime-LoadingScreen.bin");
    for(const int size: {512, 192, 168, 144, 96, 72, 48}) names.push_back(format("icon{}.png", size));
    names.insert(names.end(), snapshot.uncompressedImages.begin(), snapshot.uncompressedImages.end());
    for(const LanguageFileData& file: snapshot.languageFiles)
        names.push_back(Path::relativeTo(file.path, snapshot.deployFolder));
    names.insert(names.end(), snapshot.extraFiles.begin(), snapshot.extraFiles.end());
    return names;
}

/* Whether no file packaging writes would replace a page template or a file of the project outside
   its own deploy folder (a link in a file's place is replaced, so it does not count); an error
   line naming the first such file otherwise */
bool checkDeployTargets(const PackageSnapshot& snapshot) {
    const ConfinedFolder project{snapshot.projectRoot};
    const std::string projectDeploy = resolved(Path::join(snapshot.projectRoot, "deploy"));
    std::vector<std::string> templates;
    for(const std::string_view page: {"index.html", "service-worker.js", "manifest.json"}) {
        templates.push_back(resolved(Path::join(snapshot.projectRoot, page)));
        templates.push_back(resolved(Path::join(snapshot.editorRoot + "/deploy", page)));
    }
    for(const std::string& name: deployFileNames(snapshot)) {
        const std::string target = Path::join(snapshot.deployFolder, name);
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::symlink_status(target, error);
        if(error || !std::filesystem::exists(status) || std::filesystem::is_symlink(status)) continue;
        const std::string real = resolved(target);
        const bool isTemplate = std::find(templates.begin(), templates.end(), real) != templates.end();
        const bool inProject = project.contains(real) &&
            real != projectDeploy && !Path::isParentPath(projectDeploy, real);
        if(isTemplate || inProject) {
            Error{} << "Cannot package into" << snapshot.deployFolder << Debug::nospace << ": it would overwrite"
                << target << Debug::nospace << ", a page template or a file of the project outside its deploy folder";
            return false;
        }
    }
    return true;
}

}

PackageSnapshot::PackageSnapshot() = default;
PackageSnapshot::~PackageSnapshot() = default;
PackageSnapshot::PackageSnapshot(PackageSnapshot&&) noexcept = default;
PackageSnapshot& PackageSnapshot::operator=(PackageSnapshot&&) noexcept = default;

bool isPackageNameValid(std::string_view name) {
    return !name.empty() && ProjectSection::isValidKey(name) &&
        std::none_of(name.begin(), name.end(), [](char c) { return std::uint8_t(c) < 0x20 || c == 0x7f; });
}

std::string encodeUrlPath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for(const char c: path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if(plain) out += c;
        else out += format("%{:.2X}", unsigned(std::uint8_t(c)));
    }
    return out;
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

    std::vector<LanguageFile> languages;
    const std::string languageBase = Path::join(Path::join(snapshot.deployFolder, "locale"), snapshot.name + ".bin");
    if(!collectLanguageFiles(editor, languageBase, languages, snapshot.languageFiles)) return std::nullopt;

    snapshot.scene = ArrayAllocator<char>::allocate(0);
    if(!createSceneData(editor, snapshot.scene, languages)) return std::nullopt;

    if(!takeExtraFiles(snapshot) || !checkDeployTargets(snapshot)) return std::nullopt;

    if(!snapshot.streaming) {
        const std::string_view bundlingType = settings["scripting/bundlingType"].asString();
        /* The build script is the project's own code, which runs only for a project the user trusts */
        if(bundlingType == "npm" && !editor._editorState.pluginsEnabled) {
            Error{} << "Error bundling JavaScript sources: the project must be trusted first to run its npm build "
                "script (Project Config > Plugins)";
            return std::nullopt;
        }
        if(!packageJsIndex(editor, false)) return std::nullopt;
        if(bundlingType != "none") {
            /* esbuild writes into a folder of its own, so that a bundle is moved into place whole */
            const std::string bundleName = snapshot.name + "-bundle.js";
            if(bundlingType != "npm") {
                snapshot.bundleFile = Path::join(snapshot.deployFolder, bundleName);
                snapshot.bundleFolder = Path::join(snapshot.deployFolder, temporaryName(bundleName));
                snapshot.bundleMetafile = Path::join(snapshot.bundleFolder, snapshot.name + "-inputs.json");
            }
            PreparedCommandResult command = bundlingType == "npm" ? npmCommand(editor, "run build") :
                esbuildCommand(editor, Path::join(snapshot.bundleFolder, bundleName), snapshot.bundleMetafile);
            if(!command) {
                Error{} << "Error bundling JavaScript sources:";
                Error{} << command.error();
                return std::nullopt;
            }
            snapshot.bundle = std::move(*command);
        }
    }

    snapshot.project = copyProject(project);
    return snapshot;
}

}
