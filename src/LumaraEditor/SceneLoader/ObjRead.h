#pragma once
// The OBJ read of "AssimpImporter": the file is parsed in process (no read check program, no
// Assimp) by our line parser, or by Debian's tinyobjloader for what the line parser leaves to it
// (ObjParse.h), the .mtl comes through the same confined file rules as every other external file,
// and vertices are welded with meshoptimizer. The result is an Assimp scene of
// nodes, materials and vertex-less meshes, so the importer's objects, materials and textures work
// as for the files Assimp reads, plus the meshes' data in the importer's conventions. Internal to
// libLumaraEditorSceneLoader.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Base/MeshData.h"
#include "LumaraEditor/SceneLoader/ConfinedFiles.h"

struct aiScene;

namespace LumaraEngine::Trade {

// One mesh's data: attributes one after another (positions, then normals, texture coordinates
// and colours where the file has them), triangle indices of `indexType`.
struct ObjMesh {
    std::vector<char> vertexData, indexData;
    std::vector<MeshAttributeData> attributes;
    MeshIndexType indexType;
    std::uint32_t vertexCount;
    // Whether the data went to a MeshData already (AssimpImporter::mesh() gives it once)
    bool handedOver = false;
};

struct ObjScene {
    // Root node named after the file, one child per object as Assimp's OBJ reader made them ("o"
    // of a new name, "g" of a name other than the last group's; "defaultobject" for faces before
    // any; objects without faces kept), one mesh per run of faces of one material. The meshes carry
    // names, materials and vertex counts but no vertex data: that is in `meshes`, by mesh index.
    // "DefaultMaterial" comes first, for faces of no material, then the material files' materials,
    // then one of default values for each name of a "usemtl" line that no file defines.
    std::unique_ptr<aiScene> scene;
    std::vector<ObjMesh> meshes;
    // Material files named by the scene but found nowhere, as the file names them.
    std::vector<std::string> missing;
};

// The largest OBJ file read: its indices are 32-bit signed integers.
constexpr std::uint64_t MaxObjFileSize = std::uint64_t{1} << 31;
// The most bytes of material files one OBJ read takes, all of them together, and the most
// materials it gives (its material files' and the names that none defines), the most objects and
// the most meshes: a material takes some 12 kB in the read, an object or mesh some 3 kB, whatever
// the few bytes of text that make it. The scene compile takes no more objects either.
constexpr std::uint64_t MaxObjMaterialBytes = std::uint64_t{8} << 20;
constexpr std::size_t MaxObjMaterials = 8192;
constexpr std::size_t MaxObjObjects = 65535;

// The memory an OBJ read of a `size`-byte file may take, with its material files, in the whole
// import with its compile: 72 bytes per byte of OBJ text (a 20 MB file of the worst kind, faces of
// 240 corners, took 1.4 GB), an object or mesh for every 4 bytes up to the most there may be, and
// what the most material text and materials take.
constexpr std::uint64_t objReadMemory(std::uint64_t size) {
    const std::uint64_t objects = size/4 < 2*MaxObjObjects ? size/4 : 2*MaxObjObjects;
    return 72*size + objects*(std::uint64_t{3} << 10) + 16*MaxObjMaterialBytes + MaxObjMaterials*(std::uint64_t{12} << 10);
}

// Reads the OBJ text `text` of the file whose folder is `folder`; material files are read only
// through `files` (relative ones inside the folders, absolute ones looked for beside the scene).
// On failure, nothing and `error` set to what follows "Trade::AssimpImporter::openFile(): "
// ("cannot load the file: ...", "refusing the file ...: it lies outside the project and the
// file's folder"). The read stops at `deadline` ("cannot load the file: reading it takes longer
// than a minute"), and at the limits above, with an error naming the file and the limit. The
// memory taken grows linearly with the file's size (`objReadMemory()`): every array made here is
// sized from what was parsed, and every index is checked against the counts before it is used.
std::optional<ObjScene> readObj(std::string_view text, const std::string& name, const ConfinedFiles& files,
    const std::string& folder, std::chrono::steady_clock::time_point deadline, std::string& error);

// Whether `path` names an OBJ file (by its suffix, in any case).
bool isObjPath(std::string_view path);

}
