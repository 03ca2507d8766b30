#pragma once
// The outlines of the PhysX manager's collision shapes as line segments, for its debug
// visualization: two points per segment, in the body's own space for the bounded shapes, and in
// world space for the plane, which is drawn as a grid around the point nearest the camera.

#include <vector>

#include "Base/DualQuaternion.h"
#include "Base/MathTypes.h"
#include "LumaraEngine/PhysX/PhysXRecord.h"

namespace LumaraEngine::Data {

struct CookedMesh;

// Segments in a circle outline: spheres draw three great circles, capsules their rings and arcs.
constexpr unsigned PhysXOutlineCircleSegments = 24;
// The plane's grid: lines `PhysXPlaneGridSpacing` metres apart over a square of twice
// `PhysXPlaneGridHalfSize` metres.
constexpr float PhysXPlaneGridSpacing = 2.0f;
constexpr float PhysXPlaneGridHalfSize = 10.0f;

// The outline of a bounded shape in the body's space, with the shape parameters of its record (a
// mesh shape's parameters are its scaling): a box's 12 edges, a sphere's three great circles, a
// capsule (axis Y) as two rings, four side lines and the arcs of its caps, every edge of a convex
// mesh's faces and of a triangle mesh's triangles once. Empty for no shape, a plane, and a mesh
// shape without a mesh.
std::vector<Vector3> physxShapeOutline(PhysXShape shape, const float (&parameters)[3], const CookedMesh* mesh);

// Appends the grid of the plane through `transformation`'s origin with the normal of its Y axis,
// centred on the grid point nearest to `viewer`'s foot on the plane, in world space.
void physxPlaneOutline(const DualQuaternion& transformation, const Vector3& viewer, std::vector<Vector3>& out);

}
