#pragma once
// Bounding spheres of meshes and objects: the mesh compile stores one per mesh, the viewport moves,
// scales and joins them into an object's world sphere.

#include "Base/DualQuaternion.h"
#include "Base/MathTypes.h"

namespace LumaraEngine::Math {

// A sphere whose radius is at most `emptyRadius` counts as empty in `join`.
class BoundingSphere {
public:
    static constexpr float emptyRadius = 0.00001f;

    // Center at the origin, radius 0.
    constexpr BoundingSphere() noexcept: center{0.0f, 0.0f, 0.0f}, radius{0.0f} {}
    constexpr BoundingSphere(const Vector3& center, float radius) noexcept: center{center}, radius{radius} {}

    // Grows this sphere to the smallest one that encloses both; an empty `other` changes nothing,
    // an empty sphere becomes `other`.
    void join(const BoundingSphere& other);
    // Moves the center by the rigid transformation of a unit dual quaternion (rotation, then
    // translation); the radius is kept.
    void transform(const DualQuaternion& transformation);
    // Multiplies the radius by the largest absolute component of `scaling`, skipping components
    // that are not a number (the third is used when the first two are not numbers).
    void scale(const Vector3& scaling);

    bool operator==(const BoundingSphere& other) const { return center == other.center && radius == other.radius; }

    Vector3 center;
    float radius;
};

static_assert(sizeof(BoundingSphere) == 16, "a bounding sphere is four packed floats");

// Fuzzy comparison of center and radius.
inline bool equals(const BoundingSphere& a, const BoundingSphere& b) {
    return equals(a.center, b.center) && equals(a.radius, b.radius);
}

}

namespace LumaraEngine {

using BoundingSphere = Math::BoundingSphere;

// Prints "BoundingSphere(Vector(x, y, z), radius)".
inline Debug& operator<<(Debug& debug, const BoundingSphere& value) {
    return debug << "BoundingSphere(" << Debug::nospace << value.center << Debug::nospace << "," << value.radius
        << Debug::nospace << ")";
}
inline Debug& operator<<(Debug&& debug, const BoundingSphere& value) { return debug << value; }

}
