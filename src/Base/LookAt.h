#pragma once
// Orientation helpers for cameras and lights: the rotation that turns the local −Z axis toward a
// direction, and the rigid transformation of an eye looking at a target. The shadow setup of the
// light manager builds its light-space views with them.

#include "Base/DualQuaternion.h"
#include "Base/MathTypes.h"

namespace LumaraEngine::Math {

// The rotation whose −Z axis points along `direction` and whose +Y axis stays as close to `up`
// as possible (the rotation matrix with columns right, up′, back = −direction, converted to a
// quaternion). Both vectors must be unit length within 2e-5, else the call aborts with
// "lookRotation(): Expected target direction to be normalized" or "lookRotation(): Expected up
// direction to be normalized". A direction parallel to `up` is perturbed along X to find a right
// axis; a direction along ±X with up parallel to it has no usable right axis.
Quaternion lookRotation(const Vector3& direction, const Vector3& up);

// The transformation translation(eye) · rotation(lookRotation(normalize(target − eye), up)):
// an eye at `eye` whose −Z axis looks at `target`. When target and eye nearly coincide
// (|target − eye|² < 1e-5) it is the pure translation to `eye`. Non-finite input aborts with
// "lookAt(): target direction not normalized".
DualQuaternion lookAt(const Vector3& eye, const Vector3& target, const Vector3& up);

// The quaternion of a rotation matrix (its upper 3×3 must be orthonormal), by the usual method:
// from the trace when it is positive, else from the largest diagonal element (the earlier axis on
// ties).
Quaternion quaternionFromRotationMatrix(const Matrix3& matrix);

}
