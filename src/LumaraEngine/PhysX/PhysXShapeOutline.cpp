/*
 * Turns collision shapes into line segments, two consecutive points per segment. Bounded shapes
 * are outlined in the body's space, so the result stays valid while the body moves; the endless
 * plane instead gets a world-space grid that depends on the viewer. Curves go through arc() and
 * mesh shapes through edges(), and both append to the caller's list. No state is kept between
 * calls.
 */
#include "LumaraEngine/PhysX/PhysXShapeOutline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "LumaraEngine/PhysX/PhysXCookedMesh.h"

namespace LumaraEngine::Data {

namespace {

constexpr float Pi = 3.14159265358979f;

/* Segments of the arc from angle `from` to `to` (radians) of the circle centre + cos·a + sin·b */
void arc(const Vector3& centre, const Vector3& a, const Vector3& b, float from, float to, unsigned segments, std::vector<Vector3>& out) {
    // Both ends are computed from the index instead of being accumulated, so the end of one
    // segment equals the start of the next. A full circle of 24 segments advances 15° at a time
    // and appends 48 points.
    for(unsigned i = 0; i != segments; ++i) {
        const float t0 = from + (to - from)*float(i)/float(segments);
        const float t1 = from + (to - from)*float(i + 1)/float(segments);
        out.push_back(centre + std::cos(t0)*a + std::sin(t0)*b);
        out.push_back(centre + std::cos(t1)*a + std::sin(t1)*b);
    }
}

/* The segments of unique edges (pairs of vertex indices, any order), at the scaled vertices */
void edges(std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs, const std::vector<Vector3>& vertices,
    const Vector3& scaling, std::vector<Vector3>& out)
{
    // Neighbouring faces list a shared edge in opposite directions. With the smaller index first,
    // (5, 2) and (2, 5) become the same pair, and sorting puts equal pairs side by side, which
    // std::unique needs.
    for(auto& pair: pairs) if(pair.first > pair.second) std::swap(pair.first, pair.second);
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    out.reserve(pairs.size()*2);
    for(const auto& [a, b]: pairs) {
        // Indices are used unchecked, so the pairs must come from the mesh that owns these
        // vertices.
        out.push_back(vertices[a]*scaling);
        out.push_back(vertices[b]*scaling);
    }
}

}

std::vector<Vector3> physxShapeOutline(PhysXShape shape, const float (&parameters)[3], const CookedMesh* mesh) {
    std::vector<Vector3> out;
    const Vector3 x{1.0f, 0.0f, 0.0f}, y{0.0f, 1.0f, 0.0f}, z{0.0f, 0.0f, 1.0f};
    switch(shape) {
        case PhysXShape::Box: {
            // The parameters act as half extents: corners lie at ±e, so (1, 2, 3) outlines a box
            // of 2 × 4 × 6, the same reading btBoxShape has in PhysXWorld::add().
            const Vector3 e{parameters[0], parameters[1], parameters[2]};
            /* Along each axis, the four edges at the corners of the other two */
            for(int axis = 0; axis != 3; ++axis) {
                // The other two axes in cyclic order: axis 1 gives u = 2 and v = 0. Three axes
                // times four sign pairs make 12 edges.
                const int u = (axis + 1)%3, v = (axis + 2)%3;
                for(const float su: {-1.0f, 1.0f}) for(const float sv: {-1.0f, 1.0f}) {
                    Vector3 p{};
                    p[u] = su*e[u];
                    p[v] = sv*e[v];
                    p[axis] = -e[axis];
                    out.push_back(p);
                    p[axis] = e[axis];
                    out.push_back(p);
                }
            }
            break;
        }
        case PhysXShape::Sphere: {
            const float r = parameters[0];
            // The radius is carried by the two spanning vectors, so arc() needs no radius of its
            // own.
            arc({}, r*x, r*y, 0.0f, 2.0f*Pi, PhysXOutlineCircleSegments, out);
            arc({}, r*y, r*z, 0.0f, 2.0f*Pi, PhysXOutlineCircleSegments, out);
            arc({}, r*z, r*x, 0.0f, 2.0f*Pi, PhysXOutlineCircleSegments, out);
            break;
        }
        case PhysXShape::Capsule: {
            // h reaches from the middle to a cap's centre, without the cap: r = 0.5 and h = 1 give
            // a total height of 3.
            const float r = parameters[0], h = parameters[1];
            // A half circle takes half the segments, so caps and rings share the same 15° step.
            const unsigned half = PhysXOutlineCircleSegments/2;
            for(const float side: {-1.0f, 1.0f}) {
                const Vector3 centre = side*h*y;
                arc(centre, r*x, r*z, 0.0f, 2.0f*Pi, PhysXOutlineCircleSegments, out);
                /* The cap's two half circles, bulging away from the middle */
                arc(centre, r*x, side*r*y, 0.0f, Pi, half, out);
                arc(centre, r*z, side*r*y, 0.0f, Pi, half, out);
            }
            // The side lines start at the four points where the cap arcs meet the rings.
            for(const Vector3& side: {r*x, -r*x, r*z, -r*z}) {
                out.push_back(side - h*y);
                out.push_back(side + h*y);
            }
            break;
        }
        case PhysXShape::ConvexMesh:
        case PhysXShape::TriangleMesh: {
            if(!mesh) break;
            const Vector3 scaling{parameters[0], parameters[1], parameters[2]};
            std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
            if(shape == PhysXShape::ConvexMesh) {
                for(const CookedMesh::Face& face: mesh->faces) {
                    // The modulo closes the polygon: four indices give the edges 0-1, 1-2, 2-3 and
                    // 3-0.
                    for(std::uint32_t i = 0; i != face.indexCount; ++i) pairs.emplace_back(
                        mesh->faceIndices[face.firstIndex + i],
                        mesh->faceIndices[face.firstIndex + (i + 1)%face.indexCount]);
                }
            } else {
                // Testing i + 2 leaves out an incomplete last triple and copes with an empty list.
                for(std::size_t i = 0; i + 2 < mesh->triangles.size(); i += 3) {
                    const std::uint32_t* t = mesh->triangles.data() + i;
                    pairs.emplace_back(t[0], t[1]);
                    pairs.emplace_back(t[1], t[2]);
                    pairs.emplace_back(t[2], t[0]);
                }
            }
            edges(pairs, mesh->vertices, scaling, out);
            break;
        }
        case PhysXShape::None:
        case PhysXShape::Plane:
            break;
    }
    return out;
}

void physxPlaneOutline(const DualQuaternion& transformation, const Vector3& viewer, std::vector<Vector3>& out) {
    const Vector3 origin = transformation.translation();
    const Vector3 u = transformation.transformVector({1.0f, 0.0f, 0.0f});
    const Vector3 w = transformation.transformVector({0.0f, 0.0f, 1.0f});
    /* The viewer's foot in the plane's coordinates, snapped to the grid so that the lines stay put
       while the camera moves */
    const Vector3 offset = viewer - origin;
    // Rounding to whole grid cells: 4.7 m along u is 2.35 cells, becomes 2, and the centre lands
    // at 4 m.
    const float cu = std::round(glm::dot(offset, u)/PhysXPlaneGridSpacing)*PhysXPlaneGridSpacing;
    const float cw = std::round(glm::dot(offset, w)/PhysXPlaneGridSpacing)*PhysXPlaneGridSpacing;
    // A viewer or transformation that is not finite would put NaN into the vertices, so nothing is
    // appended.
    if(!std::isfinite(cu) || !std::isfinite(cw)) return;
    // The offset along the normal is dropped, which keeps the centre on the plane.
    const Vector3 centre = origin + cu*u + cw*w;
    // 10 / 2 gives 5, so i runs from -5 to 5: 11 lines in each direction, 44 points.
    const int lines = int(PhysXPlaneGridHalfSize/PhysXPlaneGridSpacing);
    for(int i = -lines; i <= lines; ++i) {
        const float t = float(i)*PhysXPlaneGridSpacing;
        out.push_back(centre + t*u - PhysXPlaneGridHalfSize*w);
        out.push_back(centre + t*u + PhysXPlaneGridHalfSize*w);
        out.push_back(centre + t*w - PhysXPlaneGridHalfSize*u);
        out.push_back(centre + t*w + PhysXPlaneGridHalfSize*u);
    }
}

}
