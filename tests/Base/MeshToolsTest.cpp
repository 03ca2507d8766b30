/*
 * Checks the mesh functions on inputs small enough to work out by hand, comparing indices, layouts
 * and attribute values. Meshes come from MeshBuilder, whose attributes lie one after another and
 * whose index type follows from the element size; the normal and bounding sphere functions take
 * plain position arrays instead. Each test builds its own data and shares nothing with the others.
 * Misuse is checked by expecting an abort together with its message.
 */
#include <cmath>
#include <functional>

#include "Base/MeshTools.h"
#include "MeshTestSupport.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using TestSupport::MeshBuilder;

using Indices = std::vector<std::uint32_t>;

TEST(MeshTools, IndicesOfStripsLoopsAndFans) {
    // Five vertices make three triangles. The odd one is written 2, 1, 3 instead of 1, 2, 3,
    // because each strip step reverses the winding and the swap restores it.
    EXPECT_EQ(MeshTools::generateTriangleStripIndices(5), (Indices{0, 1, 2, 2, 1, 3, 2, 3, 4}));
    EXPECT_EQ(MeshTools::generateTriangleFanIndices(5), (Indices{0, 1, 2, 0, 2, 3, 0, 3, 4}));
    EXPECT_EQ(MeshTools::generateLineStripIndices(3), (Indices{0, 1, 1, 2}));
    EXPECT_EQ(MeshTools::generateLineLoopIndices(3), (Indices{0, 1, 1, 2, 2, 0}));
    // Too few vertices give an empty list: two make no triangle, and a lone loop vertex must not
    // be joined to itself as 0, 0.
    EXPECT_EQ(MeshTools::generateTriangleStripIndices(2), Indices{});
    EXPECT_EQ(MeshTools::generateLineLoopIndices(1), Indices{});
}

TEST(MeshTools, GenerateIndicesGoesThroughExistingIndices) {
    const MeshData strip = MeshBuilder{5, MeshPrimitive::TriangleStrip}
        .add<float>(MeshAttribute::ObjectId, VertexFormat::Float, {10.0f, 11.0f, 12.0f, 13.0f, 14.0f})
        .indices<std::uint8_t>({4, 3, 2, 1})
        .build();
    // The strip pattern for four entries, 0, 1, 2, 2, 1, 3, picks from the existing indices 4, 3,
    // 2, 1 and so becomes 4, 3, 2, 2, 3, 1. No index names vertex 0, yet it stays, and the byte
    // indices widen to 32 bits.
    const MeshData list = MeshTools::generateIndices(strip);
    EXPECT_EQ(list.primitive(), MeshPrimitive::Triangles);
    EXPECT_EQ(list.indexType(), MeshIndexType::UnsignedInt);
    EXPECT_EQ(list.indicesAsArray(), (Indices{4, 3, 2, 2, 3, 1}));
    EXPECT_EQ(list.vertexCount(), 5u);
    EXPECT_EQ(list.attribute<float>(MeshAttribute::ObjectId)[4], 14.0f);

    const MeshData points = MeshTools::generateIndices(MeshBuilder{3, MeshPrimitive::Points}.build());
    EXPECT_EQ(points.primitive(), MeshPrimitive::Points);
    EXPECT_EQ(points.indicesAsArray(), (Indices{0, 1, 2}));

    LUMARA_EXPECT_ABORT(MeshTools::generateIndices(MeshBuilder{3, MeshPrimitive::Instances}.build()),
        "MeshTools::generateIndices(): invalid primitive MeshPrimitive::Instances");
}

TEST(MeshTools, DuplicateGivesOneInterleavedVertexPerIndex) {
    const MeshData mesh = MeshBuilder{3}
        .add<Vector3>(MeshAttribute::Position, VertexFormat::Vector3, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})
        .add<Vector2>(MeshAttribute::TextureCoordinates, VertexFormat::Vector2, {{0, 0}, {1, 0}, {0, 1}})
        .indices<std::uint16_t>({2, 1, 2, 0})
        .build();
    EXPECT_FALSE(MeshTools::isInterleaved(mesh));

    // Indices 2, 1, 2, 0 give four vertices, so old vertex 2 appears twice. Interleaving puts the
    // 8-byte texture coordinates behind the 12-byte position: offset 12, stride 20.
    const MeshData duplicated = MeshTools::duplicate(mesh);
    EXPECT_FALSE(duplicated.isIndexed());
    EXPECT_EQ(duplicated.vertexCount(), 4u);
    EXPECT_TRUE(MeshTools::isInterleaved(duplicated));
    EXPECT_EQ(duplicated.attributeStride(0), 20);
    EXPECT_EQ(duplicated.attributeOffset(1), 12u);
    EXPECT_EQ(duplicated.attribute<Vector3>(MeshAttribute::Position)[0], (Vector3{0, 1, 0}));
    EXPECT_EQ(duplicated.attribute<Vector3>(MeshAttribute::Position)[3], (Vector3{0, 0, 0}));
    EXPECT_EQ(duplicated.attribute<Vector2>(MeshAttribute::TextureCoordinates)[1], (Vector2{1, 0}));

    LUMARA_EXPECT_ABORT(MeshTools::duplicate(MeshTools::duplicate(mesh)), "MeshTools::duplicate(): mesh data not indexed");
}

TEST(MeshTools, ConcatenateOffsetsIndicesAndMatchesAttributesByName) {
    const MeshData first = MeshBuilder{3}
        .add<Vector3>(MeshAttribute::Position, VertexFormat::Vector3, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})
        .add<Vector3>(MeshAttribute::Normal, VertexFormat::Vector3, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}})
        .indices<std::uint16_t>({0, 1, 2})
        .build();
    /* No normals, an extra attribute, not indexed */
    const MeshData second = MeshBuilder{3}
        .add<Vector2>(MeshAttribute::TextureCoordinates, VertexFormat::Vector2, {{0, 0}, {0, 0}, {0, 0}})
        .add<Vector3>(MeshAttribute::Position, VertexFormat::Vector3, {{5, 0, 0}, {6, 0, 0}, {5, 1, 0}})
        .build();
    const std::reference_wrapper<const MeshData> meshes[]{first, second};

    // The first mesh sets the layout: texture coordinates of the second are dropped and its
    // missing normals become zero. Positions are attribute 0 in one mesh and 1 in the other. The
    // second mesh counts as indexed 0, 1, 2, shifted by the three vertices before it to 3, 4, 5.
    const MeshData joined = MeshTools::concatenate(meshes);
    EXPECT_EQ(joined.vertexCount(), 6u);
    EXPECT_EQ(joined.attributeCount(), 2u);
    EXPECT_EQ(joined.indicesAsArray(), (Indices{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(joined.attribute<Vector3>(MeshAttribute::Position)[4], (Vector3{6, 0, 0}));
    EXPECT_EQ(joined.attribute<Vector3>(MeshAttribute::Normal)[2], (Vector3{0, 0, 1}));
    EXPECT_EQ(joined.attribute<Vector3>(MeshAttribute::Normal)[3], (Vector3{0, 0, 0}));

    /* Into a destination: its layout is kept, its contents replaced */
    MeshData destination = MeshBuilder{1}
        .add<Vector3>(MeshAttribute::Position, VertexFormat::Vector3, {{9, 9, 9}})
        .build();
    // Normals are dropped because the destination has none, and its old vertex (9, 9, 9) does not
    // count towards the six.
    MeshTools::concatenateInto(destination, meshes);
    EXPECT_EQ(destination.attributeCount(), 1u);
    EXPECT_EQ(destination.vertexCount(), 6u);
    EXPECT_EQ(destination.attribute<Vector3>(MeshAttribute::Position)[5], (Vector3{5, 1, 0}));

    const MeshData halfNormals = MeshBuilder{1}
        .add<Vector3>(MeshAttribute::Position, VertexFormat::Vector3, {{0, 0, 0}})
        .add<Vector3s>(MeshAttribute::Normal, VertexFormat::Vector3sNormalized, {{0, 0, 1}})
        .build();
    // Formats must match exactly; normalized shorts are not converted to floats. Mesh and
    // attribute numbers in the message count from 0.
    const std::reference_wrapper<const MeshData> mismatched[]{first, halfNormals};
    LUMARA_EXPECT_ABORT(MeshTools::concatenate(mismatched),
        "MeshTools::concatenate(): expected type VertexFormat::Vector3 for attribute 1 (MeshAttribute::Normal) of mesh 1 but got VertexFormat::Vector3sNormalized");

    const MeshData lines = MeshBuilder{2, MeshPrimitive::Lines}.build();
    const std::reference_wrapper<const MeshData> mixed[]{first, lines};
    LUMARA_EXPECT_ABORT(MeshTools::concatenate(mixed),
        "MeshTools::concatenate(): expected MeshPrimitive::Triangles but got MeshPrimitive::Lines in mesh 1");
    // An empty list has no first mesh to take the primitive and layout from.
    LUMARA_EXPECT_ABORT(MeshTools::concatenate({}), "MeshTools::concatenate(): no meshes passed");
}

TEST(MeshTools, FlatNormalsPerTriangle) {
    const Vector3 positions[]{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    // Takes three positions per triangle, without indices, and repeats the face normal for each
    // corner. For the second triangle, (0, 0, 1) × (0, 1, 0) = (-1, 0, 0).
    const std::vector<Vector3> normals = MeshTools::generateFlatNormals(std::span<const Vector3>{positions});
    EXPECT_EQ(normals[0], (Vector3{0, 0, 1}));
    EXPECT_EQ(normals[2], (Vector3{0, 0, 1}));
    EXPECT_EQ(normals[4], (Vector3{-1, 0, 0}));
    /* A triangle without area gets a zero normal, never NaNs */
    EXPECT_EQ(normals[7], (Vector3{0, 0, 0}));
}

TEST(MeshTools, SmoothNormalsWeightByAreaAndAngle) {
    /* Two right triangles meeting at a 90° fold along the x axis, one in the xy plane (normal
       +z), one in the xz plane (normal +y with this winding): the vertices of the shared edge get
       the bisector, the others their own face's normal. */
    const Vector3 positions[]{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const std::uint16_t indices[]{0, 1, 2, 0, 3, 1};
    const std::vector<Vector3> normals = MeshTools::generateSmoothNormals<std::uint16_t>(indices, std::span<const Vector3>{positions});
    // Areas are equal, and the two corners are both 90° at vertex 0 and both 45° at vertex 1, so
    // the weights balance and (0, 1, 1) normalizes to (0, √½, √½).
    const float half = std::sqrt(0.5f);
    LUMARA_EXPECT_FUZZY(normals[0], (Vector3{0, half, half}));
    LUMARA_EXPECT_FUZZY(normals[1], (Vector3{0, half, half}));
    LUMARA_EXPECT_FUZZY(normals[2], (Vector3{0, 0, 1}));
    LUMARA_EXPECT_FUZZY(normals[3], (Vector3{0, 1, 0}));

    /* A larger face pulls harder */
    const Vector3 unequal[]{{0, 0, 0}, {1, 0, 0}, {0, 3, 0}, {0, 0, 1}};
    const std::vector<Vector3> weighted = MeshTools::generateSmoothNormals<std::uint16_t>(indices, std::span<const Vector3>{unequal});
    // The first triangle now has three times the area, and its angle at vertex 1 is about 72°
    // against 45°. Angle weighting alone would give a ratio near 1.6, so a bound of 2 needs the
    // area to count as well.
    EXPECT_GT(weighted[1].z, 2.0f*weighted[1].y);

    const std::uint32_t outOfRange[]{0, 1, 9};
    LUMARA_EXPECT_ABORT(MeshTools::generateSmoothNormals<std::uint32_t>(outOfRange, std::span<const Vector3>{positions}),
        "MeshTools::generateSmoothNormalsInto(): index out of range for 4 positions");
}

TEST(MeshTools, BouncingBubbleEnclosesAllPoints) {
    std::vector<Vector3> points;
    // Spreads the points over a sphere of radius 3 around (1, -2, 0.5), so the smallest enclosing
    // sphere is known to be no larger than that.
    for(int i = 0; i != 200; ++i) {
        const float a = float(i)*0.37f, b = float(i)*0.11f;
        points.push_back(Vector3{std::cos(a)*std::cos(b), std::sin(a)*std::cos(b), std::sin(b)}*3.0f + Vector3{1.0f, -2.0f, 0.5f});
    }
    const auto [center, radius] = MeshTools::boundingSphereBouncingBubble(std::span<const Vector3>{points});
    // The small relative slack absorbs float rounding for points on the surface itself.
    for(const Vector3& p: points) EXPECT_LE(glm::length(p - center), radius*(1.0f + 1.0e-5f));
    /* Close to the smallest sphere (radius 3) */
    EXPECT_LT(radius, 3.0f*1.1f);

    const Vector3 single[]{{4, 5, 6}};
    const auto [singleCenter, singleRadius] = MeshTools::boundingSphereBouncingBubble(std::span<const Vector3>{single});
    EXPECT_EQ(singleCenter, (Vector3{4, 5, 6}));
    EXPECT_EQ(singleRadius, 0.0f);
    EXPECT_EQ(MeshTools::boundingSphereBouncingBubble({}).second, 0.0f);
}
