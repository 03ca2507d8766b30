/*
 * Converts rotations between quaternions and the degrees that a user edits, and checks or corrects
 * edited values. The two conversions share one rotation order, so a change of order in one has to
 * be made in the other.
 */
#include "TransformFields.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/quaternion.hpp>

namespace LumaraEngine {

namespace {

constexpr float Pi = 3.14159265358979323846f;

}

Vector3 eulerAnglesDegrees(const Quaternion& rotation) {
    /* Columns of the rotation matrix: m[column][row] */
    const Matrix3 m = glm::mat3_cast(rotation);
    const float m11 = m[0][0], m12 = m[0][1], m13 = m[0][2];
    const float m21 = m[1][0], m22 = m[1][1], m23 = m[1][2];
    const float m33 = m[2][2];
    Vector3 euler;
    // Rounding can push m13 slightly past 1, where asin would return NaN.
    euler.y = -std::asin(std::clamp(m13, -1.0f, 1.0f));
    // At Y = ±90° both arguments of these atan2 calls approach zero, so X and Z can no longer be
    // told apart.
    if(!Math::equals(m13, 1.0f) && !Math::equals(m13, -1.0f)) {
        euler.x = std::atan2(m23, m33);
        euler.z = std::atan2(m12, m11);
    } else {
        euler.x = 0.0f;
        euler.z = std::atan2(-m21, m22);
    }
    return euler*(180.0f/Pi);
}

Quaternion rotationFromEulerDegrees(const Vector3& angles) {
    const Vector3 radians = angles*(Pi/180.0f);
    const Quaternion x = glm::angleAxis(radians.x, Vector3{1.0f, 0.0f, 0.0f});
    const Quaternion y = glm::angleAxis(radians.y, Vector3{0.0f, 1.0f, 0.0f});
    const Quaternion z = glm::angleAxis(radians.z, Vector3{0.0f, 0.0f, 1.0f});
    // The rightmost factor acts first.
    return glm::normalize(z*y*x);
}

Vector3 clampScaling(Vector3 scaling) {
    // 0 becomes 0.001 and -0.0005 becomes -0.001. NaN fails the comparison and passes through
    // unchanged.
    for(int i = 0; i != 3; ++i)
        if(std::abs(scaling[i]) <= 0.001f) scaling[i] = scaling[i] < 0.0f ? -0.001f : 0.001f;
    return scaling;
}

bool allFinite(const Vector3& values) {
    return std::isfinite(values.x) && std::isfinite(values.y) && std::isfinite(values.z);
}

bool allFinite(const Quaternion& values) {
    return std::isfinite(values.x) && std::isfinite(values.y) && std::isfinite(values.z) && std::isfinite(values.w);
}

}
