#pragma once
// `SceneLoaderImpl`: the editor's scene loader (libLumaraEditorSceneLoader). It reads a scene file
// through "GltfImporter" (".gltf", ".glb") or "AssimpImporter" (".fbx", ".obj", ".ply", ".ogex",
// ".dae"; image files through "AnyImageImporter") and brings every entry into the
// open project: the original values under the entry's file link, the payload in its resource
// manager and a record linked to it when none is linked yet. The editor owns one, made by
// `SceneLoader::create()`; the file imports and the start-up import call it on the main thread.
//
// An import is built whole before anything of the project changes (reading, caching and the
// packed meshes, which the job system's workers help with) and installed only when the build
// succeeded, so a file that fails to import changes no record, original, resource or list.
//
// What an import writes (the link of an entry is `FileLink(relative path, entry name)`, the
// relative path taken from the project root):
// - Entry names are the file's names. Unnamed images, textures, materials, meshes, skins and
//   animations are "<kind>_<n>" (image_0, texture_0, skin_0, ...), n counting that kind's entries
//   of the file from 0. An object is linked by the chain of names from it to its top-level
//   ancestor joined with "<" ("Hand<Arm<Armature"); unnamed objects are "object_<n>", n counting
//   the unnamed children of one parent from 0. A name that repeats among one kind of one file (for
//   objects: a chain that repeats) keeps it the first time and gets the suffix "{}.{:.3d}" counted
//   from 0 after that (name.000, name.001, ...), skipping names the file uses already.
// - Originals: every entry's "name" (its entry name; for objects the object's own name). Images:
//   nothing more. Textures: "image" (the image record's key), "minFilter", "magFilter",
//   "mipFilter" and "wrapping" as sampler values. Materials: "pipeline" and the members of its
//   shader (below). Skins: "joints", the keys of the joint objects' records. Animations:
//   "targets", the key of each track's target object record. Objects: "translation", "rotation",
//   "scaling", "skin" (objects that a skin deforms) and "components". A key that is not known
//   (an object without a record, an object outside the default scene) is written as "".
//   Originals are rewritten whole on every import.
// - Materials go on the built-in pipelines of the shader library that fit them: unlit ones on
//   "Flat Opaque" ("Flat Opaque Textured" with a base colour texture), with "Flat"/"color" and
//   "flatTexture"; every other one, being metallic-roughness, on "Physical Opaque" ("Physical
//   Opaque Textured" with a base colour texture), with "Physical"/"albedoColor", "albedoTexture",
//   "metallicFactor", "roughnessFactor", "roughnessMetallicTexture", "normalTexture",
//   "occlusionTexture", "occlusionFactor", "emissiveColor" and "emissiveTexture". Alpha-masked
//   materials also get "alphaMaskThreshold" (there is no masked built-in pipeline). When the
//   project has no pipeline of that name, "pipeline" is not written and the project default
//   applies.
// - Object components, in this order: one "mesh" component per mesh of the object ("mesh",
//   "material" when the file gives one, "skin" when a skin deforms the object), a "light"
//   ("point", "spot" or "sun"; colour, intensity, cone angles in degrees; ambient lights are
//   skipped with a warning), a "view" (the camera's horizontal field of view in degrees, near and
//   far; an infinite far plane is left to the default; orthographic cameras are skipped with a
//   warning), and on each top-level object one "animation" component for every animation whose
//   first track targets that object's tree (animations without tracks, or whose first target is
//   outside the default scene, go on the first top-level object).
// - Objects are those of the file's default scene; a file without a scene brings its resources only.
// - Records: images, textures, materials, meshes, skins and animations get a record when none is
//   linked to the entry. `LoadMode::Drop` adds every object of the default scene as a new record
//   ({"link", "parent"}, everything else read from the originals), top-level objects under the
//   record named `name` (the scene root when it is empty or no record has that name, the latter
//   with a warning); a file dropped twice is in the scene twice, sharing its resource records, and
//   skins and animations refer to the first records linked to their objects. `LoadMode::Import`
//   adds no object record: the objects saved with the project read their values from the
//   originals again.
// - Resources: images, meshes (packed by `ImportedSceneCache::processMesh`), skins and animations
//   in their managers; textures, materials and objects as presence entries; the file's
//   `ImportedSceneCache`, without the payloads moved into the other managers, in `sceneDatas`
//   under `FileLink(relative path, file name)`. A known link gets the new payload.
// - Standalone images: one image and one texture record, both linked to (relative path, file
//   name) and named after the file; the texture's "image" is the image record. A block-compressed
//   image (BC1 to BC7 of a DDS or KTX2 file) fails the import with an error naming its format,
//   since the asset compiler compiles uncompressed pixels only.
//
// Failures: a file that cannot be opened, parsed or read whole (truncated, a missing buffer or
// image, an entry the importer cannot deliver), a scene without a default scene or with a broken
// hierarchy, and a scene file of any other suffix fail the import with one error line
// starting with "[SceneLoader]" (after the importer's own; a file the importer cannot open gets
// "[SceneLoader] Cannot open <file>: <the importer's reason>" alone). A mesh that is not made of triangles
// or has no positions is skipped with the "[SceneLoader]" warning of `ImportedSceneCache`, and so
// are the components that use it.

#include <string>
#include <string_view>

#include "LumaraEditor/SceneLoader.h"

namespace LumaraEngine {

class SceneLoaderImpl: public SceneLoader {
public:
    // A loader whose mesh work may run on `jobSystem`'s workers; `jobSystem` must outlive it.
    explicit SceneLoaderImpl(JobSystem& jobSystem);
    ~SceneLoaderImpl() override;

    SceneLoaderImpl(const SceneLoaderImpl&) = delete;
    SceneLoaderImpl& operator=(const SceneLoaderImpl&) = delete;

    // See `SceneLoader::loadScene()` and the header comment.
    Result loadScene(std::string_view path, EditorData& data, LoadMode mode, std::string_view name) override;
    // See `SceneLoader::loadImage()` and the header comment.
    Result loadImage(std::string_view path, EditorData& data) override;

private:
    JobSystem& _jobSystem;
};

}
