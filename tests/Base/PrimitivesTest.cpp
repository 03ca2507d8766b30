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
    ASSERT_EQ(indices.size() % 3, 0u);
    const auto positions = mesh.attribute<Vector3>(MeshAttribute::Position);
    for(std::size_t i = 0; i != indices.size(); i += 3) {
        SCOPED_TRACE(i/3);
        ASSERT_LT(std::max({indices[i], indices[i + 1], indices[i + 2]}), mesh.vertexCount());
        const Vector3 a = positions[indices[i]], b = positions[indices[i + 1]], c = positions[indices[i + 2]];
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
    for(std::size_t i = 0; i != indices.size(); i += 3)
        for(std::size_t k = 0; k != 3; ++k)
            EXPECT_TRUE(edges.emplace(indices[i + k], indices[i + (k + 1) % 3]).second);
    for(const auto& edge: edges) EXPECT_TRUE(edges.count({edge.second, edge.first}));

    LUMARA_EXPECT_ABORT(Primitives::uvSphereSolid(1, 8),
        "Primitives::uvSphereSolid(): expected at least 2 rings and 3 segments but got 1 and 8");
}

TEST(Primitives, CubeHasFourVerticesPerFace) {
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
        EXPECT_EQ(glm::length(normals[i]), 1.0f);
    }
    expectOutwardTriangles(cube);
}
