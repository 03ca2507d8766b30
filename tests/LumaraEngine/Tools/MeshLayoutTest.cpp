/*
 * Checks the mesh layout functions from two sides: getLayout turning flag sets into interleaved
 * attribute lists, and real meshes run through packing, unpacking, cloning and index copying. The
 * layout test is table driven, so a new case is one entry with its offsets and stride worked out
 * by hand. The whole-mesh tests build small sources, several of them from the shared floatMesh,
 * and the unpacking checks take freshly packed data as input, so a packing error shows up there
 * too. Violated preconditions are checked as aborts whose message must match.
 */
#include <cstring>
#include <string>
#include <vector>

#include "LumaraEngine/Tools/MeshLayout.h"
#include "../../Base/MeshTestSupport.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using TestSupport::MeshBuilder;
using TestSupport::printed;

namespace {

// Two-byte filler expected right after a quantized normal: three 16-bit components take 6 bytes,
// and one more unsigned short makes 8, so the next attribute starts on a multiple of four.
constexpr MeshAttribute Padding = meshAttributeCustom(42);

// One expected row of a layout. The offset is in bytes from the start of the vertex, and an
// arraySize of 0 marks an attribute that isn't an array.
struct ExpectedAttribute {
    MeshAttribute name;
    VertexFormat format;
    std::size_t offset;
    std::uint16_t arraySize;
};

struct LayoutCase {
    const char* name;
    MeshDataFlags layoutFlags;
    // Passed only to the three-argument getLayout. Cases with oneSetForm leave it empty and put
    // Quantized into layoutFlags when they want packed formats.
    MeshDataFlags quantizedFlags;
    bool oneSetForm;               /* getLayout(layoutFlags, n) */
    std::vector<ExpectedAttribute> attributes;
    std::int32_t stride;
};

// The low nine bits. Slug isn't among them, as neither all-nine case expects a glyph attribute.
const MeshDataFlags AllNine = MeshDataFlags::fromUnderlying(0x1ff);

}

TEST(MeshLayout, GetLayoutOffsetsFormatsAndStrides) {
    using F = MeshDataFlag;
    using A = MeshAttribute;
    using V = VertexFormat;
    // Offsets are running sums of the sizes before them. In the first case 12 bytes of position, 8
    // of texture coordinates, 4 of object id, 6 of normal and 2 of padding give offsets 0, 12, 20,
    // 24 and 30 and a stride of 32. Array attributes count each element: eight float weights at
    // offset 92 take 32 bytes and end at 124.
    const LayoutCase cases[]{
        {"default mesh batch, quantized", F::Position|F::TextureCoordinates|F::Normals|F::ObjectIds|F::Quantized, {}, true, {
            {A::Position, V::Vector3, 0, 0}, {A::TextureCoordinates, V::Vector2, 12, 0}, {A::ObjectId, V::UnsignedInt, 20, 0},
            {A::Normal, V::Vector3sNormalized, 24, 0}, {Padding, V::UnsignedShort, 30, 0}}, 32},
        {"tangent frame, float", F::Position|F::TextureCoordinates|F::Normals|F::Tangents, {}, true, {
            {A::Position, V::Vector3, 0, 0}, {A::TextureCoordinates, V::Vector2, 12, 0}, {A::Tangent, V::Vector4, 20, 0},
            {A::Normal, V::Vector3, 36, 0}}, 48},
        {"all nine, quantized", AllNine, AllNine, false, {
            {A::Position, V::Vector3, 0, 0}, {A::TextureCoordinates, V::Vector2, 12, 0}, {A::TextureCoordinates, V::Vector2, 20, 0},
            {A::Color, V::Vector4usNormalized, 28, 0}, {A::Tangent, V::Vector4sNormalized, 36, 0}, {A::ObjectId, V::UnsignedInt, 44, 0},
            {A::Normal, V::Vector3sNormalized, 48, 0}, {Padding, V::UnsignedShort, 54, 0},
            {A::JointIds, V::UnsignedShort, 56, 8}, {A::Weights, V::UnsignedShortNormalized, 72, 8}}, 88},
        {"all nine, float", AllNine, {}, false, {
            {A::Position, V::Vector3, 0, 0}, {A::TextureCoordinates, V::Vector2, 12, 0}, {A::TextureCoordinates, V::Vector2, 20, 0},
            {A::Color, V::Vector4, 28, 0}, {A::Tangent, V::Vector4, 44, 0}, {A::ObjectId, V::UnsignedInt, 60, 0},
            {A::Normal, V::Vector3, 64, 0}, {A::JointIds, V::UnsignedShort, 76, 8}, {A::Weights, V::Float, 92, 8}}, 124},
        {"glyphs with object ids", F::Slug|F::ObjectIds, {}, true, {
            {A::ObjectId, V::UnsignedInt, 0, 0}, {meshAttributeCustom(4), V::Vector2, 4, 0}, {meshAttributeCustom(5), V::Vector2, 12, 0},
            {meshAttributeCustom(6), V::Vector4, 20, 0}, {meshAttributeCustom(7), V::Vector4, 36, 0},
            {meshAttributeCustom(8), V::Vector4, 52, 0}, {meshAttributeCustom(9), V::Vector4ubNormalized, 68, 0}}, 72},
        {"glyphs quantized keep their formats", F::Slug|F::Quantized, {}, true, {
            {meshAttributeCustom(4), V::Vector2, 0, 0}, {meshAttributeCustom(5), V::Vector2, 8, 0},
            {meshAttributeCustom(6), V::Vector4, 16, 0}, {meshAttributeCustom(7), V::Vector4, 32, 0},
            {meshAttributeCustom(8), V::Vector4, 48, 0}, {meshAttributeCustom(9), V::Vector4ubNormalized, 64, 0}}, 68},
        {"empty set means positions", {}, {}, true, {{A::Position, V::Vector3, 0, 0}}, 12},
        {"empty set, three-argument form", {}, AllNine, false, {{A::Position, V::Vector3, 0, 0}}, 12},
        {"quantized normal gets padding", F::Normals|F::Quantized, {}, true, {
            {A::Normal, V::Vector3sNormalized, 0, 0}, {Padding, V::UnsignedShort, 6, 0}}, 8},
        {"float normal has no padding", F::Normals, {}, true, {{A::Normal, V::Vector3, 0, 0}}, 12},
        {"skinning with four joints", F::Skinning, {}, true, {
            {A::JointIds, V::UnsignedShort, 0, 4}, {A::Weights, V::Float, 8, 4}}, 24},
        {"skinning with eight joints", F::Skinning|F::SecondaryJoints, {}, true, {
            {A::JointIds, V::UnsignedShort, 0, 8}, {A::Weights, V::Float, 16, 8}}, 48},
        {"skinning quantized", F::Skinning|F::Quantized, {}, true, {
            {A::JointIds, V::UnsignedShort, 0, 4}, {A::Weights, V::UnsignedShortNormalized, 8, 4}}, 16},
        {"secondary joints without skinning add nothing", F::Position|F::SecondaryJoints, {}, true, {
            {A::Position, V::Vector3, 0, 0}}, 12},
        {"quantized flags apply only where set", F::Colors|F::Normals, F::Colors, false, {
            {A::Color, V::Vector4usNormalized, 0, 0}, {A::Normal, V::Vector3, 8, 0}}, 20},
        {"second texture coordinates alone", F::TextureCoordinates1, {}, true, {
            {A::TextureCoordinates, V::Vector2, 0, 0}}, 8},
    };

    for(const LayoutCase& c: cases) {
        SCOPED_TRACE(c.name);
        const std::vector<MeshAttributeData> layout = c.oneSetForm ?
            getLayout(c.layoutFlags, 7) : getLayout(c.layoutFlags, c.quantizedFlags, 7);
        // Has to be an ASSERT: the loop below indexes c.attributes with positions taken from
        // layout and would read past its end if layout were longer.
        ASSERT_EQ(layout.size(), c.attributes.size());
        for(std::size_t i = 0; i != layout.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(printed(layout[i].name), printed(c.attributes[i].name));
            EXPECT_EQ(printed(layout[i].format), printed(c.attributes[i].format));
            EXPECT_EQ(layout[i].offset, c.attributes[i].offset);
            EXPECT_EQ(layout[i].arraySize, c.attributes[i].arraySize);
            EXPECT_EQ(layout[i].stride, c.stride);
            EXPECT_EQ(layout[i].vertexCount, 7u);
        }
    }
}

// Pins single cells by row number, so inserting or moving a row breaks this test. The ten rows
// seen in the quantized all-nine case come first and the six glyph attributes follow, which makes
// 16.
TEST(MeshLayout, TableHasSixteenRowsInInterleaveOrder) {
    ASSERT_EQ(meshAttributes.size(), 16u);
    // Row 7 is the normal padding: 32810 is 32768 + 42, the raw value of custom attribute 42.
    EXPECT_EQ(std::uint16_t(meshAttributes[7].name), 32810);
    // Without a float format the row drops out when normals stay unquantized, which is why the
    // float normal case above has a stride of 12.
    EXPECT_EQ(meshAttributes[7].floatFormat, VertexFormat{});
    EXPECT_EQ(meshAttributes[2].id, 1u);
    EXPECT_EQ(meshAttributes[9].flaggedArraySize, 8);
    EXPECT_EQ(std::uint16_t(meshAttributes[15].name), 32777);
}

// Covers two reasons for rejecting a flag set: it selects no attribute, so the vertex size is
// zero, or it holds Slug together with every bit outside Slug and ObjectIds. EXPECT_DEATH runs the
// call in a child process, so the abort doesn't end the test run.
TEST(MeshLayout, GetLayoutAbortsWithoutAttributesOrWithEveryBitAndSlug) {
    // SecondaryJoints only widens the skinning arrays and adds nothing alone. The set isn't empty
    // either, so the fallback to positions doesn't apply.
    EXPECT_DEATH(getLayout(MeshDataFlag::SecondaryJoints, 1),
        testing::ContainsRegex("Assertion vertexSize > 0 failed at .*MeshLayout\\.cpp:[0-9]+\n"));
    EXPECT_DEATH(getLayout(MeshDataFlag::Quantized, MeshDataFlags{}, 1),
        testing::ContainsRegex("Assertion vertexSize > 0 failed at .*MeshLayout\\.cpp:[0-9]+\n"));
    EXPECT_DEATH(getLayout(MeshDataFlags::fromUnderlying(0xffffffffu), {}, 1), testing::ContainsRegex(
        "Assertion !\\(layoutFlags >= MeshDataFlag::Slug && layoutFlags >= ~\\(MeshDataFlag::Slug \\| MeshDataFlag::ObjectIds\\)\\) "
        "failed at .*MeshLayout\\.cpp:[0-9]+\n"));
    // Clears only bit 4, which is ObjectIds. The condition masks that flag out, so the set is
    // rejected like the full one.
    EXPECT_DEATH(getLayout(MeshDataFlags::fromUnderlying(0xffffffefu), {}, 1),
        testing::ContainsRegex("Assertion !\\(layoutFlags >= MeshDataFlag::Slug"));
    /* One bit missing besides Slug and ObjectIds: a valid (if odd) layout */
    EXPECT_EQ(getLayout(MeshDataFlags::fromUnderlying(0xfffffffeu), {}, 1)[0].name, MeshAttribute::TextureCoordinates);
}

// getMeshFlags reports a flag once the mesh has all attributes belonging to it. Formats don't
// matter: byte joint ids and single-float glyph attributes are recognised as well.
TEST(MeshLayout, MeshFlagsNeedEveryRowOfAFlag) {
    const MeshData jointsOnly = MeshBuilder{1}
        .add<std::uint16_t>(MeshAttribute::JointIds, VertexFormat::UnsignedShort, {1, 2, 3, 4}, 4)
        .add<Vector3>(MeshAttribute::Position, VertexFormat::Vector3, {{0, 0, 0}})
        .build();
    EXPECT_EQ(getMeshFlags(jointsOnly), MeshDataFlags{MeshDataFlag::Position});

    const MeshData sixJoints = MeshBuilder{1}
        .add<std::uint16_t>(MeshAttribute::JointIds, VertexFormat::UnsignedShort, {1, 2, 3, 4, 5, 6}, 6)
        .add<float>(MeshAttribute::Weights, VertexFormat::Float, {1, 0, 0, 0, 0, 0}, 6)
        .build();
    // Six elements are fewer than a full set of eight but more than four, which is enough for
    // SecondaryJoints.
    EXPECT_EQ(getMeshFlags(sixJoints), MeshDataFlag::Skinning|MeshDataFlag::SecondaryJoints);

    const MeshData fourJoints = MeshBuilder{1}
        .add<std::uint8_t>(MeshAttribute::JointIds, VertexFormat::UnsignedByte, {1, 2, 3, 4}, 4)
        .add<float>(MeshAttribute::Weights, VertexFormat::Float, {1, 0, 0, 0}, 4)
        .build();
    EXPECT_EQ(getMeshFlags(fourJoints), MeshDataFlags{MeshDataFlag::Skinning});

    const MeshData twoSets = MeshBuilder{1}
        .add<Vector2>(MeshAttribute::TextureCoordinates, VertexFormat::Vector2, {{0, 0}})
        .add<Vector2>(MeshAttribute::TextureCoordinates, VertexFormat::Vector2, {{0, 0}})
        .add<Vector3s>(MeshAttribute::Normal, VertexFormat::Vector3sNormalized, {{0, 0, 1}})
        .add<std::uint16_t>(Padding, VertexFormat::UnsignedShort, {0})
        .build();
    // The quantized normal reports plain Normals without Quantized, and its padding adds no flag.
    EXPECT_EQ(getMeshFlags(twoSets), MeshDataFlag::TextureCoordinates|MeshDataFlag::TextureCoordinates1|MeshDataFlag::Normals);

    MeshBuilder glyphs{1};
    for(std::uint16_t i = 4; i != 9; ++i) glyphs.add<float>(meshAttributeCustom(i), VertexFormat::Float, {0});
    EXPECT_EQ(getMeshFlags(glyphs.build()), MeshDataFlags{});
    // Completes the six glyph attributes, as 4 to 8 alone weren't enough. This relies on build()
    // leaving the builder usable, since the earlier attributes must still be there for the second
    // mesh.
    glyphs.add<float>(meshAttributeCustom(9), VertexFormat::Float, {0});
    EXPECT_EQ(getMeshFlags(glyphs.build()), MeshDataFlags{MeshDataFlag::Slug});
}

namespace {

/* A float mesh: positions, colours and normals, indexed with 16-bit indices */
MeshData floatMesh() {
    // The colour 0.5 and the normal (0.6, 0.8, 0) have no exact 16-bit form, so they expose
    // rounding; the other colours and normals survive packing exactly. The 16-bit indices let
    // callers check widening to 32 bits.
    return MeshBuilder{3}
        .add<Vector3>(MeshAttribute::Position, VertexFormat::Vector3, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}})
        .add<Vector4>(MeshAttribute::Color, VertexFormat::Vector4, {{1, 0.5f, 0, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}})
        .add<Vector3>(MeshAttribute::Normal, VertexFormat::Vector3, {{0, 0, 1}, {0, -1, 0}, {0.6f, 0.8f, 0}})
        .indices<std::uint16_t>({0, 1, 2, 2, 1, 0})
        .build();
}

}

// Passing every bit is fine here although getLayout rejects such a set: the flags say which of the
// source's attributes to quantize, so the result holds what floatMesh has plus padding.
TEST(MeshLayout, PackMeshQuantizesIntoTheStoredBytes) {
    const MeshData source = floatMesh();
    const MeshData packed = packMesh(MeshDataFlags::fromUnderlying(0xffffffffu), source);

    ASSERT_EQ(packed.attributeCount(), 4u);
    EXPECT_EQ(packed.attributeStride(0), 28);
    EXPECT_EQ(packed.attributeFormat(MeshAttribute::Color), VertexFormat::Vector4usNormalized);
    EXPECT_EQ(packed.attributeFormat(MeshAttribute::Normal), VertexFormat::Vector3sNormalized);
    EXPECT_EQ(packed.attribute<Vector3s>(MeshAttribute::Normal)[0], (Vector3s{0, 0, 32767}));
    EXPECT_EQ(packed.primitive(), MeshPrimitive::Triangles);
    EXPECT_EQ(packed.indexType(), MeshIndexType::UnsignedInt);
    EXPECT_EQ(packed.indicesAsArray(), (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 0}));

    /* The first vertex byte for byte: position, colour, normal, zero padding */
    const unsigned char expected[28]{
        // Little-endian values: 1.0f is 0x3f800000, stored as 00 00 80 3f. In the colour, 0.5 ×
        // 65535 = 32767.5 rounds up to 32768, hence 00 80.
        0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40,
        0xff, 0xff, 0x00, 0x80, 0x00, 0x00, 0xff, 0xff,
        0x00, 0x00, 0x00, 0x00, 0xff, 0x7f,
        0x00, 0x00};
    ASSERT_EQ(packed.vertexData().size(), 3u*28u);
    EXPECT_EQ(std::memcmp(packed.vertexData().data(), expected, 28), 0);
}

TEST(MeshLayout, UnpackMeshRestoresChosenAttributes) {
    const MeshData packed = packMesh(MeshDataFlags::fromUnderlying(0xffffffffu), floatMesh());
    const MeshData unpacked = unpackMesh(MeshDataFlag::Normals, packed);

    // Only the normal is unpacked, and the colour stays quantized. The padding goes away with the
    // format that needed it, leaving 12 + 8 + 12 = 32 bytes per vertex.
    ASSERT_EQ(unpacked.attributeCount(), 3u);
    EXPECT_FALSE(unpacked.hasAttribute(Padding));
    EXPECT_EQ(unpacked.attributeStride(0), 32);
    EXPECT_EQ(unpacked.attributeFormat(MeshAttribute::Normal), VertexFormat::Vector3);
    EXPECT_EQ(unpacked.attributeFormat(MeshAttribute::Color), VertexFormat::Vector4usNormalized);
    const StridedArrayView<const Vector3> normals = unpacked.attribute<Vector3>(MeshAttribute::Normal);
    EXPECT_EQ(normals[0], (Vector3{0, 0, 1}));
    EXPECT_EQ(normals[1], (Vector3{0, -1, 0}));
    // 0.6 × 32767 = 19660.2 is stored as 19660, so the value comes back slightly low; the
    // tolerance is one storage step.
    EXPECT_NEAR(normals[2].x, 0.6f, 1.0f/32767.0f);
    EXPECT_EQ(unpacked.attribute<Vector4us>(MeshAttribute::Color)[0], (Vector4us{65535, 32768, 0, 65535}));
    EXPECT_EQ(unpacked.attribute<Vector3>(MeshAttribute::Position)[2], (Vector3{7, 8, 9}));
    EXPECT_EQ(unpacked.indicesAsArray(), packed.indicesAsArray());

    /* Everything back */
    const MeshData full = unpackMesh(MeshDataFlag::Normals|MeshDataFlag::Colors, packed);
    // Rounding isn't undone: 0.5 was stored as 32768 and returns slightly above 0.5.
    EXPECT_EQ(full.attribute<Vector4>(MeshAttribute::Color)[0], (Vector4{1.0f, 32768.0f/65535.0f, 0.0f, 1.0f}));

    EXPECT_DEATH(unpackMesh(MeshDataFlag::Position|MeshDataFlag::Quantized, MeshDataFlag::Normals, packed),
        testing::ContainsRegex("Assertion !\\(targetLayout >= MeshDataFlag::Quantized\\) failed at .*MeshLayout\\.cpp:[0-9]+\n"));
}

TEST(MeshLayout, SkinningWeightsRoundTrip) {
    const MeshData source = MeshBuilder{2}
        .add<Vector3>(MeshAttribute::Position, VertexFormat::Vector3, {{0, 0, 0}, {1, 0, 0}})
        .add<std::uint16_t>(MeshAttribute::JointIds, VertexFormat::UnsignedShort, {1, 2, 3, 4, 5, 6, 7, 8}, 4)
        .add<float>(MeshAttribute::Weights, VertexFormat::Float, {0.5f, 0.25f, 0.25f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f}, 4)
        .build();
    const MeshData packed = packMesh(MeshDataFlag::Skinning, source);
    EXPECT_FALSE(packed.isIndexed());
    EXPECT_EQ(packed.attributeStride(0), 12 + 8 + 8);
    // 0.25 × 65535 = 16383.75, rounded to 16384. Array views are indexed by vertex, then element.
    EXPECT_EQ((packed.arrayAttribute<std::uint16_t>(MeshAttribute::Weights)(0, 1)), 16384);
    EXPECT_EQ((packed.arrayAttribute<std::uint16_t>(MeshAttribute::JointIds)(1, 3)), 8);

    const MeshData unpacked = unpackMesh(MeshDataFlag::Skinning, packed);
    EXPECT_EQ(unpacked.attributeFormat(MeshAttribute::Weights), VertexFormat::Float);
    EXPECT_NEAR((unpacked.arrayAttribute<float>(MeshAttribute::Weights)(0, 0)), 0.5f, 1.0f/65535.0f);
    EXPECT_EQ((unpacked.arrayAttribute<float>(MeshAttribute::Weights)(1, 0)), 1.0f);
}

TEST(MeshLayout, CloneCopiesWithoutConversion) {
    const MeshData source = floatMesh();
    const MeshData uninitialized = cloneMeshDataUninitialized(MeshDataFlag::Position|MeshDataFlag::Normals, {}, source);
    EXPECT_EQ(uninitialized.vertexCount(), 3u);
    EXPECT_EQ(uninitialized.indexCount(), 6u);
    EXPECT_EQ(uninitialized.indexType(), MeshIndexType::UnsignedInt);
    // Despite the function's name, the vertex data is expected to read as zero.
    EXPECT_EQ(uninitialized.attribute<Vector3>(MeshAttribute::Normal)[1], (Vector3{0, 0, 0}));

    /* Texture coordinates are in the layout but not in the source: they stay zero */
    const MeshData clone = cloneMeshData(MeshDataFlag::Position|MeshDataFlag::TextureCoordinates|MeshDataFlag::Normals, {}, source);
    EXPECT_EQ(clone.attributeCount(), 3u);
    EXPECT_EQ(clone.attribute<Vector3>(MeshAttribute::Normal)[1], (Vector3{0, -1, 0}));
    EXPECT_EQ(clone.attribute<Vector2>(MeshAttribute::TextureCoordinates)[2], (Vector2{0, 0}));
    EXPECT_EQ(clone.indicesAsArray(), source.indicesAsArray());

    // Gets room for the small mesh's 2 indices, already 32-bit though the input was 8-bit. The
    // source has 6, and copyMeshIndexData refuses a destination of another count.
    MeshData wrongIndices = cloneMeshDataUninitialized(MeshDataFlag::Position, {}, MeshBuilder{3}.indices<std::uint8_t>({0, 1}).build());
    LUMARA_EXPECT_ABORT(copyMeshIndexData(wrongIndices, source),
        "copyMeshIndexData(): expected 6 32-bit indices in the destination but got 2 of MeshIndexType::UnsignedInt");
}

TEST(MeshLayout, RawAttributeDataPacksAndUnpacks) {
    const float normals[]{0.0f, 0.0f, 1.0f, 0.0f, -1.0f, 0.0f};
    // Two vertices of four shorts: three for the normal and one for padding, hence the 8-byte
    // stride below.
    std::int16_t packed[8]{};
    packMeshAttributeDataInto(MeshAttribute::Normal,
        StridedArrayView2D<const char>{reinterpret_cast<const char*>(normals), 2, 12, 12},
        StridedArrayView2D<char>{reinterpret_cast<char*>(packed), 2, 8, 8});
    EXPECT_EQ(packed[2], 32767);
    EXPECT_EQ(packed[3], 0);   /* padding untouched */
    EXPECT_EQ(packed[5], -32767);

    float unpacked[6]{};
    // Source elements are now the 6 bytes of the normal alone, still 8 bytes apart, so the padding
    // is stepped over.
    unpackMeshAttributeDataInto(MeshAttribute::Normal,
        StridedArrayView2D<const char>{reinterpret_cast<const char*>(packed), 2, 6, 8},
        StridedArrayView2D<char>{reinterpret_cast<char*>(unpacked), 2, 12, 12});
    // Comparing bytes works because 0, 1 and -1 survive the round trip exactly.
    EXPECT_EQ(std::memcmp(unpacked, normals, sizeof(normals)), 0);

    /* Other names are copied */
    const char bytes[]{1, 2, 3, 4};
    char copied[4]{};
    // Four bytes are half a float coordinate pair, so the copy goes by the element size of the
    // views and not by a vertex format.
    packMeshAttributeDataInto(MeshAttribute::TextureCoordinates, StridedArrayView2D<const char>{bytes, 1, 4, 4},
        StridedArrayView2D<char>{copied, 1, 4, 4});
    EXPECT_EQ(std::memcmp(bytes, copied, 4), 0);
}
