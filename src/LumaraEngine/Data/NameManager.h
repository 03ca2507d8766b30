#pragma once
// `Data::NameManager`: the names of a scene's objects, registered as "name" (the editor registers
// two more, renamed "ids" and "skins", for its own per-object strings). Slot i stands for the
// object with id i: every slot is a component and every component is active, and names are looked
// up by object id, never through the component tables.
//
// Storage behind the base regions: one NUL-terminated string per object id, back to back, in id
// order; an unnamed object has the empty string.

#include <cstddef>
#include <string_view>

#include "LumaraEngine/Data/ComponentManager.h"
#include "LumaraEngine/Data/RegionStringArrayView.h"

namespace LumaraEngine::Data {

// Only the instance for `unsigned short` exists.
template<class IndexType> class NameManager: public ComponentManager<IndexType> {
public:
    using Base = ComponentManager<IndexType>;
    using Base::updateComponent;

    // Names for `capacity` objects, all empty, in max(capacity rounded up to 4, nameBytes) bytes;
    // size and active count are the capacity.
    NameManager(IndexType capacity, std::size_t nameBytes);
    // Adopts a stored buffer (a loaded scene's). Aborts with "NameManager::doInit(): Insufficient
    // string memory for component capacity" when it holds fewer name bytes than its size.
    explicit NameManager(Array<char>&& data);

    std::string_view name() const override { return "name"; }

    // The name of an object id (both forms read string number `value`).
    std::string_view nameOf(Id object) const { return _names.get(std::uint16_t(object)); }
    std::string_view nameOf(IndexType value) const { return _names.get(value); }
    // The name storage.
    const StringArrayView& names() const { return _names; }

    // Names an object; a trailing NUL in `name` is dropped. Grows the storage to exactly what the
    // names then use when the name does not fit. Aborts with "Not enough names allocated,
    // required <id + 1> but has <count>" for an id beyond the stored names.
    void setName(Id object, std::string_view name);

    // The id of the first live object of the manager's scene graph with that name, or 65535.
    // Requires the manager to be registered in a graph.
    Id lookUp(std::string_view name) const;

    // Grows by `count` names, with room for `bytesPerName` bytes each unless the unused storage
    // has that already; size becomes the new capacity. Aborts with
    // "StringArrayView::unusedCapacity(): data size was smaller than final offset" when the storage
    // is smaller than its used bytes.
    void allocateAdditional(IndexType count, std::size_t bytesPerName);
    // `allocateAdditional(capacity − current capacity, 1)`.
    void allocate(IndexType capacity) override;
    // Grows the buffer to `capacity` slots and `nameBytes` of storage; size stays.
    void allocate(IndexType capacity, std::size_t nameBytes);

    // Names need no update.
    void updateComponent(IndexType) override {}

protected:
    void doInit() override;
    /* A name entry in an object's component list (a loaded or appended scene may have one) gets
       deleted with its object: nothing is exchanged, as names are stored by object id */
    IndexType preDeactivate(IndexType index) override;
    // Never reached through swaps: aborts with "Reached unreachable code".
    void doSwap(IndexType a, IndexType b) override;
    // Names the objects the scene graph appended after the names of their source objects.
    void doAppend(const Base& other) override;

private:
    // Once a growth has moved the bytes: one string per slot.
    void finishGrowth() { _names.growTo(Base::header().capacity); }

    RegionStringArrayView _names;
    bool _namesViewed = false;
};

extern template class NameManager<unsigned short>;

}
