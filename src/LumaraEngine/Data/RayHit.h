#pragma once
// `Data::RayHit`: the result of a collision manager's ray cast, the four nearest hits sorted by
// distance. A plain 124-byte record that callers keep and reuse between casts.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "Base/MathTypes.h"

namespace LumaraEngine::Data {

struct RayHit {
    Vector3 points[4];          // hit positions in world space
    Vector3 normals[4];         // reserved for hit normals; ray casts do not write them
    float distances[4];         // distances along the ray, ascending
    std::uint16_t objectIds[4]; // object ids of the hit colliders' objects
    std::uint32_t count;        // valid entries, at most 4

    // Exchanges entries i and j (point, normal, distance and object id).
    void swap(std::size_t i, std::size_t j) {
        std::swap(points[i], points[j]);
        std::swap(normals[i], normals[j]);
        std::swap(distances[i], distances[j]);
        std::swap(objectIds[i], objectIds[j]);
    }
};

static_assert(sizeof(RayHit) == 124, "a ray hit is 124 packed bytes");

}
