/* AbstractRenderer: the draw list and the per-object texture lists of the tile-feedback pass */

#include "LumaraEngine/Renderer/AbstractRenderer.h"

#include <array>

#include "Base/Assert.h"
#include "LumaraEngine/Shaders/Material.h"
#include "LumaraEngine/Tools/TileStackTextureAtlas.h"

namespace LumaraEngine {

namespace {

/* Whether a draw names only batches and pipelines that exist (index 0 is reserved and draws
   nothing, so it always passes) and is of a type the passes know */
bool isDrawInRange(const Data::Draw& draw, std::size_t batchCount, std::size_t pipelineCount) {
    // Index 0 passes even when the list is empty; any other index must be below the count.
    auto inRange = [](std::uint32_t index, std::size_t count) { return index == 0 || index < count; };
    switch(draw.type()) {
        case Data::DrawType::MeshBatch:
            return inRange(draw.meshBatchDraw().batch, batchCount) && inRange(draw.meshBatchDraw().pipeline, pipelineCount);
        case Data::DrawType::TextBatch:
            return inRange(draw.textBatchDraw().batch, batchCount) && inRange(draw.textBatchDraw().pipeline, pipelineCount);
        case Data::DrawType::Fullscreen:
            return inRange(draw.fullscreenDraw().pipeline, pipelineCount);
        // prepareDrawsList() filters this type out beforehand, so a false result there means an
        // unknown type or a bad index.
        case Data::DrawType::None: break;
    }
    return false;
}

}

// Rebuilds the list behind entry 0, keeping the order of the input. Skipped draws leave no gap, so
// three draws with an empty one in the middle end up at indices 1 and 2. The checks use the
// current batch and pipeline lists, which must be up to date by then.
void AbstractRenderer::prepareDrawsList(std::span<const Data::Draw> draws) {
    // Keeps the reserved entry 0 and discards everything else, including draws appended by
    // addDraw().
    _draws.resize(1);
    _draws.reserve(draws.size() + 1);
    std::size_t dropped = 0;
    for(const Data::Draw& draw: draws) {
        if(draw.type() == Data::DrawType::None) continue;
        if(!isDrawInRange(draw, _batches.size(), _pipelines.size())) {
            ++dropped;
            continue;
        }
        _draws.push_back(draw);
    }
    if(dropped)
        Error{} << "AbstractRenderer::prepareDrawsList(): dropped" << dropped
            << "damaged draws of an unknown type or naming a batch or pipeline that does not exist";
}

// Appends without the range checks of prepareDrawsList(), so the caller must pass valid batch and
// pipeline indices. The entry lasts until the list is next prepared.
void AbstractRenderer::addDraw(const Data::Draw& draw) {
    _draws.push_back(draw);
}

void AbstractRenderer::addDraw(const Data::Draw& draw, std::uint32_t index) {
    LUMARA_ASSERT(index < _draws.size(), "AbstractRenderer::addDraw(): index" << index << "out of range for"
        << _draws.size() << "draws");
    _draws[index] = draw;
}

// Views without a valid assignment share buffer 0, so at least one view buffer must exist.
ViewBuffers& AbstractRenderer::viewBuffersForView(std::uint32_t view) {
    const std::uint32_t index = view < _viewBufferForView.size() ? _viewBufferForView[view] : 0;
    return _viewBuffers[index < _viewBuffers.size() ? index : 0];
}

// Returns 0 when the parameter does not exist, is no sampler or has no elements;
// lockCoarsestLevel() ignores that index.
std::uint32_t AbstractRenderer::samplerTexture(const Shaders::Material& material, std::uint32_t param) {
    const Shaders::MaterialDefinition& definition = material.definition();
    if(param >= definition.paramCount()) return 0;
    const Shaders::MaterialDefinition::MaterialParamType& type = definition.paramType(param);
    if(type.type != Shaders::MaterialDefinition::DataType::Sampler || type.count == 0) return 0;
    std::array<std::uint32_t, 256> values;
    material.paramValueUnsignedInt(int(param), std::span<std::uint32_t>{values.data(), type.count});
    // All elements of a sampler array are read, but only the first one counts.
    return values[0];
}

bool AbstractRenderer::hasVirtualImages() const {
    return _compressedTextureAtlas && _compressedTextureAtlas->imageCount() != 0;
}

// Follows texture to image to atlas slot, giving up quietly at the first index out of range. It
// runs once per object and sampler, so the same texture can come by many times.
void AbstractRenderer::lockCoarsestLevel(std::uint32_t texture) {
    if(texture == 0 || texture >= _textureImages.size() || !_compressedTextureAtlas) return;
    const std::uint32_t image = _textureImages[texture];
    if(image >= _imageLayers.size() || _imageLayers[image] != 255) return;
    // Only _imageLayers was range-checked, so _imageSlots must be at least as long.
    const std::uint32_t slot = _imageSlots[image];
    TileStackTextureAtlas& atlas = *_compressedTextureAtlas;
    if(slot >= atlas.imageCount()) return;
    const int levels = atlas.imageMipCounts()[slot];
    // Levels count from the finest, so with 5 levels the coarsest is number 4.
    if(levels > 0) atlas.lockMipTiles(int(slot), levels - 1, true);
}

// Lists the bounds object by object, with one entry per sampler in the given order. For three
// objects, the middle one hidden, and two samplers, multi-draw yields 4 entries, matching the
// compacted numbering of updateCulling(); without multi-draw there are 6, the middle two zero.
std::vector<AbstractRenderer::TextureBounds> AbstractRenderer::computeTextureBoundsList(const Batch& batch,
    std::span<const std::uint32_t> samplers)
{
    const std::size_t objects = batch._transformations.size();
    std::vector<TextureBounds> list;
    list.reserve(objects*samplers.size());
    for(std::size_t o = 0; o != objects; ++o) {
        const std::size_t bit = batch._visibleOffset + o;
        if(bit >= batch._visible.size() || !batch._visible[bit]) {
            /* Without multi-draw the object keeps its number and needs its entries */
            if(!multiDrawEnabled) list.insert(list.end(), samplers.size(), TextureBounds{0});
            continue;
        }
        // Objects without a material index fall back to material 0. If the material itself does
        // not exist, texture 0 is looked up instead.
        const std::uint16_t materialIndex = o < batch._materials.size() ? batch._materials[o] : 0;
        const Shaders::Material* material = materialIndex < _materials.size() ? &_materials[materialIndex] : nullptr;
        for(const std::uint32_t param: samplers) {
            const std::uint32_t texture = material ? samplerTexture(*material, param) : 0;
            list.push_back(texture < _textureBounds.size() ? _textureBounds[texture] : TextureBounds{0});
            lockCoarsestLevel(texture);
        }
    }
    return list;
}

}
