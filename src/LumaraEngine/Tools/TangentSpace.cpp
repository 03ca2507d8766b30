#include "LumaraEngine/Tools/TangentSpace.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace LumaraEngine::Tools {

namespace {

constexpr std::uint32_t NoPool = ~std::uint32_t{};

/* The bits of a vertex's position, normal and texture coordinates; −0 is taken as +0 so that
   equal values pool together */
using VertexKey = std::array<std::uint32_t, 8>;

struct VertexKeyHash {
    std::size_t operator()(const VertexKey& key) const {
        std::size_t hash = 1469598103934665603ull;
        for(std::uint32_t word: key) hash = (hash ^ word)*1099511628211ull;
        return hash;
    }
};

std::uint32_t keyBits(float value) { return std::bit_cast<std::uint32_t>(value + 0.0f); }

VertexKey vertexKey(const TangentSpaceMesh& mesh, std::uint32_t vertex) {
    const Vector3 p = mesh.position(vertex);
    const Vector3 n = mesh.normal(vertex);
    const Vector2 uv = mesh.textureCoordinates(vertex);
    return {keyBits(p.x), keyBits(p.y), keyBits(p.z), keyBits(n.x), keyBits(n.y), keyBits(n.z), keyBits(uv.x), keyBits(uv.y)};
}

Vector3 normalizedOrZero(const Vector3& v) {
    const float length = glm::length(v);
    return length > 0.0f ? v/length : Vector3{0.0f};
}

/* `v` without its component along the unit (or zero) vector `n` */
Vector3 projectOntoPlane(const Vector3& v, const Vector3& n) { return v - n*glm::dot(n, v); }

/* Any unit vector orthogonal to the unit vector `n` (the x axis for a zero `n`) */
Vector3 anyOrthogonal(const Vector3& n) {
    const Vector3 axis = std::abs(n.x) < 0.9f ? Vector3{1.0f, 0.0f, 0.0f} : Vector3{0.0f, 1.0f, 0.0f};
    const Vector3 t = normalizedOrZero(projectOntoPlane(axis, n));
    return t == Vector3{0.0f} ? Vector3{1.0f, 0.0f, 0.0f} : t;
}

float angleBetween(const Vector3& a, const Vector3& b) {
    const float lengths = glm::length(a)*glm::length(b);
    if(!(lengths > 0.0f)) return 0.0f;
    return std::acos(std::clamp(glm::dot(a, b)/lengths, -1.0f, 1.0f));
}

struct Face {
    Vector3 tangent;      /* unit, along increasing u */
    Vector3 normal;       /* unit geometric normal, zero without area */
    bool positive;        /* texture space not mirrored */
    bool degenerate;      /* no texture-space area or no tangent direction */
};

}

bool generateTangentSpace(TangentSpaceMesh& mesh) {
    const std::uint32_t faceCount = mesh.faceCount();
    const std::uint32_t vertexCount = mesh.vertexCount();

    std::vector<std::uint32_t> corners(std::size_t(faceCount)*3);
    for(std::uint32_t f = 0; f != faceCount; ++f)
        for(std::uint32_t c = 0; c != 3; ++c) {
            const std::uint32_t vertex = mesh.vertexIndex(f, c);
            if(vertex >= vertexCount) return false;
            corners[f*3 + c] = vertex;
        }

    /* Pool vertices with equal values (only those that corners use) */
    std::vector<std::uint32_t> poolOfVertex(vertexCount, NoPool);
    std::unordered_map<VertexKey, std::uint32_t, VertexKeyHash> pools;
    for(const std::uint32_t vertex: corners) {
        if(poolOfVertex[vertex] != NoPool) continue;
        poolOfVertex[vertex] = pools.emplace(vertexKey(mesh, vertex), std::uint32_t(pools.size())).first->second;
    }

    /* Each face's tangent direction and orientation in texture space */
    std::vector<Face> faces(faceCount);
    for(std::uint32_t f = 0; f != faceCount; ++f) {
        const std::uint32_t* v = &corners[f*3];
        const Vector3 p0 = mesh.position(v[0]);
        const Vector2 uv0 = mesh.textureCoordinates(v[0]);
        const Vector3 edge1 = mesh.position(v[1]) - p0, edge2 = mesh.position(v[2]) - p0;
        const Vector2 uvEdge1 = mesh.textureCoordinates(v[1]) - uv0, uvEdge2 = mesh.textureCoordinates(v[2]) - uv0;
        const float signedArea = uvEdge1.x*uvEdge2.y - uvEdge2.x*uvEdge1.y;

        Face& face = faces[f];
        face.normal = normalizedOrZero(glm::cross(edge1, edge2));
        face.positive = signedArea > 0.0f;
        /* The direction in which u grows: (e1·dv2 − e2·dv1)/area; only its direction matters */
        face.tangent = normalizedOrZero((edge1*uvEdge2.y - edge2*uvEdge1.y)*(face.positive ? 1.0f : -1.0f));
        face.degenerate = !(std::abs(signedArea) > FLT_MIN) || face.tangent == Vector3{0.0f};
    }

    /* Vertex normal at a corner, falling back to the face's own */
    const auto cornerNormal = [&](std::uint32_t f, std::uint32_t vertex) {
        const Vector3 n = normalizedOrZero(mesh.normal(vertex));
        return n == Vector3{0.0f} ? faces[f].normal : n;
    };

    /* Angle-weighted sums per pool and orientation */
    std::vector<Vector3> sums(pools.size()*2, Vector3{0.0f});
    std::vector<bool> contributed(pools.size()*2, false);
    for(std::uint32_t f = 0; f != faceCount; ++f) {
        if(faces[f].degenerate) continue;
        for(std::uint32_t c = 0; c != 3; ++c) {
            const std::uint32_t vertex = corners[f*3 + c];
            const Vector3 n = cornerNormal(f, vertex);
            const Vector3 tangent = normalizedOrZero(projectOntoPlane(faces[f].tangent, n));
            if(tangent == Vector3{0.0f}) continue;

            /* The corner's angle, measured in the plane of the normal where possible */
            const Vector3 p = mesh.position(vertex);
            const Vector3 toNext = mesh.position(corners[f*3 + (c + 1)%3]) - p;
            const Vector3 toPrevious = mesh.position(corners[f*3 + (c + 2)%3]) - p;
            float angle = angleBetween(projectOntoPlane(toNext, n), projectOntoPlane(toPrevious, n));
            if(!(angle > 0.0f)) angle = angleBetween(toNext, toPrevious);
            if(!(angle > 0.0f)) continue;

            const std::size_t key = std::size_t(poolOfVertex[vertex])*2 + (faces[f].positive ? 1 : 0);
            sums[key] += tangent*angle;
            contributed[key] = true;
        }
    }

    for(std::uint32_t f = 0; f != faceCount; ++f) {
        for(std::uint32_t c = 0; c != 3; ++c) {
            const std::uint32_t vertex = corners[f*3 + c];
            const std::size_t pool = std::size_t(poolOfVertex[vertex])*2;
            bool positive = faces[f].positive;
            if(faces[f].degenerate) positive = contributed[pool + 1] || !contributed[pool];

            const Vector3 n = cornerNormal(f, vertex);
            /* Gram-Schmidt against the normal; the sum is already close to its plane */
            Vector3 tangent = normalizedOrZero(projectOntoPlane(sums[pool + (positive ? 1 : 0)], n));
            if(tangent == Vector3{0.0f}) tangent = anyOrthogonal(n);
            mesh.setTangent(f, c, tangent, positive ? 1.0f : -1.0f);
        }
    }
    return true;
}

}
