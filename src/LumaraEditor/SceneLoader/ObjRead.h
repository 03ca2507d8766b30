#pragma once
// The OBJ read of "AssimpImporter": the file is parsed in process (no read check program, no
// Assimp) by our line parser, or by Debian's tinyobjloader for what the line parser leaves to it
// (ObjParse.h), the .mtl comes through the same confined file rules as every other external file,
// and vertices are welded with meshoptimizer. The result is an Assimp scene of
// nodes, materials and vertex-less meshes, so the importer's objects, materials and textures work
// as for the files Assimp reads, plus the meshes' data in the importer's conventions. Internal to
// libLumaraEditorSceneLoader.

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
    // Root node named after the file, one child per object or group ("o", "g"; "defaultobject"
    // for faces before any), one mesh per material the object uses. The meshes carry names,
    // materials and vertex counts but no vertex data: that is in `meshes`, by mesh index.
    std::unique_ptr<aiScene> scene;
    std::vector<ObjMesh> meshes;
    // Material files named by the scene but found nowhere, as the file names them.
    std::vector<std::string> missing;
};

// The largest OBJ file read: its indices are 32-bit signed integers.
constexpr std::uint64_t MaxObjFileSize = std::uint64_t{1} << 31;

// Reads the OBJ text `text` of the file whose folder is `folder`; material files are read only
// through `files` (relative ones inside the folders, absolute ones looked for beside the scene).
// On failure, nothing and `error` set to what follows "Trade::AssimpImporter::openFile(): "
// ("cannot load the file: ...", "refusing the file ...: it lies outside the project and the
// file's folder"). The memory taken grows linearly with the file's size: the parser keeps a few
// dozen bytes per byte of text at most, every array made here is sized from what was parsed, and
// every index is checked against the counts before it is used (a 20 MB file of the worst kind,
// faces of 240 corners, took 1.4 GB in the whole import with its compile, within the 1 GiB plus
// 64 times the size that the read check program allows the formats Assimp reads).
std::optional<ObjScene> readObj(std::string_view text, const std::string& name, const ConfinedFiles& files,
    const std::string& folder, std::string& error);

// Whether `path` names an OBJ file (by its suffix, in any case).
bool isObjPath(std::string_view path);

}
