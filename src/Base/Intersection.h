#pragma once
// Intersection tests of simple colliders without a physics engine: rays against spheres and boxes,
// and overlaps of spheres, axis-aligned boxes and oriented boxes. The collision manager's ray
// casts and overlap queries are built from them. Oriented boxes are centred at the origin of a
// unit dual quaternion's frame and reach `extents` (half sizes) along its axes.

#include "Base/DualQuaternion.h"
#include "Base/MathTypes.h"
#include "Base/Range.h"

namespace LumaraEngine::Math::Intersection {

// Ray (unit `direction`) against a sphere: on a hit writes the distance of the first surface
// crossing to `t` and returns true. A sphere behind the ray or around its origin is no hit;
// `t` is then left unchanged.
bool raySphere(const Vector3& origin, const Vector3& direction, const Vector3& center, float radius, float& t);

// Ray against the box [−extents, extents] of its own frame (slab test). On a hit at a distance
// tEnter ≥ 0 with tEnter < tExit writes tEnter to `t` and returns true; otherwise returns false
// and leaves `t` unchanged, so a ray starting inside the box does not hit it. An axis the ray runs
// along exactly on a face plane puts no limit on the hit (its NaN slab values are passed over).
bool lineAABB(const Vector3& origin, const Vector3& direction, const Vector3& extents, float& t);

// Two spheres overlap when their centres are closer than the sum of the radii; touching spheres
// do not overlap.
bool sphereSphere(const Vector3& centerA, float radiusA, const Vector3& centerB, float radiusB);

// A sphere against an axis-aligned box around `boxCenter`; touching counts as overlapping.
bool sphereAABB(const Vector3& center, float radius, const Vector3& boxCenter, const Vector3& extents);

// Two axis-aligned boxes overlap when their centres are closer than the summed extents on all
// three axes; boxes sharing a face do not overlap.
bool aabbAABB(const Vector3& centerA, const Vector3& extentsA, const Vector3& centerB, const Vector3& extentsB);

// A sphere against an oriented box: the closest point of the box to the centre (in the box's
// frame) lies within the radius. Touching counts as overlapping.
bool sphereBox(const Vector3& center, float radius, const DualQuaternion& box, const Vector3& extents);

// The extent of an oriented box along `axis`: the minimum and maximum of axis · corner over its
// eight corners in world space.
Range1D<float> interval(const DualQuaternion& box, const Vector3& extents, const Vector3& axis);

// Separating-axis test of two oriented boxes over the three axes of each and their nine cross
// products. Touching intervals count as overlapping; a NaN comparison counts as separated.
bool boxBox(const DualQuaternion& a, const Vector3& extentsA, const DualQuaternion& b, const Vector3& extentsB);

}
