#pragma once
// Projection matrices of cameras and shadow maps, right-handed with the camera looking along −Z:
// the perspective projection the editor writes into views and the spot shadows use, and the
// orthographic projection of a light-space box that sun-light cascades use.

#include "Base/MathTypes.h"

namespace LumaraEngine::Math {

// Perspective projection with a horizontal field of view `fov` (radians): x scale 1/tan(fov/2),
// y scale aspect/tan(fov/2), [2][2] = (far + near)/(near − far), [2][3] = −1,
// [3][2] = 2·far·near/(near − far), [3][3] = 0. A far of +infinity gives the infinite projection
// ([2][2] = −1, [3][2] = −2·near).
Matrix4 perspectiveProjection(float fov, float aspect, float near, float far);

// Orthographic projection of the light-space box [min, max] seen along −Z: x and y map min..max
// to −1..1, z maps −max.z..−min.z (distances in front of the eye) to −1..1.
Matrix4 orthographicProjection(const Vector3& min, const Vector3& max);

}
