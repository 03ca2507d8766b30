/*
 * Keeps a tree of objects in one byte buffer: a header, then regions that init() turns into views.
 * Objects lie in depth-first order, a parent directly followed by its descendants, so adding,
 * deleting and reparenting shift index ranges and then repair the stored parents. Ids stay fixed
 * while indices move; component lists are found by id, transformations by index. The registered
 * managers hold the components themselves, and the graph calls them when objects are deleted or
 * another graph is appended. Growth can move the buffer, so spans taken earlier must not be used
 * after it.
 */
#include "LumaraEngine/Data/DynamicSceneGraph.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Base/Assert.h"
#include "LumaraEngine/ArrayAllocator.h"
#include "LumaraEngine/Data/ComponentManager.h"

namespace LumaraEngine::Data {

namespace {

/* Region order of the partition behind the header */
enum Region: std::size_t {
    // The enumerators index the partition, so their order must be the order in which init() adds
    // the regions.
    NamesRegion, ObjectDataRegion, IdToIndexRegion, IndexToIdRegion, DirtyRegion,
    LocalTransformationsRegion, AbsoluteTransformationsRegion, LocalScalingsRegion,
    AbsoluteScalingsRegion, ComponentsOffsetsRegion, ComponentsRegion, ComponentTypesRegion,
    RegionCount
};

constexpr std::size_t SceneGraphHeaderSize = 12;
/* Ids and indices are 16-bit, and 65535 marks a deleted object */
constexpr std::size_t SceneGraphMaxCapacity = 65535;
// With at most 65535 slots the highest real index is 65534, so this value can't name a slot.
constexpr std::uint16_t DeletedIndex = 0xffff;

std::size_t wordCount(std::size_t capacity) { return (capacity + 31)/32; }
/* Entries of the component list offsets: capacity + 1, rounded up to even */
std::size_t offsetCount(std::size_t capacity) { return (capacity + 2) & ~std::size_t(1); }

/* Sets the bits [first, end), a word at a time */
void setBitRange(std::span<std::uint32_t> words, std::size_t first, std::size_t end) {
    // Each round handles the part of the range within one word. For [30, 70) that is two bits of
    // word 0, the whole of word 1 and six bits of word 2.
    while(first < end) {
        const std::size_t word = first >> 5;
        const std::size_t bit = first & 31;
        const std::size_t bits = std::min<std::size_t>(32 - bit, end - first);
        // A full word is set directly, because shifting a 32-bit value by 32 is undefined.
        if(bits == 32) words[word] = ~0u;
        else words[word] |= ((1u << bits) - 1u) << bit;
        first += bits;
    }
}

template<class T> void swapBytes(T& a, T& b) { std::swap(a, b); }

void exchangeBit(std::span<std::uint32_t> words, std::size_t a, std::size_t b) {
    const bool bitA = (words[a >> 5] >> (a & 31)) & 1u;
    const bool bitB = (words[b >> 5] >> (b & 31)) & 1u;
    if(bitA == bitB) return;
    words[a >> 5] ^= 1u << (a & 31);
    words[b >> 5] ^= 1u << (b & 31);
}

/* Names compare as NUL-terminated strings over at most 12 characters */
template<class Name> bool nameEquals(const Name& stored, std::string_view name) {
    if(name.size() > stored.size()) name = name.substr(0, stored.size());
    // The terminator check keeps "mesh" from matching a stored "meshes". It is skipped when the
    // name fills the field, where no byte would follow.
    return std::memcmp(stored.data(), name.data(), name.size()) == 0 &&
        (name.size() == stored.size() || stored[name.size()] == '\0');
}

/* Reorders one region of elements: moves `count` elements at `first` in front of the one at
   `target` */
template<class T> void moveElements(std::span<T> elements, std::size_t first, std::size_t count, std::size_t target) {
    Utils::moveDataRange({reinterpret_cast<char*>(elements.data()), elements.size_bytes()},
        std::uint32_t(first*sizeof(T)), std::uint32_t(count*sizeof(T)), std::uint32_t(target*sizeof(T)));
}

}

// The sum must match the regions init() adds. For 5 objects, 2 managers and 4 components it is 12
// + 24 + 500 + 4 + 12 + 12 = 564 bytes.
template<class IndexType>
std::size_t DynamicSceneGraph<IndexType>::dataSize(IndexType capacity, IndexType componentManagerCount, IndexType componentCapacity) {
    const std::size_t c = capacity;
    return SceneGraphHeaderSize + 12*std::size_t(componentManagerCount) + 100*c + 4*wordCount(c) +
        ((2*c + 5) & ~std::size_t(3)) + 3*std::size_t(componentCapacity);
}

// Creates a graph holding just the root, at index 0 with id 0, which the zeroed id tables already
// describe.
template<class IndexType>
DynamicSceneGraph<IndexType>::DynamicSceneGraph(IndexType capacity, IndexType componentManagerCount, IndexType componentCapacity) {
    LUMARA_ASSERT(capacity >= 1, "DynamicSceneGraph::DynamicSceneGraph(): capacity must include the root");
    _data = ArrayAllocator<char>::allocate(dataSize(capacity, componentManagerCount, componentCapacity));
    Header& h = header();
    // init() derives both capacities from these counts, so they are written before it runs.
    h.objectCount = 1;
    h.componentManagerCount = componentManagerCount;
    h.unusedObjectCapacity = IndexType(capacity - 1);
    h.componentCount = 0;
    h.unusedComponentCapacity = componentCapacity;
    _componentManagers.assign(componentManagerCount, nullptr);
    init();
    // Unused slots get the identity as well, because addObjectUnsafe() hands out a never used slot
    // without writing its transformations.
    std::fill(_localTransformations.begin(), _localTransformations.end(), DualQuaternion{});
    std::fill(_absoluteTransformations.begin(), _absoluteTransformations.end(), DualQuaternion{});
    std::fill(_localScalings.begin(), _localScalings.end(), Vector3{1.0f});
    std::fill(_absoluteScalings.begin(), _absoluteScalings.end(), Vector3{1.0f});
}

// Counts, ids and dirty bits come from the buffer. Managers aren't stored in it and have to be
// registered again through setComponentManager().
template<class IndexType>
DynamicSceneGraph<IndexType>::DynamicSceneGraph(Array<char>&& data): _data{std::move(data)} {
    _componentManagers.assign(header().componentManagerCount, nullptr);
    init();
    // The change marks live outside the buffer, so the loaded objects are marked here, after
    // init() has made the set. The root is left out.
    markChangedRange(1, header().objectCount);
}

template<class IndexType>
DynamicSceneGraph<IndexType>::DynamicSceneGraph(DynamicSceneGraph&& other) noexcept:
    _data{std::move(other._data)}, _partition{std::move(other._partition)}, _names{other._names},
    _objectData{other._objectData}, _idToIndex{other._idToIndex}, _indexToId{other._indexToId},
    _dirty{other._dirty}, _localTransformations{other._localTransformations},
    _absoluteTransformations{other._absoluteTransformations}, _localScalings{other._localScalings},
    _absoluteScalings{other._absoluteScalings}, _componentsOffsets{other._componentsOffsets},
    _components{other._components}, _componentTypes{other._componentTypes},
    _componentManagers{std::move(other._componentManagers)}, _changed{std::move(other._changed)}
{
    other._componentManagers.clear();
    repointManagers();
}

// Swaps the complete state, so the former buffer and managers of this graph end up in `other`.
// Both sides then repoint, since a manager keeps a pointer to its graph; its slot number stays
// right because the tables are swapped whole.
template<class IndexType>
DynamicSceneGraph<IndexType>& DynamicSceneGraph<IndexType>::operator=(DynamicSceneGraph&& other) noexcept {
    std::swap(_data, other._data);
    std::swap(_partition, other._partition);
    std::swap(_names, other._names);
    std::swap(_objectData, other._objectData);
    std::swap(_idToIndex, other._idToIndex);
    std::swap(_indexToId, other._indexToId);
    std::swap(_dirty, other._dirty);
    std::swap(_localTransformations, other._localTransformations);
    std::swap(_absoluteTransformations, other._absoluteTransformations);
    std::swap(_localScalings, other._localScalings);
    std::swap(_absoluteScalings, other._absoluteScalings);
    std::swap(_componentsOffsets, other._componentsOffsets);
    std::swap(_components, other._components);
    std::swap(_componentTypes, other._componentTypes);
    std::swap(_componentManagers, other._componentManagers);
    std::swap(_changed, other._changed);
    repointManagers();
    other.repointManagers();
    return *this;
}

/* The registered managers are not owned; they may already be gone when the graph dies, so they
   are not touched here */
template<class IndexType> DynamicSceneGraph<IndexType>::~DynamicSceneGraph() = default;

template<class IndexType> void DynamicSceneGraph<IndexType>::repointManagers() {
    for(ComponentManager<IndexType>* manager: _componentManagers)
        if(manager) manager->_sceneGraph = this;
}

template<class IndexType> auto DynamicSceneGraph<IndexType>::header() -> Header& {
    LUMARA_ASSERT(_data.data(), "DynamicSceneGraph::header(): Header not initialized.");
    return *reinterpret_cast<Header*>(_data.data());
}

template<class IndexType> auto DynamicSceneGraph<IndexType>::header() const -> const Header& {
    LUMARA_ASSERT(_data.data(), "DynamicSceneGraph::header(): Header not initialized.");
    return *reinterpret_cast<const Header*>(_data.data());
}

// header() is called for its check alone, so that a missing buffer is reported before the span is
// cut.
template<class IndexType> std::span<char> DynamicSceneGraph<IndexType>::data() {
    header();
    return _data.span().subspan(SceneGraphHeaderSize);
}

template<class IndexType> std::span<const char> DynamicSceneGraph<IndexType>::data() const {
    header();
    return _data.span().subspan(SceneGraphHeaderSize);
}

// Derives the views from the header counts and leaves the stored contents alone. It has to run
// again after the buffer or a capacity has changed.
template<class IndexType> void DynamicSceneGraph<IndexType>::init() {
    const Header& h = header();
    // Capacity isn't stored: it is the used plus the free slots. Adding and deleting therefore
    // move counts from one to the other and keep the sum.
    const std::size_t capacity = std::size_t(h.objectCount) + h.unusedObjectCapacity;
    const std::size_t componentCapacity = std::size_t(h.componentCount) + h.unusedComponentCapacity;
    const std::span<char> bytes = data();

    _partition = Utils::MemoryPartition{RegionCount};
    _partition.addRegion<Name>(h.componentManagerCount, false);
    _names = _partition.region<Name>(NamesRegion, bytes, false);

    LUMARA_ASSERT(reinterpret_cast<std::uintptr_t>(_data.data()) % 4 == 0,
        "DynamicSceneGraph::init(): scenegraph data is not 4 byte aligned.");

    _partition
        .template addRegion<ObjectData>(capacity, true)
        .template addRegion<IndexType>(capacity, false)
        .template addRegion<Id>(capacity, false)
        .template addRegion<std::uint32_t>(wordCount(capacity), true)
        .template addRegion<DualQuaternion>(capacity, true)
        .template addRegion<DualQuaternion>(capacity, true)
        .template addRegion<Vector3>(capacity, true)
        .template addRegion<Vector3>(capacity, true)
        .template addRegion<IndexType>(offsetCount(capacity), true)
        .template addRegion<Id>(componentCapacity, true)
        .template addRegion<std::uint8_t>(componentCapacity, false);

    _objectData = _partition.region<ObjectData>(ObjectDataRegion, bytes, true);
    _idToIndex = _partition.region<IndexType>(IdToIndexRegion, bytes, false);
    _indexToId = _partition.region<Id>(IndexToIdRegion, bytes, false);
    _dirty = _partition.region<std::uint32_t>(DirtyRegion, bytes, true);
    _localTransformations = _partition.region<DualQuaternion>(LocalTransformationsRegion, bytes, true);
    _absoluteTransformations = _partition.region<DualQuaternion>(AbsoluteTransformationsRegion, bytes, true);
    _localScalings = _partition.region<Vector3>(LocalScalingsRegion, bytes, true);
    _absoluteScalings = _partition.region<Vector3>(AbsoluteScalingsRegion, bytes, true);
    _componentsOffsets = _partition.region<IndexType>(ComponentsOffsetsRegion, bytes, true);
    _components = _partition.region<Id>(ComponentsRegion, bytes, true);
    _componentTypes = _partition.region<std::uint8_t>(ComponentTypesRegion, bytes, false);

    // Whole words, as in _dirty, so that both sets work with the same bit helpers: 40 slots give
    // 64 bits. Marks have to be set after init(), as this replaces the set.
    _changed = BitSet{wordCount(capacity)*32};

    Debug{} << "Create scenegraph with" << h.objectCount << "/" << capacity << "objects,"
        << _data.size() << "bytes";
}

template<class IndexType> bool DynamicSceneGraph<IndexType>::isValid(Id id) const {
    /* Ids never handed out map to index 0 (the table starts zeroed), so the index must also map
       back to the id */
    if(std::size_t(id) >= capacity()) return false;
    // A deleted id reads 65535 here and fails the comparison, which a 16-bit object count can't
    // exceed.
    const IndexType index = toIndex(id);
    return index < header().objectCount && toId(index) == id;
}

// Works because descendants directly follow their ancestor: index 3 with 4 descendants gives [4,
// 8).
template<class IndexType> Utils::IndexRange DynamicSceneGraph<IndexType>::subtree(IndexType index) const {
    const IndexType descendants = _objectData[index].descendantCount;
    if(!descendants) return {};
    return {std::uint16_t(index + 1), std::uint16_t(index + 1 + descendants)};
}

template<class IndexType> void DynamicSceneGraph<IndexType>::markDirtyRange(std::size_t first, std::size_t end) {
    setBitRange(_dirty, first, end);
    setBitRange(_changed.words(), first, end);
}

// Leaves the dirty bits alone, for objects whose stored world transformation can be used as it is,
// such as a new one directly below the root.
template<class IndexType> void DynamicSceneGraph<IndexType>::markChangedRange(std::size_t first, std::size_t end) {
    setBitRange(_changed.words(), first, end);
}

/* Adds delta to the descendant count of `index` and of all its ancestors, the root included */
template<class IndexType> void DynamicSceneGraph<IndexType>::addToAncestors(IndexType index, int delta) {
    // `index` itself is adjusted too, so callers pass the parent of what was added or removed. The
    // walk ends at index 0 without following the root's own parent.
    for(IndexType x = index; ; x = _objectData[x].parent) {
        _objectData[x].descendantCount = IndexType(_objectData[x].descendantCount + delta);
        if(x == 0) break;
    }
}

// Appends the object at the end and then moves it down to the last place of the parent's subtree.
// The objects behind that place shift up by one, so indices held by a caller can go stale while
// ids stay valid.
template<class IndexType> Id DynamicSceneGraph<IndexType>::addObject(Id parent) {
    LUMARA_ASSERT(isValid(parent), "DynamicSceneGraph::addObject(): parent was not valid");
    const IndexType p = toIndex(parent);
    if(header().unusedObjectCapacity == 0) {
        Warning{} << "DynamicSceneGraph::addObject(): on the fly allocation was required";
        // The step is cut at the 16-bit limit: 65500 objects grow by 35. At the limit itself the
        // growth is zero and addObjectUnsafe() stops at its capacity check.
        const IndexType growth = IndexType(std::min<std::size_t>(64, SceneGraphMaxCapacity - header().objectCount));
        reallocateCapacity(growth, header().unusedComponentCapacity);
    }
    LUMARA_ASSERT(p < header().objectCount, "DynamicSceneGraph::addObject(): parent was not valid");

    const Id id = addObjectUnsafe(p);
    IndexType n = toIndex(id);
    // The parent's count already includes the new object, so t is the last slot of its subtree.
    // With root 0, A 1, A's child B 2, C 3 and C's child D 4, a new child of A starts at 5 and t
    // is 3.
    const IndexType t = IndexType(p + _objectData[p].descendantCount);
    // Swapping neighbours keeps the order of the objects passed over. For a child of the root, t
    // equals n and nothing moves.
    while(n > t) {
        swap(n, IndexType(n - 1));
        --n;
    }
    // Parents at or behind t have moved up by one: in the example C is now at 4, so D's parent
    // changes from 3 to 4. Objects in front of t can't have such a parent, because parents precede
    // their children.
    const IndexType count = header().objectCount;
    for(std::size_t i = t; i < count; ++i)
        if(_objectData[i].parent >= t) ++_objectData[i].parent;
    return id;
}

// Takes the first free slot and counts the object in its ancestors, but leaves it at the end; the
// depth-first order holds again once addObject() has moved it.
template<class IndexType> Id DynamicSceneGraph<IndexType>::addObjectUnsafe(IndexType p) {
    Header& h = header();
    LUMARA_ASSERT(h.objectCount != 0, "DynamicSceneGraph::addObjectUnsafe(): There should always be a scene root");
    LUMARA_ASSERT(h.unusedObjectCapacity != 0, "DynamicSceneGraph::addObjectUnsafe(): capacity exhausted");
    --h.unusedObjectCapacity;
    const IndexType n = h.objectCount++;

    // A nonzero id in a free slot belongs to a deleted object and is reused. Zero means the slot
    // was never used, since id 0 is the root's and the root can't be deleted; the slot number then
    // becomes the id.
    Id id = _indexToId[n];
    if(id != Id{}) {
        /* A parked id of a deleted object */
        _idToIndex[std::uint16_t(id)] = n;
        // The slot still carries values of a deleted object, so they are reset. Its world
        // transformation is stale too, hence the dirty mark even below the root.
        _localTransformations[n] = DualQuaternion{};
        _localScalings[n] = Vector3{1.0f};
        _objectData[n] = ObjectData{};
        markDirtyRange(n, n + 1);
    } else {
        id = Id(n);
        _idToIndex[n] = n;
        _indexToId[n] = id;
        /* Below the root the stored identity world transformation already equals the local one */
        if(p != 0) markDirtyRange(n, n + 1);
        else markChangedRange(n, n + 1);
    }

    // A list runs from the offset of its id to the offset of the next one, so equal offsets make
    // it empty.
    _componentsOffsets[std::uint16_t(id)] = _componentsOffsets[std::uint16_t(id) + 1];
    _objectData[n].parent = p;
    _objectData[n].descendantCount = 0;
    ++_objectData[p].childCount;
    addToAncestors(p, 1);
    return id;
}

template<class IndexType> void DynamicSceneGraph<IndexType>::deleteObjects(Id id) {
    // The capacity test comes first, so that an id beyond the table isn't looked up here.
    LUMARA_ASSERT(std::size_t(id) >= capacity() || toIndex(id) != DeletedIndex, "Deleting already deleted object");
    const IndexType index = liveIndex(id);
    deleteObjectRange(index, IndexType(_objectData[index].descendantCount + 1));
}

template<class IndexType> void DynamicSceneGraph<IndexType>::deleteObjectRange(IndexType first, IndexType count) {
    LUMARA_ASSERT(first != 0, "DynamicSceneGraph::deleteObjectRange(): Cannot delete root");
    // The range covers at least the whole subtree of `first`, as descendants can't stay without
    // their ancestor: 3 descendants and a count of 1 give 4.
    const IndexType n = IndexType(std::max<std::size_t>(_objectData[first].descendantCount, std::size_t(count) - 1) + 1);

    /* Components first, each list from its last entry */
    for(std::size_t k = first; k != std::size_t(first) + n; ++k) {
        const Id d = _indexToId[k];
        const std::size_t begin = _componentsOffsets[std::uint16_t(d)];
        // Going backwards, an erased entry shifts just those behind it, so the slots still to
        // visit keep their contents.
        for(std::size_t slot = _componentsOffsets[std::uint16_t(d) + 1]; slot-- > begin; ) {
            const unsigned short m = _componentTypes[slot];
            const Id c = _components[slot];
            /* A graph loaded from a file may have components of managers nobody registered;
               then only the entry goes */
            if(ComponentManager<IndexType>* manager = m < _componentManagers.size() ? _componentManagers[m] : nullptr)
                manager->deleteComponent(manager->toIndex(c));
            eraseComponent(d, m, c);
        }
    }

    // The parent lies in front of the range, so its index isn't affected by the move below.
    const IndexType parent = _objectData[first].parent;
    --_objectData[parent].childCount;
    addToAncestors(parent, -int(n));

    // Brings the deleted objects behind the live ones: of 10 objects, deleting 3 at index 4 moves
    // the former 7 to 9 to 4 to 6. The deleted ids then sit in slots 7 to 9, parked for reuse.
    moveObjectIndexRange(first, n, header().objectCount);
    Header& h = header();
    // Has to follow the move, which has just written ordinary indices for these ids.
    for(std::size_t k = h.objectCount - n; k != h.objectCount; ++k)
        _idToIndex[std::uint16_t(_indexToId[k])] = DeletedIndex;
    h.objectCount = IndexType(h.objectCount - n);
    h.unusedObjectCapacity = IndexType(h.unusedObjectCapacity + n);
    if(first < h.objectCount) rederiveParents(first);
}

// Rebuilds parent indices from the order and the descendant counts, which must be right
// beforehand. Jumping over each child's subtree finds the direct children: index 4 with 3
// descendants, whose first child 5 has one, yields 5 and 7. Objects whose parent lies in front of
// `start` aren't touched.
template<class IndexType> void DynamicSceneGraph<IndexType>::rederiveParents(IndexType start) {
    const std::size_t count = header().objectCount;
    for(std::size_t i = start; i < count; ++i) {
        const std::size_t end = i + _objectData[i].descendantCount + 1;
        for(std::size_t child = i + 1; child < end; child += std::size_t(_objectData[child].descendantCount) + 1)
            _objectData[child].parent = IndexType(i);
    }
}

// `target` is an index in the order before the move. Parents and descendant counts are left to the
// caller. World transformations aren't moved; the affected slots are marked dirty instead.
template<class IndexType> void DynamicSceneGraph<IndexType>::moveObjectIndexRange(IndexType first, IndexType count, IndexType target) {
    LUMARA_ASSERT(first != 0 && target != 0, "DynamicSceneGraph::moveObjectIndexRange(): Cannot move root");
    moveElements(_objectData, first, count, target);
    moveElements(_localTransformations, first, count, target);
    moveElements(_localScalings, first, count, target);
    moveElements(_indexToId, first, count, target);

    // These are the slots whose contents change: two objects moved from 2 to target 6 affect [2,
    // 6), two moved from 5 to target 3 affect [3, 7).
    const std::size_t begin = first < target ? first : target;
    const std::size_t end = first < target ? target : std::size_t(first) + count;
    for(std::size_t i = begin; i != end; ++i)
        _idToIndex[std::uint16_t(_indexToId[i])] = IndexType(i);
    markDirtyRange(begin, end);
}

// Makes the object, with its subtree, the last child of the new parent. The counts are corrected
// first, using the old indices; then the range moves and the parents are rebuilt from the counts.
template<class IndexType> void DynamicSceneGraph<IndexType>::reparent(Id object, Id newParent) {
    const IndexType a = liveIndex(object);
    liveIndex(newParent);
    const IndexType f = IndexType(_objectData[a].descendantCount + 1);
    const IndexType e = _objectData[a].parent;
    const IndexType c = toIndex(newParent);
    // The end of the new parent's subtree, taken before the counts change because it is a place in
    // the present order.
    const IndexType target = IndexType(c + _objectData[c].descendantCount + 1);

    --_objectData[e].childCount;
    // Under the same parent the descendant counts stay, and the object just moves behind its
    // siblings.
    if(e == c) {
        ++_objectData[c].childCount;
    } else {
        /* Up from the old parent and from the new one, each walk stopping at the nearest common
           ancestor, whose count stays */
        for(IndexType x = e; ; ) {
            // x is an ancestor of c when c lies within its subtree range. With root 0, A 1, A's
            // child X 2 and B 3, moving X to B takes A from one descendant to none and stops at
            // the root, which keeps its 3.
            if(x < c && std::size_t(x) + _objectData[x].descendantCount >= c) break;
            _objectData[x].descendantCount = IndexType(_objectData[x].descendantCount - f);
            x = _objectData[x].parent;
            // The new parent can itself be the common ancestor, as when an object moves up to its
            // grandparent.
            if(x == c) break;
        }
        ++_objectData[c].childCount;
        for(IndexType x = c; ; ) {
            // Mirrors the first walk with the old parent in the place of c: in the example B goes
            // from 0 to 1 and the root ends the walk.
            if(x < e && std::size_t(x) + _objectData[x].descendantCount >= e) break;
            _objectData[x].descendantCount = IndexType(_objectData[x].descendantCount + f);
            x = _objectData[x].parent;
            if(x == e) break;
        }
    }

    moveObjectIndexRange(a, f, target);
    // Objects in front of both places haven't moved, so the rebuild can start at the smaller one.
    rederiveParents(std::min(target, a));
    // The new parent may lie in front of that start, where rederiveParents() doesn't reach its
    // children, so this link is set directly. Both indices are looked up anew because the move may
    // have changed them.
    _objectData[toIndex(object)].parent = toIndex(newParent);
}

// Exchanges two slots together with their ids and marks. Component lists are addressed by id and
// need no change. Parent indices stored in other objects stay as they are; addObject() corrects
// them after its swaps.
template<class IndexType> void DynamicSceneGraph<IndexType>::swap(IndexType a, IndexType b) {
    LUMARA_ASSERT(a != 0 && b != 0, "DynamicSceneGraph::swap(): Root should never be swapped");
    std::swap(_objectData[a], _objectData[b]);
    std::swap(_localTransformations[a], _localTransformations[b]);
    std::swap(_absoluteTransformations[a], _absoluteTransformations[b]);
    std::swap(_localScalings[a], _localScalings[b]);
    std::swap(_absoluteScalings[a], _absoluteScalings[b]);
    std::swap(_idToIndex[std::uint16_t(_indexToId[a])], _idToIndex[std::uint16_t(_indexToId[b])]);
    std::swap(_indexToId[a], _indexToId[b]);
    exchangeBit(_dirty, a, b);
    exchangeBit(_changed.words(), a, b);
}

template<class IndexType> void DynamicSceneGraph<IndexType>::addComponent(Id object, unsigned short managerIndex, Id component) {
    liveIndex(object);
    insertComponent(object, managerIndex, component);
}

/* addComponent() without the check: append() fills the lists of objects it has not counted yet */
template<class IndexType> void DynamicSceneGraph<IndexType>::insertComponent(Id object, unsigned short managerIndex, Id component) {
    if(header().unusedComponentCapacity == 0) {
        Warning{} << "DynamicSceneGraph::addComponent(): on the fly allocation was required";
        // Grows to 64 free slots where the 16-bit limit allows. The buffer may move, so pointers
        // into it are taken afterwards.
        ensureAdditionalCapacityOf(0, 1, 64);
    }
    const std::size_t o = std::uint16_t(object);
    const std::size_t componentCapacity = componentsCapacity();
    // The end of this object's list, where the new entry goes, in front of the list of the next
    // id.
    const IndexType nextOffset = _componentsOffsets[o + 1];
    // Later lists shift by one, those of unused ids too, so that their two offsets stay equal and
    // the lists empty.
    for(std::size_t i = o + 1; i != _componentsOffsets.size(); ++i) ++_componentsOffsets[i];
    if(std::size_t(nextOffset) + 1 < componentCapacity) {
        // The slot pushed off the end is a free one. With capacity 6 and insertion at 2, entries 2
        // to 4 move to 3 to 5.
        std::memmove(_components.data() + nextOffset + 1, _components.data() + nextOffset,
            (componentCapacity - 1 - nextOffset)*sizeof(Id));
        std::memmove(_componentTypes.data() + nextOffset + 1, _componentTypes.data() + nextOffset,
            componentCapacity - 1 - nextOffset);
    }
    _components[nextOffset] = component;
    _componentTypes[nextOffset] = std::uint8_t(managerIndex);

    Header& h = header();
    --h.unusedComponentCapacity;
    ++h.componentCount;
    // The mask has 16 bits, so managers in slot 16 and above have no bit in it.
    if(managerIndex < 16) _objectData[toIndex(object)].componentMask |= std::uint16_t(1u << managerIndex);
    if(_componentsOffsets[o + 1] != nextOffset + 1)
        LUMARA_INTERNAL_ASSERT_FAILED("_componentsOffsets[object + 1] == nextOffset + 1");
}

// Takes the entry out of the list and leaves the component in its manager; deleteComponent()
// removes both.
template<class IndexType> void DynamicSceneGraph<IndexType>::removeComponent(Id object, unsigned short managerIndex, Id component) {
    liveIndex(object);
    eraseComponent(object, managerIndex, component);
}

template<class IndexType> void DynamicSceneGraph<IndexType>::eraseComponent(Id object, unsigned short managerIndex, Id component) {
    const std::size_t o = std::uint16_t(object);
    const std::size_t componentCapacity = componentsCapacity();
    std::size_t slot = _componentsOffsets[o];
    const std::size_t end = _componentsOffsets[o + 1];
    bool found = false;
    // Each manager hands out its own ids, so the same id can occur under two types and both values
    // have to match.
    for(; slot < end; ++slot) if(_componentTypes[slot] == managerIndex && _components[slot] == component) {
        found = true;
        break;
    }
    if(!found) LUMARA_INTERNAL_ASSERT_FAILED("found");

    std::memmove(_components.data() + slot, _components.data() + slot + 1, (componentCapacity - 1 - slot)*sizeof(Id));
    std::memmove(_componentTypes.data() + slot, _componentTypes.data() + slot + 1, componentCapacity - 1 - slot);
    _components[componentCapacity - 1] = Id{0xffff};
    // The object's own start offset stays, so its list loses one entry at the end, while the later
    // lists move down whole.
    for(std::size_t i = o + 1; i != _componentsOffsets.size(); ++i) --_componentsOffsets[i];

    Header& h = header();
    ++h.unusedComponentCapacity;
    --h.componentCount;
}

template<class IndexType> void DynamicSceneGraph<IndexType>::removeComponent(IndexType object, unsigned short managerIndex, Id component) {
    LUMARA_INTERNAL_ASSERT(isValid(object));
    eraseComponent(toId(object), managerIndex, component);
}

template<class IndexType> void DynamicSceneGraph<IndexType>::deleteComponent(Id object, unsigned short managerIndex, Id component) {
    liveIndex(object);
    /* As when deleting objects: without a registered manager only the entry goes */
    if(ComponentManager<IndexType>* manager = managerIndex < _componentManagers.size() ? _componentManagers[managerIndex] : nullptr)
        manager->deleteComponent(manager->toIndex(component));
    eraseComponent(object, managerIndex, component);
}

template<class IndexType> void DynamicSceneGraph<IndexType>::deleteComponent(IndexType object, unsigned short managerIndex, Id component) {
    LUMARA_INTERNAL_ASSERT(isValid(object));
    deleteComponent(toId(object), managerIndex, component);
}

// The span points into the buffer. Adding or removing components can shift its contents and growth
// can move the buffer, so it is meant for immediate use. componentTypes() returns the matching
// types, entry for entry.
template<class IndexType> std::span<Id> DynamicSceneGraph<IndexType>::components(Id object) {
    liveIndex(object);
    const std::size_t o = std::uint16_t(object);
    return _components.subspan(_componentsOffsets[o], _componentsOffsets[o + 1] - _componentsOffsets[o]);
}

template<class IndexType> std::span<const Id> DynamicSceneGraph<IndexType>::components(Id object) const {
    return const_cast<DynamicSceneGraph&>(*this).components(object);
}

template<class IndexType> std::span<std::uint8_t> DynamicSceneGraph<IndexType>::componentTypes(Id object) {
    liveIndex(object);
    const std::size_t o = std::uint16_t(object);
    return _componentTypes.subspan(_componentsOffsets[o], _componentsOffsets[o + 1] - _componentsOffsets[o]);
}

template<class IndexType> std::span<const std::uint8_t> DynamicSceneGraph<IndexType>::componentTypes(Id object) const {
    return const_cast<DynamicSceneGraph&>(*this).componentTypes(object);
}

template<class IndexType> IndexType DynamicSceneGraph<IndexType>::componentCount(Id object) const {
    liveIndex(object);
    const std::size_t o = std::uint16_t(object);
    return IndexType(_componentsOffsets[o + 1] - _componentsOffsets[o]);
}

// Returns a copy in list order, so a caller can delete components while going through it.
template<class IndexType> std::vector<Id> DynamicSceneGraph<IndexType>::componentsOfType(Id object, unsigned short managerIndex) const {
    std::vector<Id> out;
    const std::span<const Id> ids = components(object);
    const std::span<const std::uint8_t> types = componentTypes(object);
    for(std::size_t i = 0; i != ids.size(); ++i)
        if(types[i] == managerIndex) out.push_back(ids[i]);
    return out;
}

template<class IndexType> std::vector<Id> DynamicSceneGraph<IndexType>::componentsOfType(IndexType object, unsigned short managerIndex) const {
    LUMARA_INTERNAL_ASSERT(isValid(object));
    return componentsOfType(toId(object), managerIndex);
}

template<class IndexType> void DynamicSceneGraph<IndexType>::setComponentManager(unsigned short index, const char* name, ComponentManager<IndexType>* manager) {
    LUMARA_ASSERT(index < header().componentManagerCount,
        "DynamicSceneGraph::setComponentManager(): index larger than allocated component manager count");
    // A null name keeps the stored one, which suits a loaded graph, whose names came with the
    // buffer.
    if(name) {
        const std::size_t length = std::strlen(name);
        LUMARA_ASSERT(length <= 11,
            "DynamicSceneGraph::setComponentManager(): name" << name << "longer than limit of 11 characters");
        std::memcpy(_names[index].data(), name, length + 1);
    }
    // The previous manager is detached before the new one is attached, so registering the same one
    // again leaves it attached. A null manager empties the slot.
    if(ComponentManager<IndexType>* previous = _componentManagers[index])
        previous->_sceneGraph = nullptr;
    _componentManagers[index] = manager;
    if(manager) {
        manager->_sceneGraph = this;
        manager->_componentManagerIndex = index;
    }
}

// Null covers two cases: an unknown name, and a known slot without a registered manager.
template<class IndexType> ComponentManager<IndexType>* DynamicSceneGraph<IndexType>::componentManager(std::string_view name) const {
    const IndexType index = componentManagerIndex(name);
    return index == IndexType(~IndexType{}) ? nullptr : _componentManagers[index];
}

template<class IndexType> IndexType DynamicSceneGraph<IndexType>::componentManagerIndex(std::string_view name) const {
    const std::size_t count = header().componentManagerCount;
    for(std::size_t i = 0; i != count; ++i)
        if(nameEquals(_names[i], name)) return IndexType(i);
    return IndexType(~IndexType{});
}

// The arguments are the wanted numbers of free slots, not totals: 10 objects in use and 6 wanted
// free give a capacity of 16.
template<class IndexType> void DynamicSceneGraph<IndexType>::reallocateCapacity(IndexType unusedObjects, IndexType unusedComponents) {
    Header& h = header();
    if(unusedObjects == h.unusedObjectCapacity && unusedComponents == h.unusedComponentCapacity) return;
    LUMARA_ASSERT(unusedObjects >= h.unusedObjectCapacity,
        "DynamicSceneGraph::reallocateCapacity(): shrinking memory is not implemented");
    LUMARA_ASSERT(unusedComponents >= h.unusedComponentCapacity,
        "DynamicSceneGraph::reallocateCapacity(): shrinking memory for components is not implemented");
    const std::size_t newCapacity = std::size_t(h.objectCount) + unusedObjects;
    const std::size_t newComponentCapacity = std::size_t(h.componentCount) + unusedComponents;
    LUMARA_ASSERT(newCapacity <= SceneGraphMaxCapacity,
        "DynamicSceneGraph::reallocateCapacity(): object capacity" << newCapacity << "exceeds the limit of 65535");
    LUMARA_ASSERT(newComponentCapacity <= SceneGraphMaxCapacity,
        "DynamicSceneGraph::reallocateCapacity(): component capacity" << newComponentCapacity << "exceeds the limit of 65535");

    const std::size_t oldCapacity = capacity();
    const std::size_t oldOffsetCount = _componentsOffsets.size();
    // Copied now because init() replaces the partition, while moveRegions() needs the old places
    // as well.
    const Utils::MemoryPartition oldPartition = _partition;
    arrayResize(_data, dataSize(IndexType(newCapacity), h.componentManagerCount, IndexType(newComponentCapacity)));
    /* The buffer may have moved */
    Header& grown = header();
    grown.unusedObjectCapacity = unusedObjects;
    grown.unusedComponentCapacity = unusedComponents;
    init();
    // Until this has run, the contents still lie at their old offsets while the views already
    // point to the new ones, so nothing may be read through the views in between.
    Utils::moveRegions(oldPartition, _partition, data());

    std::fill(_localTransformations.begin() + oldCapacity, _localTransformations.end(), DualQuaternion{});
    std::fill(_absoluteTransformations.begin() + oldCapacity, _absoluteTransformations.end(), DualQuaternion{});
    std::fill(_localScalings.begin() + oldCapacity, _localScalings.end(), Vector3{1.0f});
    std::fill(_absoluteScalings.begin() + oldCapacity, _absoluteScalings.end(), Vector3{1.0f});
    // Ids in the new part get empty lists behind the used entries: with 7 components each new
    // offset is 7. A zero would make a list end before it begins.
    std::fill(_componentsOffsets.begin() + oldOffsetCount, _componentsOffsets.end(), grown.componentCount);
}

// When either kind falls short, both are raised to at least `minimum` where the limit permits.
// With 10 free objects and no free component, a call of (5, 1, 16) leaves 16 of each.
template<class IndexType> void DynamicSceneGraph<IndexType>::ensureAdditionalCapacityOf(IndexType objects, IndexType components, IndexType minimum) {
    const Header& h = header();
    if(h.unusedObjectCapacity >= objects && h.unusedComponentCapacity >= components) return;
    /* The minimum is a growth step; it gives way to the 16-bit limit, the requested counts don't */
    const std::size_t objectMinimum = std::min<std::size_t>(minimum, SceneGraphMaxCapacity - h.objectCount);
    const std::size_t componentMinimum = std::min<std::size_t>(minimum, SceneGraphMaxCapacity - h.componentCount);
    reallocateCapacity(
        IndexType(std::max<std::size_t>({objectMinimum, h.unusedObjectCapacity, objects})),
        IndexType(std::max<std::size_t>({componentMinimum, h.unusedComponentCapacity, components})));
}

// Adds a copy of the other graph, its root included, as one subtree below this root. Objects come
// first, then the managers' components, the component lists and the active states; the object
// counts go up last.
template<class IndexType> void DynamicSceneGraph<IndexType>::append(const DynamicSceneGraph& other) {
    /* Pair the managers by their stored names; a slot of the other graph without a manager has
       nothing to give */
    const std::size_t managerCount = header().componentManagerCount;
    const std::size_t otherManagerCount = other.header().componentManagerCount;
    std::vector<const ComponentManager<IndexType>*> partner(managerCount, nullptr);
    std::vector<int> pairedSlot(otherManagerCount, -1);
    for(std::size_t i = 0; i != managerCount; ++i) {
        if(!_componentManagers[i]) continue;
        for(std::size_t j = 0; j != otherManagerCount; ++j) {
            if(std::memcmp(_names[i].data(), other._names[j].data(), sizeof(Name)) != 0) continue;
            if(other._componentManagers[j]) {
                partner[i] = other._componentManagers[j];
                pairedSlot[j] = int(i);
            }
            break;
        }
    }

    const IndexType c0 = header().objectCount;
    // Sizes before appending: a component at index x of the other manager will be found at
    // startSizes[i] + x.
    std::vector<IndexType> startSizes(managerCount, 0);
    for(std::size_t i = 0; i != managerCount; ++i)
        if(_componentManagers[i]) startSizes[i] = _componentManagers[i]->size();

    const IndexType n = other.header().objectCount;
    // Done before copying, because the copies write straight into the free slots and growth can
    // move the buffer.
    ensureAdditionalCapacityOf(n, other.header().componentCount, 16);

    std::copy_n(other._objectData.begin(), n, _objectData.begin() + c0);
    std::copy_n(other._localTransformations.begin(), n, _localTransformations.begin() + c0);
    std::copy_n(other._localScalings.begin(), n, _localScalings.begin() + c0);
    for(std::size_t k = c0; k != std::size_t(c0) + n; ++k) {
        // As in addObjectUnsafe(), a parked id is reused and a never used slot takes its own
        // number as id.
        Id id = _indexToId[k];
        if(id == Id{}) id = Id(k);
        _indexToId[k] = id;
        _idToIndex[std::uint16_t(id)] = IndexType(k);
        // With 5 objects here, the other graph's object 2 under parent 1 lands at 7 with parent 6.
        // Descendant counts don't depend on the position and are kept.
        _objectData[k].parent = IndexType(_objectData[k].parent + c0);
    }
    _objectData[c0].parent = 0;
    markDirtyRange(c0, std::size_t(c0) + n);

    for(std::size_t i = 0; i != managerCount; ++i)
        if(partner[i]) _componentManagers[i]->append(*partner[i], c0);

    for(std::size_t k = c0; k != std::size_t(c0) + n; ++k) {
        const Id otherObject = other.toId(IndexType(k - c0));
        const std::span<const Id> ids = other.components(otherObject);
        const std::span<const std::uint8_t> types = other.componentTypes(otherObject);
        for(std::size_t s = 0; s != ids.size(); ++s) {
            const std::size_t w = types[s];
            // Entries of a manager without a partner are dropped, as their components weren't
            // copied.
            if(w >= otherManagerCount || pairedSlot[w] < 0) continue;
            const std::size_t i = std::size_t(pairedSlot[w]);
            ComponentManager<IndexType>& manager = *_componentManagers[i];
            const ComponentManager<IndexType>& otherManager = *other._componentManagers[w];
            // Goes from the other id to its index, adds the start size and takes the id found
            // there. This has to precede the activation below, which may change indices.
            insertComponent(_indexToId[k], (unsigned short)i,
                manager.toId(IndexType(startSizes[i] + otherManager.toIndex(ids[s]))));
        }
    }

    /* Name components carry no active state */
    for(std::size_t i = 0; i != managerCount; ++i) {
        if(!partner[i] || _componentManagers[i]->name() == "name") continue;
        // Active components come first in a manager, so they are the first ones of the appended
        // block.
        const std::size_t active = partner[i]->numActiveComponents();
        for(std::size_t a = 0; a != active; ++a)
            _componentManagers[i]->activate(IndexType(startSizes[i] + a));
    }

    Header& h = header();
    h.objectCount = IndexType(h.objectCount + n);
    h.unusedObjectCapacity = IndexType(h.unusedObjectCapacity - n);
    // The copy is one more child of the root but n more descendants. It already lies behind the
    // last object, so the order holds without a move.
    ++_objectData[0].childCount;
    _objectData[0].descendantCount = IndexType(_objectData[0].descendantCount + n);
}

// The members are defined in this source file, so this is the instance other sources can link
// against.
template class DynamicSceneGraph<unsigned short>;

}
