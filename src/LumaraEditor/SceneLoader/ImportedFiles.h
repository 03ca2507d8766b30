#pragma once
// `ImportedFiles`: the files one scene import looked at besides the scene file itself (an OBJ's
// .mtl, glTF buffers, textures), found or not, so that the imported-scene cache can tell when a
// cached import no longer holds. The importers report every external file they resolve through
// `found()` and `absent()`; buildScene() records while it imports. Per thread: an import runs its
// file reads on the thread that opened it. Internal to libLumaraEditorSceneLoader.

#include <string>
#include <utility>
#include <vector>

namespace LumaraEngine::Trade {

class ImportedFiles {
public:
    // Records what this thread reports until destroyed (the previous recorder is restored then).
    ImportedFiles();
    ~ImportedFiles();
    ImportedFiles(const ImportedFiles&) = delete;
    ImportedFiles& operator=(const ImportedFiles&) = delete;

    // (absolute path, whether it was there) in the order first reported, each path once; a path
    // reported both ways counts as found.
    const std::vector<std::pair<std::string, bool>>& files() const { return _files; }

    // Report a file an import reads, or looked for and did not find (relative paths are taken
    // from the working directory). Does nothing when no recorder is active on this thread.
    static void found(const std::string& path);
    static void absent(const std::string& path);

private:
    void add(const std::string& path, bool present);

    std::vector<std::pair<std::string, bool>> _files;
    ImportedFiles* _previous;
};

}
