#pragma once
// Primitive meshes generated in code: a UV sphere and a cube with positions and normals, for the
// renderer's collider visualization and whoever else needs a stand-in shape, and the textured
// shapes every project has built in (plane, UV sphere, cone, cylinder, circle; project reset packs
// them). All are of unit size and wound counter-clockwise seen from outside (front faces).
//
// The textured shapes share one interleaved vertex of 48 bytes: position (Vector3, offset 0),
// normal (Vector3, 12, unit length, pointing outwards), texture coordinates (Vector2, 24) and
// tangent (Vector4, 32: unit direction of growing u, orthogonal to the normal, and the sign w = +1
// with which cross(normal, tangent) points along growing v). Round shapes stand along the Y axis:
// longitude 0 lies on +Z and grows towards +X, u grows with it from 0 at the seam (duplicated) to
// 1, v grows from the bottom (−Y) to the top. Flat faces map x to u and, seen from their front,
// the upward screen direction to v, both from 0 at −1 to 1 at +1.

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

// The square from (−1, −1, 0) to (1, 1, 0) facing +Z: a non-indexed triangle strip of 4 vertices,
// (1, −1), (1, 1), (−1, −1), (−1, 1).
MeshData planeSolidTextured();

// A sphere of radius 1 around the origin in `rings` bands: `rings` − 1 rings of `segments` + 1
// vertices (the seam vertex repeated with u = 1), and at each pole one vertex per segment at the
// segment's middle longitude, so that every triangle has its own texture coordinates; indexed
// triangles (32-bit). `rings` ≥ 2 and `segments` ≥ 3 (fatal otherwise).
MeshData uvSphereSolidTextured(std::uint32_t rings, std::uint32_t segments);

// A cylinder of radius 1 from y = −`halfLength` to +`halfLength` in `rings` bands of `segments`
// quads, with `capEnds` a flat cap at each end (a centre vertex and `segments` + 1 rim vertices
// of its own, facing −Y and +Y); indexed triangles (32-bit). `rings` ≥ 1, `segments` ≥ 3,
// `halfLength` > 0 (fatal otherwise).
MeshData cylinderSolidTextured(std::uint32_t rings, std::uint32_t segments, float halfLength, bool capEnds);

// A cone with its base of radius 1 at y = −`halfLength` and its tip at +`halfLength`, in `rings`
// bands (the last one triangles to one tip vertex per segment), with `capEnd` a flat cap at the
// base facing −Y; indexed triangles (32-bit). Limits as for the cylinder.
MeshData coneSolidTextured(std::uint32_t rings, std::uint32_t segments, float halfLength, bool capEnd);

// Wire shapes for overlays (bounds, frusta, axis triads): indexed line lists (32-bit indices).

// A sphere of radius 1 around the origin as lines: the `rings` − 1 circles of latitude between the
// poles, `segments` vertices each (the first on +Z), and the `segments` meridians from the −Y pole
// through every circle to the +Y pole. Positions only (Vector3). `rings` ≥ 2 and `segments` ≥ 3
// (fatal otherwise).
MeshData uvSphereWireframe(std::uint32_t rings, std::uint32_t segments);

// The twelve edges of the cube from (−1, −1, −1) to (1, 1, 1): its 8 corners and 24 indices.
// Positions only (Vector3).
MeshData cubeWireframe();

// An axis triad of unit length: along X in red, Y in green and Z in blue, each a shaft from the
// origin and a two-line arrow head at its tip. Positions (Vector3) and colours (Vector4, opaque).
MeshData axis3D();

// The disc of radius 1 in the XY plane facing +Z: a non-indexed triangle fan of the centre and
// `segments` + 1 rim vertices (the first repeated at the end). `segments` ≥ 3 (fatal otherwise).
MeshData circle3DSolidTextured(std::uint32_t segments);

}
