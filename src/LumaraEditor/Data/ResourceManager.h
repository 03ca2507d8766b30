#pragma once
// `ResourceManager<T>`: what the editor loaded from the files a project links to, for one kind of
// payload. Each loaded item sits in a data slot under its file link; resources (an index and a
// display name) point at data slots. Loaders fill the managers, the asset compiler and the views
// turn a record's link back into a resource with resolveLink() and read the payload with get().
//
// Data slots and resource slots are separate index spaces sharing one capacity, which starts at 0
// and grows by 16 with the warning "Resource manager for <name> required on the fly allocation".
// Used from one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Base/Assert.h"
#include "Base/Debug.h"
#include "LumaraEditor/Data/AbstractResourceManager.h"
#include "LumaraEditor/Data/FileLink.h"
#include "LumaraEditor/Data/GenericResource.h"
#include "LumaraEngine/Utils/StringFunctors.h"

namespace LumaraEngine {

template<class T> class ResourceManager;

// A typed handle: a `GenericResource` that also reaches the payload.
template<class T> class Resource: public GenericResource {
public:
    // The invalid handle.
    Resource() = default;
    Resource(std::size_t id, ResourceManager<T>* manager): GenericResource{id, manager}, _resourceManager{manager} {}

    // The payload of the resource's data slot, null for a reserved empty slot. Fatal on an invalid
    // handle ("Assertion valid() failed at ...").
    T* get() const;
    ResourceManager<T>& manager() const { checkValid(); return *_resourceManager; }

private:
    ResourceManager<T>* _resourceManager = nullptr;
};

template<class T> class ResourceManager: public AbstractResourceManager {
public:
    // An empty manager with capacity 0; `managerName` must be a view of a literal.
    explicit ResourceManager(std::string_view managerName): _managerName{managerName} {}

    // Stores `payload` under `link` and returns its resource. A known link gets the new payload in
    // its slot (the old one is destroyed) and returns the resource it already had; a new link gets
    // a new data slot and a new resource named after the link's name.
    Resource<T> add(FileLink&& link, T&& payload);
    // Stores `payload` under `link` without creating a resource; returns the data slot. A known
    // link keeps its slot and gets the new payload.
    std::int32_t addData(FileLink&& link, T&& payload);
    // Reserves an empty data slot for `link` (or returns the slot it already has).
    std::int32_t addData(FileLink&& link);
    // A new resource on the existing data slot `dataIndex`, named after the link's name. The first
    // resource made for a slot is the one its link resolves to. A slot not below the capacity is
    // fatal ("Assertion size_t(dataIndex) < _dataIds.size() failed at ...").
    Resource<T> addResource(const FileLink& link, std::int32_t dataIndex);

    // The resource `link` was loaded as; invalid when the link is unknown or its slot has no
    // resource yet.
    Resource<T> resolveLink(const FileLink& link);
    // Resource `id`; invalid when `id` is not below size().
    Resource<T> resource(std::size_t id);
    // The payload of resource `id`'s data slot, null for a reserved empty slot. An id not below
    // the capacity is fatal ("ResourceManager::resourceData(): Invalid id.").
    T* resourceData(std::size_t id);
    // The same without the check; `id` must be below the capacity.
    const T* resourceData(std::size_t id) const;

    // The common length of the slot arrays.
    std::size_t capacity() const { return _names.size(); }
    // The project given to the last reset(); null before the first one.
    ProjectFile* projectFile() const { return _projectFile; }

    GenericResource genericResource(std::size_t id) override { return GenericResource{id, this}; }
    std::size_t size() const override { return _size; }
    std::size_t remainingCapacity() const override { return capacity() - _size; }
    std::size_t dataSize() const override { return _dataSize; }
    std::size_t remainingDataCapacity() const override { return capacity() - _dataSize; }
    std::string& name(std::size_t id) override;
    std::string_view name(std::size_t id) const override { return _names[id]; }
    const FileLink& link(std::size_t id) const override { return _links[_dataIds[id]]; }
    GenericResource resolveLinkGeneric(const FileLink& link) override;
    std::string_view managerName() const override { return _managerName; }
    void reset(ProjectFile& projectFile) override;
    void allocate(std::size_t n) override;

private:
    // Marks a data slot that no resource was made for yet.
    static constexpr std::size_t NoResource = ~std::size_t{};

    // The next data slot, growing when the capacity is used up.
    std::size_t takeDataSlot();
    // Grows by 16 with the warning.
    void growOnTheFly();

    std::string_view _managerName;
    std::vector<std::string> _names;
    std::vector<std::uint64_t> _dataIds;
    std::vector<std::unique_ptr<T>> _data;
    std::vector<FileLink> _links;
    // Per data slot, the first resource made for it: the one its link resolves to.
    std::vector<std::size_t> _dataResources;
    std::uint64_t _dataSize = 0;
    std::uint64_t _size = 0;
    std::unordered_map<std::string, std::uint64_t, StrHash, StrEq> _linkMap;
    ProjectFile* _projectFile = nullptr;
};

template<class T> std::size_t ResourceManager<T>::takeDataSlot() {
    const std::size_t d = _dataSize++;
    if(d >= capacity()) growOnTheFly();
    return d;
}

template<class T> void ResourceManager<T>::growOnTheFly() {
    Warning{} << "Resource manager for" << _managerName << "required on the fly allocation";
    allocate(16);
}

template<class T> std::int32_t ResourceManager<T>::addData(FileLink&& link, T&& payload) {
    const auto found = _linkMap.find(link.key());
    if(found != _linkMap.end()) {
        _data[found->second] = std::make_unique<T>(std::move(payload));
        return std::int32_t(found->second);
    }

    const std::size_t d = takeDataSlot();
    /* Slots are reused after reset(): this destroys a previous payload */
    _data[d] = std::make_unique<T>(std::move(payload));
    _dataResources[d] = NoResource;
    _linkMap.emplace(link.key(), d);
    _links[d] = std::move(link);
    return std::int32_t(d);
}

template<class T> std::int32_t ResourceManager<T>::addData(FileLink&& link) {
    const auto found = _linkMap.find(link.key());
    if(found != _linkMap.end()) return std::int32_t(found->second);

    const std::size_t d = takeDataSlot();
    _data[d].reset();
    _dataResources[d] = NoResource;
    _linkMap.emplace(link.key(), d);
    /* The slot's link is recorded here as well, so that a resource made on it later reports the
       link it was reserved for rather than whatever the slot held before */
    _links[d] = std::move(link);
    return std::int32_t(d);
}

template<class T> Resource<T> ResourceManager<T>::add(FileLink&& link, T&& payload) {
    const std::uint64_t dataSizeBefore = _dataSize;
    const std::int32_t d = addData(std::move(link), std::move(payload));
    if(_dataSize == dataSizeBefore) {
        const std::size_t existing = _dataResources[std::size_t(d)];
        if(existing != NoResource && existing < _size) return Resource<T>{existing, this};
    }
    return addResource(_links[std::size_t(d)], d);
}

template<class T> Resource<T> ResourceManager<T>::addResource(const FileLink& link, std::int32_t dataIndex) {
    /* Copied first: `link` may be an entry of `_links`, which a growth below moves */
    std::string resourceName{link.name()};
    const std::size_t r = _size++;
    /* More resources than slots (several resources on one data slot) grow like data slots do */
    if(r >= capacity()) growOnTheFly();
    name(r) = std::move(resourceName);
    LUMARA_INTERNAL_ASSERT(size_t(dataIndex) < _dataIds.size());
    _dataIds[r] = std::uint64_t(dataIndex);
    if(_dataResources[std::size_t(dataIndex)] == NoResource) _dataResources[std::size_t(dataIndex)] = r;
    return Resource<T>{r, this};
}

template<class T> Resource<T> ResourceManager<T>::resolveLink(const FileLink& link) {
    const auto found = _linkMap.find(link.key());
    if(found == _linkMap.end()) return {};
    /* The resource made for the slot, not the slot index: the two differ once a slot was reserved
       without a resource */
    const std::size_t r = _dataResources[found->second];
    if(r == NoResource) return {};
    return Resource<T>{r, this};
}

template<class T> GenericResource ResourceManager<T>::resolveLinkGeneric(const FileLink& link) {
    const Resource<T> resource = resolveLink(link);
    if(!resource.valid()) LUMARA_INTERNAL_ASSERT_FAILED("valid()");
    return resource;
}

template<class T> Resource<T> ResourceManager<T>::resource(std::size_t id) {
    if(id >= _size) return {};
    return Resource<T>{id, this};
}

template<class T> T* ResourceManager<T>::resourceData(std::size_t id) {
    LUMARA_ASSERT(id < capacity(), "ResourceManager::resourceData(): Invalid id.");
    return _data[_dataIds[id]].get();
}

template<class T> const T* ResourceManager<T>::resourceData(std::size_t id) const {
    return _data[_dataIds[id]].get();
}

template<class T> std::string& ResourceManager<T>::name(std::size_t id) {
    LUMARA_INTERNAL_ASSERT(id < _names.size());
    return _names[id];
}

template<class T> void ResourceManager<T>::reset(ProjectFile& projectFile) {
    _size = 0;
    _dataSize = 0;
    _linkMap.clear();
    _projectFile = &projectFile;
}

template<class T> void ResourceManager<T>::allocate(std::size_t n) {
    const std::size_t newCapacity = capacity() + n;
    _names.resize(newCapacity);
    _dataIds.resize(newCapacity, 0);
    _data.resize(newCapacity);
    _links.resize(newCapacity);
    _dataResources.resize(newCapacity, NoResource);
    _linkMap.reserve(_linkMap.size() + n);
}

template<class T> T* Resource<T>::get() const {
    checkValid();
    return _resourceManager->resourceData(_id);
}

}
