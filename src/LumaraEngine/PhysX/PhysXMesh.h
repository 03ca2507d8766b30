#pragma once
// `Data::PhysXMesh`: one collision mesh of the PhysX manager, made from a cooked stream (the bytes
// after the 4-byte header of a cooked PhysX record, PhysXCookedMesh.h). The manager keeps two
// lists of them, triangle meshes and convex meshes, parallel by slot to the scene data's cooked
// records, and makes them only from streams that read back completely.

#include <span>
#include <utility>
#include <vector>

#include "LumaraEngine/Data/AssetData.h"
#include "LumaraEngine/PhysX/PhysXCookedMesh.h"

namespace LumaraEngine::Data {

class PhysXMesh {
public:
    using Type = PhysXData::Type;

    // A mesh of what `stream` held (already read back by `readCookedMesh()`), keeping a copy of
    // the stream.
    PhysXMesh(CookedMesh&& mesh, std::span<const char> stream): _mesh{std::move(mesh)}, _cooked{stream.begin(), stream.end()} {}

    Type type() const { return _mesh.type; }
    // The geometry: vertices, and the faces of a convex mesh or the triangles and tree of a
    // triangle mesh.
    const CookedMesh& mesh() const { return _mesh; }
    // The cooked stream the mesh was made from, unchanged.
    std::span<const char> cooked() const { return _cooked; }

private:
    CookedMesh _mesh;
    std::vector<char> _cooked;
};

}
