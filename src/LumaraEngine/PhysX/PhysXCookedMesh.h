#pragma once
// `Data::CookedMesh`: a cooked collision mesh and its byte stream, the format the cooking writes,
// the scene data keeps after a 4-byte header (Data::createPhysXData), packaging ships as PhysX
// chunks and the PhysX manager reads back into meshes. Writing and reading live here, once.
//
// Stream layout, little-endian, no padding but where stated:
//
//   offset  size          field
//   0       4             magic "LPXM"
//   4       u16           version, 1
//   6       u16           kind: 1 triangle mesh, 2 convex mesh (the PhysXData::Type values)
//
// Convex mesh (kind 2):
//   8       u32           vertex count V, 4 to 255
//   12      u32           face count F, at least 4
//   16      u32           face index count I
//   20      V × 12        vertices: x, y, z as 32-bit floats
//           F × 20        faces: outward unit normal (3 floats) and distance d (float) of the face
//                         plane n·p + d = 0, u16 first entry in the face indices, u16 entry count
//                         (at least 3)
//           I × u8        face indices: the vertices of each face, counter-clockwise seen from
//                         outside
//
// Triangle mesh (kind 1):
//   8       u32           flags: bit 0 set when the triangles have 16-bit indices
//   12      u32           vertex count V, at least 3
//   16      u32           triangle count T, at least 1
//   20      u32           tree node count N, at least 1
//   24      V × 12        vertices: x, y, z as 32-bit floats
//           T × 3 × (2|4) the triangles' vertex indices, as given to the cooking
//           0 or 2        zero bytes, so that what follows starts at a multiple of 4
//           T × u32       the triangle order of the bounding-volume tree: every triangle once
//           N × 32        tree nodes, node 0 the root: minimum and maximum corner of the node's
//                         box (3 + 3 floats), u32 first, u32 count. A count of 0 makes an inner
//                         node whose children are the nodes first and first + 1 (both after the
//                         node itself); otherwise a leaf over the entries first to first + count - 1
//                         of the triangle order.
//
// Bytes after the end of the layout are ignored, so the zero padding that packaging adds to a
// cooked record does not make it unreadable.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Base/MathTypes.h"
#include "LumaraEngine/Data/AssetData.h"

namespace LumaraEngine::Data {

struct CookedMesh {
    // One face of a convex mesh.
    struct Face {
        Vector3 normal;
        float distance = 0.0f;
        std::uint16_t firstIndex = 0;
        std::uint16_t indexCount = 0;
    };

    // One node of a triangle mesh's bounding-volume tree.
    struct Node {
        Vector3 min, max;
        std::uint32_t first = 0;
        std::uint32_t count = 0;
    };

    static constexpr char Magic[4]{'L', 'P', 'X', 'M'};
    static constexpr std::uint16_t Version = 1;
    static constexpr std::uint32_t MaxConvexVertices = 255;

    PhysXData::Type type = PhysXData::Type::ConvexMesh;
    std::vector<Vector3> vertices;

    /* Convex meshes */
    std::vector<Face> faces;
    std::vector<std::uint8_t> faceIndices;

    /* Triangle meshes: three vertex indices per triangle */
    bool sixteenBitIndices = false;
    std::vector<std::uint32_t> triangles;
    std::vector<std::uint32_t> treeTriangles;
    std::vector<Node> nodes;

    // Triangles (triangle mesh) or faces (convex mesh).
    std::size_t primitiveCount() const { return type == PhysXData::Type::TriangleMesh ? triangles.size()/3 : faces.size(); }
};

// The stream of `mesh`, which must satisfy what the layout above requires (aborts otherwise).
std::vector<char> writeCookedMesh(const CookedMesh& mesh);

// The mesh a stream holds. Empty when the stream is not a complete, consistent cooked mesh of that
// layout (wrong magic, version or kind, a count beyond the bytes there are, an index out of range, a
// tree node that does not point forward); `error`, when given, then says what is wrong. Never
// reads beyond the end of `stream`.
std::optional<CookedMesh> readCookedMesh(std::span<const char> stream, std::string* error = nullptr);

}
