#pragma once
// `Data::CollisionManager`: simple colliders (spheres, world-aligned boxes, boxes that turn with
// their object) with 8-bit group masks, registered as "collision". It answers ray casts (the four
// nearest hits) and overlap queries without a physics engine; positions and orientations come from
// the owning objects' world transformations, object scaling is not applied.
//
// Storage behind the base regions: extents (three floats: a sphere's radius in x, a box's half
// sizes), the collider kind (one byte), the group mask (one byte); 14 bytes per component slot.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "Base/Debug.h"
#include "Base/MathTypes.h"
#include "LumaraEngine/Data/ComponentManager.h"
#include "LumaraEngine/Data/RayHit.h"

namespace LumaraEngine::Data {

// The kind of a collider; stored as one byte.
enum class ColliderType: std::uint8_t {
    Sphere = 0,         // radius in extents.x
    AxisAlignedBox = 1, // half extents along the world axes; the object's rotation is ignored
    Box = 2             // half extents along the object's axes
};

// Prints "ColliderType::Sphere" etc.; other values as "ColliderType(0x3)".
Debug& operator<<(Debug& debug, ColliderType value);
inline Debug& operator<<(Debug&& debug, ColliderType value) { return debug << value; }

// Only the instance for `unsigned short` exists.
template<class IndexType> class CollisionManager: public ComponentManager<IndexType> {
public:
    using Base = ComponentManager<IndexType>;
    using Base::allocate;
    using Base::updateComponent;

    // Child bytes per component slot.
    static constexpr std::size_t ComponentBytes = 14;

    // An empty manager with room for `capacity` colliders.
    explicit CollisionManager(IndexType capacity);
    // Adopts a stored buffer (a loaded scene's).
    explicit CollisionManager(Array<char>&& data);

    std::string_view name() const override { return "collision"; }

    Vector3& extents(IndexType i) { return _extents[i]; }
    const Vector3& extents(IndexType i) const { return _extents[i]; }
    Vector3& extents(Id id) { return extents(this->toIndex(id)); }
    const Vector3& extents(Id id) const { return extents(this->toIndex(id)); }
    ColliderType& collider(IndexType i) { return _colliders[i]; }
    ColliderType collider(IndexType i) const { return _colliders[i]; }
    ColliderType& collider(Id id) { return collider(this->toIndex(id)); }
    ColliderType collider(Id id) const { return collider(this->toIndex(id)); }
    // The group mask; a query considers a component when the masks share a bit.
    std::uint8_t& group(IndexType i) { return _groups[i]; }
    std::uint8_t group(IndexType i) const { return _groups[i]; }
    std::uint8_t& group(Id id) { return group(this->toIndex(id)); }
    std::uint8_t group(Id id) const { return group(this->toIndex(id)); }

    // Casts a ray from `origin` along the unit `direction` against the active colliders whose
    // group shares a bit with `groupMask`, up to `maxDistance`. Writes the four nearest hits (in
    // ascending distance; equal distances keep the earlier component first) and their count into
    // `hit`, leaving its other entries as they were; returns whether anything was hit. A ray
    // starting inside a collider does not hit it. Brings the tested objects' world
    // transformations up to date. The manager must be registered in a scene graph.
    bool rayCast(const Vector3& origin, const Vector3& direction, std::uint8_t groupMask, float maxDistance, RayHit& hit);
    // Whether the same cast hits anything.
    bool rayCast(const Vector3& origin, const Vector3& direction, std::uint8_t groupMask, float maxDistance);

    // The ids of the active components (other than `id`) whose groups share a bit with its group
    // and whose colliders overlap its collider, in index order. Touching spheres and boxes sharing
    // a face with an axis-aligned box do not overlap; any other touching pair does.
    std::vector<Id> queryOverlaps(Id id);

    // Colliders have nothing to update.
    void updateComponent(IndexType) override {}
    void allocate(IndexType capacity) override;

protected:
    void doInit() override;
    void doSwap(IndexType a, IndexType b) override;
    // Zeroes the parked slot's extents, kind and group.
    void doDelete(IndexType index) override;
    void doAppend(const Base& other) override;

private:
    std::span<Vector3> _extents;
    std::span<ColliderType> _colliders;
    std::span<std::uint8_t> _groups;
};

extern template class CollisionManager<unsigned short>;

}
