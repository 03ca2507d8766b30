/*
 * Checks generated shapes by their geometry and topology instead of stored reference meshes.
 * Vertex and index counts are compared with numbers derived from the ring and segment parameters;
 * then triangles or lines are walked to test winding, area, closedness and the agreement of
 * normals, tangents and texture coordinates. The plain solids share a helper for outward
 * triangles, while the textured shapes go through another that turns lists, strips and fans into
 * index triples.
 */
#include <array>
#include <cmath>
#include <set>
#include <tuple>
#include <vector>

#include "Base/Primitives.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

/* Every triangle must face away from the origin (both shapes are convex around it) and have an
   area; every index must name a vertex */
void expectOutwardTriangles(const MeshData& mesh) {
    const std::vector<std::uint32_t> indices = mesh.indicesAsArray();
    // Guards the loop below, whose i != size condition would step past the end if the count were
    // no multiple of three.
    ASSERT_EQ(indices.size() % 3, 0u);
    const auto positions = mesh.attribute<Vector3>(MeshAttribute::Position);
    for(std::size_t i = 0; i != indices.size(); i += 3) {
        SCOPED_TRACE(i/3);
        ASSERT_LT(std::max({indices[i], indices[i + 1], indices[i + 2]}), mesh.vertexCount());
        const Vector3 a = positions[indices[i]], b = positions[indices[i + 1]], c = positions[indices[i + 2]];
        // Its length is twice the area, and it points to the side from which a, b, c run
        // counter-clockwise. For (1, 0, 0), (0, 1, 0), (0, 0, 1) it is (1, 1, 1), whose dot
        // product with the centroid is 1; swapping two corners gives -1.
        const Vector3 normal = glm::cross(b - a, c - a);
        EXPECT_GT(glm::length(normal), 1.0e-4f);
        EXPECT_GT(glm::dot(normal, (a + b + c)/3.0f), 0.0f);
    }
}

}

TEST(Primitives, UvSphereIsAClosedUnitSphere) {
    const MeshData sphere = Primitives::uvSphereSolid(8, 8);
    EXPECT_EQ(sphere.primitive(), MeshPrimitive::Triangles);
    EXPECT_EQ(sphere.indexType(), MeshIndexType::UnsignedInt);
    /* Two poles and seven rings of eight; two caps of eight triangles and six bands of sixteen */
    EXPECT_EQ(sphere.vertexCount(), 58u);
    EXPECT_EQ(sphere.indexCount(), 3u*(16 + 96));
    const auto positions = sphere.attribute<Vector3>(MeshAttribute::Position);
    const auto normals = sphere.attribute<Vector3>(MeshAttribute::Normal);
    // The poles are single vertices at the two ends of the buffer, the lower one first, with the
    // rings in between.
    EXPECT_EQ(positions[0], Vector3(0.0f, -1.0f, 0.0f));
    EXPECT_EQ(positions[57], Vector3(0.0f, 1.0f, 0.0f));
    for(std::uint32_t i = 0; i != sphere.vertexCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(glm::length(positions[i]), 1.0f, 1.0e-6f);
        EXPECT_EQ(normals[i], positions[i]);
    }
    expectOutwardTriangles(sphere);

    /* Closed: every edge is shared by exactly two triangles, once in each direction */
    std::set<std::pair<std::uint32_t, std::uint32_t>> edges;
    const std::vector<std::uint32_t> indices = sphere.indicesAsArray();
    // A directed edge already in the set makes emplace report false, which catches neighbours
    // wound in opposite ways. The loop afterwards looks up each edge's reverse, which is missing
    // at a hole. Both compare indices, so neighbouring triangles must share vertices and not hold
    // equal copies.
    for(std::size_t i = 0; i != indices.size(); i += 3)
        for(std::size_t k = 0; k != 3; ++k)
            EXPECT_TRUE(edges.emplace(indices[i + k], indices[i + (k + 1) % 3]).second);
    for(const auto& edge: edges) EXPECT_TRUE(edges.count({edge.second, edge.first}));

    LUMARA_EXPECT_ABORT(Primitives::uvSphereSolid(1, 8),
        "Primitives::uvSphereSolid(): expected at least 2 rings and 3 segments but got 1 and 8");
}

TEST(Primitives, CubeHasFourVerticesPerFace) {
    // A corner belongs to three faces with different normals, so faces cannot share vertices: 6 ×
    // 4 = 24 vertices and 6 × 2 × 3 = 36 indices.
    const MeshData cube = Primitives::cubeSolid();
    EXPECT_EQ(cube.vertexCount(), 24u);
    EXPECT_EQ(cube.indexCount(), 36u);
    const auto positions = cube.attribute<Vector3>(MeshAttribute::Position);
    const auto normals = cube.attribute<Vector3>(MeshAttribute::Normal);
    for(std::uint32_t i = 0; i != 24; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(glm::abs(positions[i]), Vector3(1.0f));
        /* The face normal points along the axis the vertex lies on the face of */
        EXPECT_EQ(glm::dot(normals[i], positions[i]), 1.0f);
        // Needed beside the dot product, which a short vector such as (1/3, 1/3, 1/3) at corner
        // (1, 1, 1) would also satisfy.
        EXPECT_EQ(glm::length(normals[i]), 1.0f);
    }
    expectOutwardTriangles(cube);
}

namespace {

/* The triangles of a list, strip or fan as vertex index triples, in the winding OpenGL draws them */
std::vector<std::array<std::uint32_t, 3>> triangles(const MeshData& mesh) {
    std::vector<std::uint32_t> order;
    if(mesh.isIndexed()) order = mesh.indicesAsArray();
    else for(std::uint32_t i = 0; i != mesh.vertexCount(); ++i) order.push_back(i);
    std::vector<std::array<std::uint32_t, 3>> out;
    switch(mesh.primitive()) {
        case MeshPrimitive::Triangles:
            // Testing i + 2 < size instead of subtracting from the unsigned size keeps lists
            // shorter than three from wrapping around, and leaves out an incomplete last triangle.
            for(std::size_t i = 0; i + 2 < order.size(); i += 3) out.push_back({order[i], order[i + 1], order[i + 2]});
            break;
        case MeshPrimitive::TriangleStrip:
            // Odd triangles swap their first two entries to keep the winding: order 0, 1, 2, 3
            // gives (0, 1, 2) and (2, 1, 3).
            for(std::size_t i = 0; i + 2 < order.size(); ++i)
                out.push_back(i % 2 ? std::array{order[i + 1], order[i], order[i + 2]} : std::array{order[i], order[i + 1], order[i + 2]});
            break;
        case MeshPrimitive::TriangleFan:
            for(std::size_t i = 1; i + 1 < order.size(); ++i) out.push_back({order[0], order[i], order[i + 1]});
            break;
        // Records a failure without leaving the function, so the caller gets an empty list.
        default: ADD_FAILURE() << "not a triangle primitive";
    }
    return out;
}

struct TexturedShape {
    const char* name;
    MeshData mesh;
    MeshPrimitive primitive;
    std::uint32_t vertexCount;
    // Zero for the strip and the fan, which are expected without indices.
    std::uint32_t indexCount;
    // Closed around the origin: outward means away from it, and the faces' area vectors cancel
    bool closed;
};

}

TEST(Primitives, TexturedShapesShareOneLayoutAndAgreeWithTheirTextureCoordinates) {
    // Twelve segments need 13 vertices per row because the seam is stored twice, once for each end
    // of the u range; sharing it would make u run backwards over the last segment. For the open
    // cylinder, 3 bands have 4 rows, so 4 × 13 = 52 vertices and 3 × 24 = 72 triangles.
    TexturedShape shapes[]{
        {"plane", Primitives::planeSolidTextured(), MeshPrimitive::TriangleStrip, 4, 0, false},
        /* 12 at each pole, 11 rings of 13; 12 triangles per cap, 10 bands of 24 */
        {"sphere", Primitives::uvSphereSolidTextured(12, 12), MeshPrimitive::Triangles, 167, 3*(12 + 240 + 12), true},
        /* Caps of 1 + 13, two rows of 13 */
        {"cylinder", Primitives::cylinderSolidTextured(1, 12, 1.0f, true), MeshPrimitive::Triangles, 54, 3*(12 + 24 + 12), true},
        {"open cylinder", Primitives::cylinderSolidTextured(3, 12, 1.0f, false), MeshPrimitive::Triangles, 52, 3*72, false},
        /* Cap of 1 + 13, one row of 13, 12 tips */
        {"cone", Primitives::coneSolidTextured(1, 12, 1.0f, true), MeshPrimitive::Triangles, 39, 3*(12 + 12), true},
        {"cone of two bands", Primitives::coneSolidTextured(2, 12, 0.5f, true), MeshPrimitive::Triangles, 52, 3*(12 + 24 + 12), true},
        {"circle", Primitives::circle3DSolidTextured(12), MeshPrimitive::TriangleFan, 14, 0, false},
    };
    for(const TexturedShape& shape: shapes) {
        SCOPED_TRACE(shape.name);
        const MeshData& mesh = shape.mesh;
        EXPECT_EQ(mesh.primitive(), shape.primitive);
        EXPECT_EQ(mesh.vertexCount(), shape.vertexCount);
        EXPECT_EQ(mesh.indexCount(), shape.indexCount);
        ASSERT_EQ(mesh.attributeCount(), 4u);
        const std::pair<MeshAttribute, VertexFormat> layout[]{
            {MeshAttribute::Position, VertexFormat::Vector3}, {MeshAttribute::Normal, VertexFormat::Vector3},
            {MeshAttribute::TextureCoordinates, VertexFormat::Vector2}, {MeshAttribute::Tangent, VertexFormat::Vector4}};
        // Tightly packed floats: 12 + 12 + 8 = 32 bytes before the tangent, whose 16 bytes bring
        // the stride to 48.
        const std::size_t offsets[]{0, 12, 24, 32};
        for(std::uint32_t i = 0; i != 4; ++i) {
            EXPECT_EQ(mesh.attributeName(i), layout[i].first);
            EXPECT_EQ(mesh.attributeFormat(i), layout[i].second);
            EXPECT_EQ(mesh.attributeOffset(i), offsets[i]);
            EXPECT_EQ(mesh.attributeStride(i), 48);
        }

        const auto positions = mesh.attribute<Vector3>(MeshAttribute::Position);
        const auto normals = mesh.attribute<Vector3>(MeshAttribute::Normal);
        const auto uvs = mesh.attribute<Vector2>(MeshAttribute::TextureCoordinates);
        const auto tangents = mesh.attribute<Vector4>(MeshAttribute::Tangent);
        for(std::uint32_t i = 0; i != mesh.vertexCount(); ++i) {
            SCOPED_TRACE(i);
            // √2 is the distance of a point 1 away from the axis and 1 along it.
            EXPECT_LE(glm::length(positions[i]), std::sqrt(2.0f) + 1.0e-5f);
            EXPECT_NEAR(glm::length(normals[i]), 1.0f, 1.0e-5f);
            EXPECT_NEAR(glm::length(Vector3{tangents[i]}), 1.0f, 1.0e-5f);
            EXPECT_NEAR(glm::dot(Vector3{tangents[i]}, normals[i]), 0.0f, 1.0e-5f);
            EXPECT_EQ(tangents[i].w, 1.0f);
            EXPECT_TRUE(uvs[i].x >= 0.0f && uvs[i].x <= 1.0f && uvs[i].y >= 0.0f && uvs[i].y <= 1.0f);
        }

        // Reveals gaps in closed shapes: a missing 12-segment disc of radius 1 would leave a sum
        // of length 12 × sin 30° = 6.
        Vector3 areaSum{0.0f};
        for(const auto& [a, b, c]: triangles(mesh)) {
            SCOPED_TRACE(testing::Message{} << a << " " << b << " " << c);
            ASSERT_LT(std::max({a, b, c}), mesh.vertexCount());
            const Vector3 e1 = positions[b] - positions[a], e2 = positions[c] - positions[a];
            const Vector3 faceNormal = glm::cross(e1, e2);
            ASSERT_GT(glm::length(faceNormal), 1.0e-5f);
            areaSum += faceNormal;
            if(shape.closed) {
                EXPECT_GT(glm::dot(faceNormal, positions[a] + positions[b] + positions[c]), 0.0f);
            }
            /* The direction in which u and v grow over the face, from its texture coordinates */
            const Vector2 d1 = uvs[b] - uvs[a], d2 = uvs[c] - uvs[a];
            // Twice the signed area of the triangle in texture space. At zero, u and v have no
            // direction on the face, so it is asserted before the division.
            const float det = d1.x*d2.y - d2.x*d1.y;
            ASSERT_GT(std::abs(det), 1.0e-6f);
            // Solves e1 = d1.x·U + d1.y·V and e2 = d2.x·U + d2.y·V for U and V. With e1 = (2, 0,
            // 0), e2 = (0, 2, 0), d1 = (1, 0) and d2 = (0, 1), det is 1, U is (2, 0, 0) and V is
            // (0, 2, 0).
            const Vector3 uDirection = (e1*d2.y - e2*d1.y)/det, vDirection = (e2*d1.x - e1*d2.x)/det;
            // Signs are compared, not values, since on curved shapes the vertex vectors differ
            // from those of the flat face.
            for(const std::uint32_t v: {a, b, c}) {
                /* Counter-clockwise seen from the side the normals point to */
                EXPECT_GT(glm::dot(faceNormal, normals[v]), 0.0f);
                EXPECT_GT(glm::dot(uDirection, Vector3{tangents[v]}), 0.0f);
                // The bitangent is normal × tangent times w; with the wrong sign in w it would run
                // against growing v.
                EXPECT_GT(glm::dot(vDirection, glm::cross(normals[v], Vector3{tangents[v]})*tangents[v].w), 0.0f);
            }
        }
        if(shape.closed) {
            EXPECT_LT(glm::length(areaSum), 1.0e-4f);
        }
    }
}

TEST(Primitives, TexturedShapesRefuseTooFewRingsOrSegments) {
    // Each call breaks one minimum. All four messages print three values, so a shape without a
    // ring or half-length parameter reports 1 for it.
    LUMARA_EXPECT_ABORT(Primitives::uvSphereSolidTextured(1, 12),
        "Primitives::uvSphereSolidTextured(): expected at least 2 rings, 3 segments and a positive half-length but got 1, 12 and 1");
    LUMARA_EXPECT_ABORT(Primitives::cylinderSolidTextured(1, 2, 1.0f, true),
        "Primitives::cylinderSolidTextured(): expected at least 1 rings, 3 segments and a positive half-length but got 1, 2 and 1");
    LUMARA_EXPECT_ABORT(Primitives::coneSolidTextured(0, 12, 1.0f, true),
        "Primitives::coneSolidTextured(): expected at least 1 rings, 3 segments and a positive half-length but got 0, 12 and 1");
    LUMARA_EXPECT_ABORT(Primitives::circle3DSolidTextured(2),
        "Primitives::circle3DSolidTextured(): expected at least 1 rings, 3 segments and a positive half-length but got 1, 2 and 1");
}

TEST(Primitives, WireframesAreLineListsOnTheirShapes) {
    const struct {
        const char* name;
        MeshData mesh;
        std::uint32_t vertexCount, lineCount;
        float radius;           /* every vertex at this distance from the origin */
    } cases[]{
        /* Two poles and seven circles of eight; 7 × 8 circle lines and 8 meridians of 8 lines */
        {"uvSphereWireframe", Primitives::uvSphereWireframe(8, 8), 58, 56 + 64, 1.0f},
        {"cubeWireframe", Primitives::cubeWireframe(), 8, 12, std::sqrt(3.0f)},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.mesh.primitive(), MeshPrimitive::Lines);
        EXPECT_EQ(c.mesh.vertexCount(), c.vertexCount);
        const std::vector<std::uint32_t> indices = c.mesh.indicesAsArray();
        ASSERT_EQ(indices.size(), 2u*c.lineCount);
        const auto positions = c.mesh.attribute<Vector3>(MeshAttribute::Position);
        std::set<std::pair<std::uint32_t, std::uint32_t>> lines;
        for(std::size_t i = 0; i != indices.size(); i += 2) {
            ASSERT_LT(std::max(indices[i], indices[i + 1]), c.mesh.vertexCount());
            EXPECT_NE(indices[i], indices[i + 1]);
            // minmax orders the two ends, so 3-5 and 5-3 become the same entry and a line repeated
            // backwards is noticed too.
            lines.insert(std::minmax(indices[i], indices[i + 1]));
        }
        /* No line twice */
        EXPECT_EQ(lines.size(), c.lineCount);
        for(std::uint32_t i = 0; i != c.mesh.vertexCount(); ++i)
            EXPECT_NEAR(glm::length(positions[i]), c.radius, 1.0e-5f) << i;
    }
    /* The cube's edges are its axis-aligned edges of length 2 */
    const MeshData cube = Primitives::cubeWireframe();
    const std::vector<std::uint32_t> indices = cube.indicesAsArray();
    const auto positions = cube.attribute<Vector3>(MeshAttribute::Position);
    // Length 2 rules out diagonals, which in a cube with corners at ±1 are 2√2 or 2√3 long.
    for(std::size_t i = 0; i != indices.size(); i += 2)
        EXPECT_FLOAT_EQ(glm::length(positions[indices[i]] - positions[indices[i + 1]]), 2.0f);
}

TEST(Primitives, Axis3DColoursEachAxis) {
    const MeshData axis = Primitives::axis3D();
    EXPECT_EQ(axis.primitive(), MeshPrimitive::Lines);
    ASSERT_TRUE(axis.hasAttribute(MeshAttribute::Color));
    const auto positions = axis.attribute<Vector3>(MeshAttribute::Position);
    const auto colors = axis.attribute<Vector4>(MeshAttribute::Color);
    const std::vector<std::uint32_t> indices = axis.indicesAsArray();
    /* Each line lies along one axis's direction and has that axis's colour */
    for(int a = 0; a != 3; ++a) {
        SCOPED_TRACE(a);
        // The axis number selects both the coordinate and the colour channel, with alpha fixed at
        // 1: for a = 1 the tip is (0, 1, 0) and the colour (0, 1, 0, 1).
        Vector3 tip{0.0f};
        tip[a] = 1.0f;
        Vector4 color{0.0f, 0.0f, 0.0f, 1.0f};
        color[a] = 1.0f;
        // Stays false if no line runs exactly from the origin to the tip; without it, a mesh
        // lacking that line would skip the colour checks and pass.
        bool shaft = false;
        for(std::size_t i = 0; i != indices.size(); i += 2) {
            if(positions[indices[i]] == Vector3{0.0f} && positions[indices[i + 1]] == tip) {
                shaft = true;
                EXPECT_EQ(colors[indices[i]], color);
                EXPECT_EQ(colors[indices[i + 1]], color);
            }
        }
        EXPECT_TRUE(shaft);
    }
}
