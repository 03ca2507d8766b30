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
    // What packaging copies of it: the absolute folder (empty when there is none), its subfolders
    // and files by their paths relative to it, folders before what they hold, files in the
    // order their precache entries take.
    std::string extraFilesPath;
    std::vector<std::string> extraFolders;
    std::vector<std::string> extraFiles;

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
    // The temporary folder of the deploy folder that esbuild writes the bundle
    // "<name>-bundle.js" into, and the file that holds the bundle once packaging moved it, with
    // what else esbuild wrote beside it, into place; both empty for the project's own build
    // script, whose output packaging cannot know. esbuild lists what it read in `bundleMetafile`
    // in that folder, which packaging checks and removes before the move.
    std::string bundleFolder;
    std::string bundleFile;
    std::string bundleMetafile;

    // A copy of the project document (with its defaults) that the page templates render against.
    std::unique_ptr<ProjectFile> project;
};

// Whether `name` can be the base of the packaged files' names: not empty, no "/", "\", ".." or
// control character.
bool isPackageNameValid(std::string_view name);

// `path` percent-encoded for a URL relative to the page: every byte but ASCII letters, digits,
// "-", ".", "_", "~" and "/" becomes "%XX" ("a#b.bin" gives "a%23b.bin").
std::string encodeUrlPath(std::string_view path);

// Takes the snapshot for packaging into `deployFolder` (absolute): reads the settings, builds the
// image tile data, the scene file's chunks and the language files, lists the extra files, makes
// sure that no file packaging writes would replace a page template or a file of the project
// outside its "deploy" folder, then regenerates the index script (not for a streaming package)
// and prepares the bundler run (npm bundling only for a trusted project). Main thread only.
// Nothing, with the error lines of the step that failed, when one did; no file is written then
// unless the index script step was reached.
std::optional<PackageSnapshot> takePackageSnapshot(LumaraEditor& editor, std::string_view deployFolder, bool benchmark);

// Fills the deploy folder from the snapshot: image copies, texture streaming file, extra files,
// bundle (when every input esbuild read lies inside the project root, its node_modules or the
// editor root), index page, runtime files, progressive web app files, language files and the scene file
// with its image data. Each file goes to a temporary name first and is renamed into place, so a
// file of the folder is always either its old or its new version; a symbolic link in a file's
// place is replaced, never written through. Any thread. False, with an error line naming what
// failed, at the first step that failed; files written before stay.
bool packageJob(const PackageSnapshot& snapshot);

}
