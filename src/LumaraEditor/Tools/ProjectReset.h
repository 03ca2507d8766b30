#pragma once
// Project reset: the one place where the editor's project data is destroyed and built again, so
// that the editor holds a fresh, empty project with the built-in resources every project has
// (shaders and pipelines, six primitive meshes, the default font and its material) and the
// change handlers of the project sections. Project loading and the creation of new projects
// start with it. Main thread only.

#include <string_view>

#include "Base/MeshData.h"

namespace LumaraEngine {

class LumaraEditor;
class ProjectFile;

// Puts the editor into the state of an empty project: cancels every job and waits for the job
// system to be idle, removes the project-root watch and the imported files' watches, shuts a
// started preview server down (joining its threads) and starts it again at the end, rebuilds the
// editor data in place (every revision counter becomes the old overall revision plus one), resets
// the change manager, the asset compiler, the JavaScript service with its plug-ins and the
// resource managers, registers the change handlers, loads the shaders and adds the built-in
// meshes "p0" to "p5", the font "DejaVuSans.ttf" (from the editor root's "fonts" folder; missing,
// it prints "Failed to load default font" and ends the process) and the material
// "DefaultFontMaterial". A non-empty `name` becomes the project's name; with a non-empty `path`
// the project is saved there. Sets the project-open flag and clears the load error. False only
// when that save failed.
bool initProject(LumaraEditor& editor, std::string_view name, std::string_view path);

// Gives `project` the records a new empty project has for drawing text, each unless it has one
// already: the font record linked to ("default", "DejaVuSans.ttf") and the material record
// "DefaultFontMaterial" (linked to ("default", "DefaultFontMaterial")), whose original draws with
// the pipeline named "Text" and that font. Projects made from a template get them this way, so
// that a Text component draws at once whatever fonts the template lists.
void addDefaultFontRecords(ProjectFile& project);

// Points the original of ("default", "DefaultFontMaterial") at the pipeline named "Text" and at
// the project's font record linked to ("default", "DejaVuSans.ttf"), when it has one. A loaded
// project's records come after the reset made that original, and its font record's key need not
// be the one the reset generated.
void linkDefaultFontMaterial(ProjectFile& project);

// The built-in cube from (−1, −1, −1) to (1, 1, 1): 24 vertices of 48 bytes (position, normal,
// texture coordinates, tangent; four per face with the face's normal) and 36 16-bit indices,
// triangles, counter-clockwise seen from outside. The data is static and not owned by the mesh.
MeshData cubeSolid();

}
