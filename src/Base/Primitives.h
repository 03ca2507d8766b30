#pragma once
// Primitive meshes generated in code: a UV sphere and a cube with positions and normals, for the
// renderer's collider visualization and whoever else needs a stand-in shape (project loading, the
// viewport). Both are indexed triangle lists of unit size, wound counter-clockwise seen from outside.

#include <cstdint>

#include "Base/MeshData.h"

namespace LumaraEngine::Primitives {

// A sphere of radius 1 around the origin: a vertex at each pole and `rings` − 1 rings of `segments`
// vertices between them (the first ring nearest the −Y pole, the first vertex of each ring on +Z),
// so `rings` bands of faces; 32-bit indices. Positions and normals (equal to the positions)
// interleaved, Vector3 each. `rings` must be at least 2 and `segments` at least 3 (fatal otherwise).
MeshData uvSphereSolid(std::uint32_t rings, std::uint32_t segments);

// A cube from (−1, −1, −1) to (1, 1, 1): four vertices per face with the face's outward normal,
// 24 vertices and 36 indices (32-bit); positions and normals interleaved, Vector3 each.
MeshData cubeSolid();

}
