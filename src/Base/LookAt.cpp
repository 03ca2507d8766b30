/*
 * Builds orientations from view directions. `lookAt` normalises the way from eye to target and
 * passes it to `lookRotation`, which derives three axes and has `quaternionFromRotationMatrix`
 * convert them. Matrices are indexed column first, so `m[1][2]` is the z component of the second
 * axis.
 */
#include "Base/LookAt.h"

#include <cmath>

#include "Base/Assert.h"

namespace LumaraEngine::Math {

namespace {

/* The tolerance of the unit-length checks, on the squared length */
constexpr float NormalizedTolerance = 2.0e-5f;

/* Written so that NaN fails the check */
bool isNormalized(const Vector3& v) {
    return std::abs(glm::dot(v, v) - 1.0f) < NormalizedTolerance;
}

}

Quaternion quaternionFromRotationMatrix(const Matrix3& m) {
    const float trace = m[0][0] + m[1][1] + m[2][2];
    if(trace > 0.0f) {
        // This root is twice the quaternion's w. The identity has trace 3, so s is 2 and w is 1.
        const float s = std::sqrt(trace + 1.0f);
        const float t = 0.5f/s;
        return Quaternion{s*0.5f, (m[1][2] - m[2][1])*t, (m[2][0] - m[0][2])*t, (m[0][1] - m[1][0])*t};
    }

    // Here w may be near zero, so the division uses the largest vector component instead. A half
    // turn about Y has the diagonal (−1, 1, −1), which gives i = 1, s = 2 and y = 1.
    int i = 0;
    if(m[1][1] > m[0][0]) i = 1;
    if(m[2][2] > m[i][i]) i = 2;
    const int j = (i + 1)%3;
    const int k = (i + 2)%3;
    const float s = std::sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0f);
    const float t = s == 0.0f ? 0.0f : 0.5f/s;
    Vector3 vector;
    vector[i] = s*0.5f;
    vector[j] = (m[i][j] + m[j][i])*t;
    vector[k] = (m[k][i] + m[i][k])*t;
    return Quaternion{(m[j][k] - m[k][j])*t, vector.x, vector.y, vector.z};
}

Quaternion lookRotation(const Vector3& direction, const Vector3& up) {
    LUMARA_ASSERT(isNormalized(direction), "lookRotation(): Expected target direction to be normalized" << direction);
    LUMARA_ASSERT(isNormalized(up), "lookRotation(): Expected up direction to be normalized" << up);

    const Vector3 back = -direction;
    Vector3 right = glm::cross(up, back);
    if(glm::dot(right, right) < 1.0e-5f) {
        /* Looking along up: nudge the direction off the up axis to find a right axis */
        const Vector3 perturbed = glm::normalize(Vector3{1.0e-5f - direction.x, -direction.y, -direction.z});
        // With both vectors at +Y this gives (0, 0, −1e-5), tiny but normalised to −Z next.
        right = glm::cross(up, perturbed);
    }
    right = glm::normalize(right);
    const Vector3 newUp = glm::cross(back, right);
    return quaternionFromRotationMatrix(Matrix3{right, newUp, back});
}

DualQuaternion lookAt(const Vector3& eye, const Vector3& target, const Vector3& up) {
    Vector3 direction = target - eye;
    // Returns before a near-zero vector is normalised. NaN fails this comparison and reaches the
    // assertion.
    if(glm::dot(direction, direction) < 1.0e-5f) return DualQuaternion::translation(eye);

    direction = glm::normalize(direction);
    LUMARA_ASSERT(isNormalized(direction),
        "lookAt(): target direction not normalized" << eye << target << direction);
    return DualQuaternion::fromRotationTranslation(lookRotation(direction, up), eye);
}

}
