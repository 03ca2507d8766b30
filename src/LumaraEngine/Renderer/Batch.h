#pragma once
// `Batch`: what the renderer keeps per group of the mesh or text manager (one group per
// pipeline): the group's meshes packed into mesh batches, the ranges a multi-draw call draws,
// views into the manager's per-object arrays, and what it needs to rebuild only the changed tail.
// The renderer's batch list holds one per group, in group order, plus batches added beyond them.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "Base/DualQuaternion.h"
#include "Base/MathTypes.h"
#include "Base/MeshData.h"
#include "Base/StridedArrayView.h"
#include "LumaraEngine/BitSet.h"
#include "LumaraEngine/Renderer/MeshViewArrays.h"
#include "LumaraEngine/Tools/MeshBatch.h"

namespace LumaraEngine {

class Batch {
public:
    // Empty batches in the default mesh batch layout, empty ranges and views.
    Batch();
    // Empty batches in the two layouts (`getLayout` results).
    Batch(std::vector<MeshAttributeData> firstLayout, std::vector<MeshAttributeData> secondLayout);
    Batch(std::initializer_list<MeshAttributeData> firstLayout, std::initializer_list<MeshAttributeData> secondLayout);
    Batch(std::span<const MeshAttributeData> firstLayout, std::span<const MeshAttributeData> secondLayout);

    // Moves every member; draw ranges over the source's own mesh batch then point at the target's.
    Batch(Batch&& other) noexcept;
    Batch& operator=(Batch&& other) noexcept;
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // The group's meshes in component order (without multi-draw), or a text group's glyph meshes.
    MeshBatch _meshBatch;
    // Copies of the group's skinned meshes, the input of the skinning pass (without multi-draw).
    MeshBatch _skinningBatch;
    // One range per component: what a multi-draw call of the batch draws.
    MeshViewArrays _drawRanges;
    // Multi-draw only: one range per skinned component into the shared skinning batch, and one
    // into the skinned vertices the skinning pass writes behind the shared mesh batch's data.
    MeshViewArrays _skinningRanges;
    MeshViewArrays _skinnedRanges;
    // Views of the manager's per-component data: world transformations; scaling vectors (scaling,
    // material index in w); two vectors per component, the first being the scaling vector.
    std::span<DualQuaternion> _transformations;
    StridedArrayView<Vector4> _scalings;
    std::span<Vector4> _objectData;
    // The words of the manager's visibility bits that cover the group; the group's first
    // component is bit `_visibleOffset` (0 to 31).
    BitSetView _visible;
    std::uint32_t _visibleOffset = 0;
    // The mesh index of every component of the group as of the last rebuild.
    std::vector<std::uint16_t> _meshIds;
    // Skin indices of the skinned components; material indices of all components.
    std::span<const std::uint16_t> _skins;
    std::span<const std::uint16_t> _materials;
    // Some skinned mesh of the group has more than four joints per vertex.
    bool _eightJoints = false;

private:
    void repointDrawRanges(const Batch& source);
};

}
