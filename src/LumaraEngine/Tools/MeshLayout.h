#pragma once
// The packed vertex layouts of every mesh the engine stores, batches or draws, chosen by a set of
// `MeshDataFlag` bits, and the conversions of a mesh into such a layout (clone, pack, unpack).
// Used by the asset compiler, the scene file's mesh chunks, text meshes, mesh batches and the
// renderer.

#include <array>
#include <cstdint>
#include <vector>

#include "Base/EnumSet.h"
#include "Base/MeshData.h"
#include "Base/StridedArrayView2D.h"

namespace LumaraEngine {

enum class MeshDataFlag: std::uint32_t {
    Position = 0x1,
    TextureCoordinates = 0x2,
    Normals = 0x4,
    Tangents = 0x8,
    ObjectIds = 0x10,
    // Joint ids and weights.
    Skinning = 0x20,
    // Eight joints per vertex instead of four (only with Skinning).
    SecondaryJoints = 0x40,
    Colors = 0x80,
    TextureCoordinates1 = 0x100,
    // The six attributes of a glyph vertex of the text kit (custom 4 to 9).
    Slug = 0x200,
    // Use the quantized formats (read only by the one-set form of `getLayout`).
    Quantized = 0x400,
};
using MeshDataFlags = EnumSet<MeshDataFlag>;
LUMARA_ENUM_FLAGS(MeshDataFlag)

// `a >= b`: `a` holds every bit of `b`.
constexpr bool operator>=(MeshDataFlags a, MeshDataFlags b) { return a.contains(b); }
constexpr bool operator>=(MeshDataFlag a, MeshDataFlags b) { return MeshDataFlags{a}.contains(b); }

// The custom attribute of the 2-byte padding after a quantized normal.
constexpr MeshAttribute MeshAttributePadding = meshAttributeCustom(42);

// One row of `meshAttributes`: which attribute a flag contributes and in which formats.
struct MeshAttributeRow {
    MeshDataFlag flag;
    MeshAttribute name;
    VertexFormat floatFormat;       // VertexFormat{} when the row exists only quantized
    VertexFormat quantizedFormat;
    std::uint32_t id;               // index among the attributes of the same name
    std::uint16_t arraySize;        // 0 = not an array
    MeshDataFlag arrayFlag;         // MeshDataFlag{} = none
    std::uint16_t flaggedArraySize; // array size when the array flag is set
};

// The sixteen rows; their order is the interleave order of every layout.
extern const std::array<MeshAttributeRow, 16> meshAttributes;

// The attribute records of the layout: every row whose flag is in `layoutFlags` takes part (an
// empty set without Slug means Position), in its quantized format when the flag is in
// `quantizedFlags`, else its float format; rows without a format are skipped. Offsets run in row
// order, all with one stride. Aborts with an assertion when no row takes part.
std::vector<MeshAttributeData> getLayout(MeshDataFlags layoutFlags, MeshDataFlags quantizedFlags, std::uint32_t vertexCount);
// The same with layout flags = `flags` without Quantized, quantized flags = `flags` when it holds
// Quantized, else none.
std::vector<MeshAttributeData> getLayout(MeshDataFlags flags, std::uint32_t vertexCount);

// The flags of which every row is present in `mesh` (by attribute name and id; formats are not
// looked at). SecondaryJoints is reported when joint ids or weights hold more than four elements
// and skinning is complete; Quantized never.
MeshDataFlags getMeshFlags(const MeshData& mesh);

// A new mesh with the source's primitive and vertex count in the layout: zeroed vertex data, and
// room for the source's index count of 32-bit indices when the source is indexed.
MeshData cloneMeshDataUninitialized(MeshDataFlags layoutFlags, MeshDataFlags quantizedFlags, const MeshData& mesh);
// Writes the source's indices, widened to 32 bits, into the destination's 32-bit indices (nothing
// when the source is not indexed). Aborts unless the destination has as many 32-bit indices.
void copyMeshIndexData(MeshData& destination, const MeshData& source);
// Copies, byte for byte, every attribute of the destination that the source also has (same name
// and id) with `MeshTools::copyAttribute`.
void copyMeshVertexData(MeshData& destination, const MeshData& source);
// `cloneMeshDataUninitialized`, then the indices and the attributes copied without format
// conversion (for layouts whose formats equal the source's).
MeshData cloneMeshData(MeshDataFlags layoutFlags, MeshDataFlags quantizedFlags, const MeshData& mesh);

// The mesh in the layout with the quantized formats of `quantizedFlags`: normals, tangents,
// colours and weights whose flag is quantized are packed from floats to normalized integers
// (signed 16-bit for normals and tangents, unsigned 16-bit for colours and weights); every other
// attribute is copied. Attributes to be packed must have their float format in the source.
MeshData packMesh(MeshDataFlags layoutFlags, MeshDataFlags quantizedFlags, const MeshData& mesh);
// `packMesh(getMeshFlags(mesh), quantizedFlags, mesh)`.
MeshData packMesh(MeshDataFlags quantizedFlags, const MeshData& mesh);

// The mesh in `targetLayout` with the attributes of `flagsToUnpack` converted back to floats and
// all others kept in their quantized formats (and copied). `targetLayout` must not hold
// Quantized (aborts with an assertion); attributes to be unpacked must have their quantized
// format in the source.
MeshData unpackMesh(MeshDataFlags targetLayout, MeshDataFlags flagsToUnpack, const MeshData& mesh);
// `unpackMesh(getMeshFlags(mesh), flagsToUnpack, mesh)`.
MeshData unpackMesh(MeshDataFlags flagsToUnpack, const MeshData& mesh);

// Converts one attribute of raw interleaved data (vertices × bytes) from floats to its quantized
// form: Normal and Tangent to signed 16-bit normalized, Color and Weights to unsigned 16-bit
// normalized, component by component; any other name is copied byte for byte. The destination
// must hold at least as many vertices and, per vertex, room for the converted components.
void packMeshAttributeDataInto(MeshAttribute name, StridedArrayView2D<const char> source, StridedArrayView2D<char> destination);
// The reverse: signed or unsigned 16-bit normalized to floats for the same names, a byte copy
// for the others.
void unpackMeshAttributeDataInto(MeshAttribute name, StridedArrayView2D<const char> source, StridedArrayView2D<char> destination);

}
