/*
 * Stores components of one kind in a single buffer: a header, tables from id to slot and back, the
 * owning objects, then the subclass's data. Slots are ordered as active, inactive, then free, so a
 * change of state is a swap across a border plus a changed count. Ids survive these moves while
 * indices do not. Subclasses follow along through hooks, and init() rebuilds the views after
 * construction and growth.
 */
#include "LumaraEngine/Data/ComponentManager.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Base/Assert.h"
#include "LumaraEngine/ArrayAllocator.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"

namespace LumaraEngine::Data {

namespace {

constexpr std::size_t HeaderSize = 12;
/* Component slots are addressed with 16-bit indices */
constexpr std::size_t MaxCapacity = 65535;
constexpr std::size_t GrowthStep = 32;
// Marks a free slot whose entry in the index-to-id table still holds an id handed out before; the
// next component placed there takes that id over.
constexpr Id ParkedObject{0xffff};

/* The base regions: header, id to index, index to id, owning objects; child data from 4 on */
constexpr std::size_t BaseRegionCount = 4;
constexpr std::size_t ChildDataRegion = 4;

/* Moves each region of `data` from its place in `from` to its place in `to`, last region first,
   zeroing the gaps left behind. Like `Utils::moveRegions`, except that a region may also lose
   bytes at its end: subclasses round their regions up to 4 bytes, and that padding can shrink
   while the region before it grows (a grouped manager's offsets when the capacity grows by an
   odd count). Only min(old, new) bytes are moved, so the padding never spills into the next
   region, which has already moved. Offsets only grow. */
void moveGrownRegions(const Utils::MemoryPartition& from, const Utils::MemoryPartition& to, std::span<char> data) {
    LUMARA_ASSERT(from.usedRegionCount() == to.usedRegionCount(),
        "moveRegions(): Can't move partitions with different region counts");
    const auto fromOffsets = from.offsets();
    const auto fromSizes = from.sizes();
    const auto toOffsets = to.offsets();
    const auto toSizes = to.sizes();
    // Regions move towards the end, so the last one has to clear the way first. Growing from 2 to
    // 4 slots takes the owners from offset 20 to 28, then the index-to-id table from 16 to 20.
    // Region 0, the header, stays put.
    for(std::size_t i = from.usedRegionCount(); i-- > 1; ) {
        const std::size_t source = std::size_t(fromOffsets[i]);
        const std::size_t target = std::size_t(toOffsets[i]);
        const std::size_t size = std::size_t(std::min(fromSizes[i], toSizes[i]));
        if(source == target) continue;
        LUMARA_INTERNAL_ASSERT(target > source && target + size <= data.size());
        std::memmove(data.data() + target, data.data() + source, size);
        std::memset(data.data() + source, 0, target - source);
    }
}

}

template<class IndexType> std::size_t ComponentManager<IndexType>::dataSize(IndexType capacity) {
    // Three tables of 2 bytes per slot, the last rounded up so that child data starts on a
    // multiple of 4: capacity 3 gives 12 + 12 + 8 = 32. The regions added in init() must add up to
    // the same size.
    const std::size_t c = capacity;
    return HeaderSize + 4*c + ((2*c + 3) & ~std::size_t(3));
}

template<class IndexType> ComponentManager<IndexType>::ComponentManager(std::size_t childBytes, IndexType capacity) {
    _data = ArrayAllocator<char>::allocate(dataSize(capacity) + childBytes);
    header().capacity = capacity;
    init();
}

template<class IndexType> ComponentManager<IndexType>::ComponentManager(Array<char>&& data): _data{std::move(data)} {
    init();
}

template<class IndexType> ComponentManager<IndexType>::~ComponentManager() = default;

// Derives the layout from the capacity in the header, so that field has to be set before the call.
// The partition starts over each time, which lets subclass constructors and allocate() run this
// again without piling up regions.
template<class IndexType> void ComponentManager<IndexType>::init() {
    Header& h = header();
    h.byteSize = std::uint32_t(_data.size());
    const std::size_t capacity = h.capacity;
    const std::span<char> bytes = _data.span();

    _partition = Utils::MemoryPartition{BaseRegionCount};
    _partition
        .template addRegion<Header>(1, false)
        .template addRegion<IndexType>(capacity, false)
        .template addRegion<Id>(capacity, false)
        .template addRegion<Id>((capacity + 1) & ~std::size_t(1), false);
    _idToIndex = _partition.region<IndexType>(1, bytes, false);
    _indexToId = _partition.region<Id>(2, bytes, false);
    _objects = _partition.region<Id>(3, bytes, false);
    _childData = bytes.subspan(std::size_t(_partition.endOffset()));

    doInit();
}

template<class IndexType> bool ComponentManager<IndexType>::isValid(Id id) const {
    /* Ids never handed out map to index 0 (the table starts zeroed), so the index must also map
       back to the id */
    if(std::size_t(id) >= _idToIndex.size()) return false;
    const IndexType index = toIndex(id);
    // A deleted id still maps to its parked slot and back, so the size test is what turns it away.
    return index < header().size && toId(index) == id;
}

template<class IndexType> IndexType ComponentManager<IndexType>::getComponentsForObject(Id object, IndexType* out, IndexType max) const {
    if(!max) return 0;
    IndexType count = 0;
    const std::size_t active = header().numActiveComponents;
    for(std::size_t i = 0; i != active && count != max; ++i)
        if(_objects[i] == object) out[count++] = IndexType(i);
    return count;
}

template<class IndexType> Id ComponentManager<IndexType>::addComponent(Id object) {
    LUMARA_ASSERT(_sceneGraph, "ComponentManager::addComponent(): the manager is not registered in a scene graph");
    /* Before anything changes: a deleted object's index (65535) must never be written through */
    LUMARA_INTERNAL_ASSERT(_sceneGraph->isValid(object));
    if(header().size >= header().capacity) {
        Warning{} << "ComponentManager::addComponent(): On the fly allocation was required";
        LUMARA_ASSERT(header().size < MaxCapacity,
            "ComponentManager::addComponent(): capacity of 65535 components exhausted");
        allocate(IndexType(std::min(std::size_t(header().size) + GrowthStep, MaxCapacity)));
    }

    // Taken after the growth above, because allocate() can move the buffer and an earlier
    // reference would dangle.
    Header& h = header();
    const IndexType i = h.size++;
    Id id;
    if(_objects[i] == ParkedObject) {
        id = _indexToId[i];
        _idToIndex[std::uint16_t(id)] = i;
    } else {
        // A slot used for the first time gives its index as the id. The smaller ids are already
        // spread over the slots before it, so none repeats.
        id = Id(i);
        _idToIndex[i] = i;
        _indexToId[i] = id;
    }
    _objects[i] = object;
    _sceneGraph->addComponent(object, _componentManagerIndex, id);
    return id;
}

// Moves two components without changing their ids: if slot 2 holds id 7 and slot 5 holds id 4, id
// 7 leads to slot 5 afterwards and id 4 to slot 2.
template<class IndexType> void ComponentManager<IndexType>::exchange(IndexType a, IndexType b) {
    if(a == b) return;
    std::swap(_objects[a], _objects[b]);
    std::swap(_idToIndex[std::uint16_t(_indexToId[a])], _idToIndex[std::uint16_t(_indexToId[b])]);
    std::swap(_indexToId[a], _indexToId[b]);
    doSwap(a, b);
}

template<class IndexType> void ComponentManager<IndexType>::swap(IndexType a, IndexType b) {
    exchange(a, b);
}

// With 3 active components, activating slot 5 swaps it with slot 3 and raises the count to 4. The
// hook runs last and its result is returned, so callers must go on with the returned index.
template<class IndexType> IndexType ComponentManager<IndexType>::activate(IndexType index) {
    const IndexType n = header().numActiveComponents;
    if(index < n) return index;
    if(index != n) exchange(index, n);
    header().numActiveComponents = IndexType(n + 1);
    return doActivate(n);
}

template<class IndexType> IndexType ComponentManager<IndexType>::deactivate(IndexType index) {
    if(index >= header().numActiveComponents) return index;
    // This hook runs while the component still counts as active and may name another slot for it,
    // hence j. The last active component then fills the gap.
    const IndexType j = preDeactivate(index);
    const IndexType n = --header().numActiveComponents;
    if(j != n) exchange(j, n);
    return doDeactivate(n);
}

template<class IndexType> void ComponentManager<IndexType>::deleteComponent(IndexType index) {
    if(index < header().numActiveComponents) {
        const IndexType j = preDeactivate(index);
        const IndexType n = --header().numActiveComponents;
        if(j != n) exchange(j, n);
        index = doDeactivate(n);
    }
    // Marked before the swap, so the mark travels to the end together with the id. Deleting
    // inactive slot 3 with id 3 from 5 components leaves id 3 parked in slot 4, where the next
    // addComponent() hands it out again.
    _objects[index] = ParkedObject;
    const IndexType last = IndexType(header().size - 1);
    if(index != last) exchange(index, last);
    header().size = last;
    doDelete(last);
}

template<class IndexType> void ComponentManager<IndexType>::update(double step) {
    _lastStep = step;
    _accumulatedTime += step;
    preUpdate();
    doUpdate();
    postUpdate();
}

template<class IndexType> void ComponentManager<IndexType>::doUpdate() {
    for(std::size_t i = 0; i < header().numActiveComponents; ++i)
        updateComponent(IndexType(i));
}

template<class IndexType> void ComponentManager<IndexType>::allocate(std::size_t childBytes, IndexType capacity) {
    const std::size_t newSize = childBytes + dataSize(capacity);
    LUMARA_ASSERT(capacity >= header().capacity && newSize >= _data.size(),
        "ComponentManager::allocate(): shrinking memory is not implemented");
    arrayResize(_data, newSize);
    header().byteSize = std::uint32_t(_data.size());
    if(_partition.regionCapacity() <= ChildDataRegion)
        LUMARA_INTERNAL_ASSERT_FAILED("index < _regions.size()");

    // The old offsets are copied before init() replaces them, and the bytes move after it. In
    // between, the new views cover bytes still in their old places, so doInit() may set up views
    // but must not use the data behind them.
    const Utils::MemoryPartition oldPartition = _partition;
    header().capacity = capacity;
    init();
    /* The child data view now starts at region 4's new offset, the end of the base part */
    moveGrownRegions(oldPartition, _partition, _data.span());
}

template<class IndexType> std::size_t ComponentManager<IndexType>::calculateJointChildDataSize(const ComponentManager& other) const {
    return _childData.size() + other._childData.size();
}

template<class IndexType> IndexType ComponentManager<IndexType>::append(const ComponentManager& other, IndexType objectOffset) {
    LUMARA_ASSERT(other.name() == name(),
        "ComponentManager::append(): Cannot append component from manager of different type");
    const std::size_t s = header().size;
    const std::size_t e = s + other.header().size;
    LUMARA_ASSERT(e <= MaxCapacity, "ComponentManager::append(): capacity of 65535 components exceeded");
    if(header().capacity < e) allocate(calculateJointChildDataSize(other), IndexType(e));

    // Ids are chosen as in addComponent(), from this manager's own slots, so the other manager's
    // ids do not carry over.
    for(std::size_t i = s; i != e; ++i) {
        Id id = Id(i);
        if(_objects[i] == ParkedObject) id = _indexToId[i];
        _indexToId[i] = id;
        _idToIndex[std::uint16_t(id)] = IndexType(i);
    }

    const DynamicSceneGraph<IndexType>& otherGraph = *other._sceneGraph;
    const DynamicSceneGraph<IndexType>& graph = *_sceneGraph;
    for(std::size_t i = s; i != e; ++i) {
        // Owners are matched by position: with an offset of 100, the other graph's object at index
        // 7 becomes the one at index 107 here, so the objects have to be appended before their
        // components.
        const IndexType otherObjectIndex = otherGraph.toIndex(other._objects[i - s]);
        _objects[i] = graph.toId(IndexType(objectOffset + otherObjectIndex));
    }

    doAppend(other);
    // Raised after doAppend(), which takes the old size as the start of its copy. The active count
    // is left alone here, so the new components arrive behind the active ones.
    header().size = IndexType(e);
    return other.header().size;
}

template class ComponentManager<unsigned short>;

}
