#pragma once
// "AssimpImporter": reads FBX, PLY, OpenGEX and COLLADA scenes through Debian's Assimp, and OBJ
// files (with their .mtl) through Debian's tinyobjloader in process (opened from memory, OBJ
// goes through Assimp too), and hands them out as the importer interface's plain data, in the same
// conventions as "GltfImporter", so the scene loader's cache and install work unchanged.
// Registered in the `PluginRegistry` under its name when this library is loaded.
//
// Conventions of the delivered data:
// - Meshes: Assimp's meshes (one per material), triangulated, identical vertices joined, points
//   and lines dropped; positions, normals, tangents (Vector4, w the bitangent's sign), texture
//   coordinate sets (Vector2, bottom-left origin as the images' rows bottom to top), the first
//   vertex colour set, 16-bit indices up to 65536 vertices and 32-bit ones beyond; skinned meshes
//   also carry four joint ids and four weights per vertex (the largest four, summing to one).
// - OBJ: each "o" or "g" is an object of its name ("defaultobject" for faces before any) with one
//   mesh per material it uses, the first named after the object, the others after their
//   material; polygons are split as fans, identical vertices welded (meshoptimizer), vertex
//   colours of "v x y z r g b" lines kept. A file that names materials has Assimp's
//   "DefaultMaterial" first (faces of a material that is not there use it); a file that names
//   none gives meshes without a material. A face of more than 255 corners fails the open. Each
//   mesh's data is handed over by its first mesh() call, not copied; a later call for the same
//   mesh fails.
// - Objects are the file's nodes in depth-first pre-order. The file's root node is left out when
//   it carries no mesh, no animation or bone names it and its transformation is the identity;
//   its children are then the top-level objects.
// - Units and axes: a file stating its unit and axes (FBX: "UnitScaleFactor" in centimetres, the
//   up, front and coordinate axes) gets them applied on the root node, so the scene is in metres
//   and Y up; COLLADA's <unit> and <up_axis> are applied by Assimp itself.
// - Materials: base colour (diffuse colour and opacity), base colour, normal, occlusion and
//   emissive textures, emissive colour; metalness 0 and roughness 1 unless the file says else.
//   Each distinct texture file is one image and one texture of the same id.
// - Skins: one skin for the file, its joints the nodes named by the meshes' bones, with their
//   offset matrices as inverse bind matrices; every object with a skinned mesh uses it.
// - Animations: translation, rotation and scaling tracks (linear, times in seconds).
// - Files: the scene file, the files it refers to (an OBJ's .mtl) and texture files are read only
//   when their real path (links followed) lies inside the opened file's folder or the configured
//   "projectRoot", and only as regular files (a path climbing out of those folders or a URI with
//   a scheme other than "file:" fails the open, naming the file). An absolute path ("/...",
//   "D:/...", "file:", as files written on another machine name them) is never read as it stands:
//   its file name is looked for in the file's folder, the folder it was in and the usual
//   subfolders ("textures", "images", "maps", "materials"); a file not found there (a relative one
//   too, for an OBJ's .mtl) is left out with one warning naming it. Assimp's own file access goes
//   through the same check. A file opened from memory can refer to no external file.
// - Limits: every Assimp read runs first in a process of its own (the program LumaraSceneReadCheck beside
//   this library), which may take a minute and 1 GiB plus 64 times the file's size of memory; a
//   file that crashes it, or goes beyond either limit, fails the open with the reason. PLY files
//   are checked before that (the header's end, element counts and list lengths against the bytes
//   the file holds). An OBJ file needs no such process: its parser keeps memory linear in the
//   file's size, every index is checked against the counts before use, and files of 2 GiB and
//   more are refused.
// - Configuration: "projectRoot" (a folder external files may also come from).

#include <memory>
#include <string>

#include "Base/AbstractImporter.h"

namespace LumaraEngine::Trade {

class AssimpImporter: public AbstractImporter {
public:
    AssimpImporter();
    ~AssimpImporter() override;

private:
    struct State;

    bool doIsOpened() const override;
    void doClose() override;
    bool doOpenData(std::span<const char> data) override;
    bool doOpenFile(const std::string& path) override;
    bool open(std::span<const char> data, const std::string& path);

    std::int32_t doDefaultScene() const override;
    std::uint32_t doSceneCount() const override;
    std::optional<SceneData> doScene(std::uint32_t id) override;
    std::uint64_t doObjectCount() const override;
    std::string doObjectName(std::uint64_t id) const override;

    std::uint32_t doImage2DCount() const override;
    std::string doImage2DName(std::uint32_t id) const override;
    std::optional<ImageData2D> doImage2D(std::uint32_t id, std::uint32_t level) override;

    std::uint32_t doTextureCount() const override;
    std::string doTextureName(std::uint32_t id) const override;
    std::optional<TextureData> doTexture(std::uint32_t id) override;

    std::uint32_t doMaterialCount() const override;
    std::string doMaterialName(std::uint32_t id) const override;
    std::optional<MaterialData> doMaterial(std::uint32_t id) override;

    std::uint32_t doMeshCount() const override;
    std::string doMeshName(std::uint32_t id) const override;
    std::optional<MeshData> doMesh(std::uint32_t id, std::uint32_t level) override;

    std::uint32_t doSkin3DCount() const override;
    std::string doSkin3DName(std::uint32_t id) const override;
    std::optional<SkinData3D> doSkin3D(std::uint32_t id) override;

    std::uint32_t doAnimationCount() const override;
    std::string doAnimationName(std::uint32_t id) const override;
    std::optional<AnimationData> doAnimation(std::uint32_t id) override;

    std::unique_ptr<State> _state;
};

}
