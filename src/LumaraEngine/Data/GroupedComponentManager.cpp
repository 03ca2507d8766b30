/*
 * Keeps active components sorted by group key, with an offsets table marking where each key's
 * range starts and ends. Changing a group, activating and deactivating all go through
 * `moveToGroup()`, which shifts every parallel array alike, adjusts the offsets and repairs the id
 * mapping. The last offset equals the number of active components, so activation raises it before
 * the move and deactivation lowers it after. `_groupCount` has to be set before the layout is
 * built, since `doInit()` sizes the offsets region from it.
 */
#include "LumaraEngine/Data/GroupedComponentManager.h"

#include <algorithm>
#include <cstring>

#include "Base/Assert.h"
#include "LumaraEngine/Utils/MemoryPartition.h"

namespace LumaraEngine::Data {

namespace {

/* Regions of the grouped part, behind the four base regions */
constexpr std::size_t GroupHeaderRegion = 4;
constexpr std::size_t GroupOfRegion = 5;
constexpr std::size_t GroupOffsetsRegion = 6;

}

template<class IndexType, unsigned N>
std::size_t GroupedComponentManager<IndexType, N>::dataSize(IndexType capacity, IndexType groups) {
    // The 9 is 4 for the header, 2 for the extra offset and 3 for rounding up. With N = 1, 4 slots
    // and 2 groups: 8 + 4 + 9 = 21, masked to 20, which holds the 18 bytes needed.
    return (2*std::size_t(capacity) + 2*N*std::size_t(groups) + 9) & ~std::size_t(3);
}

template<class IndexType, unsigned N>
GroupedComponentManager<IndexType, N>::GroupedComponentManager(std::size_t childBytes, IndexType capacity, IndexType groups):
    Base{childBytes + dataSize(capacity, groups), capacity}
{
    LUMARA_ASSERT(capacity == 0 || groups != 0,
        "GroupedComponentManager::GroupedComponentManager(): At least one component group is required");
    const std::uint32_t groupCount = groups;
    // Written straight to the child data because `_groupHeader` is null until `doInit()` has run.
    std::memcpy(this->_childData.data(), &groupCount, sizeof(groupCount));
    _groupCount = groups;
    this->init();
}

template<class IndexType, unsigned N>
GroupedComponentManager<IndexType, N>::GroupedComponentManager(Array<char>&& data): Base{std::move(data)} {
    std::uint32_t groupCount;
    std::memcpy(&groupCount, this->_childData.data(), sizeof(groupCount));
    _groupCount = IndexType(groupCount);
    this->init();
}

template<class IndexType, unsigned N> void GroupedComponentManager<IndexType, N>::doInit() {
    Base::doInit();
    const std::size_t capacity = Base::header().capacity;
    const std::size_t offsetCount = N*std::size_t(_groupCount) + 1;
    const std::span<char> bytes = this->_data.span();
    Utils::MemoryPartition& partition = this->_partition;
    /* The offsets region carries the padding to 4 bytes, so the leaf's regions start aligned */
    const std::size_t paddedOffsetCount = (std::size_t(partition.endOffset()) + 4 + 2*capacity + 2*offsetCount) % 4 ?
        offsetCount + 1 : offsetCount;
    // The order of these calls fixes both the region numbers 4 to 6 and the stored byte layout.
    partition.reserveRegions(3)
        .template addRegion<GroupHeader>(1, false)
        .template addRegion<IndexType>(capacity, false)
        .template addRegion<IndexType>(paddedOffsetCount, false);
    _groupHeader = partition.region<GroupHeader>(GroupHeaderRegion, bytes, false).data();
    _groupOf = partition.region<IndexType>(GroupOfRegion, bytes, false);
    // `first()` hides the padding entry, so the span's size stays N·G + 1; `setGroup()` and
    // `allocate()` rely on that.
    _groupOffsets = partition.region<IndexType>(GroupOffsetsRegion, bytes, false).first(offsetCount);
    _changedGroups = BitSet{(std::size_t(_groupCount) + 31)/32*32};
}

template<class IndexType, unsigned N>
IndexType GroupedComponentManager<IndexType, N>::moveToGroup(IndexType index, IndexType fromKey, IndexType toKey) {
    // The end of the target range, read before the offsets change. With offsets 0, 2, 5, 6, moving
    // index 0 from key 0 to key 1 gives t = 5: the component lands at 4 and the offsets become 0,
    // 1, 5, 6.
    const IndexType t = _groupOffsets[toKey + 1];
    moveElement(this->_objects, index, t);
    moveElement(this->_indexToId, index, t);
    moveElement(_groupOf, index, t);
    doMove(index, t);

    if(fromKey < toKey)
        for(std::size_t k = fromKey + 1; k <= toKey; ++k) --_groupOffsets[k];
    else if(toKey < fromKey)
        for(std::size_t k = toKey + 1; k <= fromKey; ++k) ++_groupOffsets[k];

    _changedGroups.set(fromKey/N);
    _changedGroups.set(toKey/N);

    // Just the slots between the old and new place hold other ids now. Moving up, the component's
    // own removal shifts its destination down by one, hence t − 1.
    if(index < t) {
        for(std::size_t k = index; k < t; ++k) this->_idToIndex[std::uint16_t(this->_indexToId[k])] = IndexType(k);
        return IndexType(t - 1);
    }
    for(std::size_t k = t; k <= index; ++k) this->_idToIndex[std::uint16_t(this->_indexToId[k])] = IndexType(k);
    return t;
}

template<class IndexType, unsigned N>
IndexType GroupedComponentManager<IndexType, N>::setGroup(IndexType index, IndexType group, IndexType subgroup) {
    const std::size_t key = std::size_t(group)*N + subgroup;
    // The table has one entry more than there are keys: with N = 2 and 3 groups it has 7, so key 5
    // passes and 6 aborts.
    if(!(key + 1 < _groupOffsets.size()))
        LUMARA_INTERNAL_ASSERT_FAILED("IndexType(g + 1) < _groupOffsets.size()");
    const IndexType oldKey = _groupOf[index];
    if(key == oldKey) return index;
    // Stored before the move, so that `moveToGroup()` carries the new key along with the slot. For
    // an inactive component this is all; `doActivate()` reads the key later.
    _groupOf[index] = IndexType(key);
    if(this->isActive(index)) return moveToGroup(index, oldKey, IndexType(key));
    return index;
}

// The component must sit right behind the active ones. Raising the last offset takes it into the
// last key's range, from where it moves to its own: with offsets 0, 2, 5, activating slot 5 with
// key 0 gives 0, 2, 6, then 0, 3, 6 and index 2.
template<class IndexType, unsigned N> IndexType GroupedComponentManager<IndexType, N>::doActivate(IndexType index) {
    const std::size_t lastKey = N*std::size_t(_groupCount);
    ++_groupOffsets[lastKey];
    return moveToGroup(index, IndexType(lastKey - 1), _groupOf[index]);
}

// The reverse of `doActivate()`: the component moves to the very end of the active ones, and
// lowering the last offset then excludes it. Its key stays in `_groupOf` for a later activation.
template<class IndexType, unsigned N> IndexType GroupedComponentManager<IndexType, N>::preDeactivate(IndexType index) {
    const std::size_t lastKey = N*std::size_t(_groupCount);
    const IndexType j = moveToGroup(index, _groupOf[index], IndexType(lastKey - 1));
    --_groupOffsets[lastKey];
    return j;
}

// The offsets stay untouched, so two active slots may be swapped only if their keys are equal.
template<class IndexType, unsigned N> void GroupedComponentManager<IndexType, N>::doSwap(IndexType a, IndexType b) {
    std::swap(_groupOf[a], _groupOf[b]);
}

template<class IndexType, unsigned N> void GroupedComponentManager<IndexType, N>::doDelete(IndexType index) {
    _groupOf[index] = 0;
}

template<class IndexType, unsigned N> void GroupedComponentManager<IndexType, N>::doAppend(const Base& other) {
    const auto& grouped = static_cast<const GroupedComponentManager&>(other);
    // The size must still be the one before the append, as it is the first slot written.
    const std::size_t start = Base::header().size;
    std::copy_n(grouped._groupOf.begin(), other.size(), _groupOf.begin() + start);
}

template<class IndexType, unsigned N>
std::size_t GroupedComponentManager<IndexType, N>::calculateJointChildDataSize(const Base& other) const {
    return dataSize(IndexType(this->size() + other.size()), IndexType(_groupCount));
}

template<class IndexType, unsigned N>
void GroupedComponentManager<IndexType, N>::allocate(std::size_t childBytes, IndexType capacity, IndexType groups) {
    // Set in the old buffer, so that the growth carries the new count over with the rest of the
    // contents.
    _groupHeader->groupCount = groups;
    const std::size_t oldOffsetCount = _groupOffsets.size();
    _groupCount = groups;
    Base::allocate(childBytes + dataSize(capacity, groups), capacity);
    if(_groupOffsets.size() > oldOffsetCount) {
        // The old last offset is the active count; repeating it makes the new groups empty.
        // Growing from 2 to 4 groups turns 0, 2, 5 into 0, 2, 5, 5, 5.
        const IndexType last = _groupOffsets[oldOffsetCount - 1];
        std::fill(_groupOffsets.begin() + oldOffsetCount, _groupOffsets.end(), last);
    }
    _changedGroups.setAll(true);
}

template class GroupedComponentManager<unsigned short, 1>;
template class GroupedComponentManager<unsigned short, 2>;

}
