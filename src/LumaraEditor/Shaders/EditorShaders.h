#pragma once
// The editor's shader group ("LumaraEditorShaders": the outline, depth, skinning, tile-feedback
// and text shaders of the editor) as the viewport's passes need it registered. The group is
// compiled into libLumaraEditorToolsProjectFiles and registers when that library loads.

namespace LumaraEngine::Shaders {

// Makes sure the editor shader group (and the engine's internal group) is registered; a group
// that is registered already is not registered a second time. Logs a group that is missing.
void initLumaraEditorShaders();

}
