#pragma once
// The change handlers of the project sections: registered by project reset with the change
// manager, they keep the compiled engine data, the JavaScript service and the editor scene data in
// step with every committed edit of the project records. They compile the changed record, queue
// objects for the editor's per-frame recompilation (transform list or recompile list), restart
// script watches, switch plug-ins or raise the settings revision. Main thread only.

#include <memory>

#include "LumaraEditor/Tools/ProjectCompiles.h"

namespace LumaraEngine {

class LumaraEditor;

// Registers the thirteen handlers with the editor's change manager, in this order: "animations",
// "meshes", "objects", "materials", "shaders", "images", "textures", "skins", "pipelines",
// "fonts", "languages" (user pointer null), "sourcePaths" (the JavaScript service) and
// "settings" (the editor data). Renames ("name" as fourth path component) compile nothing but
// shaders and pipelines; moving an object queues it for a transform update only, other object edits queue a
// recompile and a removal deletes the compiled object. A change group that edits many terms of
// one language compiles it once. Handlers stay until the change manager's next reset.
void registerChangeHandlers(LumaraEditor& editor, std::shared_ptr<ProjectCompiles> compiles);
// The same with the editor's asset compiler.
void registerChangeHandlers(LumaraEditor& editor);

// Forgets which language the last change group compiled (the "languages" handler compiles a
// language once per group). Project reset calls it, since group numbers of the next project may
// repeat.
void resetLanguageChangeGroup();

}
