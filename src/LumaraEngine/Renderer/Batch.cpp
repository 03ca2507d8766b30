/*
 * Construction and moving of a render batch, which owns its mesh batches and ranges but only views
 * the per-object arrays. The constructors funnel into the one taking vectors. Both move operations
 * transfer the members first and then call repointDrawRanges(), because the draw ranges may hold
 * the address of a mesh inside the batch being moved from.
 */
#include "LumaraEngine/Renderer/Batch.h"

#include <utility>

namespace LumaraEngine {

Batch::Batch() = default;

// The layouts arrive by value, so the delegating overloads can hand over their temporary vectors
// without a second copy.
Batch::Batch(std::vector<MeshAttributeData> firstLayout, std::vector<MeshAttributeData> secondLayout):
    _meshBatch{std::move(firstLayout)}, _skinningBatch{std::move(secondLayout)} {}

Batch::Batch(std::initializer_list<MeshAttributeData> firstLayout,
    std::initializer_list<MeshAttributeData> secondLayout):
    Batch{std::vector<MeshAttributeData>{firstLayout}, std::vector<MeshAttributeData>{secondLayout}} {}

Batch::Batch(std::span<const MeshAttributeData> firstLayout, std::span<const MeshAttributeData> secondLayout):
    Batch{std::vector<MeshAttributeData>(firstLayout.begin(), firstLayout.end()),
        std::vector<MeshAttributeData>(secondLayout.begin(), secondLayout.end())} {}

Batch::Batch(Batch&& other) noexcept:
    _meshBatch{std::move(other._meshBatch)}, _skinningBatch{std::move(other._skinningBatch)},
    _drawRanges{std::move(other._drawRanges)}, _skinningRanges{std::move(other._skinningRanges)},
    _skinnedRanges{std::move(other._skinnedRanges)}, _transformations{other._transformations},
    _scalings{other._scalings}, _objectData{other._objectData}, _visible{other._visible},
    _visibleOffset{other._visibleOffset}, _meshIds{std::move(other._meshIds)}, _skins{other._skins},
    _materials{other._materials}, _eightJoints{other._eightJoints}
{
    repointDrawRanges(other);
}

Batch& Batch::operator=(Batch&& other) noexcept {
    // Guards the members against being moved into themselves.
    if(this == &other) return *this;
    _meshBatch = std::move(other._meshBatch);
    _skinningBatch = std::move(other._skinningBatch);
    _drawRanges = std::move(other._drawRanges);
    _skinningRanges = std::move(other._skinningRanges);
    _skinnedRanges = std::move(other._skinnedRanges);
    _transformations = other._transformations;
    _scalings = other._scalings;
    _objectData = other._objectData;
    _visible = other._visible;
    _visibleOffset = other._visibleOffset;
    _meshIds = std::move(other._meshIds);
    _skins = other._skins;
    _materials = other._materials;
    _eightJoints = other._eightJoints;
    repointDrawRanges(other);
    return *this;
}

void Batch::repointDrawRanges(const Batch& source) {
    /* The GL mesh lives inside the mesh batch, which has just moved here */
    if(_drawRanges._mesh == &const_cast<Batch&>(source)._meshBatch.glMesh())
        _drawRanges._mesh = &_meshBatch.glMesh();
}

}
