#pragma once
// General-purpose mesh operations on `MeshData`: index generation for strips, fans and loops,
// de-indexing, concatenation, flat and smooth normals and bounding spheres. The engine tools'
// attribute conversions and mesh batches are built on them.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "Base/MathTypes.h"
#include "Base/MeshData.h"
#include "Base/StridedArrayView.h"

namespace LumaraEngine::MeshTools {

// A list of meshes passed by reference.
using MeshList = std::span<const std::reference_wrapper<const MeshData>>;

// -- Index generation --

// The primitive a strip, loop or fan turns into (Lines or Triangles); list primitives map to
// themselves. Aborts for Instances, Faces, Edges and Meshlets.
MeshPrimitive generatedIndicesPrimitive(MeshPrimitive primitive);
// Number of indices that `generateIndices` makes for `vertexCount` vertices of `primitive`
// (0 for strips and fans of fewer than 3 and strips of fewer than 2 vertices).
std::uint32_t generatedIndexCount(MeshPrimitive primitive, std::uint32_t vertexCount);
// Line list of a strip of `vertexCount` vertices: 0 1, 1 2, 2 3, ...
std::vector<std::uint32_t> generateLineStripIndices(std::uint32_t vertexCount);
// Line list of a loop: the strip plus the closing line back to 0.
std::vector<std::uint32_t> generateLineLoopIndices(std::uint32_t vertexCount);
// Triangle list of a strip with alternating winding: 0 1 2, 2 1 3, 2 3 4, 4 3 5, ...
std::vector<std::uint32_t> generateTriangleStripIndices(std::uint32_t vertexCount);
// Triangle list of a fan: 0 1 2, 0 2 3, 0 3 4, ...
std::vector<std::uint32_t> generateTriangleFanIndices(std::uint32_t vertexCount);

// The mesh as an indexed list: strips and loops become line lists, strips and fans triangle
// lists, list primitives (points, lines, triangles) get trivial indices. For an indexed mesh the
// generated indices go through its own indices. The result owns its data: the vertex data is
// copied unchanged, the indices are 32-bit.
MeshData generateIndices(const MeshData& mesh);

// -- Layout --

// Whether all attributes share one stride and fit between the start of the first attribute and
// one stride after it.
bool isInterleaved(const MeshData& mesh);
// Attribute records for `vertexCount` vertices of an interleaved layout with the mesh's attributes
// in their order: the mesh's own offsets (relative to its first vertex) and stride when it is
// interleaved, else the attributes packed tightly one after another.
std::vector<MeshAttributeData> interleavedLayout(const MeshData& mesh, std::uint32_t vertexCount);

// -- De-indexing --

// A non-indexed mesh with one vertex per index of `mesh`, in the interleaved layout of `mesh`.
// Aborts with "MeshTools::duplicate(): mesh data not indexed" for a non-indexed mesh.
MeshData duplicate(const MeshData& mesh);

// -- Concatenation --

// One mesh of all `meshes` in order, in the interleaved layout of the first one: each mesh's
// attributes are matched by name and id with the layout's (missing ones stay zero, extra ones are
// dropped), its indices are offset by the vertices before it. The result is indexed (32-bit)
// when any input is; a non-indexed input then counts 0 .. n−1 as its indices. Aborts when no
// meshes are passed, primitives differ or are strips, loops or fans, or a matched attribute
// differs in format or array size.
MeshData concatenate(MeshList meshes);
// The same into the layout of `destination`, whose previous contents are replaced.
void concatenateInto(MeshData& destination, MeshList meshes);

// The counts `concatenate` produces: {index count, vertex count}.
std::pair<std::uint32_t, std::uint32_t> concatenatedCounts(MeshList meshes);
// The core of concatenation: writes all `meshes` into `indices` (empty, or the total index count)
// and `vertexData` (the total vertex count in `layout`, whose offsets are from the start of
// `vertexData`). Abort messages start with `messagePrefix` ("MeshTools::concatenate():").
// `vertexData` may alias the first mesh's own vertex data at the same place.
void concatenateIntoArrays(std::span<std::uint32_t> indices, std::span<char> vertexData,
    std::span<const MeshAttributeData> layout, MeshList meshes, std::string_view messagePrefix);

// -- Normals --

// One normal per triangle of `positions` (every three consecutive positions), written to its
// three vertices: normalize(cross(b − a, c − a)). Sizes must be equal and a multiple of three.
void generateFlatNormalsInto(StridedArrayView<const Vector3> positions, StridedArrayView<Vector3> normals);
std::vector<Vector3> generateFlatNormals(StridedArrayView<const Vector3> positions);

// Smooth normals of an indexed triangle list: each vertex gets the normalized sum of the normals
// of the triangles that use it, weighted by triangle area and by the triangle's angle at the
// vertex. Vertices that no triangle with non-zero area uses get (0, 0, 0). The index count must
// be a multiple of three, every index below the position count, and `normals` as long as
// `positions`. Instantiated for 8-, 16- and 32-bit indices.
template<class T> void generateSmoothNormalsInto(std::span<const T> indices, StridedArrayView<const Vector3> positions,
    StridedArrayView<Vector3> normals);
template<class T> std::vector<Vector3> generateSmoothNormals(std::span<const T> indices, StridedArrayView<const Vector3> positions);

// -- Bounds --

// An enclosing sphere of the points, close to the smallest one ("bouncing bubble": two passes
// that move and grow a sphere towards outlying points, then a pass that grows it to take in any
// point still outside): {center, radius}. An empty list gives {(0, 0, 0), 0}.
std::pair<Vector3, float> boundingSphereBouncingBubble(StridedArrayView<const Vector3> points);

}
