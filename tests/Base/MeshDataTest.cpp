/*
 * Fixes the numbers, sizes and names of vertex formats and mesh enums, then the way mesh data is
 * viewed, checked, owned and moved. A mesh here is raw index and vertex bytes plus attribute
 * descriptions that give a format, offset, vertex count and stride; the typed views are laid over
 * those bytes. Several tests share the interleaved sample mesh, which is built afresh for each of
 * them, so changes do not carry over. Misuse is expected to abort, and the tests compare the
 * message, so rewording one means updating it here too.
 */
#include <cstring>

#include "Base/MeshData.h"
#include "MeshTestSupport.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using TestSupport::MeshBuilder;
using TestSupport::printed;

namespace {

// What the format functions must return for one format. The printed name doubles as the label of a
// failing row.
struct FormatCase {
    VertexFormat format;
    std::uint32_t number;
    std::uint32_t size;
    std::uint32_t componentCount;
    // For a normalized vector this is the normalized scalar format, so the normalization survives
    // taking a format apart.
    VertexFormat componentFormat;
    bool normalized;
    const char* printed;
};

}

/* These numbers are stored in scene files */
TEST(VertexFormat, NumbersSizesAndComponents) {
    // The size is the component count times the component size: Vector3sNormalized has 3 * 2 = 6
    // bytes and Vector3d has 3 * 8 = 24.
    const FormatCase cases[]{
        {VertexFormat::Float, 1, 4, 1, VertexFormat::Float, false, "VertexFormat::Float"},
        {VertexFormat::Half, 2, 2, 1, VertexFormat::Half, false, "VertexFormat::Half"},
        {VertexFormat::UnsignedShort, 8, 2, 1, VertexFormat::UnsignedShort, false, "VertexFormat::UnsignedShort"},
        {VertexFormat::UnsignedShortNormalized, 9, 2, 1, VertexFormat::UnsignedShortNormalized, true, "VertexFormat::UnsignedShortNormalized"},
        {VertexFormat::UnsignedInt, 12, 4, 1, VertexFormat::UnsignedInt, false, "VertexFormat::UnsignedInt"},
        {VertexFormat::Int, 13, 4, 1, VertexFormat::Int, false, "VertexFormat::Int"},
        {VertexFormat::Vector2, 14, 8, 2, VertexFormat::Float, false, "VertexFormat::Vector2"},
        {VertexFormat::Vector2h, 15, 4, 2, VertexFormat::Half, false, "VertexFormat::Vector2h"},
        {VertexFormat::Vector3, 27, 12, 3, VertexFormat::Float, false, "VertexFormat::Vector3"},
        {VertexFormat::Vector3d, 29, 24, 3, VertexFormat::Double, false, "VertexFormat::Vector3d"},
        {VertexFormat::Vector3sNormalized, 37, 6, 3, VertexFormat::ShortNormalized, true, "VertexFormat::Vector3sNormalized"},
        {VertexFormat::Vector4, 40, 16, 4, VertexFormat::Float, false, "VertexFormat::Vector4"},
        {VertexFormat::Vector4ubNormalized, 44, 4, 4, VertexFormat::UnsignedByteNormalized, true, "VertexFormat::Vector4ubNormalized"},
        {VertexFormat::Vector4usNormalized, 48, 8, 4, VertexFormat::UnsignedShortNormalized, true, "VertexFormat::Vector4usNormalized"},
        {VertexFormat::Vector4sNormalized, 50, 8, 4, VertexFormat::ShortNormalized, true, "VertexFormat::Vector4sNormalized"},
        {VertexFormat::Vector4i, 52, 16, 4, VertexFormat::Int, false, "VertexFormat::Vector4i"},
    };
    for(const FormatCase& c: cases) {
        EXPECT_EQ(std::uint32_t(c.format), c.number) << c.printed;
        EXPECT_EQ(vertexFormatSize(c.format), c.size) << c.printed;
        EXPECT_EQ(vertexFormatComponentCount(c.format), c.componentCount) << c.printed;
        EXPECT_EQ(vertexFormatComponentFormat(c.format), c.componentFormat) << c.printed;
        EXPECT_EQ(isVertexFormatNormalized(c.format), c.normalized) << c.printed;
        EXPECT_EQ(printed(c.format), c.printed);
    }
    // 53 is one past the highest number in use, and unknown values are printed in hexadecimal.
    EXPECT_EQ(printed(VertexFormat(53)), "VertexFormat(0x35)");
    // The zero value is not a format, so a default-initialized field can be told from a real one.
    EXPECT_FALSE(isVertexFormatKnown(VertexFormat{}));
    LUMARA_EXPECT_ABORT(vertexFormatSize(VertexFormat(53)), "vertexFormatSize(): invalid format VertexFormat(0x35)");
}

TEST(VertexFormat, ComposesFromComponentCountAndNormalization) {
    // Takes each format apart into component, count and normalization and puts it together again.
    // This holds only while the numbers 1 to 52 have no gap and no two formats share the same
    // three properties.
    for(std::uint32_t number = 1; number <= 52; ++number) {
        const VertexFormat format = VertexFormat(number);
        EXPECT_EQ(vertexFormat(vertexFormatComponentFormat(format), vertexFormatComponentCount(format),
            isVertexFormatNormalized(format)), format) << printed(format);
    }
    EXPECT_EQ(vertexFormat(VertexFormat::Short, 3, true), VertexFormat::Vector3sNormalized);
    // The flag decides the outcome, not the component passed in: false strips the normalization
    // from UnsignedByteNormalized.
    EXPECT_EQ(vertexFormat(VertexFormat::UnsignedByteNormalized, 4, false), VertexFormat::Vector4ub);
    // A float component has no normalized counterpart, so asking for one aborts instead of
    // returning the plain format.
    LUMARA_EXPECT_ABORT(vertexFormat(VertexFormat::Float, 2, true), "vertexFormat(): VertexFormat::Float can't be made normalized");
}

TEST(MeshData, EnumNumbersAndNames) {
    EXPECT_EQ(std::uint16_t(MeshAttribute::Position), 1);
    EXPECT_EQ(std::uint16_t(MeshAttribute::Tangent), 2);
    EXPECT_EQ(std::uint16_t(MeshAttribute::Bitangent), 3);
    EXPECT_EQ(std::uint16_t(MeshAttribute::Normal), 4);
    EXPECT_EQ(std::uint16_t(MeshAttribute::TextureCoordinates), 5);
    EXPECT_EQ(std::uint16_t(MeshAttribute::Color), 6);
    EXPECT_EQ(std::uint16_t(MeshAttribute::JointIds), 7);
    EXPECT_EQ(std::uint16_t(MeshAttribute::Weights), 8);
    EXPECT_EQ(std::uint16_t(MeshAttribute::ObjectId), 9);
    // Custom attributes start at 32768, so number 42 is stored as 32768 + 42 = 32810. Printing
    // takes the offset off again and shows Custom(42).
    EXPECT_EQ(std::uint16_t(meshAttributeCustom(42)), 32810);
    EXPECT_EQ(std::uint16_t(meshAttributeCustom(4)), 32772);
    EXPECT_EQ(std::uint32_t(MeshIndexType::UnsignedByte), 1u);
    EXPECT_EQ(std::uint32_t(MeshIndexType::UnsignedInt), 3u);
    EXPECT_EQ(std::uint32_t(MeshPrimitive::Points), 1u);
    EXPECT_EQ(std::uint32_t(MeshPrimitive::Triangles), 5u);
    EXPECT_EQ(std::uint32_t(MeshPrimitive::TriangleFan), 7u);

    EXPECT_EQ(printed(MeshAttribute::Weights), "MeshAttribute::Weights");
    EXPECT_EQ(printed(meshAttributeCustom(42)), "MeshAttribute::Custom(42)");
    // 12 is neither a named attribute nor in the custom range, so it prints as a raw hexadecimal
    // value.
    EXPECT_EQ(printed(MeshAttribute(12)), "MeshAttribute(0xc)");
    EXPECT_EQ(printed(MeshIndexType::UnsignedShort), "MeshIndexType::UnsignedShort");
    EXPECT_EQ(printed(MeshPrimitive::TriangleStrip), "MeshPrimitive::TriangleStrip");
}

namespace {

/* One interleaved vertex: position, padding, normal */
struct Vertex {
    Vector3 position;
    // Moves the normal from byte 12 to byte 16, so that its offset does not simply follow from the
    // size of the position.
    std::uint32_t padding;
    Vector3s normal;
    // Fills the vertex up to 24 bytes, a multiple of the 4-byte alignment its floats need.
    std::uint16_t padding2;
};
// 12 + 4 + 6 + 2 bytes without any hidden padding. The attribute offset 16 and the byte positions
// in the tests below rely on this layout.
static_assert(sizeof(Vertex) == 24);

// Builds a fresh mesh that owns its data: three vertices, all with different positions and
// normals, so a wrong offset or stride shows up as a wrong value.
MeshData interleavedMesh() {
    std::vector<char> vertexData(3*sizeof(Vertex));
    const Vertex vertices[]{
        {{1.0f, 2.0f, 3.0f}, 0, {0, 0, 32767}, 0},
        {{4.0f, 5.0f, 6.0f}, 0, {0, 32767, 0}, 0},
        {{7.0f, 8.0f, 9.0f}, 0, {32767, 0, 0}, 0},
    };
    std::memcpy(vertexData.data(), vertices, sizeof(vertices));
    // The indices differ from 0, 1, 2 so that reading vertex order in place of index order is
    // noticed.
    const std::vector<std::uint16_t> indices{2, 0, 1};
    // Three 16-bit indices take 3 * 2 = 6 bytes.
    std::vector<char> indexData(6);
    std::memcpy(indexData.data(), indices.data(), 6);
    return MeshData{MeshPrimitive::Triangles, std::move(indexData), MeshIndexType::UnsignedShort, std::move(vertexData), {
        MeshAttributeData{MeshAttribute::Position, VertexFormat::Vector3, 0, 3, sizeof(Vertex)},
        MeshAttributeData{MeshAttribute::Normal, VertexFormat::Vector3sNormalized, 16, 3, sizeof(Vertex)},
    }};
}

}

TEST(MeshData, TypedAndRawAccessOfInterleavedData) {
    MeshData mesh = interleavedMesh();
    EXPECT_EQ(mesh.vertexCount(), 3u);
    EXPECT_TRUE(mesh.isIndexed());
    EXPECT_EQ(mesh.indexCount(), 3u);
    EXPECT_EQ(mesh.index(0), 2u);
    EXPECT_EQ(mesh.indicesAsArray(), (std::vector<std::uint32_t>{2, 0, 1}));
    // The typed view has to match the stored 16-bit type, whereas the array above widens the
    // indices to 32 bits.
    EXPECT_EQ(mesh.indices<std::uint16_t>()[2], 1);
    EXPECT_TRUE(mesh.hasAttribute(MeshAttribute::Normal));
    EXPECT_FALSE(mesh.hasAttribute(MeshAttribute::Color));
    EXPECT_EQ(mesh.attributeId(MeshAttribute::Normal), 1u);

    EXPECT_EQ(mesh.attribute<Vector3>(MeshAttribute::Position)[1], (Vector3{4.0f, 5.0f, 6.0f}));
    EXPECT_EQ(mesh.attribute<Vector3s>(MeshAttribute::Normal)[2], (Vector3s{32767, 0, 0}));
    mesh.mutableAttribute<Vector3>(MeshAttribute::Position)[2] = Vector3{-1.0f, -2.0f, -3.0f};
    // Reads by attribute number what was just written by name, which shows that both views lie
    // over the same bytes.
    EXPECT_EQ(mesh.attribute<Vector3>(0)[2], (Vector3{-1.0f, -2.0f, -3.0f}));

    const StridedArrayView2D<const char> bytes = mesh.attributeBytes(1);
    // The second dimension is the 6 bytes of the format, not the 24 bytes of the stride, so the
    // padding stays out of the view.
    EXPECT_EQ(bytes.size(), (std::pair<std::size_t, std::size_t>{3, 6}));
    EXPECT_EQ(bytes.stride().first, 24);
    // Vertex 1 starts at byte 24 and its normal 16 bytes further on, at byte 40.
    EXPECT_EQ(bytes.rowData(1), mesh.vertexData().data() + 24 + 16);

    LUMARA_EXPECT_ABORT(mesh.attribute<Vector3>(MeshAttribute::Normal),
        "MeshData::attribute(): improper type requested for MeshAttribute::Normal of format VertexFormat::Vector3sNormalized");
    // A missing attribute is treated as index 0 among zero attributes of that name, hence the
    // range message.
    LUMARA_EXPECT_ABORT(mesh.attribute<Vector2>(MeshAttribute::Color),
        "MeshData::attribute(): index 0 out of range for 0 MeshAttribute::Color attributes");
    LUMARA_EXPECT_ABORT(mesh.indices<std::uint32_t>(), "MeshData::indices(): improper type requested for MeshIndexType::UnsignedShort");
}

TEST(MeshData, RejectsAttributesOutsideTheVertexData) {
    // Three positions of 12 bytes need 36 bytes, so the buffer is exactly one byte short.
    std::vector<char> vertexData(3*12 - 1);
    LUMARA_EXPECT_ABORT((MeshData{MeshPrimitive::Triangles, vertexData,
        {MeshAttributeData{MeshAttribute::Position, VertexFormat::Vector3, 0, 3, 12}}}),
        "MeshData: attribute 0 [0:36] is out of bounds for 35 bytes of vertex data");
    // The second attribute ends at 36 + 2 * 12 = 60 and fits into the 72 bytes, so only its
    // differing vertex count can be the reason for the abort.
    LUMARA_EXPECT_ABORT((MeshData{MeshPrimitive::Triangles, std::vector<char>(72), {
        MeshAttributeData{MeshAttribute::Position, VertexFormat::Vector3, 0, 3, 12},
        MeshAttributeData{MeshAttribute::Normal, VertexFormat::Vector3, 36, 2, 12}}}),
        "MeshData: attribute 1 has 2 vertices but 3 expected");
    // 5 bytes hold two 16-bit indices and a half, so no index count would fit.
    LUMARA_EXPECT_ABORT((MeshData{MeshPrimitive::Triangles, std::vector<char>(5), MeshIndexType::UnsignedShort, std::vector<char>{}, {}, 0}),
        "MeshData: index data of 5 bytes is not a whole number of MeshIndexType::UnsignedShort indices");
}

// Eight values over two vertices make four per vertex. Row 1, column 2 is therefore value number 1
// * 4 + 2 = 6 counted from zero, which is 7.
TEST(MeshData, ArrayAttributesAreViewedPerElement) {
    MeshData mesh = MeshBuilder{2}
        .add<std::uint16_t>(MeshAttribute::JointIds, VertexFormat::UnsignedShort, {1, 2, 3, 4, 5, 6, 7, 8}, 4)
        .build();
    const StridedArrayView2D<const std::uint16_t> joints = mesh.arrayAttribute<std::uint16_t>(MeshAttribute::JointIds);
    EXPECT_EQ(joints.size(), (std::pair<std::size_t, std::size_t>{2, 4}));
    EXPECT_EQ(joints(1, 2), 7);
    // The bytes per vertex cover the whole array: 4 * 2 = 8.
    EXPECT_EQ(mesh.attributeBytes(0).size().second, 8u);
    // The element type is right, but a plain view gives one value per vertex and would leave out
    // the other three, so it aborts.
    LUMARA_EXPECT_ABORT(mesh.attribute<std::uint16_t>(MeshAttribute::JointIds),
        "MeshData::attribute(): MeshAttribute::JointIds is an array attribute, use arrayAttribute() to access it");
}

TEST(MeshData, ReferencedDataIsWritableOnlyWhenMutable) {
    const float positions[]{1.0f, 2.0f, 3.0f};
    // The span only points at the local array, which has to outlive the mesh built on it.
    std::span<const char> bytes{reinterpret_cast<const char*>(positions), sizeof(positions)};
    // Empty flags mean that the data is neither owned nor mutable, so the mesh may read it but
    // must refuse to write.
    MeshData mesh{MeshPrimitive::Points, DataFlags{}, bytes,
        {MeshAttributeData{MeshAttribute::Position, VertexFormat::Vector3, 0, 1, 12}}};
    // The same address proves that the bytes were referenced and not copied.
    EXPECT_EQ(mesh.vertexData().data(), bytes.data());
    EXPECT_FALSE(mesh.vertexDataFlags().contains(DataFlag::Owned));
    EXPECT_EQ(mesh.attribute<Vector3>(MeshAttribute::Position)[0], (Vector3{1.0f, 2.0f, 3.0f}));
    LUMARA_EXPECT_ABORT(mesh.mutableAttribute<Vector3>(MeshAttribute::Position),
        "MeshData::mutableAttribute(): vertex data not mutable");

    /* A copy owns its data */
    MeshData copy = mesh.copy();
    EXPECT_NE(copy.vertexData().data(), bytes.data());
    copy.mutableAttribute<Vector3>(MeshAttribute::Position)[0].x = 5.0f;
    // Writing to the copy must leave the caller's array as it was.
    EXPECT_EQ(positions[0], 1.0f);
}

TEST(MeshData, MoveKeepsViewsAndReleaseEmpties) {
    MeshData mesh = interleavedMesh();
    // Remembers the address, so that the moves and the release below can be shown to hand over the
    // same buffer.
    const char* vertexData = mesh.vertexData().data();
    MeshData moved{std::move(mesh)};
    EXPECT_EQ(moved.vertexData().data(), vertexData);
    EXPECT_EQ(moved.attribute<Vector3>(MeshAttribute::Position)[0], (Vector3{1.0f, 2.0f, 3.0f}));
    // The moved-from mesh reports no vertices, so nothing can be looked up through descriptions of
    // data it has given away.
    EXPECT_EQ(mesh.vertexCount(), 0u);

    MeshData assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.indexCount(), 3u);

    std::vector<char> indices = assigned.releaseIndexData();
    EXPECT_EQ(indices.size(), 6u);
    // Releasing the index data leaves the mesh indexed with zero indices. It does not turn into a
    // non-indexed mesh, which would be drawn from its vertices directly.
    EXPECT_TRUE(assigned.isIndexed());
    EXPECT_EQ(assigned.indexCount(), 0u);
    std::vector<char> vertices = assigned.releaseVertexData();
    EXPECT_EQ(vertices.data(), vertexData);
    // The attributes go together with the vertex data, as they would otherwise describe bytes that
    // are no longer there.
    EXPECT_EQ(assigned.attributeCount(), 0u);
}

// A default mesh has no index type, vertices or attributes, yet its primitive is set and can be
// queried.
TEST(MeshData, DefaultIsAnEmptyTriangleMesh) {
    const MeshData mesh;
    EXPECT_EQ(mesh.primitive(), MeshPrimitive::Triangles);
    EXPECT_FALSE(mesh.isIndexed());
    EXPECT_EQ(mesh.vertexCount(), 0u);
    EXPECT_EQ(mesh.attributeCount(), 0u);
}
