#pragma once
// The conversions behind the inspector's transformation fields: Euler angles in degrees from and
// to a rotation quaternion (X applied first, then Y, then Z), the scaling clamp that keeps every
// component away from zero, and the check that edited values are finite.

#include "Base/MathTypes.h"

namespace LumaraEngine {

// Angles (X, Y, Z) in degrees of a unit quaternion q such that q = Qz · Qy · Qx; at the gimbal
// lock (|Y| = 90°) X is 0 and Z takes the whole remaining rotation.
Vector3 eulerAnglesDegrees(const Quaternion& rotation);
// The normalised product Qz · Qy · Qx of rotations by the angles (degrees) about Z, Y and X.
Quaternion rotationFromEulerDegrees(const Vector3& angles);
// Every component of magnitude at most 0.001 becomes 0.001, or −0.001 when negative.
Vector3 clampScaling(Vector3 scaling);
// Whether every component is finite: a field typed or pasted as "1e39" holds an infinity, which
// no project file can store.
bool allFinite(const Vector3& values);
bool allFinite(const Quaternion& values);

}
