#pragma once
// `Data::GroupedComponentManager<IndexType, N>`: a component manager that keeps its active
// components ordered by group, so that a reader (the renderer's batches) sees each group as one
// contiguous index range. N = 1 for the light and text managers; N = 2 for the mesh manager,
// whose groups have two subgroups each.
//
// A component's group key is group · N + subgroup; the active components with key k occupy
// groupOffsets()[k] .. groupOffsets()[k + 1] − 1. The grouped part comes first in the child data:
// a 4-byte group count, the key of each component (u16), the N·G + 1 group offsets (u16), zero
// padding to 4 bytes; the leaf class's regions follow.
//
// A leaf class implements `doMove()` and calls the grouped `doInit()`, `doSwap()` and `doAppend()`
// first in its own overrides; its `calculateJointChildDataSize()` adds its own bytes to the
// grouped one.

#include <cstddef>
#include <cstdint>
#include <span>

#include "LumaraEngine/BitSet.h"
#include "LumaraEngine/Data/ComponentManager.h"
#include "LumaraEngine/Utils/MemoryPartition.h"

namespace LumaraEngine::Data {

// Moves the `perSlot` elements of slot `from` in front of those of slot `to`, the slots between
// shifting by one (`Utils::moveDataRange` on whole slots): how `doMove()` moves a component's data.
template<class T> void moveElement(std::span<T> elements, std::size_t from, std::size_t to, std::size_t perSlot = 1) {
    const std::size_t slotBytes = sizeof(T)*perSlot;
    Utils::moveDataRange({reinterpret_cast<char*>(elements.data()), elements.size_bytes()},
        std::uint32_t(from*slotBytes), std::uint32_t(slotBytes), std::uint32_t(to*slotBytes));
}

// Only the instances for `unsigned short` with N = 1 and N = 2 exist.
template<class IndexType, unsigned N> class GroupedComponentManager: public ComponentManager<IndexType> {
    static_assert(N == 1 || N == 2, "one or two grouping levels");

public:
    using Base = ComponentManager<IndexType>;
    using Base::allocate;
    using Base::dataSize;

    // The stored group header; only the low 16 bits are read.
    struct GroupHeader {
        std::uint32_t groupCount;
    };

    // Bytes of the grouped part for C slots and G groups: 4 + 2·C + 2·(N·G + 1), rounded up to 4.
    static std::size_t dataSize(IndexType capacity, IndexType groups);

    // A new manager with `groups` empty groups; new components have group 0, subgroup 0. Aborts
    // with "GroupedComponentManager::GroupedComponentManager(): At least one component group is
    // required" when there are slots but no groups.
    GroupedComponentManager(std::size_t childBytes, IndexType capacity, IndexType groups);
    // Adopts a stored buffer.
    explicit GroupedComponentManager(Array<char>&& data);

    // The group header (the base header is `Base::header()`).
    GroupHeader& header() { return *_groupHeader; }
    const GroupHeader& header() const { return *_groupHeader; }
    IndexType groupsCount() const { return IndexType(_groupHeader->groupCount); }

    IndexType group(IndexType index) const { return IndexType(_groupOf[index]/N); }
    IndexType group(Id id) const { return group(this->toIndex(id)); }
    // Always 0 for N = 1.
    IndexType subgroup(IndexType index) const { return IndexType(_groupOf[index]%N); }
    IndexType subgroup(Id id) const { return subgroup(this->toIndex(id)); }

    // Moves the component into a group; an active one moves into the group's range, an inactive
    // one only records its key. Returns the component's index afterwards. A group or subgroup out
    // of range aborts.
    IndexType setGroup(IndexType index, IndexType group, IndexType subgroup = 0);
    IndexType setGroup(Id id, IndexType group, IndexType subgroup = 0) { return setGroup(this->toIndex(id), group, subgroup); }

    // The index range of the active components of one group (and subgroup).
    IndexType groupStart(IndexType group, IndexType subgroup = 0) const { return _groupOffsets[group*N + subgroup]; }
    IndexType groupEnd(IndexType group, IndexType subgroup = 0) const { return _groupOffsets[group*N + subgroup + 1]; }
    IndexType groupSize(IndexType group, IndexType subgroup) const { return IndexType(groupEnd(group, subgroup) - groupStart(group, subgroup)); }
    // The size of the range of key k (for N = 2 one subgroup).
    IndexType groupSize(IndexType key) const { return IndexType(_groupOffsets[key + 1] - _groupOffsets[key]); }

    // The stored group offsets (N·G + 1 entries) and the key of every slot.
    std::span<const IndexType> groupOffsets() const { return _groupOffsets; }
    std::span<const IndexType> groupOf() const { return _groupOf; }

    // One bit per group, set when the group's membership changed (and all bits after a growth);
    // the reader clears it.
    BitSet& changedGroups() { return _changedGroups; }
    const BitSet& changedGroups() const { return _changedGroups; }

    // Grows to `capacity` slots and `groups` groups with `childBytes` of leaf data; new groups are
    // empty and marks every group changed.
    void allocate(std::size_t childBytes, IndexType capacity, IndexType groups);

    // Moves the active component at `index` from the range of key `fromKey` to the end of the
    // range of `toKey`, adjusting the offsets between them; returns its new index.
    IndexType moveToGroup(IndexType index, IndexType fromKey, IndexType toKey);

    // The grouped part for this manager's and other's components together, with this manager's
    // group count; a leaf adds its own bytes.
    std::size_t calculateJointChildDataSize(const Base& other) const override;

protected:
    void doInit() override;
    IndexType doActivate(IndexType index) override;
    IndexType preDeactivate(IndexType index) override;
    void doSwap(IndexType a, IndexType b) override;
    void doDelete(IndexType index) override;
    void doAppend(const Base& other) override;
    // Moves one component's leaf data from `from` in front of the element at `to`, the way
    // `Utils::moveDataRange` moves one element.
    virtual void doMove(IndexType from, IndexType to) = 0;

private:
    GroupHeader* _groupHeader = nullptr;
    std::span<IndexType> _groupOf;
    std::span<IndexType> _groupOffsets;
    BitSet _changedGroups;
    /* The group count the layout is built for. Kept beside the buffer because a growth rebuilds
       the layout before the stored header has moved to its new place */
    IndexType _groupCount = 0;
};

extern template class GroupedComponentManager<unsigned short, 1>;
extern template class GroupedComponentManager<unsigned short, 2>;

}
