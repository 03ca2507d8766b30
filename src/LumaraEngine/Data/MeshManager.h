#pragma once
// `Data::MeshManager`: the meshes of a scene, registered as "mesh". Each component places a mesh
// with a material (and optionally a skin) on its object. Components are grouped by the pipeline of
// their material and, inside a group, unskinned first and skinned second, so that each group is
// one renderer batch; the manager caches every component's world transformation and scaling for
// the renderer's per-batch upload.
//
// Storage behind the grouped regions: `mesh`, `material` and `skin` (u16 per slot each; 0 = none
// for mesh and skin), 6 bytes per slot. Group key = pipeline × 2 + (skinned ? 1 : 0).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "Base/DualQuaternion.h"
#include "Base/MathTypes.h"
#include "Base/StridedArrayView.h"
#include "LumaraEngine/BitSet.h"
#include "LumaraEngine/Data/GroupedComponentManager.h"

namespace LumaraEngine::Data {

// Only the instance for `unsigned short` exists.
template<class IndexType> class MeshManager: public GroupedComponentManager<IndexType, 2> {
public:
    using Grouped = GroupedComponentManager<IndexType, 2>;
    using Base = ComponentManager<IndexType>;
    using Base::updateComponent;
    using Grouped::allocate;
    using Grouped::dataSize;

    // Leaf bytes per slot: mesh, material and skin.
    static constexpr std::size_t ComponentBytes = 6;

    // An empty manager with `capacity` slots and `groups` pipeline groups.
    MeshManager(IndexType capacity, IndexType groups);
    // Adopts a stored buffer (a loaded scene's).
    explicit MeshManager(Array<char>&& data);

    std::string_view name() const override { return "mesh"; }

    // The mesh index (0 = none), material index and skin index (0 = none) of a component. Write a
    // skin through `setSkin` so that the component changes subgroup.
    std::uint16_t& mesh(IndexType index) { return _meshes[index]; }
    std::uint16_t mesh(IndexType index) const { return _meshes[index]; }
    std::uint16_t& mesh(Id id) { return mesh(this->toIndex(id)); }
    std::uint16_t mesh(Id id) const { return mesh(this->toIndex(id)); }
    std::uint16_t& material(IndexType index) { return _materials[index]; }
    std::uint16_t material(IndexType index) const { return _materials[index]; }
    std::uint16_t& material(Id id) { return material(this->toIndex(id)); }
    std::uint16_t material(Id id) const { return material(this->toIndex(id)); }
    std::uint16_t& skin(IndexType index) { return _skins[index]; }
    std::uint16_t skin(IndexType index) const { return _skins[index]; }
    std::uint16_t& skin(Id id) { return skin(this->toIndex(id)); }
    std::uint16_t skin(Id id) const { return skin(this->toIndex(id)); }

    // Stores the skin; a change between 0 and non-zero moves the component between the unskinned
    // and the skinned subgroup of its group. Returns the component's index afterwards.
    IndexType setSkin(IndexType index, std::uint16_t skin);
    IndexType setSkin(Id id, std::uint16_t skin) { return setSkin(this->toIndex(id), skin); }

    /* The components of group g: both subgroups, groupStart(g, 0) .. groupEnd(g, 1) */

    // Cached world transformations (valid after `update`).
    std::span<DualQuaternion> transformations(IndexType group);
    // Cached world scalings (x, y, z of each scaling block entry).
    StridedArrayView<Vector3> scalings(IndexType group);
    // The scaling block: two 4-component vectors per component, the first (scaling x, y, z,
    // material index as float), the second zero.
    std::span<Vector4> scalingsData(IndexType group);
    std::span<std::uint16_t> meshes(IndexType group);
    std::span<std::uint16_t> materials(IndexType group);

    // All slots (capacity entries).
    std::span<const DualQuaternion> transformations() const { return _transformations; }
    std::span<const Vector4> scalingsData() const { return _scalingBlock; }
    // One bit per component index, filled by the renderer's culling.
    BitSet& visibility() { return _visibility; }
    const BitSet& visibility() const { return _visibility; }

    // Marks a mesh changed (its bit set grows as needed) and every group changed, so that every
    // batch is rebuilt.
    void markMeshDirty(std::uint16_t mesh);
    // Whether a mesh was marked; false for a mesh beyond the bit set.
    bool isMeshDirty(std::uint16_t mesh) const;
    // The changed-mesh bits, read and cleared by the renderer.
    BitSet& changedMeshes() { return _changedMeshes; }

    // Model matrix of a component from its cached transformation and scaling.
    Matrix4 absoluteTransformationAsMatrix(IndexType index) const;
    Matrix4 absoluteTransformationAsMatrix(Id id) const { return absoluteTransformationAsMatrix(this->toIndex(id)); }

    // Grows to `capacity` slots, keeping the group count.
    void allocate(IndexType capacity) override;
    // Grows to `capacity` slots and `groups` groups.
    void allocate(IndexType capacity, IndexType groups);
    // Nothing: transformations are cached per group by `update`.
    void updateComponent(IndexType) override {}
    std::size_t calculateJointChildDataSize(const Base& other) const override;

protected:
    void doInit() override;
    // Caches the world transformation and scaling of every active component (identity and
    // (1, 1, 1) for skinned ones, which their joints place), then the material indices.
    void doUpdate() override;
    void doSwap(IndexType a, IndexType b) override;
    void doMove(IndexType from, IndexType to) override;
    void doDelete(IndexType index) override;
    void doAppend(const Base& other) override;

private:
    IndexType rangeStart(IndexType group) const { return this->groupOffsets()[2*std::size_t(group)]; }
    IndexType rangeEnd(IndexType group) const { return this->groupOffsets()[2*std::size_t(group) + 2]; }

    std::span<std::uint16_t> _meshes;
    std::span<std::uint16_t> _materials;
    std::span<std::uint16_t> _skins;
    std::vector<DualQuaternion> _transformations;
    std::vector<Vector4> _scalingBlock;
    StridedArrayView<Vector3> _scalings;
    BitSet _visibility;
    BitSet _changedMeshes;
};

extern template class MeshManager<unsigned short>;

}
