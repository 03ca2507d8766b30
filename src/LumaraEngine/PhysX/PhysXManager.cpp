#include "LumaraEngine/PhysX/PhysXManager.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "Base/Assert.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"

namespace LumaraEngine::Data {

template<class IndexType> std::size_t PhysXManager<IndexType>::childDataSize(IndexType capacity) {
    return sizeof(PhysXSceneSettings) + sizeof(PhysXRecord)*std::size_t(capacity);
}

template<class IndexType> PhysXManager<IndexType>::PhysXManager(IndexType capacity):
    Base{childDataSize(capacity), capacity}
{
    this->init();
    *_settings = PhysXSceneSettings{};
    std::fill(_records.begin(), _records.end(), PhysXRecord{});
}

template<class IndexType> PhysXManager<IndexType>::PhysXManager(Array<char>&& data): Base{std::move(data)} {
    this->init();
}

template<class IndexType> void PhysXManager<IndexType>::doInit() {
    Base::doInit();
    const std::size_t capacity = this->capacity();
    const std::span<char> child = this->childData();
    LUMARA_ASSERT(child.size() >= childDataSize(IndexType(capacity)), "PhysXManager::doInit(): child data of"
        << child.size() << "bytes is too small for" << capacity << "components");

    Utils::MemoryPartition& partition = this->_partition;
    partition.reserveRegions(2);
    const std::size_t first = partition.usedRegionCount();
    partition
        .template addRegion<PhysXSceneSettings>(1, true)
        .template addRegion<PhysXRecord>(capacity, true);
    const std::span<char> data = this->data();
    _settings = partition.template region<PhysXSceneSettings>(first, data, true).data();
    _records = partition.template region<PhysXRecord>(first + 1, data, true);

    if(_bodies.size() < capacity) _bodies.resize(capacity);
}

template<class IndexType> Array<char> PhysXManager<IndexType>::takeData() {
    _settings = nullptr;
    _records = {};
    return std::move(this->_data);
}

template<class IndexType> void PhysXManager<IndexType>::allocate(IndexType capacity) {
    const std::size_t oldCapacity = this->capacity();
    Base::allocate(childDataSize(capacity), capacity);
    std::fill(_records.begin() + std::ptrdiff_t(std::min(oldCapacity, _records.size())), _records.end(), PhysXRecord{});
}

template<class IndexType> std::size_t PhysXManager<IndexType>::calculateJointChildDataSize(const Base& other) const {
    return childDataSize(IndexType(this->size() + other.size()));
}

namespace {

std::unique_ptr<PhysXMesh> createMesh(PhysXData::Type type, std::span<const char> cooked, const char* function) {
    std::string error;
    std::optional<CookedMesh> mesh = readCookedMesh(cooked, &error);
    if(mesh && mesh->type != type) error = "the stream holds a mesh of another kind";
    if(!error.empty()) {
        Error{} << "PhysXManager::" << Debug::nospace << function << Debug::nospace << "(): invalid cooked mesh:" << error;
        return nullptr;
    }
    return std::make_unique<PhysXMesh>(std::move(*mesh), cooked);
}

}

template<class IndexType> std::unique_ptr<PhysXMesh> PhysXManager<IndexType>::createTriangleMesh(std::span<const char> cooked) const {
    return createMesh(PhysXData::Type::TriangleMesh, cooked, "createTriangleMesh");
}

template<class IndexType> std::unique_ptr<PhysXMesh> PhysXManager<IndexType>::createConvexMesh(std::span<const char> cooked) const {
    return createMesh(PhysXData::Type::ConvexMesh, cooked, "createConvexMesh");
}

template<class IndexType> const PhysXMesh* PhysXManager<IndexType>::meshOf(const PhysXRecord& record) const {
    const MeshList* list = record.shape == PhysXShape::TriangleMesh ? &_triangleMeshes :
        record.shape == PhysXShape::ConvexMesh ? &_convexMeshes : nullptr;
    if(!list || record.meshSlot < 0 || std::size_t(record.meshSlot) >= list->size()) return nullptr;
    return (*list)[std::size_t(record.meshSlot)].get();
}

template<class IndexType> IndexType PhysXManager<IndexType>::doActivate(IndexType index) {
    const Id id = this->toId(index);
    const PhysXRecord& record = _records[std::uint16_t(id)];
    Body& body = _bodies[std::uint16_t(id)];
    body.active = true;
    body.shape = record.shape;
    body.flags = record.flags;
    std::copy(std::begin(record.shapeParameters), std::end(record.shapeParameters), body.shapeParameters);
    body.mesh = meshOf(record);
    syncBody(index);
    return index;
}

template<class IndexType> IndexType PhysXManager<IndexType>::doDeactivate(IndexType index) {
    /* An inactive body keeps no mesh: its mesh may be released while it is inactive */
    Body& body = _bodies[std::uint16_t(this->toId(index))];
    body.active = false;
    body.mesh = nullptr;
    return index;
}

template<class IndexType> void PhysXManager<IndexType>::doDelete(IndexType index) {
    const std::uint16_t id = std::uint16_t(this->toId(index));
    _records[id] = PhysXRecord{};
    _bodies[id] = Body{};
}

template<class IndexType> void PhysXManager<IndexType>::doAppend(const Base& other) {
    const auto& source = static_cast<const PhysXManager&>(other);
    const std::size_t offset = this->size();
    for(std::size_t i = 0; i != source.size(); ++i) {
        const std::uint16_t target = std::uint16_t(this->toId(IndexType(offset + i)));
        _records[target] = source._records[std::uint16_t(source.toId(IndexType(i)))];
        _bodies[target] = Body{};
    }
}

template<class IndexType> void PhysXManager<IndexType>::syncBody(IndexType index) {
    DynamicSceneGraph<IndexType>* graph = this->sceneGraph();
    if(!graph) return;
    const Id object = this->object(index);
    if(!graph->isValid(object)) return;
    Body& body = _bodies[std::uint16_t(this->toId(index))];
    body.transformation = graph->absoluteTransformationSafe(object);
    body.scaling = graph->absoluteScalingSafe(object);
}

template<class IndexType> void PhysXManager<IndexType>::updateComponent(IndexType index) {
    syncBody(index);
}

template<class IndexType> void PhysXManager<IndexType>::doFalseUpdate() {
    if(!this->_data.data()) return;
    for(std::size_t i = 0; i < this->numActiveComponents(); ++i) syncBody(IndexType(i));
}

template class PhysXManager<unsigned short>;

}
