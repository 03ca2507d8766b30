#pragma once
// The services the editor program gives its editor object: the real preview server, JavaScript
// runtime, device control, scene loader and secret store, and the operations of the tool
// libraries (project loading, file imports, shaders, npm, packaging, localization, benchmarks).
// Kept in this one place, so that a library joining the program adds its line here. `main` hands
// the result to the editor.

#include "LumaraEditor/EditorServices.h"

namespace LumaraEngine {

// The editor program's services, every one of them set.
EditorServices makeEditorServices();

}
