/*
 * Answers ray casts and overlap queries by testing colliders one after another, without a spatial
 * index. Shapes, kinds and groups lie in three regions behind the base class's tables, and the
 * spans onto them are renewed whenever init() runs, since growth can move the buffer. Both queries
 * walk the active slots, filter by group bits, bring the object's world transformation up to date
 * in the scene graph and then choose an intersection test by kind.
 */
#include "LumaraEngine/Data/CollisionManager.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Base/Assert.h"
#include "Base/DualQuaternion.h"
#include "Base/Intersection.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"

namespace LumaraEngine::Data {

namespace Intersection = Math::Intersection;

Debug& operator<<(Debug& debug, ColliderType value) {
    switch(value) {
        case ColliderType::Sphere: return debug << "ColliderType::Sphere";
        case ColliderType::AxisAlignedBox: return debug << "ColliderType::AxisAlignedBox";
        case ColliderType::Box: return debug << "ColliderType::Box";
    }
    return debug << "ColliderType(" << Debug::nospace
        << reinterpret_cast<const void*>(std::uintptr_t(std::uint8_t(value))) << Debug::nospace << ")";
}

namespace {

/* Inserts a hit at distance t into the sorted four-entry list; a hit beyond the fourth of a full
   list is dropped, and so is one equal to it */
void recordHit(RayHit& hit, const Vector3& origin, const Vector3& direction, float t, Id object) {
    if(hit.count >= 4 && !(t < hit.distances[3])) return;
    std::size_t slot = std::min<std::size_t>(hit.count, 3);
    hit.points[slot] = origin + t*direction;
    hit.distances[slot] = t;
    hit.objectIds[slot] = std::uint16_t(object);
    hit.count = std::min<std::uint32_t>(hit.count + 1, 4);
    // Insertion from the back: with distances 2 and 5 stored, a hit at 3 lands in slot 2, moves in
    // front of the 5 and stops at the 2. The strict comparison leaves the earlier of two equal
    // hits in front.
    for(; slot > 0 && hit.distances[slot - 1] > hit.distances[slot]; --slot)
        hit.swap(slot - 1, slot);
}

}

// The init() run by the base constructor cannot reach this class's doInit(), because virtual calls
// stay in the base while it is being built. The second call here lays out the collider regions.
template<class IndexType> CollisionManager<IndexType>::CollisionManager(IndexType capacity):
    Base{ComponentBytes*capacity, capacity} { this->init(); }

template<class IndexType> CollisionManager<IndexType>::CollisionManager(Array<char>&& data):
    Base{std::move(data)} { this->init(); }

// Starts at the partition's current region count instead of a fixed number, so regions added by
// Base::doInit() would shift these three along. Their order is also the layout of stored buffers,
// so changing it changes how those are read.
template<class IndexType> void CollisionManager<IndexType>::doInit() {
    Base::doInit();
    Utils::MemoryPartition& partition = this->_partition;
    const std::size_t capacity = this->capacity();
    const std::size_t first = partition.usedRegionCount();
    partition.reserveRegions(3)
        .template addRegion<Vector3>(capacity, true)
        .template addRegion<ColliderType>(capacity, false)
        .template addRegion<std::uint8_t>(capacity, false);
    _extents = partition.template region<Vector3>(first, this->data(), true);
    _colliders = partition.template region<ColliderType>(first + 1, this->data(), false);
    _groups = partition.template region<std::uint8_t>(first + 2, this->data(), false);
}

template<class IndexType> void CollisionManager<IndexType>::allocate(IndexType capacity) {
    Base::allocate(ComponentBytes*capacity, capacity);
}

// Runs from exchange() after the base tables were swapped. A per-slot array left out here would
// keep its values with the wrong component.
template<class IndexType> void CollisionManager<IndexType>::doSwap(IndexType a, IndexType b) {
    std::swap(_extents[a], _extents[b]);
    std::swap(_colliders[a], _colliders[b]);
    std::swap(_groups[a], _groups[b]);
}

// addComponent() does not write these arrays, so a reused slot starts with what is left here.
// Group 0 shares no bit with any mask, which keeps such a collider out of queries until a group is
// set.
template<class IndexType> void CollisionManager<IndexType>::doDelete(IndexType index) {
    _extents[index] = Vector3{0.0f};
    _colliders[index] = ColliderType::Sphere;
    _groups[index] = 0;
}

// append() has made room by now but raises the size only afterwards, so size() is still the first
// slot to fill. The cast rests on the name comparison made there.
template<class IndexType> void CollisionManager<IndexType>::doAppend(const Base& other) {
    const auto& collisions = static_cast<const CollisionManager&>(other);
    const std::size_t start = this->size();
    const std::size_t count = other.size();
    std::copy_n(collisions._extents.begin(), count, _extents.begin() + start);
    std::copy_n(collisions._colliders.begin(), count, _colliders.begin() + start);
    std::copy_n(collisions._groups.begin(), count, _groups.begin() + start);
}

template<class IndexType>
bool CollisionManager<IndexType>::rayCast(const Vector3& origin, const Vector3& direction, std::uint8_t groupMask, float maxDistance, RayHit& hit) {
    hit.count = 0;
    const std::size_t active = this->numActiveComponents();
    if(!active) return false;
    DynamicSceneGraph<IndexType>* graph = this->sceneGraph();
    LUMARA_ASSERT(graph, "CollisionManager::rayCast(): the manager is not registered in a scene graph");

    for(std::size_t i = 0; i != active; ++i) {
        if(!(groupMask & _groups[i])) continue;
        const Id object = this->object(IndexType(i));
        graph->computeAbsoluteTransformation(object);
        const DualQuaternion& world = graph->absoluteTransformation(object);
        const Vector3 center = world.translation();
        const Vector3& extents = _extents[i];

        float t;
        switch(_colliders[i]) {
            case ColliderType::Sphere:
                if(!Intersection::raySphere(origin, direction, center, extents.x, t)) continue;
                break;
            case ColliderType::AxisAlignedBox:
            case ColliderType::Box: {
                /* The bounding sphere first: a miss from outside it misses the box too */
                const Vector3 oc = origin - center;
                // With a unit direction the sphere equation is t*t + 2*b*t + c = 0, and its near
                // root is -b - sqrt(b*b - c). A box with half sizes 1, 1, 1 centred 5 ahead gives
                // b = -5, c = 22 and a near root of about 3.27.
                const float b = glm::dot(direction, oc);
                const float c = glm::dot(oc, oc) - glm::dot(extents, extents);
                const float discriminant = b*b - c;
                const bool sphereHit = discriminant >= 0.0f && -b - std::sqrt(discriminant) >= 0.0f;
                // A positive c means the origin is outside the sphere. From inside, the near root
                // is negative although the box may still lie ahead, so that case goes on to the
                // exact test.
                if(!sphereHit && c > 0.0f) continue;

                if(_colliders[i] == ColliderType::AxisAlignedBox) {
                    if(!Intersection::lineAABB(oc, direction, extents, t)) continue;
                } else {
                    // In the box's own frame the test becomes an axis-aligned one around the
                    // origin. The motion is rigid, so t is the distance in the world as well.
                    const DualQuaternion inverse = world.invertedNormalized();
                    if(!Intersection::lineAABB(inverse.transformPoint(origin), inverse.transformVector(direction), extents, t))
                        continue;
                }
                break;
            }
            default: continue;
        }
        // The negated form drops a NaN distance too.
        if(!(t <= maxDistance)) continue;
        recordHit(hit, origin, direction, t, object);
    }
    return hit.count != 0;
}

template<class IndexType>
bool CollisionManager<IndexType>::rayCast(const Vector3& origin, const Vector3& direction, std::uint8_t groupMask, float maxDistance) {
    RayHit hit{};
    return rayCast(origin, direction, groupMask, maxDistance, hit);
}

template<class IndexType> std::vector<Id> CollisionManager<IndexType>::queryOverlaps(Id id) {
    std::vector<Id> out;
    DynamicSceneGraph<IndexType>* graph = this->sceneGraph();
    LUMARA_ASSERT(graph, "CollisionManager::queryOverlaps(): the manager is not registered in a scene graph");

    const IndexType queried = this->toIndex(id);
    const Id queriedObject = this->object(queried);
    graph->computeAbsoluteTransformation(queriedObject);
    const DualQuaternion wq = graph->absoluteTransformation(queriedObject);
    const ColliderType kq = _colliders[queried];
    const Vector3 eq = _extents[queried];
    const float rq = eq.x;
    const Vector3 cq = wq.translation();
    const std::uint8_t gq = _groups[queried];

    const std::size_t active = this->numActiveComponents();
    for(std::size_t i = 0; i != active; ++i) {
        if(i == queried || !(gq & _groups[i])) continue;
        const Id object = this->object(IndexType(i));
        graph->computeAbsoluteTransformation(object);
        const DualQuaternion wi = graph->absoluteTransformation(object);
        const ColliderType ki = _colliders[i];
        const Vector3 ei = _extents[i];
        const float ri = ei.x;
        const Vector3 ci = wi.translation();

        bool overlaps = false;
        // Five tests cover the nine pairs of kinds, with the arguments exchanged where the sphere
        // is on the other side. An unknown kind matches no branch and leaves the result false.
        if(kq == ColliderType::Sphere) {
            if(ki == ColliderType::Sphere) overlaps = Intersection::sphereSphere(cq, rq, ci, ri);
            else if(ki == ColliderType::AxisAlignedBox) overlaps = Intersection::sphereAABB(cq, rq, ci, ei);
            else if(ki == ColliderType::Box) overlaps = Intersection::sphereBox(cq, rq, wi, ei);
        } else if(kq == ColliderType::AxisAlignedBox) {
            if(ki == ColliderType::Sphere) overlaps = Intersection::sphereAABB(ci, ri, cq, eq);
            else if(ki == ColliderType::AxisAlignedBox) overlaps = Intersection::aabbAABB(cq, eq, ci, ei);
            /* An axis-aligned box is an oriented box without the rotation */
            else if(ki == ColliderType::Box) overlaps = Intersection::boxBox(DualQuaternion::translation(cq), eq, wi, ei);
        } else if(kq == ColliderType::Box) {
            if(ki == ColliderType::Sphere) overlaps = Intersection::sphereBox(ci, ri, wq, eq);
            else if(ki == ColliderType::AxisAlignedBox) overlaps = Intersection::boxBox(wq, eq, DualQuaternion::translation(ci), ei);
            else if(ki == ColliderType::Box) {
                const Vector3 d = cq - ci;
                // Half diagonals bound the boxes: two with half sizes 1, 1, 1 reach about 3.46, so
                // centres 4 apart (12 against 16 when squared) skip boxBox().
                const float reach = glm::length(eq) + glm::length(ei);
                overlaps = reach*reach > glm::dot(d, d) && Intersection::boxBox(wq, eq, wi, ei);
            }
        }
        if(overlaps) out.push_back(this->toId(IndexType(i)));
    }
    return out;
}

template class CollisionManager<unsigned short>;

}
