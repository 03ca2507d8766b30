#pragma once
// The project files library's operations on the open project of an editor: shader and pipeline
// loading with the shader watches that reload them. Project creation and loading, the editor
// object's project-root watch and its services call these; every problem is logged and the
// operation goes on.

namespace LumaraEngine {

class LumaraEditor;

// Turns every shader the editor knows into project data: the compiled-in groups
// "LumaraEngineInternalShaders" and "LumaraEditorShaders" (the latter overridden by the library's
// "internal/resources.conf" when it exists), the editor's shader library folder (but its "internal"
// and "resources" folders) and the project's "shaders" folder. Adds a shader record per file that
// has none, stores the texts in the shader resource manager, rewrites the shader originals and the
// built-in pipelines' originals, adds the missing built-in pipeline records, points the material
// default "/materials/pipeline" at "Phong Opaque" and renews the three shader watches and those of
// the folders below the two shader folders (new folders are watched as they appear), whose events
// on ".vert", ".frag", ".glsl" and ".conf" files start a "Reloading shaders" job (job flag 1) that
// loads the shaders again and recompiles the shaders and pipelines sections. Records are only ever
// added; unreadable, empty and duplicate files are warned about and skipped.
void loadShaders(LumaraEditor& editor);

}
