#pragma once
// The math the engine needs, in one include: vector, matrix and quaternion types on GLM with the
// relative fuzzy comparison (MathTypes.h), half-float and normalized-integer packing (Packing.h),
// ranges (Range.h), unit dual quaternions (DualQuaternion.h), bounding spheres
// (BoundingSphere.h), look-at orientations (LookAt.h), projections (Projection.h) and collider
// intersections (Intersection.h).

#include "Base/BoundingSphere.h"
#include "Base/DualQuaternion.h"
#include "Base/Intersection.h"
#include "Base/LookAt.h"
#include "Base/MathTypes.h"
#include "Base/Packing.h"
#include "Base/Projection.h"
#include "Base/Range.h"
