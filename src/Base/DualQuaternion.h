#pragma once
// Unit dual quaternions: the rigid transformations (rotation and translation) of the scene graph,
// its animations and skins. Stored as the real part (x, y, z, w) followed by the dual part
// (x, y, z, w), 32 bytes, exactly as scene buffers and files hold them.

#include <cstddef>
#include <type_traits>

#include "Base/MathTypes.h"

namespace LumaraEngine::Math {

class DualQuaternion {
public:
    // The identity: real (0, 0, 0, 1), dual (0, 0, 0, 0).
    constexpr DualQuaternion() noexcept: real{1.0f, 0.0f, 0.0f, 0.0f}, dual{0.0f, 0.0f, 0.0f, 0.0f} {}
    constexpr DualQuaternion(const Quaternion& real, const Quaternion& dual) noexcept: real{real}, dual{dual} {}

    // A pure rotation by a unit quaternion.
    static DualQuaternion rotation(const Quaternion& rotation) { return {rotation, Quaternion{0.0f, 0.0f, 0.0f, 0.0f}}; }
    // A pure translation: dual = (t / 2, 0).
    static DualQuaternion translation(const Vector3& translation) {
        return {Quaternion{1.0f, 0.0f, 0.0f, 0.0f}, Quaternion{0.0f, translation.x*0.5f, translation.y*0.5f, translation.z*0.5f}};
    }
    // Rotation followed by translation (translation(t) · rotation(q)): real = q, dual = ½ · (t, 0) · q.
    static DualQuaternion fromRotationTranslation(const Quaternion& rotation, const Vector3& translation) {
        return {rotation, Quaternion{0.0f, translation.x*0.5f, translation.y*0.5f, translation.z*0.5f}*rotation};
    }

    // The rotation part (the real quaternion).
    Quaternion rotation() const { return real; }
    // The translation: the vector part of 2 · dual · conjugate(real).
    Vector3 translation() const {
        const Quaternion t = dual*glm::conjugate(real);
        return {2.0f*t.x, 2.0f*t.y, 2.0f*t.z};
    }

    // Dual quaternion product; `a * b` applies b first, then a.
    DualQuaternion operator*(const DualQuaternion& other) const {
        return {real*other.real, real*other.dual + dual*other.real};
    }

    // The inverse of a unit dual quaternion (the quaternion conjugate of both parts).
    DualQuaternion invertedNormalized() const { return {glm::conjugate(real), glm::conjugate(dual)}; }

    // Divided by its dual-number length, so that the real part has unit length and is orthogonal
    // to the dual part. The real part must not be zero.
    DualQuaternion normalized() const;
    // Whether the real part has unit length and is orthogonal to the dual part (fuzzy).
    bool isNormalized() const;

    // Rotates, then translates a point.
    Vector3 transformPoint(const Vector3& point) const { return real*point + translation(); }
    // Rotates a direction (no translation).
    Vector3 transformVector(const Vector3& vector) const { return real*vector; }

    // The 4×4 matrix: rotation in the upper 3×3, translation in the fourth column, last row
    // (0, 0, 0, 1).
    Matrix4 toMatrix() const;

    bool operator==(const DualQuaternion& other) const { return real == other.real && dual == other.dual; }

    Quaternion real;
    Quaternion dual;
};

static_assert(std::is_trivially_copyable_v<DualQuaternion>, "dual quaternions are copied as bytes");
static_assert(sizeof(DualQuaternion) == 32, "dual quaternions are eight packed floats");
static_assert(offsetof(DualQuaternion, real) == 0 && offsetof(DualQuaternion, dual) == 16,
    "dual quaternions are stored real part, then dual part");

// Fuzzy comparison of both parts.
inline bool equals(const DualQuaternion& a, const DualQuaternion& b) {
    return equals(a.real, b.real) && equals(a.dual, b.dual);
}

}

namespace LumaraEngine {

using DualQuaternion = Math::DualQuaternion;

// Prints "DualQuaternion({{x, y, z}, w}, {{x, y, z}, w})".
Debug& operator<<(Debug& debug, const DualQuaternion& value);
inline Debug& operator<<(Debug&& debug, const DualQuaternion& value) { return debug << value; }

}
