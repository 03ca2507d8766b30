#include "Base/Primitives.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Base/Assert.h"

namespace LumaraEngine::Primitives {

namespace {

struct Vertex {
    Vector3 position;
    Vector3 normal;
};

MeshData makeMesh(const std::vector<Vertex>& vertices, const std::vector<std::uint32_t>& indices) {
    std::vector<char> vertexData(vertices.size()*sizeof(Vertex));
    std::memcpy(vertexData.data(), vertices.data(), vertexData.size());
    std::vector<char> indexData(indices.size()*4);
    std::memcpy(indexData.data(), indices.data(), indexData.size());
    const auto count = std::uint32_t(vertices.size());
    return MeshData{MeshPrimitive::Triangles, std::move(indexData), MeshIndexType::UnsignedInt, std::move(vertexData), {
        MeshAttributeData{MeshAttribute::Position, VertexFormat::Vector3, 0, count, sizeof(Vertex)},
        MeshAttributeData{MeshAttribute::Normal, VertexFormat::Vector3, sizeof(Vector3), count, sizeof(Vertex)}}};
}

}

MeshData uvSphereSolid(std::uint32_t rings, std::uint32_t segments) {
    LUMARA_ASSERT(rings >= 2 && segments >= 3,
        "Primitives::uvSphereSolid(): expected at least 2 rings and 3 segments but got" << rings << "and" << segments);
    const float pi = 3.14159265358979f;
    std::vector<Vertex> vertices;
    vertices.reserve(std::size_t(rings - 1)*segments + 2);
    vertices.push_back({{0.0f, -1.0f, 0.0f}, {0.0f, -1.0f, 0.0f}});
    for(std::uint32_t ring = 1; ring != rings; ++ring) {
        const float latitude = -0.5f*pi + pi*float(ring)/float(rings);
        const float y = std::sin(latitude), radius = std::cos(latitude);
        for(std::uint32_t segment = 0; segment != segments; ++segment) {
            const float longitude = 2.0f*pi*float(segment)/float(segments);
            const Vector3 p{radius*std::sin(longitude), y, radius*std::cos(longitude)};
            vertices.push_back({p, p});
        }
    }
    vertices.push_back({{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}});

    /* Vertex `segment` of ring `ring` (1 .. rings − 1) */
    auto at = [segments](std::uint32_t ring, std::uint32_t segment) {
        return 1 + (ring - 1)*segments + segment % segments;
    };
    const std::uint32_t top = std::uint32_t(vertices.size() - 1);
    std::vector<std::uint32_t> indices;
    indices.reserve(6*std::size_t(segments)*(rings - 1));
    /* Longitude grows from +Z towards +X, to the right for a viewer outside the sphere: lower
       corners left to right, then the upper ones, wind counter-clockwise */
    for(std::uint32_t segment = 0; segment != segments; ++segment)
        indices.insert(indices.end(), {0, at(1, segment + 1), at(1, segment)});
    for(std::uint32_t ring = 1; ring + 1 < rings; ++ring) {
        for(std::uint32_t segment = 0; segment != segments; ++segment) {
            const std::uint32_t a = at(ring, segment), b = at(ring, segment + 1);
            const std::uint32_t c = at(ring + 1, segment), d = at(ring + 1, segment + 1);
            indices.insert(indices.end(), {a, b, c, b, d, c});
        }
    }
    for(std::uint32_t segment = 0; segment != segments; ++segment)
        indices.insert(indices.end(), {top, at(rings - 1, segment), at(rings - 1, segment + 1)});
    return makeMesh(vertices, indices);
}

MeshData cubeSolid() {
    /* Per face: its normal and two axes spanning it with normal = u × v, so that the corners
       -u-v, +u-v, +u+v, -u+v run counter-clockwise seen from outside */
    struct Face { Vector3 normal, u, v; };
    const Face faces[]{
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
        {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    };
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    for(const Face& face: faces) {
        const auto first = std::uint32_t(vertices.size());
        vertices.push_back({face.normal - face.u - face.v, face.normal});
        vertices.push_back({face.normal + face.u - face.v, face.normal});
        vertices.push_back({face.normal + face.u + face.v, face.normal});
        vertices.push_back({face.normal - face.u + face.v, face.normal});
        indices.insert(indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
    }
    return makeMesh(vertices, indices);
}

}
