/*
 * Splits a matrix into translation, quaternion and scaling. decompose() measures the column
 * lengths before normalizing them away, orthogonalizes the axes, moves a reflection into the
 * scaling and hands the remaining rotation to quaternionFromMatrix().
 */
#include "LumaraEngine/Tools/Decompose.h"

#include <cmath>

namespace LumaraEngine::Math {

Quaternion quaternionFromMatrix(const Matrix3& m) {
    const float trace = m[0][0] + m[1][1] + m[2][2];
    Quaternion out;
    if(trace > 0.0f) {
        // s is twice w and t is 1/(4w): the identity has trace 3, so s = 2, t = 0.25 and w = 1.
        const float s = std::sqrt(trace + 1.0f);
        const float t = 0.5f/s;
        out.x = (m[1][2] - m[2][1])*t;
        out.y = (m[2][0] - m[0][2])*t;
        out.z = (m[0][1] - m[1][0])*t;
        out.w = s*0.5f;
        return out;
    }

    /* The largest diagonal element decides which component is computed first */
    int i = 0;
    if(m[1][1] > m[0][0]) i = 1;
    if(m[2][2] > m[i][i]) i = 2;
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    // Starting from the largest element keeps s away from zero. A half turn about x has diagonal
    // (1, -1, -1), so i = 0, s = 2, x = 1 and w = 0.
    const float s = std::sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0f);
    const float t = 0.5f/s;
    float vector[3];
    vector[i] = s*0.5f;
    vector[j] = (m[i][j] + m[j][i])*t;
    vector[k] = (m[i][k] + m[k][i])*t;
    out.x = vector[0];
    out.y = vector[1];
    out.z = vector[2];
    out.w = (m[j][k] - m[k][j])*t;
    return out;
}

void decompose(const Matrix4& matrix, Vector3& translation, Quaternion& rotation, Vector3& scaling) {
    translation = Vector3{matrix[3]};
    Matrix3 axes{Vector3{matrix[0]}, Vector3{matrix[1]}, Vector3{matrix[2]}};
    for(int i = 0; i != 3; ++i) scaling[i] = glm::length(axes[i]);

    /* Normalize, then Gram-Schmidt: each later axis loses its projection onto the earlier ones */
    for(int i = 0; i != 3; ++i) axes[i] = glm::normalize(axes[i]);
    for(int i = 0; i != 3; ++i) {
        axes[i] = glm::normalize(axes[i]);
        for(int j = i + 1; j != 3; ++j) axes[j] -= glm::dot(axes[j], axes[i])*axes[i];
    }

    // Negating an axis together with its scale keeps their product and leaves the proper rotation
    // that the quaternion conversion needs.
    if(glm::determinant(axes) < 0.0f) {
        axes[0] = -axes[0];
        scaling.x = -scaling.x;
    }
    rotation = quaternionFromMatrix(axes);
}

}
