#pragma once
// `Math::decompose`: splits a 4×4 transformation into translation, rotation and scaling, the form
// in which imported objects and project records keep their transformations.

#include "Base/MathTypes.h"

namespace LumaraEngine::Math {

// Translation = the fourth column; scaling = the lengths of the first three columns, whose
// directions are orthonormalized (Gram-Schmidt, in order); a reflection (negative determinant) is
// moved into the x scaling by negating the first axis; rotation = the quaternion of the axes.
void decompose(const Matrix4& matrix, Vector3& translation, Quaternion& rotation, Vector3& scaling);

// The quaternion of a rotation matrix (columns orthonormal, determinant 1).
Quaternion quaternionFromMatrix(const Matrix3& matrix);

}
