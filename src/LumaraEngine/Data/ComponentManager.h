#pragma once
// `Data::ComponentManager`: the base of every component manager (meshes, lights, views, scripts,
// names, physics bodies, ...). It keeps the id tables and owning objects of its components in one
// byte buffer, the active components in front of the inactive ones, grows on demand and appends
// another manager's components. Managers are registered in a `DynamicSceneGraph`.
//
// Storage: a 12-byte `Header`, then id to index, index to id and owning object (u16 each), then
// the child data: the subclass's own regions, added by its `doInit()`. Packaging stores the buffer
// byte for byte.
//
// Writing a subclass:
// - its constructors pass the child bytes to the base and then call `init()` again, so that its
//   own `doInit()` runs (the base constructor runs the base part only);
// - `doInit()` calls its base's `doInit()` first, then reserves and adds its regions with
//   `_partition` over `data()` and takes its views;
// - `allocate(capacity)` computes its child bytes and calls the base `allocate(childBytes, capacity)`;
// - `doSwap()` exchanges its per-component data; the other hooks are optional;
// - it declares `using ComponentManager::allocate; using ComponentManager::updateComponent;` so
//   that the overloads taking an id or child bytes stay visible.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "LumaraEngine/Array.h"
#include "LumaraEngine/Data/Id.h"
#include "LumaraEngine/Utils/MemoryPartition.h"

namespace LumaraEngine::Data {

template<class IndexType> class DynamicSceneGraph;

// Only the instance for `unsigned short` exists.
template<class IndexType> class ComponentManager {
public:
    // The stored 12-byte header.
    struct Header {
        std::uint32_t byteSize;        // bytes of the whole buffer, child data included
        IndexType capacity;            // component slots
        IndexType numActiveComponents; // active components, at indices 0 .. numActiveComponents − 1
        IndexType size;                // components in use; the rest of them are inactive
        IndexType reserved;            // always 0
    };

    // Bytes of the base part for `capacity` slots, a multiple of 4: 12 + 4·C + ((2·C + 3) rounded
    // down to 4). The child data starts there.
    static std::size_t dataSize(IndexType capacity);

    // A new zeroed buffer of dataSize(capacity) + childBytes bytes, no components.
    ComponentManager(std::size_t childBytes, IndexType capacity);
    // Adopts a stored buffer; the child data is everything behind the base part.
    explicit ComponentManager(Array<char>&& data);

    ComponentManager(const ComponentManager&) = delete;
    ComponentManager& operator=(const ComponentManager&) = delete;
    virtual ~ComponentManager();

    // Rebuilds the partition and all views from the header, then runs `doInit()`.
    void init();

    Header& header() { return *reinterpret_cast<Header*>(_data.data()); }
    const Header& header() const { return *reinterpret_cast<const Header*>(_data.data()); }
    // The whole buffer, and the part behind the base regions.
    std::span<char> data() { return _data.span(); }
    std::span<const char> data() const { return _data.span(); }
    std::span<char> childData() { return _childData; }
    std::span<const char> childData() const { return _childData; }

    IndexType capacity() const { return header().capacity; }
    IndexType size() const { return header().size; }
    IndexType numActiveComponents() const { return header().numActiveComponents; }
    IndexType remainingCapacity() const { return IndexType(header().capacity - header().size); }

    IndexType toIndex(Id id) const { return _idToIndex[std::uint16_t(id)]; }
    Id toId(IndexType index) const { return _indexToId[index]; }
    // The id of the object (in the scene graph) that owns a component; 65535 for a parked slot.
    Id object(IndexType index) const { return _objects[index]; }
    Id object(Id id) const { return _objects[toIndex(id)]; }
    // All slots of the three tables (capacity entries).
    std::span<const IndexType> idToIndex() const { return _idToIndex; }
    std::span<const Id> indexToId() const { return _indexToId; }
    std::span<const Id> objects() const { return _objects; }

    // The graph the manager is registered in and its slot there (set by
    // `DynamicSceneGraph::setComponentManager`).
    DynamicSceneGraph<IndexType>* sceneGraph() const { return _sceneGraph; }
    unsigned short componentManagerIndex() const { return _componentManagerIndex; }

    // Whether the id names a component in use: below the capacity, handed out and not deleted.
    bool isValid(Id id) const;
    bool isActive(IndexType index) const { return index < header().numActiveComponents; }
    bool isActive(Id id) const { return isActive(toIndex(id)); }

    // Writes the indices of the active components of `object`, ascending, at most `max` of them,
    // and returns how many it wrote.
    IndexType getComponentsForObject(Id object, IndexType* out, IndexType max) const;

    // A new inactive component of `object`, registered in the object's component list; reuses a
    // parked id. When full, warns "ComponentManager::addComponent(): On the fly allocation was
    // required" and grows by 32 slots. The manager must be registered in a graph, and `object`
    // must be live there (else "Assertion _sceneGraph->isValid(object) failed at ...").
    Id addComponent(Id object);
    // Removes the component from this manager only (the graph's `deleteComponent` also removes
    // the object's entry); its id is parked in the slot behind the used ones.
    void deleteComponent(IndexType index);
    void deleteComponent(Id id) { deleteComponent(toIndex(id)); }

    // (De)activation; each returns the component's index afterwards.
    IndexType activate(IndexType index);
    IndexType activate(Id id) { return activate(toIndex(id)); }
    IndexType deactivate(IndexType index);
    IndexType deactivate(Id id) { return deactivate(toIndex(id)); }
    IndexType setActive(IndexType index, bool active) { return active ? activate(index) : deactivate(index); }
    IndexType setActive(Id id, bool active) { return setActive(toIndex(id), active); }

    // Exchanges two components: their tables and, through `doSwap()`, their child data.
    void swap(IndexType a, IndexType b);

    // One update step: records the step, accumulates the time, then `preUpdate()`, `doUpdate()`,
    // `postUpdate()`.
    void update(double step);
    void updateComponent(Id id) { updateComponent(toIndex(id)); }
    double lastStep() const { return _lastStep; }
    double accumulatedTime() const { return _accumulatedTime; }

    // Grows the buffer to `capacity` slots with `childBytes` of child data (never shrinks), moving
    // every region to its new place; new bytes are zero.
    void allocate(std::size_t childBytes, IndexType capacity);

    // Appends the components of `other` (a manager of the same name, registered in the graph whose
    // objects were appended behind `objectOffset` objects of this graph); they are inactive.
    // Returns how many were appended.
    IndexType append(const ComponentManager& other, IndexType objectOffset);

    /* What each manager provides */

    // The name it is registered under ("mesh", "light", ...).
    virtual std::string_view name() const = 0;
    virtual void preUpdate() {}
    virtual void postUpdate() {}
    // By default `updateComponent(i)` for each active index, ascending.
    virtual void doUpdate();
    virtual void updateComponent(IndexType index) = 0;
    // Grows to `capacity` slots, computing its own child bytes.
    virtual void allocate(IndexType capacity) = 0;
    // Child bytes needed to hold this manager's and other's components together; by default the
    // sum of both child data sizes.
    virtual std::size_t calculateJointChildDataSize(const ComponentManager& other) const;

protected:
    // Adds the child regions behind the base ones; a subclass calls its base's `doInit()` first.
    virtual void doInit() {}
    // Called with the index a component was activated at; returns its index afterwards.
    virtual IndexType doActivate(IndexType index) { return index; }
    // Called with the index a component ends up at after deactivation; returns its final index.
    virtual IndexType doDeactivate(IndexType index) { return index; }
    // Called before an active component is moved out of the active range; returns its index.
    virtual IndexType preDeactivate(IndexType index) { return index; }
    // Exchanges the per-component child data of two indices.
    virtual void doSwap(IndexType a, IndexType b) = 0;
    // Called with the slot a deleted component was parked in.
    virtual void doDelete(IndexType index) {}
    // Copies other's per-component child data behind this manager's `size()` components (called
    // before the size grows).
    virtual void doAppend(const ComponentManager& other) {}

    // Exchanges the tables of two indices and calls `doSwap()`.
    void exchange(IndexType a, IndexType b);

    Utils::MemoryPartition _partition;
    Array<char> _data;
    std::span<char> _childData;
    std::span<IndexType> _idToIndex;
    std::span<Id> _indexToId;
    std::span<Id> _objects;

private:
    template<class> friend class DynamicSceneGraph;

    DynamicSceneGraph<IndexType>* _sceneGraph = nullptr;
    unsigned short _componentManagerIndex = 0;
    double _lastStep = 0.0;
    double _accumulatedTime = 0.0;
};

extern template class ComponentManager<unsigned short>;

}
