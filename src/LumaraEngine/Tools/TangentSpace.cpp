#include "LumaraEngine/Tools/TangentSpace.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <memory>
#include <vector>

namespace LumaraEngine::Tools {

namespace {

constexpr std::uint32_t NoPool = ~std::uint32_t{};

/* The bits of a vertex's position, normal and texture coordinates; −0 is taken as +0 so that
   equal values pool together */
using VertexKey = std::array<std::uint32_t, 8>;

std::uint32_t keyBits(float value) { return std::bit_cast<std::uint32_t>(value + 0.0f); }

std::uint64_t hashKey(const VertexKey& key) {
    std::uint64_t hash = 0;
    for(const std::uint32_t word: key) {
        hash = (hash ^ word)*0x9e3779b97f4a7c15ull;
        hash ^= hash >> 29;
    }
    return hash;
}

/* Pools of vertices with equal keys, numbered in the order the keys first come: a flat
   open-addressed table (linear probing, a power of two at least twice the keys) whose entries hold
   a pool id and the upper half of its key's hash; a pool's key is that of its first vertex */
class VertexPools {
public:
    explicit VertexPools(std::size_t maxKeys) {
        std::size_t capacity = 16;
        while(capacity < maxKeys*2) capacity *= 2;
        _mask = capacity - 1;
        _table.reset(new std::uint64_t[capacity]);
        std::fill_n(_table.get(), capacity, Empty);
        _firstVertices.reserve(maxKeys);
    }

    /* The pool of `vertex`, whose key is `key`; a new one when the key is new. `keyOf(v)` gives
       the key of an earlier vertex v. */
    template<class KeyOf> std::uint32_t find(std::uint32_t vertex, const VertexKey& key, const KeyOf& keyOf) {
        const std::uint64_t hash = hashKey(key);
        const std::uint64_t check = hash & ~std::uint64_t{NoPool};
        for(std::size_t i = hash & _mask;; i = (i + 1) & _mask) {
            const std::uint64_t entry = _table[i];
            if(entry == Empty) {
                const std::uint32_t pool = std::uint32_t(_firstVertices.size());
                _table[i] = check | pool;
                _firstVertices.push_back(vertex);
                return pool;
            }
            const std::uint32_t pool = std::uint32_t(entry);
            if((entry & ~std::uint64_t{NoPool}) == check && keyOf(_firstVertices[pool]) == key) return pool;
        }
    }

    std::uint32_t count() const { return std::uint32_t(_firstVertices.size()); }

private:
    /* No entry is all ones: pool ids stay below NoPool */
    static constexpr std::uint64_t Empty = ~std::uint64_t{};

    std::unique_ptr<std::uint64_t[]> _table;
    std::size_t _mask;
    std::vector<std::uint32_t> _firstVertices;
};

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

/* A face's orientation in texture space, kept for the second pass */
enum FaceFlag: std::uint8_t {
    Positive = 1,       /* texture space not mirrored */
    Degenerate = 2,     /* no texture-space area or no tangent direction */
};

/* A face's geometry, computed where it is needed rather than kept for every face */
struct Face {
    Face(const Vector3* positions, const Vector2* textureCoordinates, const std::uint32_t* v) {
        const Vector3 p0 = positions[v[0]];
        const Vector2 uv0 = textureCoordinates[v[0]];
        edge1 = positions[v[1]] - p0;
        edge2 = positions[v[2]] - p0;
        const Vector2 uvEdge1 = textureCoordinates[v[1]] - uv0, uvEdge2 = textureCoordinates[v[2]] - uv0;
        const float signedArea = uvEdge1.x*uvEdge2.y - uvEdge2.x*uvEdge1.y;
        positive = signedArea > 0.0f;
        /* The direction in which u grows: (e1·dv2 − e2·dv1)/area; only its direction matters */
        tangent = normalizedOrZero((edge1*uvEdge2.y - edge2*uvEdge1.y)*(positive ? 1.0f : -1.0f));
        degenerate = !(std::abs(signedArea) > FLT_MIN) || tangent == Vector3{0.0f};
    }

    /* Unit geometric normal, zero without area */
    Vector3 normal() const { return normalizedOrZero(glm::cross(edge1, edge2)); }

    Vector3 edge1, edge2;
    Vector3 tangent;      /* unit, along increasing u */
    bool positive;
    bool degenerate;
};

}

bool generateTangentSpace(TangentSpaceMesh& mesh) {
    const std::uint32_t faceCount = mesh.faceCount();
    const std::uint32_t vertexCount = mesh.vertexCount();

    /* Arrays written before they are read are left uninitialised */
    const std::size_t cornerCount = std::size_t(faceCount)*3;
    std::unique_ptr<std::uint32_t[]> corners{new std::uint32_t[cornerCount]};
    for(std::uint32_t f = 0; f != faceCount; ++f)
        for(std::uint32_t c = 0; c != 3; ++c) {
            const std::uint32_t vertex = mesh.vertexIndex(f, c);
            if(vertex >= vertexCount) return false;
            corners[f*3 + c] = vertex;
        }

    /* The values of the vertices that corners use, read once, each with its unit normal, and
       their pools: vertices with equal values pool together */
    std::unique_ptr<Vector3[]> positions{new Vector3[vertexCount]};
    std::unique_ptr<Vector3[]> unitNormals{new Vector3[vertexCount]};
    std::unique_ptr<Vector2[]> textureCoordinates{new Vector2[vertexCount]};
    std::vector<std::uint32_t> poolOfVertex(vertexCount, NoPool);
    VertexPools pools{std::min<std::size_t>(vertexCount, cornerCount)};
    const auto keyOf = [&](std::uint32_t vertex, const Vector3& n) -> VertexKey {
        const Vector3& p = positions[vertex];
        const Vector2& uv = textureCoordinates[vertex];
        return {keyBits(p.x), keyBits(p.y), keyBits(p.z), keyBits(n.x), keyBits(n.y), keyBits(n.z), keyBits(uv.x), keyBits(uv.y)};
    };
    for(std::size_t i = 0; i != cornerCount; ++i) {
        const std::uint32_t vertex = corners[i];
        if(poolOfVertex[vertex] != NoPool) continue;
        positions[vertex] = mesh.position(vertex);
        textureCoordinates[vertex] = mesh.textureCoordinates(vertex);
        const Vector3 n = mesh.normal(vertex);
        unitNormals[vertex] = normalizedOrZero(n);
        poolOfVertex[vertex] = pools.find(vertex, keyOf(vertex, n),
            [&](std::uint32_t first) { return keyOf(first, mesh.normal(first)); });
    }

    /* Vertex normal at a corner, falling back to the face's own */
    const auto cornerNormal = [&](const Face& face, std::uint32_t vertex) {
        const Vector3& n = unitNormals[vertex];
        return n == Vector3{0.0f} ? face.normal() : n;
    };

    /* Angle-weighted sums per pool and orientation, and each face's orientation */
    std::unique_ptr<std::uint8_t[]> faceFlags{new std::uint8_t[faceCount]};
    std::vector<Vector3> sums(std::size_t(pools.count())*2, Vector3{0.0f});
    std::vector<std::uint8_t> contributed(std::size_t(pools.count())*2, 0);
    for(std::uint32_t f = 0; f != faceCount; ++f) {
        const Face face{positions.get(), textureCoordinates.get(), &corners[f*3]};
        faceFlags[f] = (face.positive ? Positive : 0) | (face.degenerate ? Degenerate : 0);
        if(face.degenerate) continue;
        for(std::uint32_t c = 0; c != 3; ++c) {
            const std::uint32_t vertex = corners[f*3 + c];
            const Vector3 n = cornerNormal(face, vertex);
            const Vector3 tangent = normalizedOrZero(projectOntoPlane(face.tangent, n));
            if(tangent == Vector3{0.0f}) continue;

            /* The corner's angle, measured in the plane of the normal where possible */
            const Vector3 p = positions[vertex];
            const Vector3 toNext = positions[corners[f*3 + (c + 1)%3]] - p;
            const Vector3 toPrevious = positions[corners[f*3 + (c + 2)%3]] - p;
            float angle = angleBetween(projectOntoPlane(toNext, n), projectOntoPlane(toPrevious, n));
            if(!(angle > 0.0f)) angle = angleBetween(toNext, toPrevious);
            if(!(angle > 0.0f)) continue;

            const std::size_t key = std::size_t(poolOfVertex[vertex])*2 + (face.positive ? 1 : 0);
            sums[key] += tangent*angle;
            contributed[key] = 1;
        }
    }

    for(std::uint32_t f = 0; f != faceCount; ++f) {
        for(std::uint32_t c = 0; c != 3; ++c) {
            const std::uint32_t vertex = corners[f*3 + c];
            const std::size_t pool = std::size_t(poolOfVertex[vertex])*2;
            bool positive = faceFlags[f] & Positive;
            if(faceFlags[f] & Degenerate) positive = contributed[pool + 1] || !contributed[pool];

            /* Only a vertex without a normal needs its face again */
            Vector3 n = unitNormals[vertex];
            if(n == Vector3{0.0f}) n = Face{positions.get(), textureCoordinates.get(), &corners[f*3]}.normal();
            /* Gram-Schmidt against the normal; the sum is already close to its plane */
            Vector3 tangent = normalizedOrZero(projectOntoPlane(sums[pool + (positive ? 1 : 0)], n));
            if(tangent == Vector3{0.0f}) tangent = anyOrthogonal(n);
            mesh.setTangent(f, c, vertex, tangent, positive ? 1.0f : -1.0f);
        }
    }
    return true;
}

}
