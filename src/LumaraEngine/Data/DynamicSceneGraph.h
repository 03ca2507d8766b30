#pragma once
// `Data::DynamicSceneGraph`: the object hierarchy of a scene with local and world transformations,
// dirty and changed flags, per-object component lists and the registry of component managers.
// The editor builds and edits it, the renderer reads it, packaging stores its buffer byte for byte.
//
// Storage: one byte buffer, a 12-byte `Header` followed by twelve regions laid out by
// `Utils::MemoryPartition` (names, object data, id to index, index to id, dirty bits, local and
// world transformations, local and world scalings, component list offsets by object id, component
// ids, component manager indices). Objects are stored in pre-order, so the subtree of index i is
// i + 1 .. i + descendantCount(i). Any growth may move the buffer: views and references taken
// before it are invalid afterwards.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "Base/Assert.h"
#include "Base/DualQuaternion.h"
#include "Base/MathTypes.h"
#include "LumaraEngine/Array.h"
#include "LumaraEngine/BitSet.h"
#include "LumaraEngine/Data/Id.h"
#include "LumaraEngine/Data/IndexRange.h"
#include "LumaraEngine/Utils/MemoryPartition.h"

namespace LumaraEngine::Data {

template<class IndexType> class ComponentManager;

// Only the instance for `unsigned short` exists.
template<class IndexType> class DynamicSceneGraph {
public:
    // The stored 12-byte header.
    struct Header {
        IndexType objectCount;             // objects in use, the root included
        IndexType componentManagerCount;   // component manager slots
        IndexType unusedObjectCapacity;    // free object slots
        IndexType componentCount;          // component slots in use
        IndexType unusedComponentCapacity; // free component slots
        IndexType reserved;                // always 0
    };

    // The stored 8 bytes of one object, by index.
    struct ObjectData {
        IndexType parent;            // index of the parent (0 for the root and its children)
        IndexType childCount;        // direct children
        IndexType descendantCount;   // objects in the subtree below
        std::uint16_t componentMask; // bit m set once a component of manager m was added
    };

    // A component manager's name: at most 11 characters, NUL-terminated and NUL-padded.
    using Name = std::array<char, 12>;

    // Buffer bytes for the given capacities (object capacity C, M managers, K component slots):
    // 12 + 12·M + 100·C + 4·ceil(C / 32) + ((2·C + 5) rounded down to 4) + 3·K.
    static std::size_t dataSize(IndexType capacity, IndexType componentManagerCount, IndexType componentCapacity);

    // A new graph holding only the root; `capacity` counts the root and must be at least 1. All
    // transformations are the identity, all scalings (1, 1, 1).
    DynamicSceneGraph(IndexType capacity, IndexType componentManagerCount, IndexType componentCapacity);
    // Adopts a stored buffer (as read from a scene chunk; trusted, it must be 4-byte aligned) and
    // marks every object but the root changed. No component manager is registered.
    explicit DynamicSceneGraph(Array<char>&& data);

    // Moving keeps the registered managers pointing at the graph that now owns the buffer; the
    // moved-from graph holds no buffer.
    DynamicSceneGraph(DynamicSceneGraph&& other) noexcept;
    DynamicSceneGraph& operator=(DynamicSceneGraph&& other) noexcept;
    DynamicSceneGraph(const DynamicSceneGraph&) = delete;
    DynamicSceneGraph& operator=(const DynamicSceneGraph&) = delete;
    ~DynamicSceneGraph();

    // The header; aborts with "DynamicSceneGraph::header(): Header not initialized." when the graph
    // holds no buffer.
    Header& header();
    const Header& header() const;
    // The bytes behind the header (the partitioned part).
    std::span<char> data();
    std::span<const char> data() const;
    // The whole stored buffer, header included: what the scene chunk holds.
    std::span<const char> buffer() const { return _data.span(); }

    // Rebuilds the partition, the region views and a cleared changed set from the header, and
    // prints "Create scenegraph with <objects> / <capacity> objects, <bytes> bytes".
    void init();

    IndexType size() const { return header().objectCount; }
    IndexType capacity() const { return IndexType(header().objectCount + header().unusedObjectCapacity); }
    IndexType unusedCapacity() const { return header().unusedObjectCapacity; }
    IndexType componentsSize() const { return header().componentCount; }
    IndexType componentsCapacity() const { return IndexType(header().componentCount + header().unusedComponentCapacity); }

    /* Ids and hierarchy queries. toIndex(), toId() and the functions taking an index check
       nothing; every function that takes an object id aborts with "Assertion isValid(id) failed
       at ..." when the id does not name a live object (deleted, never handed out, beyond the
       capacity) */

    // Index of an object id; 65535 for a deleted object.
    IndexType toIndex(Id id) const { return _idToIndex[std::uint16_t(id)]; }
    Id toId(IndexType index) const { return _indexToId[index]; }

    // Whether the id names a live object: below the capacity, handed out and not deleted.
    bool isValid(Id id) const;
    // Whether the index is below the object count.
    bool isValid(IndexType index) const { return index < header().objectCount; }

    ObjectData& objectData(Id id) { return _objectData[liveIndex(id)]; }
    const ObjectData& objectData(Id id) const { return _objectData[liveIndex(id)]; }
    ObjectData& objectData(IndexType index) { return _objectData[index]; }
    const ObjectData& objectData(IndexType index) const { return _objectData[index]; }
    // All object slots (capacity entries).
    std::span<ObjectData> objectData() { return _objectData; }
    std::span<const ObjectData> objectData() const { return _objectData; }

    IndexType parentIndex(Id id) const { return objectData(id).parent; }
    IndexType parentIndex(IndexType index) const { return _objectData[index].parent; }
    // The parent's id; the root is its own parent.
    Id parent(Id id) const { return toId(parentIndex(id)); }
    Id parent(IndexType index) const { return toId(parentIndex(index)); }
    IndexType childCount(Id id) const { return objectData(id).childCount; }

    // The indices of the descendants, {i + 1, i + 1 + descendantCount}, or {0, 0} without any.
    Utils::IndexRange subtree(Id id) const { return subtree(liveIndex(id)); }
    Utils::IndexRange subtree(IndexType index) const;

    // Whether a is the parent of b.
    bool isParent(Id a, Id b) const { return parent(b) == a; }
    bool isParent(IndexType a, IndexType b) const { return parentIndex(b) == a; }
    // Whether a is a strict ancestor of b (an object is not its own ancestor).
    bool isAncestor(Id a, Id b) const { return isAncestor(liveIndex(a), liveIndex(b)); }
    bool isAncestor(IndexType a, IndexType b) const {
        return a < b && std::size_t(a) + _objectData[a].descendantCount >= b;
    }

    /* Hierarchy edits */

    // A new object as the last child of `parent`; reuses a parked id when the next free slot holds
    // one. With no free slot, warns "DynamicSceneGraph::addObject(): on the fly allocation was
    // required" and grows by 64 objects. Aborts with "DynamicSceneGraph::addObject(): parent was
    // not valid" when the parent is not a live object.
    Id addObject(Id parent);
    // A new object stored at the end, below the object at `parent`; keeps the pre-order only when
    // the parent's subtree ends at the last index. Never grows: aborts with
    // "DynamicSceneGraph::addObjectUnsafe(): capacity exhausted" when full.
    Id addObjectUnsafe(IndexType parent);
    // Deletes the object and its subtree with all their components; aborts with "Deleting already
    // deleted object" for a deleted id (and with the assertion for other ids that name nothing).
    void deleteObjects(Id id);
    // Deletes `count` objects from `first` (callers pass exactly one subtree); never the root.
    void deleteObjectRange(IndexType first, IndexType count);
    // Moves the object with its subtree behind the last child of `newParent`, keeping its local
    // transformation. newParent must be neither the object nor one of its descendants.
    void reparent(Id object, Id newParent);
    // Exchanges two objects' stored data, ids, transformations and flags; parent fields pointing at
    // them are not adjusted. Never the root.
    void swap(IndexType a, IndexType b);
    // Moves `count` objects from `first` in front of the object that stood at `target`, fixes the
    // id table of the affected range and marks it dirty; parent fields are not fixed. Never the root.
    void moveObjectIndexRange(IndexType first, IndexType count, IndexType target);

    /* Components of objects */

    // Appends a component entry to the object's list (called by the managers). With no free slot,
    // warns "DynamicSceneGraph::addComponent(): on the fly allocation was required" and grows.
    void addComponent(Id object, unsigned short managerIndex, Id component);
    // Removes the entry only; the object must have it.
    void removeComponent(Id object, unsigned short managerIndex, Id component);
    void removeComponent(IndexType object, unsigned short managerIndex, Id component);
    // Deletes the component in its manager, then removes the entry.
    void deleteComponent(Id object, unsigned short managerIndex, Id component);
    void deleteComponent(IndexType object, unsigned short managerIndex, Id component);
    // The object's component ids and, in parallel, their manager indices, in the order added.
    std::span<Id> components(Id object);
    std::span<const Id> components(Id object) const;
    std::span<std::uint8_t> componentTypes(Id object);
    std::span<const std::uint8_t> componentTypes(Id object) const;
    IndexType componentCount(Id object) const;
    // The object's component ids that belong to one manager, in list order.
    std::vector<Id> componentsOfType(Id object, unsigned short managerIndex) const;
    std::vector<Id> componentsOfType(IndexType object, unsigned short managerIndex) const;

    /* Component managers */

    // Registers `manager` (may be null) in slot `index` under `name` (at most 11 characters; null
    // keeps the stored name) and tells it its graph and slot; a manager it replaces is detached.
    void setComponentManager(unsigned short index, const char* name, ComponentManager<IndexType>* manager);
    // The manager in a slot (null when empty), or the first one whose stored name equals `name`.
    ComponentManager<IndexType>* componentManager(unsigned short index) const { return _componentManagers[index]; }
    ComponentManager<IndexType>* componentManager(std::string_view name) const;
    // The slot whose stored name equals `name`, or 65535 (all bits set) when none does.
    IndexType componentManagerIndex(std::string_view name) const;
    IndexType numComponentManagers() const { return header().componentManagerCount; }
    // The stored names, by slot.
    std::span<const Name> componentManagerNames() const { return _names; }

    /* Capacity and merging */

    // Grows the free object and component slots to exactly these counts (never shrinks). Clears
    // all changed flags; dirty flags survive.
    void reallocateCapacity(IndexType unusedObjects, IndexType unusedComponents);
    // Grows so that at least `objects` and `components` slots are free, to at least `minimum` free
    // of each (as far as the 16-bit capacity allows).
    void ensureAdditionalCapacityOf(IndexType objects, IndexType components, IndexType minimum);
    // Appends all objects of `other` below this root (its root becomes an ordinary child of this
    // root), with the components of the managers both graphs have under the same name.
    void append(const DynamicSceneGraph& other);

    /* Dirty and changed flags */

    // Marks the object and its subtree dirty (world transformation stale) and changed.
    void setDirty(Id id) { setDirty(liveIndex(id)); }
    void setDirty(IndexType index);
    // The same for the descendants only.
    void setChildrenDirty(Id id) { setChildrenDirty(liveIndex(id)); }
    void setChildrenDirty(IndexType index);
    // Marks the object and its subtree changed (not dirty).
    void setChanged(Id id) { setChanged(liveIndex(id)); }
    void setChanged(IndexType index);
    // Clears every changed flag.
    void resetChanged();
    bool isDirty(Id id) const { return isDirty(liveIndex(id)); }
    bool isDirty(IndexType index) const { return (_dirty[index >> 5] >> (index & 31)) & 1u; }
    bool isChanged(Id id) const { return isChanged(liveIndex(id)); }
    bool isChanged(IndexType index) const { return _changed[index]; }
    // The dirty bits (stored) and the changed bits, one per object index.
    BitSetView dirty() const;
    BitSetView changed() const { return _changed; }

    /* Transformations: unit dual quaternions plus a separate scaling, by object index */

    DualQuaternion& localTransformation(Id id) { return _localTransformations[liveIndex(id)]; }
    const DualQuaternion& localTransformation(Id id) const { return _localTransformations[liveIndex(id)]; }
    Vector3& localScaling(Id id) { return _localScalings[liveIndex(id)]; }
    const Vector3& localScaling(Id id) const { return _localScalings[liveIndex(id)]; }
    // The stored world values, as they are (stale while the object is dirty).
    DualQuaternion& absoluteTransformation(Id id) { return _absoluteTransformations[liveIndex(id)]; }
    const DualQuaternion& absoluteTransformation(Id id) const { return _absoluteTransformations[liveIndex(id)]; }
    DualQuaternion& absoluteTransformation(IndexType index) { return _absoluteTransformations[index]; }
    const DualQuaternion& absoluteTransformation(IndexType index) const { return _absoluteTransformations[index]; }
    Vector3& absoluteScaling(Id id) { return _absoluteScalings[liveIndex(id)]; }
    const Vector3& absoluteScaling(Id id) const { return _absoluteScalings[liveIndex(id)]; }
    Vector3& absoluteScaling(IndexType index) { return _absoluteScalings[index]; }
    const Vector3& absoluteScaling(IndexType index) const { return _absoluteScalings[index]; }
    // The world values after bringing the object up to date.
    DualQuaternion& absoluteTransformationSafe(Id id);
    Vector3& absoluteScalingSafe(Id id);

    // 4×4 matrices (translation · rotation · scaling) of the stored values.
    Matrix4 localTransformationAsMatrix(Id id) const { return localTransformationAsMatrix(liveIndex(id)); }
    Matrix4 localTransformationAsMatrix(IndexType index) const;
    Matrix4 absoluteTransformationAsMatrix(Id id) const { return absoluteTransformationAsMatrix(liveIndex(id)); }
    Matrix4 absoluteTransformationAsMatrix(IndexType index) const;
    // The same after bringing the object up to date.
    Matrix4 absoluteTransformationAsMatrixSafe(Id id) { return absoluteTransformationAsMatrixSafe(liveIndex(id)); }
    Matrix4 absoluteTransformationAsMatrixSafe(IndexType index);

    // Whole regions (capacity entries).
    std::span<DualQuaternion> localTransformations() { return _localTransformations; }
    std::span<const DualQuaternion> localTransformations() const { return _localTransformations; }
    std::span<DualQuaternion> absoluteTransformations() { return _absoluteTransformations; }
    std::span<const DualQuaternion> absoluteTransformations() const { return _absoluteTransformations; }
    std::span<Vector3> localScalings() { return _localScalings; }
    std::span<const Vector3> localScalings() const { return _localScalings; }
    std::span<Vector3> absoluteScalings() { return _absoluteScalings; }
    std::span<const Vector3> absoluteScalings() const { return _absoluteScalings; }

    // Recomputes the world values of every dirty object from its parent's and clears all dirty
    // bits. Children of the root take their local values as they are.
    void computeAbsoluteTransformations();
    // Brings one object up to date, computing its dirty ancestors first; clears their dirty bits
    // only. Nothing when the object is not dirty.
    void computeAbsoluteTransformation(Id id) { computeAbsoluteTransformation(liveIndex(id)); }
    void computeAbsoluteTransformation(IndexType index);

private:
    IndexType liveIndex(Id id) const {
        LUMARA_INTERNAL_ASSERT(isValid(id));
        return toIndex(id);
    }
    void insertComponent(Id object, unsigned short managerIndex, Id component);
    void eraseComponent(Id object, unsigned short managerIndex, Id component);
    void markDirtyRange(std::size_t first, std::size_t end);
    void markChangedRange(std::size_t first, std::size_t end);
    void rederiveParents(IndexType start);
    void addToAncestors(IndexType index, int delta);
    void repointManagers();

    Array<char> _data;
    Utils::MemoryPartition _partition;
    std::span<Name> _names;
    std::span<ObjectData> _objectData;
    std::span<IndexType> _idToIndex;
    std::span<Id> _indexToId;
    std::span<std::uint32_t> _dirty;
    std::span<DualQuaternion> _localTransformations;
    std::span<DualQuaternion> _absoluteTransformations;
    std::span<Vector3> _localScalings;
    std::span<Vector3> _absoluteScalings;
    std::span<IndexType> _componentsOffsets;
    std::span<Id> _components;
    std::span<std::uint8_t> _componentTypes;
    std::vector<ComponentManager<IndexType>*> _componentManagers;
    BitSet _changed;
};

extern template class DynamicSceneGraph<unsigned short>;

}
