#include "Base/BoundingSphere.h"

#include <cmath>

namespace LumaraEngine::Math {

void BoundingSphere::join(const BoundingSphere& other) {
    if(other.radius <= emptyRadius) return;
    if(radius <= emptyRadius) {
        *this = other;
        return;
    }

    const Vector3 offset = other.center - center;
    const float distanceSquared = glm::dot(offset, offset);
    const float radiusDifference = radius - other.radius;
    /* One sphere contains the other */
    if(radiusDifference*radiusDifference >= distanceSquared) {
        if(other.radius > radius) *this = other;
        return;
    }

    const float distance = std::sqrt(distanceSquared);
    const float joinedRadius = (radius + distance + other.radius)*0.5f;
    center += offset*((joinedRadius - radius)/distance);
    radius = joinedRadius;
}

void BoundingSphere::transform(const DualQuaternion& transformation) {
    /* The whole rigid transformation: a mesh whose sphere sits off its origin moves with the
       object's rotation, not only with its translation */
    center = transformation.transformPoint(center);
}

void BoundingSphere::scale(const Vector3& scaling) {
    /* The largest magnitude among the components that are numbers, starting from the first one
       that is: a mirrored object (negative scaling) keeps a positive radius */
    int first = 0;
    while(first < 2 && std::isnan(scaling[first])) ++first;
    float largest = std::abs(scaling[first]);
    for(int i = first + 1; i < 3; ++i)
        if(std::abs(scaling[i]) > largest) largest = std::abs(scaling[i]);
    radius *= largest;
}

}
