#pragma once
// `PackageSnapshot`: everything the packaging write job reads, taken from the editor by the
// prepare job on the main thread (after its JavaScript update), so that the write job on a worker
// never touches the live project, compiled data or preferences, and edits made while it runs
// change nothing in the output. `packageJob()` fills the deploy folder from it.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LumaraEditor/Tools/Package.h"
#include "LumaraEditor/ToolsJavaScript/Npm.h"
#include "LumaraEngine/Array.h"

namespace LumaraEngine {

class ProjectFile;

struct PackageSnapshot {
    PackageSnapshot();
    ~PackageSnapshot();
    PackageSnapshot(PackageSnapshot&&) noexcept;
    PackageSnapshot& operator=(PackageSnapshot&&) noexcept;

    // Absolute folders: the deploy folder, the project root and its cache folder, the editor root.
    std::string deployFolder;
    std::string projectRoot;
    std::string cachePath;
    std::string editorRoot;

    // "project/name", a valid file name (see `isPackageNameValid()`).
    std::string name;
    bool benchmark = false;
    bool streaming = false;        // "project/packageForStreaming"
    bool customIndexHtml = false;  // "project/customIndexHtml"
    bool pwa = false;              // "runtime/pwa/enable"
    bool customServiceWorker = false;
    bool customManifest = false;
    bool physx = false;            // "physx/enable"
    bool loader = false;           // "runtime/enableRuntimeGltf"
    // "project/extraFilesFolder" as the project has it.
    std::string extraFilesFolder;

    // Cache names of the uncompressed images, in image order.
    std::vector<std::string> uncompressedImages;
    // The image tile chunks behind the scene file, and those set aside for streaming (starting
    // with a version chunk); with streamed tiles and no streaming package, the main data ends
    // with the chunk naming the texture streaming file.
    Array<char> mainImageData;
    Array<char> streamedData;
    bool hasTextureStreamingFile = false;

    // The scene file's own chunks and the language files.
    Array<char> scene;
    std::vector<LanguageFileData> languageFiles;

    // The bundler run; none when bundling is "none" or the package streams.
    std::optional<PreparedCommand> bundle;

    // A copy of the project document (with its defaults) that the page templates render against.
    std::unique_ptr<ProjectFile> project;
};

// Whether `name` can be the base of the packaged files' names: not empty, no "/", "\", ".." or
// NUL byte.
bool isPackageNameValid(std::string_view name);

// Takes the snapshot for packaging into `deployFolder` (absolute): reads the settings, builds the
// image tile data, the scene file's chunks and the language files, regenerates the index script
// (not for a streaming package) and prepares the bundler run. Main thread only. Nothing, with the
// error lines of the step that failed, when one did.
std::optional<PackageSnapshot> takePackageSnapshot(LumaraEditor& editor, std::string_view deployFolder, bool benchmark);

// Fills the deploy folder from the snapshot: image copies, texture streaming file, extra files,
// bundle, index page, runtime files, progressive web app files, language files and the scene file
// with its image data. Any thread. False, with an error line naming what failed, at the first
// step that failed; files written before stay.
bool packageJob(const PackageSnapshot& snapshot);

}
