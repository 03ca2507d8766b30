#pragma once
// File imports of the project files library: scene, image and font files brought into the open
// project. Every imported file gets one "files" record, one watch that queues it for re-import
// when it changes on disk, and, unless the caller defers it, a compile of what the import made.
// Project loading, the editor's re-import queue, the asset dialog, the views' drops and the
// inspector call these; the project browser picks file icons with the suffix tests.
//
// Paths are absolute in every caller; a relative path is taken relative to the project root.
// Everything here runs on the main thread and writes the project directly (no change, no undo).

#include <array>
#include <string_view>

#include "LumaraEditor/SceneLoader.h"

namespace LumaraEngine {

class LumaraEditor;

// The suffixes of scene, image and font files, in the order the asset dialog lists them.
inline constexpr std::array<std::string_view, 7> SceneExtensions{".gltf", ".glb", ".fbx", ".obj", ".ply", ".ogex", ".dae"};
inline constexpr std::array<std::string_view, 18> ImageExtensions{".png", ".jpg", ".jpeg", ".bmp", ".tga", ".dds",
    ".ktx2", ".exr", ".hdr", ".webp", ".gif", ".psd", ".tif", ".tiff", ".jpe", ".jp2", ".ico", ".basis"};
inline constexpr std::array<std::string_view, 4> FontExtensions{".otf", ".ttf", ".otc", ".ttc"};

// Whether `path` ends with one of the table's suffixes, compared byte for byte (so "photo.PNG" is
// no image path).
bool isScenePath(std::string_view path);
bool isImagePath(std::string_view path);
bool isFontPath(std::string_view path);

// The "Load Asset" dialog (several files, filters for scene, image, font and all files), opened at
// the project root; imports each chosen file with `LoadMode::Import`, warning "Import of <path>
// failed" for each that fails and going on. True when a file was chosen and every one imported;
// false when the dialog was cancelled.
bool loadFile(LumaraEditor& editor);

// Imports one file by its lower-cased extension: an image suffix goes to loadImage(), a font
// suffix to loadFont(), anything else (or none) to loadScene() with an empty name. Returns what
// that import returns.
bool loadFile(std::string_view path, LumaraEditor& editor, LoadMode mode, bool skipCompile);

// Imports an image file through the scene loader. A file imported the first time is listed, gets
// its "files" record and is watched; unless `skipCompile`, the image and texture records the import
// returned are compiled (also on a re-import). False, after the error "Failed to load image file
// <absolute path>", when the loader fails; nothing has changed then.
bool loadImage(std::string_view path, LumaraEditor& editor, bool skipCompile);

// Imports a font file: its bytes under (relative path, "font_0") in the font resources, its
// original "name" (the file name) and the first "fonts" record linked to it, added when there is
// none. Listed, recorded and watched the first time; unless `skipCompile` that record is
// compiled. A re-import keeps the record and replaces the bytes. False, after the error "Failed to
// load font file <absolute path>", when the file cannot be read; nothing has changed then.
bool loadFont(std::string_view path, LumaraEditor& editor, bool skipCompile);

// Imports a scene file through the scene loader with `mode` and `name` (the record key of the object
// the hierarchy view dropped it on; empty elsewhere), logging "Loaded scene file <absolute path>". Listed as a
// `SceneFile`, recorded and watched the first time; unless `skipCompile`, compiles the returned
// images and textures, then the materials, meshes, objects without components, animations, skins
// and objects with components. False, after the error "Failed to load scene file <absolute
// path>", when the loader fails; nothing has changed then.
bool loadScene(std::string_view path, LumaraEditor& editor, LoadMode mode, std::string_view name, bool skipCompile);

// Whether `path` equals, byte for byte, the absolute path of an imported image file.
bool isImageLoaded(std::string_view path, LumaraEditor& editor);

}
