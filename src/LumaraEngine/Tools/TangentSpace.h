#pragma once
// Per-vertex tangent frames for normal mapping, computed from positions, normals and texture
// coordinates of a triangle mesh. `MeshTools::generateTangents` feeds meshes through it.
//
// Each triangle's tangent follows its texture coordinates' u direction; each corner takes the
// triangle's tangent projected into the plane of the vertex normal, weighted by the triangle's
// angle at that corner. Corners are pooled by equal position, normal and texture coordinates and
// by the triangle's orientation in texture space (mirrored triangles pool apart), so that shared
// and welded vertices get one frame. The pooled tangent is made orthogonal to the normal and unit
// length; its sign is +1 when the triangle's texture space is not mirrored, −1 when it is, so that
// bitangent = sign × cross(normal, tangent).

#include <cstdint>

#include "Base/MathTypes.h"

namespace LumaraEngine::Tools {

// The mesh as the generator sees it: triangles whose corners name vertices.
class TangentSpaceMesh {
public:
    virtual ~TangentSpaceMesh() = default;
    virtual std::uint32_t faceCount() const = 0;
    virtual std::uint32_t vertexCount() const = 0;
    // The vertex at `corner` (0 to 2) of triangle `face`.
    virtual std::uint32_t vertexIndex(std::uint32_t face, std::uint32_t corner) const = 0;
    virtual Vector3 position(std::uint32_t vertex) const = 0;
    virtual Vector3 normal(std::uint32_t vertex) const = 0;
    virtual Vector2 textureCoordinates(std::uint32_t vertex) const = 0;
    // Receives the unit tangent of a corner, which names `vertex`, and its handedness sign (±1).
    virtual void setTangent(std::uint32_t face, std::uint32_t corner, std::uint32_t vertex, const Vector3& tangent,
        float sign) = 0;
};

// Computes and hands out the tangent of every corner. Returns false (setting nothing) when a
// corner names a vertex at or beyond the vertex count. A triangle without texture-space area
// takes the frame pooled from its neighbours at each corner; where there is none, any unit vector
// orthogonal to the normal with sign +1. A mesh without triangles succeeds.
bool generateTangentSpace(TangentSpaceMesh& mesh);

}
