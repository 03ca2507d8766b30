/*
 * Answers hit and overlap questions with stateless functions over centres, half sizes and poses.
 * The ray tests write `t` just before they return true. The sphere overlap tests compare squared
 * distances, which spares a square root. `boxBox` collects its candidate axes first, then calls
 * `interval` twice per axis and stops at the first gap.
 */
#include "Base/Intersection.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace LumaraEngine::Math::Intersection {

bool raySphere(const Vector3& origin, const Vector3& direction, const Vector3& center, float radius, float& t) {
    const Vector3 oc = origin - center;
    const float b = glm::dot(direction, oc);
    // The quadratic's leading coefficient is taken as 1, which holds for a unit `direction`. From
    // (0,0,5) along −Z at a unit sphere in the origin, b is −5, the discriminant 25 − 24 = 1 and
    // the distance 5 − 1 = 4.
    const float discriminant = b*b - (glm::dot(oc, oc) - radius*radius);
    if(discriminant < 0.0f) return false;
    const float distance = -b - std::sqrt(discriminant);
    if(distance < 0.0f) return false;
    t = distance;
    return true;
}

bool lineAABB(const Vector3& origin, const Vector3& direction, const Vector3& extents, float& t) {
    float enter = -std::numeric_limits<float>::infinity();
    float exit = std::numeric_limits<float>::infinity();
    for(int i = 0; i != 3; ++i) {
        // A zero component gives an infinite inverse. Between the two planes the values are −∞ and
        // +∞ and set no limit; outside them both have the same sign, which leaves an empty range.
        const float inverse = 1.0f/direction[i];
        const float a = (extents[i] - origin[i])*inverse;
        const float b = (-extents[i] - origin[i])*inverse;
        /* 0·∞: the ray runs along this axis exactly on a face plane */
        if(std::isnan(a) || std::isnan(b)) continue;
        enter = std::max(enter, std::min(a, b));
        exit = std::min(exit, std::max(a, b));
    }
    if(!(enter >= 0.0f && enter < exit)) return false;
    t = enter;
    return true;
}

bool sphereSphere(const Vector3& centerA, float radiusA, const Vector3& centerB, float radiusB) {
    const Vector3 d = centerA - centerB;
    const float radii = radiusA + radiusB;
    return radii*radii > glm::dot(d, d);
}

bool sphereAABB(const Vector3& center, float radius, const Vector3& boxCenter, const Vector3& extents) {
    const Vector3 d = center - boxCenter;
    // Clamping gives the box point nearest the centre, so `outside` is zero for a centre inside
    // the box.
    const Vector3 outside = d - glm::clamp(d, -extents, extents);
    return glm::dot(outside, outside) <= radius*radius;
}

bool aabbAABB(const Vector3& centerA, const Vector3& extentsA, const Vector3& centerB, const Vector3& extentsB) {
    const Vector3 distance = glm::abs(centerA - centerB);
    const Vector3 reach = extentsA + extentsB;
    return distance.x < reach.x && distance.y < reach.y && distance.z < reach.z;
}

bool sphereBox(const Vector3& center, float radius, const DualQuaternion& box, const Vector3& extents) {
    const Vector3 p = box.invertedNormalized().transformPoint(center);
    const Vector3 outside = p - glm::clamp(p, -extents, extents);
    return glm::dot(outside, outside) <= radius*radius;
}

Range1D<float> interval(const DualQuaternion& box, const Vector3& extents, const Vector3& axis) {
    float min = std::numeric_limits<float>::infinity();
    float max = -std::numeric_limits<float>::infinity();
    for(int corner = 0; corner != 8; ++corner) {
        const Vector3 local{corner & 1 ? extents.x : -extents.x,
                            corner & 2 ? extents.y : -extents.y,
                            corner & 4 ? extents.z : -extents.z};
        // A NaN projection loses both comparisons below and leaves `min` and `max` as they were.
        const float projected = glm::dot(axis, box.transformPoint(local));
        min = std::min(min, projected);
        max = std::max(max, projected);
    }
    return {min, max};
}

bool boxBox(const DualQuaternion& a, const Vector3& extentsA, const DualQuaternion& b, const Vector3& extentsB) {
    Vector3 axes[15];
    for(int i = 0; i != 3; ++i) {
        Vector3 unit{0.0f};
        unit[i] = 1.0f;
        axes[i] = a.transformVector(unit);
        axes[3 + i] = b.transformVector(unit);
    }
    // Parallel edges give a zero axis. Both intervals are then [0, 0] and overlap, so such an axis
    // does not separate the boxes.
    for(int i = 0; i != 3; ++i)
        for(int j = 0; j != 3; ++j)
            axes[6 + 3*i + j] = glm::cross(axes[i], axes[3 + j]);

    for(const Vector3& axis: axes) {
        const Range1D<float> ia = interval(a, extentsA, axis);
        const Range1D<float> ib = interval(b, extentsB, axis);
        if(!(ia.max() >= ib.min() && ib.max() >= ia.min())) return false;
    }
    return true;
}

}
