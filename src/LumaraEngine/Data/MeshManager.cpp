/*
 * Keeps the mesh, material and skin numbers of scene components in the manager's shared buffer,
 * and their world placement in separate vectors beside it. doInit() lays out the buffer regions
 * and sizes the vectors. doUpdate() then fills the placement from the scene graph, and the
 * per-group accessors cut ranges out of both using the group offsets. The swap, delete and append
 * hooks call the base step first and then carry this class's own arrays along, so slot i means the
 * same component in each of them.
 */
#include "LumaraEngine/Data/MeshManager.h"

#include <algorithm>
#include <utility>

#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "LumaraEngine/Data/ManagerStorage.h"
#include "LumaraEngine/Utils/MemoryPartition.h"

namespace LumaraEngine::Data {

template<class IndexType> MeshManager<IndexType>::MeshManager(IndexType capacity, IndexType groups):
    Grouped{ComponentBytes*capacity, capacity, groups}
{
    // Runs in the constructor body because the members doInit() fills are constructed only after
    // the base, and virtual calls made from a base constructor would not reach this class's
    // overrides.
    this->init();
}

template<class IndexType> MeshManager<IndexType>::MeshManager(Array<char>&& data): Grouped{std::move(data)} {
    this->init();
}

template<class IndexType> void MeshManager<IndexType>::doInit() {
    Grouped::doInit();
    const std::size_t capacity = Base::header().capacity;
    const std::span<char> bytes = this->_data.span();
    Utils::MemoryPartition& partition = this->_partition;
    // The base has already added its own regions, so the three added here are numbered from this
    // count. Reading it after the reservation calls would give the wrong regions.
    const std::size_t first = partition.usedRegionCount();
    partition.reserveRegions(3)
        .template addRegion<std::uint16_t>(capacity, false)
        .template addRegion<std::uint16_t>(capacity, false)
        .template addRegion<std::uint16_t>(capacity, false);
    _meshes = partition.region<std::uint16_t>(first, bytes, false);
    _materials = partition.region<std::uint16_t>(first + 1, bytes, false);
    _skins = partition.region<std::uint16_t>(first + 2, bytes, false);

    _changedMeshes = BitSet{capacity};
    growPlacementCache(_transformations, _scalingBlock, capacity);
    // Views into the scaling block, so it must be made after the block has its final size; a
    // reallocation would leave it dangling.
    _scalings = scalingView(_scalingBlock, capacity);
    if(_visibility.size() < capacity) _visibility.resize(capacity);
}

// Changing from 0 to 3 moves the component to subgroup 1 and changing from 3 to 0 moves it back,
// while 3 to 5 only stores the number. The skin is written before the move so that it travels with
// the component. Callers must go on with the returned index, as the old one may now belong to
// another component.
template<class IndexType> IndexType MeshManager<IndexType>::setSkin(IndexType index, std::uint16_t skin) {
    const std::uint16_t old = _skins[index];
    if(old == skin) return index;
    _skins[index] = skin;
    if((old == 0) != (skin == 0))
        return this->setGroup(index, this->group(index), IndexType(skin != 0));
    return index;
}

template<class IndexType> std::span<DualQuaternion> MeshManager<IndexType>::transformations(IndexType group) {
    return std::span<DualQuaternion>{_transformations}.subspan(rangeStart(group), rangeEnd(group) - rangeStart(group));
}

template<class IndexType> StridedArrayView<Vector3> MeshManager<IndexType>::scalings(IndexType group) {
    return _scalings.slice(rangeStart(group), rangeEnd(group));
}

// The block holds two vectors per component, so both the start and the length are doubled:
// components 3 to 5, end excluded, give 4 vectors starting at vector 6.
template<class IndexType> std::span<Vector4> MeshManager<IndexType>::scalingsData(IndexType group) {
    return std::span<Vector4>{_scalingBlock}.subspan(2*std::size_t(rangeStart(group)),
        2*std::size_t(rangeEnd(group) - rangeStart(group)));
}

template<class IndexType> std::span<std::uint16_t> MeshManager<IndexType>::meshes(IndexType group) {
    return _meshes.subspan(rangeStart(group), rangeEnd(group) - rangeStart(group));
}

template<class IndexType> std::span<std::uint16_t> MeshManager<IndexType>::materials(IndexType group) {
    return _materials.subspan(rangeStart(group), rangeEnd(group) - rangeStart(group));
}

// The mesh number is not a component index and may exceed the capacity, so the bits grow on
// demand. Widening before the addition keeps mesh 65535 from wrapping to size 0.
template<class IndexType> void MeshManager<IndexType>::markMeshDirty(std::uint16_t mesh) {
    if(mesh >= _changedMeshes.size()) _changedMeshes.resize(std::size_t(mesh) + 1);
    _changedMeshes.set(mesh);
    this->changedGroups().setAll(true);
}

template<class IndexType> bool MeshManager<IndexType>::isMeshDirty(std::uint16_t mesh) const {
    return mesh < _changedMeshes.size() && _changedMeshes[mesh];
}

// Uses the cached placement, so the result is as old as the last update, and is the identity
// placement for skinned components.
template<class IndexType> Matrix4 MeshManager<IndexType>::absoluteTransformationAsMatrix(IndexType index) const {
    return placementMatrix(_transformations[index], _scalings[index]);
}

template<class IndexType> void MeshManager<IndexType>::allocate(IndexType capacity) {
    allocate(capacity, this->groupsCount());
}

template<class IndexType> void MeshManager<IndexType>::allocate(IndexType capacity, IndexType groups) {
    Grouped::allocate(ComponentBytes*capacity, capacity, groups);
}

// Counts the components in use on both sides, not their capacities: 100 and 50 components need 6 *
// 150 = 900 bytes on top of the base's share.
template<class IndexType> std::size_t MeshManager<IndexType>::calculateJointChildDataSize(const Base& other) const {
    const std::size_t n = std::size_t(this->size()) + other.size();
    return Grouped::calculateJointChildDataSize(other) + ComponentBytes*n;
}

// Each group g owns three consecutive boundaries: unskinned components run from offsets[2g] to
// offsets[2g + 1], skinned ones from there to offsets[2g + 2], which is also where the next group
// starts. The manager must belong to a scene graph, as its pointer is dereferenced unchecked.
template<class IndexType> void MeshManager<IndexType>::doUpdate() {
    const DynamicSceneGraph<IndexType>& graph = *this->sceneGraph();
    const std::span<const IndexType> offsets = this->groupOffsets();
    for(std::size_t g = 0; g != this->groupsCount(); ++g) {
        for(std::size_t i = offsets[2*g]; i != offsets[2*g + 1]; ++i) {
            const IndexType object = graph.toIndex(this->object(IndexType(i)));
            _transformations[i] = graph.absoluteTransformation(object);
            _scalings[i] = graph.absoluteScaling(object);
        }
        /* Skinned meshes are placed by their joints */
        for(std::size_t i = offsets[2*g + 1]; i != offsets[2*g + 2]; ++i) {
            _transformations[i] = DualQuaternion{};
            _scalings[i] = Vector3{1.0f};
        }
    }
    // The material shares a vector with the scaling, whose view covers only x, y and z, so neither
    // write disturbs the other. A material changed later shows up here only after another update.
    for(std::size_t i = 0; i != Base::header().numActiveComponents; ++i)
        _scalingBlock[2*i].w = float(_materials[i]);
}

template<class IndexType> void MeshManager<IndexType>::doSwap(IndexType a, IndexType b) {
    Grouped::doSwap(a, b);
    std::swap(_transformations[a], _transformations[b]);
    // Only the first of the two vectors is exchanged, since the second is zero for every
    // component.
    std::swap(_scalingBlock[2*std::size_t(a)], _scalingBlock[2*std::size_t(b)]);
    std::swap(_meshes[a], _meshes[b]);
    std::swap(_materials[a], _materials[b]);
    std::swap(_skins[a], _skins[b]);
    const bool visible = _visibility[a];
    _visibility.set(a, _visibility[b]);
    _visibility.set(b, visible);
}

template<class IndexType> void MeshManager<IndexType>::doMove(IndexType from, IndexType to) {
    moveElement(std::span<DualQuaternion>{_transformations}, from, to);
    moveElement(std::span<Vector4>{_scalingBlock}, from, to, 2);
    moveElement(_meshes, from, to);
    moveElement(_skins, from, to);
    moveElement(_materials, from, to);
}

// Zeroes the slot so that a component placed there later does not inherit an old mesh or skin.
template<class IndexType> void MeshManager<IndexType>::doDelete(IndexType index) {
    Grouped::doDelete(index);
    _skins[index] = 0;
    _meshes[index] = 0;
    _materials[index] = 0;
}

template<class IndexType> void MeshManager<IndexType>::doAppend(const Base& other) {
    Grouped::doAppend(other);
    const auto& meshes = static_cast<const MeshManager&>(other);
    // The copies land behind the existing components only while the header still holds the size
    // from before the append. Mesh, material and skin numbers are taken over unchanged, so both
    // managers must number them alike.
    const std::size_t start = Base::header().size;
    const std::size_t count = other.size();
    std::copy_n(meshes._materials.begin(), count, _materials.begin() + start);
    std::copy_n(meshes._meshes.begin(), count, _meshes.begin() + start);
    std::copy_n(meshes._skins.begin(), count, _skins.begin() + start);
}

// The member definitions are visible only in this source file, so an index type without a line
// like this would fail to link.
template class MeshManager<unsigned short>;

}
