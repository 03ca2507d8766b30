#pragma once
// Importing a project's OBJ files ahead of the project load. `prefetchProjectObjFiles()` starts
// the import of each OBJ file named by a project file's "files" section (as buildScene() makes it
// for a file the imported-scene cache does not hold: the read, the meshes' processing, the lines it
// prints kept), a thread per file, so that it runs while the editor creates its GL context and
// JavaScript runtime; the project's buildScene() of such a file then takes that import
// (`takePrefetchedScene()`, which waits for it) instead of importing the file again, when it is the
// same file under the same project root and neither it nor a file the import read has changed
// since. Everything else, a file the import could not stat, a changed one, a file named by no
// project, goes the usual way. Internal to libLumaraEditorSceneLoader, but for the call that starts
// the imports.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "LumaraEditor/SceneLoader/SceneCacheFile.h"

namespace LumaraEngine {

class JobSystem;

// One import of a scene file as buildScene() makes it for a file the cache does not hold: the
// scene file's stamp taken before the read (not present when no stamp was asked for), the scene,
// what the import printed (not printed) and the files it reported to `Trade::ImportedFiles`, in
// order.
struct SceneImport {
    SceneFileStamp stamp;
    std::optional<BuiltScene> scene;
    SceneImportLines lines;
    std::vector<std::pair<std::string, bool>> files;
};

// The import of the scene file at the absolute `path` with the importer `importerName`, as
// buildScene() describes it; prints nothing. `stamp` takes the scene file's stamp, which reads the
// whole file for its digest: only an import that goes into the imported-scene cache needs it.
SceneImport importSceneFile(const std::string& path, const char* importerName, std::string_view projectRoot,
    JobSystem& jobSystem, bool stamp);

// How many OBJ files one project's imports ahead take at most, and how much memory their reads may
// take together (`Trade::objReadMemory()` of each file's size).
constexpr std::size_t MaxImportsAhead = 4;
constexpr std::uint64_t MaxMemoryImportedAhead = std::uint64_t{4} << 30;

// Starts the import of the OBJ files the project file at `projectFile` names in its "files"
// section, inside the project's folder, that have no entry in the project's imported-scene cache:
// the first `MaxImportsAhead` of them in the section's order whose reads together stay within
// `MaxMemoryImportedAhead`; nothing for a project file that cannot be read, which the load reads
// and refuses with the reason. The imports' threads are joined when the
// process ends at the latest.
void prefetchProjectObjFiles(const std::string& projectFile);

// Waits until every import started has finished; they stay to be taken.
void waitForPrefetchedScenes();

// The import started for `path` (absolute, as the project load names it) under `projectRoot`,
// once finished, when nothing it read has changed since; nothing otherwise. An import is taken
// once.
std::optional<SceneImport> takePrefetchedScene(const std::string& path, const std::string& projectRoot);

}
