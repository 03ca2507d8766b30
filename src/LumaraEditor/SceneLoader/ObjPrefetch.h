#pragma once
// Reading a project's OBJ files ahead of their import. `prefetchProjectObjFiles()` starts
// reading and parsing (readObj()) each OBJ file named by a project file's "files" section, a
// thread per file, so that the read runs while the editor creates its GL context and JavaScript
// runtime; the project's import of such a file then takes that read (`takePrefetchedObj()`, which
// waits for it) instead of reading the file again, when it is the same file under the same project
// root and neither it nor a material file it read has changed since. Everything else, a file the
// read could not stat or read, a changed one, a file named by no project, goes the usual way.
// Internal to libLumaraEditorSceneLoader, but for the call that starts the reads.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "LumaraEditor/SceneLoader/ObjRead.h"

namespace LumaraEngine::Trade {

// What readObj() gave, and what the read reported to `ImportedFiles`, in order.
struct PrefetchedObj {
    std::optional<ObjScene> scene;
    std::string error;
    std::vector<std::pair<std::string, bool>> files;
};

// Starts the read of every OBJ file the project file at `projectFile` names in its "files"
// section, inside the project's folder, that has no entry in the project's imported-scene cache;
// nothing for a project file that cannot be read. The reads' threads are joined when the process
// ends at the latest.
void prefetchProjectObjFiles(const std::string& projectFile);

// Waits until every read started has finished; they stay to be taken.
void waitForPrefetchedObjs();

// The read started for `path` (absolute, as the project's import names it) under `projectRoot`,
// once finished, when nothing it read has changed since; nothing otherwise. A read is taken once.
std::optional<PrefetchedObj> takePrefetchedObj(const std::string& path, const std::string& projectRoot);

}
