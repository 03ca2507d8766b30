/*
 * Checks the functions that convert, copy and generate vertex attributes, and the conversion of
 * strips and fans to triangle lists. Meshes are built in memory with the destination attributes
 * already in place, because the functions under test write into existing storage whose format and
 * element count decide what is allowed. Results are read back through typed views, or as raw bytes
 * where an attribute may be unaligned. Tangents are checked in two ways: as valid frames on simple
 * shapes, and as digests of their exact bits on larger generated ones. Rejected input is checked
 * by the abort message.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/MeshTools.h"
#include "LumaraEngine/Tools/MeshAttributeTools.h"
#include "../../Base/MeshTestSupport.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using TestSupport::MeshBuilder;

TEST(MeshAttributeTools, CastConvertsNumbersWithoutNormalization) {
    const MeshData source = MeshBuilder{1}
        .add<Vector3>(MeshAttribute::Color, VertexFormat::Vector3, {{0.5f, 0.25f, 1.0f}})
        .add<Vector2us>(MeshAttribute::TextureCoordinates, VertexFormat::Vector2usNormalized, {{65535, 1}})
        .add<Vector3ub>(MeshAttribute::Normal, VertexFormat::Vector3ubNormalized, {{255, 0, 255}})
        .add<Vector4ui>(MeshAttribute::JointIds, VertexFormat::Vector4ui, {{70000, 1, 65535, 65536}})
        .build();
    // The formats here are the targets of the conversions below. Some differ from the source in
    // component count, some in component type.
    MeshData destination = MeshBuilder{1}
        .add<Vector4>(MeshAttribute::Color, VertexFormat::Vector4, {{}})
        .add<Vector2>(MeshAttribute::TextureCoordinates, VertexFormat::Vector2, {{}})
        .add<Vector4>(MeshAttribute::Normal, VertexFormat::Vector4, {{}})
        .add<Vector4us>(MeshAttribute::JointIds, VertexFormat::Vector4us, {{}})
        .build();

    // The source has no fourth component; a colour gets an alpha of 1.
    MeshTools::castAttribute<Color3, Color4>(source, destination, MeshAttribute::Color, 0);
    EXPECT_EQ(destination.attribute<Color4>(MeshAttribute::Color)[0], (Color4{0.5f, 0.25f, 1.0f, 1.0f}));

    MeshTools::castAttribute<Vector2us, Vector2>(source, destination, MeshAttribute::TextureCoordinates, 0);
    EXPECT_EQ(destination.attribute<Vector2>(MeshAttribute::TextureCoordinates)[0], (Vector2{65535.0f, 1.0f}));
    // Writes over the result of the cast above, so the same source shows both meanings: the cast
    // keeps 65535 as a number, unpacking divides it by 65535 and gives 1.
    MeshTools::unpackAttribute<Vector2us, Vector2>(source, destination, MeshAttribute::TextureCoordinates, 0);
    EXPECT_EQ(destination.attribute<Vector2>(MeshAttribute::TextureCoordinates)[0], (Vector2{1.0f, 1.0f/65535.0f}));

    // 255 becomes 1 and 0 stays 0; the component that the source lacks is filled with 1.
    MeshTools::unpackAttribute<Vector3ub, Vector4>(source, destination, MeshAttribute::Normal, 0);
    EXPECT_EQ(destination.attribute<Vector4>(MeshAttribute::Normal)[0], (Vector4{1.0f, 0.0f, 1.0f, 1.0f}));

    /* A 32-bit value keeps its low 16 bits */
    MeshTools::castAttribute<Vector4ui, Vector4us>(source, destination, MeshAttribute::JointIds, 0);
    // 70000 - 65536 = 4464, and 65536 has no low bits set, so it becomes 0.
    EXPECT_EQ(destination.attribute<Vector4us>(MeshAttribute::JointIds)[0], (Vector4us{4464, 1, 65535, 0}));

    /* Typed access checks the stored format */
    LUMARA_EXPECT_ABORT((MeshTools::castAttribute<Vector2ub, Vector2>(source, destination, MeshAttribute::TextureCoordinates, 0)),
        "MeshData::attribute(): improper type requested for MeshAttribute::TextureCoordinates of format VertexFormat::Vector2usNormalized");
}

namespace {

/* Element `element` of a vertex's attribute, read as bytes: it may sit at any address */
template<class T> T storedElement(const MeshData& mesh, MeshAttribute name, std::size_t vertex, std::size_t element = 0) {
    const StridedArrayView2D<const char> bytes = mesh.attributeBytes(mesh.attributeId(name));
    T value;
    // Copying the bytes avoids forming a reference to a T at an address that does not fit its
    // alignment, which would be undefined behaviour.
    std::memcpy(&value, bytes.rowData(vertex) + element*sizeof(T), sizeof(T));
    return value;
}

}

TEST(MeshAttributeTools, ConversionsReadAndWriteElementsAtAnyOffset) {
    /* Three bytes per vertex in front push the next attribute to offset 9, then 25 and 41 for the
       following vertices (and to odd offsets for 16-bit values) */
    const std::vector<Vector3ub> padding(3);
    // Attributes lie one after another: 9 bytes of normals, then 48 bytes of joints from offset 9,
    // then the weights from offset 57. None of the 32-bit values is aligned to 4 bytes.
    const MeshData source = MeshBuilder{3}
        .add<Vector3ub>(MeshAttribute::Normal, VertexFormat::Vector3ub, padding)
        .add<Vector4ui>(MeshAttribute::JointIds, VertexFormat::Vector4ui, {{70000, 1, 2, 3}, {4, 5, 6, 7}, {65535, 65536, 8, 9}})
        .add<std::uint32_t>(MeshAttribute::Weights, VertexFormat::UnsignedInt, {1, 2, 3, 4, 5, 6}, 2)
        .build();
    MeshData destination = MeshBuilder{3}
        .add<Vector3ub>(MeshAttribute::Normal, VertexFormat::Vector3ub, padding)
        .add<Vector4us>(MeshAttribute::JointIds, VertexFormat::Vector4us, std::vector<Vector4us>(3))
        .add<std::uint16_t>(MeshAttribute::Weights, VertexFormat::UnsignedShort, std::vector<std::uint16_t>(6), 2)
        .build();
    // These two guard the premise of the test. If the builder started to pad attributes, the
    // conversions would still pass but would no longer be tried on unaligned data. In the
    // destination the weights start at 9 + 24 = 33.
    ASSERT_EQ(source.attributeOffset(source.attributeId(MeshAttribute::JointIds)) % 4, 1u);
    ASSERT_EQ(destination.attributeOffset(destination.attributeId(MeshAttribute::Weights)) % 2, 1u);

    MeshTools::castAttribute<Vector4ui, Vector4us>(source, destination, MeshAttribute::JointIds, 0);
    EXPECT_EQ(storedElement<Vector4us>(destination, MeshAttribute::JointIds, 0), (Vector4us{4464, 1, 2, 3}));
    EXPECT_EQ(storedElement<Vector4us>(destination, MeshAttribute::JointIds, 1), (Vector4us{4, 5, 6, 7}));
    EXPECT_EQ(storedElement<Vector4us>(destination, MeshAttribute::JointIds, 2), (Vector4us{65535, 0, 8, 9}));

    MeshTools::castArrayAttribute<std::uint32_t, std::uint16_t>(source, destination, MeshAttribute::Weights, 0);
    // With two elements per vertex, i/2 is the vertex and i%2 the element within it: i = 3 is the
    // second element of vertex 1 and holds 4.
    for(std::size_t i = 0; i != 6; ++i)
        EXPECT_EQ(storedElement<std::uint16_t>(destination, MeshAttribute::Weights, i/2, i%2), i + 1) << i;
}

TEST(MeshAttributeTools, ArrayConversionsNeedRoomForEveryElement) {
    // Two vertices with eight elements each; the last argument of add() is the number of elements
    // per vertex.
    const MeshData eight = MeshBuilder{2}
        .add<std::uint32_t>(MeshAttribute::JointIds, VertexFormat::UnsignedInt, {70000, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 8)
        .add<float>(MeshAttribute::Weights, VertexFormat::Float, {1, 0, 0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0}, 8)
        .build();
    MeshData four = MeshBuilder{2}
        .add<std::uint16_t>(MeshAttribute::JointIds, VertexFormat::UnsignedShort, std::vector<std::uint16_t>(8), 4)
        .add<std::uint16_t>(MeshAttribute::Weights, VertexFormat::UnsignedShortNormalized, std::vector<std::uint16_t>(8), 4)
        .build();
    // The pairs in the message are vertices and elements per vertex, not bytes. The call stands in
    // its own parentheses because the preprocessor would otherwise split the macro arguments at
    // the comma between the template arguments.
    LUMARA_EXPECT_ABORT((MeshTools::castArrayAttribute<std::uint32_t, std::uint16_t>(eight, four, MeshAttribute::JointIds, 0)),
        "MeshTools::castArrayAttribute(): can't cast MeshAttribute::JointIds to smaller size (would cause loss of data) {2, 8} -> {2, 4}");
    LUMARA_EXPECT_ABORT((MeshTools::packArrayAttribute<float, std::uint16_t>(eight, four, MeshAttribute::Weights, 0)),
        "MeshTools::packArrayAttribute(): can't pack MeshAttribute::Weights to smaller size (would cause loss of data) {2, 8} -> {2, 4}");

    /* Four into eight writes the first four elements of each vertex, the rest keeps its bytes */
    const MeshData fourSource = MeshBuilder{2}
        .add<std::uint8_t>(MeshAttribute::JointIds, VertexFormat::UnsignedByte, {1, 2, 3, 4, 5, 6, 7, 8}, 4)
        .add<std::uint8_t>(MeshAttribute::Weights, VertexFormat::UnsignedByteNormalized, {255, 0, 0, 0, 51, 204, 0, 0}, 4)
        .build();
    // The fill values 99 and -1 do not occur in the source, so an element that was not written can
    // be told from one that was.
    MeshData eightTarget = MeshBuilder{2}
        .add<std::uint16_t>(MeshAttribute::JointIds, VertexFormat::UnsignedShort, std::vector<std::uint16_t>(16, 99), 8)
        .add<float>(MeshAttribute::Weights, VertexFormat::Float, std::vector<float>(16, -1.0f), 8)
        .build();
    MeshTools::castArrayAttribute<std::uint8_t, std::uint16_t>(fourSource, eightTarget, MeshAttribute::JointIds, 0);
    MeshTools::unpackArrayAttribute<std::uint8_t, float>(fourSource, eightTarget, MeshAttribute::Weights, 0);
    const StridedArrayView2D<const std::uint16_t> joints = eightTarget.arrayAttribute<std::uint16_t>(MeshAttribute::JointIds);
    // Vertex 1 takes source elements 5 to 8 into its first four places. Its fifth place still
    // holds the fill value, which also shows that rows are matched by vertex and not run together.
    EXPECT_EQ(joints(1, 0), 5);
    EXPECT_EQ(joints(1, 3), 8);
    EXPECT_EQ(joints(1, 4), 99);
    const StridedArrayView2D<const float> weights = eightTarget.arrayAttribute<float>(MeshAttribute::Weights);
    // Normalized bytes are divided by 255: 51/255 = 0.2 and 204/255 = 0.8.
    EXPECT_EQ(weights(1, 0), 0.2f);
    EXPECT_EQ(weights(1, 1), 0.8f);
    EXPECT_EQ(weights(0, 5), -1.0f);

    MeshData eightShorts = MeshBuilder{2}
        .add<std::uint16_t>(MeshAttribute::JointIds, VertexFormat::UnsignedShort, std::vector<std::uint16_t>(16), 8)
        .build();
    // The source that was refused for four elements is accepted here, since equal counts are
    // enough. The narrowing of 70000 to 4464 does not count as loss of data for this check.
    MeshTools::castArrayAttribute<std::uint32_t, std::uint16_t>(eight, eightShorts, MeshAttribute::JointIds, 0);
    EXPECT_EQ((eightShorts.arrayAttribute<std::uint16_t>(MeshAttribute::JointIds)(0, 0)), 4464);
}

TEST(MeshAttributeTools, CopyAttributeCopiesBytesIntoAtLeastAsMuchRoom) {
    const MeshData twelve = MeshBuilder{2}
        .add<Vector3>(MeshAttribute::Normal, VertexFormat::Vector3, {{1, 2, 3}, {4, 5, 6}})
        .build();
    // Both attributes have three components, so only their size in bytes differs: 12 against 6 per
    // vertex.
    MeshData six = MeshBuilder{2}
        .add<Vector3s>(MeshAttribute::Normal, VertexFormat::Vector3s, {{}, {}})
        .build();
    // Unlike the array conversions, the copy compares bytes per vertex, as the numbers in the
    // message show.
    LUMARA_EXPECT_ABORT(MeshTools::copyAttribute(twelve, six, MeshAttribute::Normal, 0),
        "MeshTools::copyAttribute(): can't copy MeshAttribute::Normal to smaller size (would cause loss of data) {2, 12} -> {2, 6}");

    const MeshData sixSource = MeshBuilder{2}
        .add<Vector3s>(MeshAttribute::Normal, VertexFormat::Vector3s, {{1, 2, 3}, {4, 5, 6}})
        .build();
    MeshData eight = MeshBuilder{2}
        .add<Vector4s>(MeshAttribute::Normal, VertexFormat::Vector4s, {{9, 9, 9, 9}, {9, 9, 9, 9}})
        .build();
    // Six bytes go into eight. The formats differ and nothing is converted, so the fourth short of
    // each vertex keeps its 9.
    MeshTools::copyAttribute(sixSource, eight, MeshAttribute::Normal, 0);
    EXPECT_EQ(eight.attribute<Vector4s>(MeshAttribute::Normal)[0], (Vector4s{1, 2, 3, 9}));
    EXPECT_EQ(eight.attribute<Vector4s>(MeshAttribute::Normal)[1], (Vector4s{4, 5, 6, 9}));
}

TEST(MeshAttributeTools, GenerateNormalsFlatOrSmooth) {
    // Without indices the first three vertices form one triangle. The fourth completes none, so
    // its normal has to keep the 7s it starts with.
    MeshData flat = MeshBuilder{4}
        .add<Vector3>(MeshAttribute::Position, VertexFormat::Vector3, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}})
        .add<Vector3>(MeshAttribute::Normal, VertexFormat::Vector3, {{}, {}, {}, {7, 7, 7}})
        .build();
    MeshTools::generateNormals(flat);
    const StridedArrayView<const Vector3> flatNormals = flat.attribute<Vector3>(MeshAttribute::Normal);
    EXPECT_EQ(flatNormals[0], (Vector3{0, 0, 1}));
    EXPECT_EQ(flatNormals[2], (Vector3{0, 0, 1}));
    EXPECT_EQ(flatNormals[3], (Vector3{7, 7, 7}));

    /* The trailing index that makes no whole triangle is ignored */
    MeshData smooth = MeshBuilder{4}
        .add<Vector3>(MeshAttribute::Position, VertexFormat::Vector3, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}})
        .add<Vector3>(MeshAttribute::Normal, VertexFormat::Vector3, {{}, {}, {}, {}})
        .indices<std::uint8_t>({0, 1, 2, 0, 3, 1, 3})
        .build();
    MeshTools::generateNormals(smooth);
    // Vertex 0 belongs to a triangle facing +z and to one facing +y. Both have the same area and a
    // right angle at that vertex, so the normalized sum is (0, √½, √½). Vertex 3 belongs only to
    // the second triangle and takes its normal unchanged.
    const float half = std::sqrt(0.5f);
    LUMARA_EXPECT_FUZZY(smooth.attribute<Vector3>(MeshAttribute::Normal)[0], (Vector3{0, half, half}));
    LUMARA_EXPECT_FUZZY(smooth.attribute<Vector3>(MeshAttribute::Normal)[3], (Vector3{0, 1, 0}));
}

TEST(MeshAttributeTools, GenerateNormalsChecksItsInput) {
    const MeshData noPositions = MeshBuilder{3}.add<Vector3>(MeshAttribute::Normal, VertexFormat::Vector3, {{}, {}, {}}).build();
    // The attribute exists but holds shorts, which is reported just like a missing one: the check
    // is on the format as well as on the name.
    MeshData halfPositions = MeshBuilder{3}
        .add<Vector3s>(MeshAttribute::Position, VertexFormat::Vector3s, {{}, {}, {}})
        .add<Vector3>(MeshAttribute::Normal, VertexFormat::Vector3, {{}, {}, {}})
        .build();
    MeshData packedNormals = MeshBuilder{3}
        .add<Vector3>(MeshAttribute::Position, VertexFormat::Vector3, {{}, {}, {}})
        .add<Vector3s>(MeshAttribute::Normal, VertexFormat::Vector3sNormalized, {{}, {}, {}})
        .build();
    // Positions and normals are in the accepted format, which leaves the primitive as the only
    // reason to refuse this mesh.
    MeshData strip = MeshBuilder{3, MeshPrimitive::TriangleStrip}
        .add<Vector3>(MeshAttribute::Position, VertexFormat::Vector3, {{}, {}, {}})
        .add<Vector3>(MeshAttribute::Normal, VertexFormat::Vector3, {{}, {}, {}})
        .build();
    LUMARA_EXPECT_ABORT(MeshTools::generateNormals(halfPositions), "MeshTools::generateNormals(): mesh must have Vector3 position attribute");
    LUMARA_EXPECT_ABORT(MeshTools::generateNormals(packedNormals), "MeshTools::generateNormals(): mesh must have Vector3 normal attribute");
    LUMARA_EXPECT_ABORT(MeshTools::generateNormals(strip), "MeshTools::generateNormals(): mesh must have triangle primitives");
}

namespace {

/* A unit quad in the xy plane facing +z with u along +x and v along +y (or mirrored in u) */
MeshData quad(bool indexed, bool mirrored) {
    // Mirroring swaps u between the left and right edges and leaves positions and normals alone,
    // so the tangent has to turn around while the surface stays the same.
    const float u0 = mirrored ? 1.0f : 0.0f, u1 = mirrored ? 0.0f : 1.0f;
    const std::vector<Vector3> corners{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::vector<Vector2> uvs{{u0, 0}, {u1, 0}, {u1, 1}, {u0, 1}};
    // Both triangles run counterclockwise seen from +z, which agrees with the normals set below,
    // and share the diagonal from corner 0 to corner 2.
    const std::vector<std::uint16_t> indices{0, 1, 2, 0, 2, 3};
    std::vector<Vector3> positions, normals;
    std::vector<Vector2> textureCoordinates;
    // The indexed form has 4 vertices. The other writes out each corner in index order and has 6,
    // with corners 0 and 2 stored twice.
    if(indexed) {
        positions = corners;
        textureCoordinates = uvs;
    } else for(std::uint16_t index: indices) {
        positions.push_back(corners[index]);
        textureCoordinates.push_back(uvs[index]);
    }
    normals.assign(positions.size(), Vector3{0, 0, 1});
    MeshBuilder builder{std::uint32_t(positions.size())};
    builder.add<Vector3>(MeshAttribute::Position, VertexFormat::Vector3, positions)
        .add<Vector3>(MeshAttribute::Normal, VertexFormat::Vector3, normals)
        .add<Vector2>(MeshAttribute::TextureCoordinates, VertexFormat::Vector2, textureCoordinates)
        .add<Vector4>(MeshAttribute::Tangent, VertexFormat::Vector4, std::vector<Vector4>(positions.size()));
    if(indexed) builder.indices<std::uint16_t>(indices);
    return builder.build();
}

// Checks what holds for a tangent on whatever surface: xyz has unit length and is perpendicular to
// the normal, and w is a pure sign. It does not check the direction, which callers do where they
// know it.
void expectTangentFrames(const MeshData& mesh) {
    const StridedArrayView<const Vector4> tangents = mesh.attribute<Vector4>(MeshAttribute::Tangent);
    const StridedArrayView<const Vector3> normals = mesh.attribute<Vector3>(MeshAttribute::Normal);
    for(std::size_t i = 0; i != tangents.size(); ++i) {
        const Vector3 direction{tangents[i]};
        EXPECT_NEAR(glm::length(direction), 1.0f, 1.0e-5f) << i;
        // The normal is normalized first because meshes such as the curved patch store longer
        // ones, which would scale the dot product and with it the tolerance.
        EXPECT_NEAR(glm::dot(direction, glm::normalize(normals[i])), 0.0f, 1.0e-5f) << i;
        // w is compared exactly, as it gives the handedness of the frame and is not a measured
        // quantity.
        EXPECT_TRUE(tangents[i].w == 1.0f || tangents[i].w == -1.0f) << i;
    }
}

}

// The bitangent is cross(normal, tangent)*w. With the normal along +z, the tangent +x and w = 1
// give +y, and the tangent -x and w = -1 give +y again. That is the direction of v in both quads.
// Running the indexed and the separate form shows that sharing vertices makes no difference here.
TEST(MeshAttributeTools, TangentsOfAUvMappedQuadFollowU) {
    for(bool indexed: {true, false}) {
        SCOPED_TRACE(indexed ? "indexed" : "not indexed");
        MeshData straight = quad(indexed, false);
        MeshTools::generateTangents(straight);
        expectTangentFrames(straight);
        for(const Vector4& tangent: straight.attribute<Vector4>(MeshAttribute::Tangent))
            LUMARA_EXPECT_FUZZY(tangent, (Vector4{1, 0, 0, 1}));

        MeshData mirrored = quad(indexed, true);
        MeshTools::generateTangents(mirrored);
        expectTangentFrames(mirrored);
        for(const Vector4& tangent: mirrored.attribute<Vector4>(MeshAttribute::Tangent))
            LUMARA_EXPECT_FUZZY(tangent, (Vector4{-1, 0, 0, -1}));
    }
}

namespace {

/* A mesh with the attributes tangent generation reads and a tangent attribute to fill */
MeshData tangentMesh(const std::vector<Vector3>& positions, const std::vector<Vector3>& normals,
                     const std::vector<Vector2>& uvs, const std::vector<std::uint32_t>& indices) {
    // The vertex count comes from the positions, so normals and uvs need the same length.
    MeshBuilder builder{std::uint32_t(positions.size())};
    builder.add<Vector3>(MeshAttribute::Position, VertexFormat::Vector3, positions)
        .add<Vector3>(MeshAttribute::Normal, VertexFormat::Vector3, normals)
        .add<Vector2>(MeshAttribute::TextureCoordinates, VertexFormat::Vector2, uvs)
        .add<Vector4>(MeshAttribute::Tangent, VertexFormat::Vector4, std::vector<Vector4>(positions.size()));
    // An empty list means a mesh without indices, in which each three vertices in a row are a
    // triangle; withoutIndices() relies on it.
    if(!indices.empty()) builder.indices<std::uint32_t>(indices);
    return builder.build();
}

/* A patch of a cylinder around the y axis, u around it, v along it, with normals that are not
   unit length, plus one triangle without texture-space area */
MeshData curvedPatch() {
    std::vector<Vector3> positions, normals;
    std::vector<Vector2> uvs;
    // Three rows of five vertices, so the vertex in row j and column i has index j*5 + i. The
    // angle runs from 0 to 1.2 radians.
    for(int j = 0; j != 3; ++j) for(int i = 0; i != 5; ++i) {
        const float angle = float(i)*0.3f;
        positions.push_back(Vector3{std::sin(angle), float(j), std::cos(angle)});
        // The y part grows with the column, so the normals lean away from the true cylinder
        // normals, and the factor 2 makes them longer than one.
        normals.push_back(Vector3{std::sin(angle), 0.1f*float(i), std::cos(angle)}*2.0f);
        uvs.push_back(Vector2{float(i)/4.0f, float(j)/2.0f});
    }
    std::vector<std::uint32_t> indices;
    for(std::uint32_t j = 0; j != 2; ++j) for(std::uint32_t i = 0; i != 4; ++i) {
        const std::uint32_t a = j*5 + i;
        // a + 5 is the vertex one row up and a + 6 its neighbour. The first cell gives the
        // triangles 0, 1, 6 and 0, 6, 5.
        indices.insert(indices.end(), {a, a + 1, a + 6, a, a + 6, a + 5});
    }
    /* Its texture coordinates are collinear with those of vertices 0 and 1 */
    positions.push_back(Vector3{3, 3, 3});
    normals.push_back(Vector3{0, 0, 1});
    // Vertices 0 and 1 have u = 0 and 0.25 with v = 0, so a u of 0.125 lies halfway between them
    // and the triangle covers no area in texture space.
    uvs.push_back(Vector2{0.125f, 0.0f});
    // Vertex 15 is used by this triangle alone, so no neighbour with a usable texture mapping can
    // supply its tangent.
    indices.insert(indices.end(), {15, 0, 1});
    return tangentMesh(positions, normals, uvs, indices);
}

/* Indices of a (rows + 1) × (columns + 1) vertex grid, two triangles per cell */
std::vector<std::uint32_t> gridIndices(std::uint32_t rows, std::uint32_t columns) {
    std::vector<std::uint32_t> indices;
    // One operand is widened before multiplying, so the product is not limited to 32 bits where
    // std::size_t is wider.
    indices.reserve(std::size_t(rows)*columns*6);
    for(std::uint32_t r = 0; r != rows; ++r) for(std::uint32_t c = 0; c != columns; ++c) {
        // A row holds columns + 1 vertices, so d lies one row after a. With 2 columns, the cell at
        // row 1, column 0 has a = 3, b = 4, d = 6 and e = 7, which gives the triangles 3, 6, 4 and
        // 4, 6, 7.
        const std::uint32_t a = r*(columns + 1) + c, b = a + 1, d = a + columns + 1, e = d + 1;
        indices.insert(indices.end(), {a, d, b, b, d, e});
    }
    return indices;
}

/* The mesh benchmark's height field over [-1, 1]² with analytic normals; with `foldedU` u is |x|,
   so that the two halves are mirrored in texture space and meet along a seam */
MeshData displacedGrid(std::uint32_t cells, bool foldedU) {
    std::vector<Vector3> positions, normals;
    std::vector<Vector2> uvs;
    // Both bounds are inclusive because n cells need n + 1 vertices along a side. The order, row
    // by row, is the one gridIndices() expects.
    for(std::uint32_t r = 0; r <= cells; ++r) for(std::uint32_t c = 0; c <= cells; ++c) {
        const double x = 2.0*c/cells - 1.0, z = 2.0*r/cells - 1.0;
        const double y = 0.1*std::sin(8.0*x)*std::cos(8.0*z);
        // Partial derivatives of y: the amplitude 0.1 times the frequency 8 gives 0.8. The normal
        // of a height field is (-dx, 1, -dz), scaled to unit length below.
        const double dx = 0.8*std::cos(8.0*x)*std::cos(8.0*z), dz = -0.8*std::sin(8.0*x)*std::sin(8.0*z);
        const double length = std::sqrt(dx*dx + 1.0 + dz*dz);
        positions.push_back(Vector3{float(x), float(y), float(z)});
        normals.push_back(Vector3{float(-dx/length), float(1.0/length), float(-dz/length)});
        // Folded, u falls from 1 to 0 and rises to 1 again. With 64 cells the turn lies on column
        // 32, where x is exactly 0; an odd number of cells would put it inside a cell and not on
        // shared vertices.
        uvs.push_back(Vector2{foldedU ? float(std::abs(x)) : float(double(c)/cells), float(double(r)/cells)});
    }
    return tangentMesh(positions, normals, uvs, gridIndices(cells, cells));
}

/* The mesh benchmark's UV sphere: degenerate triangles at the poles, a seam at u = 0 and 1 */
MeshData uvSphere(std::uint32_t rings, std::uint32_t segments) {
    std::vector<Vector3> positions;
    std::vector<Vector2> uvs;
    for(std::uint32_t r = 0; r <= rings; ++r) for(std::uint32_t s = 0; s <= segments; ++s) {
        // Ring 0 puts a whole row of vertices on the pole at y = -1, so one triangle of each cell
        // there has no area. The first and last segment meet in the same place up to rounding, yet
        // stay separate vertices because their u is 0 and 1.
        const double theta = M_PI*r/rings, phi = 2.0*M_PI*s/segments;
        positions.push_back(Vector3{float(std::sin(theta)*std::sin(phi)), float(-std::cos(theta)),
                                    float(std::sin(theta)*std::cos(phi))});
        uvs.push_back(Vector2{float(double(s)/segments), float(double(r)/rings)});
    }
    // On a sphere of radius one around the origin a position is also its unit normal, so the same
    // array serves for both.
    return tangentMesh(positions, positions, uvs, gridIndices(rings, segments));
}

/* The mesh as separate triangles: every corner its own vertex, equal ones to be pooled */
MeshData withoutIndices(const MeshData& mesh) {
    std::vector<Vector3> positions, normals;
    std::vector<Vector2> uvs;
    // Copies attributes in index order, which keeps the triangles and their corners in the order
    // of the indexed mesh. Tangents are not carried over, since they are still to be generated.
    for(const std::uint32_t index: mesh.indicesAsArray()) {
        positions.push_back(mesh.attribute<Vector3>(MeshAttribute::Position)[index]);
        normals.push_back(mesh.attribute<Vector3>(MeshAttribute::Normal)[index]);
        uvs.push_back(mesh.attribute<Vector2>(MeshAttribute::TextureCoordinates)[index]);
    }
    return tangentMesh(positions, normals, uvs, {});
}

/* FNV-1a of the tangent attribute's bytes, as hexadecimal */
std::string tangentDigest(const MeshData& mesh) {
    // The start value and the multiplier are the 64-bit constants of FNV-1a; the multiplication is
    // meant to wrap modulo 2^64.
    std::uint64_t hash = 14695981039346656037ull;
    for(const Vector4& tangent: mesh.attribute<Vector4>(MeshAttribute::Tangent)) {
        unsigned char bytes[sizeof(Vector4)];
        // Hashing bytes instead of numbers leaves no tolerance: even 0.0 and -0.0 give different
        // digests.
        std::memcpy(bytes, &tangent, sizeof(Vector4));
        for(const unsigned char byte: bytes) hash = (hash ^ byte)*1099511628211ull;
    }
    // Sixteen digits and the terminator. The format pads with zeros, so a small hash still yields
    // sixteen characters to compare.
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

}

TEST(MeshAttributeTools, TangentsOfACurvedSurfaceAreOrthogonalToItsNormals) {
    MeshData mesh = curvedPatch();
    MeshTools::generateTangents(mesh);
    // Covers the 16 vertices, including the one that only the triangle without texture area uses.
    expectTangentFrames(mesh);
    /* u grows with the angle: the tangent points along the circle */
    const Vector4 tangent = mesh.attribute<Vector4>(MeshAttribute::Tangent)[7];
    // Vertex 7 is row 1, column 2, at an angle of 2*0.3 = 0.6. The derivative of (sin, cos) there
    // is (cos, -sin), the direction in which u grows.
    EXPECT_GT(glm::dot(Vector3{tangent}, Vector3{std::cos(0.6f), 0.0f, -std::sin(0.6f)}), 0.99f);
    // The normal crossed with this tangent points along +y, as v does, so the texture is not
    // mirrored.
    EXPECT_EQ(tangent.w, 1.0f);
}

TEST(MeshAttributeTools, GeneratedTangentsAreBitExact) {
    /* Digests of the tangents as generated when they were last reviewed: a faster generator has
       to give the same bits */
    const struct {
        const char* name;
        // A plain function pointer, so each mesh is built only when its case runs and is released
        // before the next. The lambdas convert to it because they capture nothing.
        MeshData(*mesh)();
        const char* digest;
    } cases[]{
        {"quad", [] { return quad(true, false); }, "ba875b70b2302a65"},
        {"mirrored quad", [] { return quad(true, true); }, "5bbec420961a7c65"},
        {"separate quad triangles", [] { return quad(false, false); }, "4502f78d9810da05"},
        {"curved patch with a degenerate triangle", curvedPatch, "fd984da6e8f6d2f0"},
        {"the mesh benchmark's grid", [] { return displacedGrid(708, false); }, "f3a99a3ab117c452"},
        {"folded grid", [] { return displacedGrid(64, true); }, "f316157d2a15fb8d"},
        {"folded grid as separate triangles", [] { return withoutIndices(displacedGrid(64, true)); }, "51c3a76b57cc48f5"},
        {"the mesh benchmark's sphere", [] { return uvSphere(250, 400); }, "7bfb4cae16f3a978"},
    };
    // The digest depends on the input bits too: another constant, vertex order or order of
    // arithmetic in the mesh helpers can change it without any change in the generator.
    for(const auto& data: cases) {
        SCOPED_TRACE(data.name);
        MeshData mesh = data.mesh();
        MeshTools::generateTangents(mesh);
        EXPECT_EQ(tangentDigest(mesh), data.digest);
    }
}

// A mesh that lacks several attributes shows which one is looked for first: positions come before
// the rest, and normals before texture coordinates and tangents.
TEST(MeshAttributeTools, GenerateTangentsChecksItsInputInOrder) {
    MeshData threeFloatTangents = MeshBuilder{3}
        .add<Vector3>(MeshAttribute::Position, VertexFormat::Vector3, {{}, {}, {}})
        .add<Vector3>(MeshAttribute::Normal, VertexFormat::Vector3, {{}, {}, {}})
        .add<Vector2>(MeshAttribute::TextureCoordinates, VertexFormat::Vector2, {{}, {}, {}})
        .add<Vector3>(MeshAttribute::Tangent, VertexFormat::Vector3, {{}, {}, {}})
        .build();
    LUMARA_EXPECT_ABORT(MeshTools::generateTangents(threeFloatTangents),
        "MeshTools::generateTangents(): mesh must have Vector4 tangent attribute");

    // Normals, texture coordinates and tangents are all missing, and the normals are the ones
    // reported.
    MeshData noNormalsNoUvs = MeshBuilder{3}
        .add<Vector3>(MeshAttribute::Position, VertexFormat::Vector3, {{}, {}, {}})
        .build();
    LUMARA_EXPECT_ABORT(MeshTools::generateTangents(noNormalsNoUvs),
        "MeshTools::generateTangents(): mesh must have Vector3 normal attribute");

    // This mesh has a vertex count and no attributes at all, so the position check has to come
    // first.
    MeshData noPositions = MeshBuilder{3}.build();
    LUMARA_EXPECT_ABORT(MeshTools::generateTangents(noPositions),
        "MeshTools::generateTangents(): mesh must have Vector3 position attribute");

    MeshData noUvs = MeshBuilder{3}
        .add<Vector3>(MeshAttribute::Position, VertexFormat::Vector3, {{}, {}, {}})
        .add<Vector3>(MeshAttribute::Normal, VertexFormat::Vector3, {{}, {}, {}})
        .add<Vector4>(MeshAttribute::Tangent, VertexFormat::Vector4, {{}, {}, {}})
        .build();
    LUMARA_EXPECT_ABORT(MeshTools::generateTangents(noUvs),
        "MeshTools::generateTangents(): mesh must have Vector2 texture coordinates attribute");

    // Starts from a quad that is accepted as a triangle list and changes only the primitive, so no
    // other check can be the one that fails. The vertex and attribute data are copied into new
    // vectors before the assignment replaces the mesh they come from.
    MeshData fan = quad(false, false);
    fan = MeshData{MeshPrimitive::TriangleFan, std::vector<char>(fan.vertexData().begin(), fan.vertexData().end()),
        std::vector<MeshAttributeData>(fan.attributeData().begin(), fan.attributeData().end())};
    LUMARA_EXPECT_ABORT(MeshTools::generateTangents(fan), "MeshTools::generateTangents(): mesh must have triangle primitives");

    MeshData badIndex = quad(true, false);
    // The quad has vertices 0 to 3, so 4 is the first index out of range. It has to end in the
    // failure message.
    badIndex.mutableIndices<std::uint16_t>()[4] = 4;
    LUMARA_EXPECT_ABORT(MeshTools::generateTangents(badIndex),
        "MeshTools::generateTangents(): failed to generate mikktspace tangents");

    /* No triangles: nothing to do */
    MeshData empty = MeshBuilder{0}
        .add<Vector3>(MeshAttribute::Position, VertexFormat::Vector3, {})
        .add<Vector3>(MeshAttribute::Normal, VertexFormat::Vector3, {})
        .add<Vector2>(MeshAttribute::TextureCoordinates, VertexFormat::Vector2, {})
        .add<Vector4>(MeshAttribute::Tangent, VertexFormat::Vector4, {})
        .build();
    // There is nothing to compare: the test passes if the call returns without an abort.
    MeshTools::generateTangents(empty);
}

TEST(MeshAttributeTools, ConvertToTrianglesDeindexesStrips) {
    MeshData strip = MeshBuilder{4, MeshPrimitive::TriangleStrip}
        .add<Vector3>(MeshAttribute::Position, VertexFormat::Vector3, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}})
        .indices<std::uint16_t>({3, 2, 1, 0})
        .build();
    // The indices 3, 2, 1, 0 are resolved first, which reorders the vertices, and the strip is
    // then split over the new order. The second triangle is 2, 1, 3 and not 1, 2, 3, because
    // alternate triangles of a strip have the opposite winding.
    const MeshData triangles = MeshTools::convertToTriangles(std::move(strip));
    EXPECT_EQ(triangles.primitive(), MeshPrimitive::Triangles);
    EXPECT_EQ(triangles.vertexCount(), 4u);
    EXPECT_EQ(triangles.indicesAsArray(), (std::vector<std::uint32_t>{0, 1, 2, 2, 1, 3}));
    /* De-indexed in the strip's order */
    EXPECT_EQ(triangles.attribute<Vector3>(MeshAttribute::Position)[0], (Vector3{1, 1, 0}));

    // A vertex count is enough, since the new indices follow from it alone. Each triangle of the
    // fan starts at vertex 0.
    MeshData fan = MeshBuilder{4, MeshPrimitive::TriangleFan}.build();
    EXPECT_EQ(MeshTools::convertToTriangles(std::move(fan)).indicesAsArray(), (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));

    MeshData list = quad(false, false);
    // Taken before the move, as the mesh may no longer hold its data afterwards. The same address
    // in the result shows that a triangle list is passed on with its storage, neither copied nor
    // given indices.
    const char* data = list.vertexData().data();
    const MeshData same = MeshTools::convertToTriangles(std::move(list));
    EXPECT_FALSE(same.isIndexed());
    EXPECT_EQ(same.vertexData().data(), data);
}
