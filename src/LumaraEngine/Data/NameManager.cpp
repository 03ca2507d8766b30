/*
 * Stores one string per object id in the tail of the component buffer and finds objects by name.
 * Growing takes two steps: while the base enlarges the buffer, doInit() only points the string
 * view at the new storage, and finishGrowth() extends it to the new slot count once the bytes have
 * arrived. Code that calls the base allocation must therefore finish the growth before touching a
 * name. setName() does this when a name does not fit, and doAppend() names the appended objects
 * through it.
 */
#include "LumaraEngine/Data/NameManager.h"

#include <algorithm>
#include <utility>

#include "Base/Assert.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "LumaraEngine/Utils/MemoryPartition.h"

namespace LumaraEngine::Data {

namespace {

constexpr Id ParkedNameObject{0xffff};
// Cannot clash with a found name: a 16-bit capacity allows at most 65535 names, so the highest id
// is 65534.
constexpr Id NoObject{0xffff};

}

// Reserves at least one byte per name for its terminating NUL; capacity 5 with no name bytes gives
// 8.
template<class IndexType> NameManager<IndexType>::NameManager(IndexType capacity, std::size_t nameBytes):
    Base{std::max((std::size_t(capacity) + 3) & ~std::size_t(3), nameBytes), capacity}
{
    // Set before init(), because doInit() compares the storage with this size.
    Base::header().size = capacity;
    Base::header().numActiveComponents = capacity;
    this->init();
}

template<class IndexType> NameManager<IndexType>::NameManager(Array<char>&& data): Base{std::move(data)} {
    this->init();
}

template<class IndexType> void NameManager<IndexType>::doInit() {
    Base::doInit();
    const std::span<char> storage = this->_partition.reserveRegions(1).addFinalRegion(this->_data.span(), false);
    LUMARA_ASSERT(storage.size() >= Base::header().size,
        "NameManager::doInit(): Insufficient string memory for component capacity");
    /* After a growth the bytes have not moved yet: keep the offsets, the names arrive there */
    if(_namesViewed) _names.repoint(storage);
    else {
        _names = RegionStringArrayView{storage, Base::header().capacity};
        _namesViewed = true;
    }
}

template<class IndexType> void NameManager<IndexType>::setName(Id object, std::string_view name) {
    if(!name.empty() && name.back() == '\0') name.remove_suffix(1);
    const std::size_t i = std::uint16_t(object);
    LUMARA_ASSERT(i < _names.size(), "Not enough names allocated, required" << i + 1 << "but has" << _names.size());
    if(_names.set(i, name)) return;

    // The old string's bytes are given back before the new ones are counted: with 20 bytes used,
    // an old entry of 3 and a new name of 5 characters, the storage becomes 20 - 3 + 5 + 1 = 23.
    const std::size_t used = _names.data().size() - _names.unusedCapacity();
    Base::allocate(used - _names.sizeOf(i) + name.size() + 1, Base::header().capacity);
    finishGrowth();
    _names.set(i, name);
}

// Scans ids upwards, so among duplicates the lowest id wins. An empty name finds the first live
// object without a name.
template<class IndexType> Id NameManager<IndexType>::lookUp(std::string_view name) const {
    LUMARA_INTERNAL_ASSERT(this->sceneGraph());
    const DynamicSceneGraph<IndexType>& graph = *this->sceneGraph();
    const std::size_t objectCapacity = graph.capacity();
    const std::size_t objectCount = graph.size();
    for(std::size_t i = 0; i < _names.size(); ++i) {
        // Skips ids without a live object, whose slots may still hold a string. The capacity test
        // comes first so that toIndex() sees only ids within the graph's capacity.
        if(i >= objectCapacity || graph.toIndex(Id(i)) >= objectCount) continue;
        if(_names.get(i) == name) return Id(i);
    }
    return NoObject;
}

template<class IndexType> void NameManager<IndexType>::allocateAdditional(IndexType count, std::size_t bytesPerName) {
    const std::size_t storage = _names.data().size();
    const std::size_t unused = _names.unusedCapacity();
    const std::size_t wanted = std::size_t(count)*bytesPerName;
    // With 100 bytes of storage, 10 unused and 20 wanted, this gives 100 - 10 + 20 = 110; with 30
    // unused the storage stays at 100.
    const std::size_t childBytes = unused < wanted ? storage - unused + wanted : storage;
    const IndexType capacity = IndexType(Base::header().capacity + count);
    Base::allocate(childBytes, capacity);
    finishGrowth();
    Base::header().size = capacity;
}

template<class IndexType> void NameManager<IndexType>::allocate(IndexType capacity) {
    allocateAdditional(IndexType(capacity - Base::header().capacity), 1);
}

template<class IndexType> void NameManager<IndexType>::allocate(IndexType capacity, std::size_t nameBytes) {
    Base::allocate(nameBytes, capacity);
    finishGrowth();
}

template<class IndexType> IndexType NameManager<IndexType>::preDeactivate(IndexType) {
    /* Slots hold no data of their own: the last active one leaves, so nothing is exchanged */
    return IndexType(Base::header().numActiveComponents - 1);
}

template<class IndexType> void NameManager<IndexType>::doSwap(IndexType, IndexType b) {
    /* Deleting a name entry parks its slot behind the used ones: the exchange swaps only the
       component tables, the names stay with their object ids */
    if(this->object(b) == ParkedNameObject) return;
    LUMARA_ASSERT_UNREACHABLE("Reached unreachable code");
}

template<class IndexType> void NameManager<IndexType>::doAppend(const Base& other) {
    /* The base append may have grown the buffer just now */
    finishGrowth();
    LUMARA_INTERNAL_ASSERT(this->sceneGraph());
    LUMARA_INTERNAL_ASSERT(other.sceneGraph());
    const DynamicSceneGraph<IndexType>& graph = *this->sceneGraph();
    const DynamicSceneGraph<IndexType>& otherGraph = *other.sceneGraph();
    const auto& otherNames = static_cast<const NameManager&>(other);
    // Source object j is matched with index first + j, so the graph must not have counted the
    // appended objects yet. When it has room for fewer than the source holds, only those that fit
    // are named.
    const std::size_t first = graph.size();
    const std::size_t count = std::min<std::size_t>(graph.unusedCapacity(), otherGraph.size());
    for(std::size_t j = 0; j != count; ++j)
        setName(graph.toId(IndexType(first + j)), otherNames.nameOf(otherGraph.toId(IndexType(j))));
    finishGrowth();
}

template class NameManager<unsigned short>;

}
