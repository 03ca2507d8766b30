#pragma once
// The GPU skinning stage of the renderer: the joint transforms of every skin in one RGBA32F 2D array
// texture (one row per skin, three texels per joint), and the transform-feedback dispatch that
// deforms skinned meshes into the vertex buffer the batches draw from. Created from the project's
// skinning vertex shader; the renderer fills the joint data each frame and dispatches per batch.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "Base/GL/Buffer.h"
#include "Base/GL/MeshView.h"
#include "Base/GL/Texture2DArray.h"
#include "Base/GL/TransformFeedback.h"
#include "Base/MathTypes.h"
#include "Base/StridedArrayView2D.h"
#include "LumaraEngine/Shaders/SkinningShader.h"

namespace LumaraEngine::Shaders {

class Skinning {
public:
    // One joint: three RGBA32F texels.
    struct SkinData {
        Vector4 real{0.0f, 0.0f, 0.0f, 1.0f};   // dual quaternion, real part (x, y, z, w)
        Vector4 dual{0.0f};                     // dual part
        Vector4 scaling{0.0f};                  // x, y, z; w unused
    };
    static_assert(sizeof(SkinData) == 48, "three RGBA32F texels");

    // What updateSkinDataTexture() sends for a dirty range of skins [first, end) with `rowsPerLayer`
    // rows per layer: skins firstSkin.. as rows firstRow..firstRow + rowCount of layers
    // firstLayer..firstLayer + layerCount.
    struct UploadRegion {
        std::uint32_t firstSkin, firstRow, rowCount, firstLayer, layerCount;
        bool operator==(const UploadRegion&) const = default;
    };
    static UploadRegion uploadRegion(std::uint32_t first, std::uint32_t end, std::uint32_t rowsPerLayer);

    // Builds the four- and eight-joint programs (skin count 256, rows per layer the largest power of
    // two not above the context's maximum texture height) from `vertexSource` for meshes of
    // `layoutFlags`; `flags` applies to both (SecondaryJoints is set for the second only).
    // jointsPerSkin 0 counts as 1. Needs a current GL context.
    Skinning(std::string_view vertexSource, std::uint16_t jointsPerSkin, MeshDataFlags layoutFlags,
        SkinningShader::Flags flags = {});

    // Grows the skin capacity to `count` (never shrinks): existing skins keep their entries and are
    // marked dirty, new ones are identity; the texture is recreated.
    Skinning& setSkinCount(std::uint16_t count);
    // Uploads the dirty skins (their rows, or whole layers when the range crosses a layer) and
    // clears the dirty range.
    void updateSkinDataTexture();

    // The joints of every skin, indexed by skin, then joint. Mark what you change with markDirty().
    StridedArrayView2D<SkinData> skinData();
    // Widens the dirty range to cover skins [first, end).
    Skinning& markDirty(std::uint32_t first, std::uint32_t end);
    // Added to the vertex index as "idOffset" by the single-view dispatch.
    Skinning& setObjectIdOffset(std::uint32_t offset) { _objectIdOffset = offset; return *this; }

    // Deforms the vertices of `view` (a mesh of points, one per vertex) with the skins of
    // `skinList` into bytes offset..offset + size of `output`, rasterization off.
    void dispatch(const GL::MeshView& view, std::span<const std::uint16_t> skinList, GL::Buffer& output,
        std::size_t offset, std::size_t size, bool eightJoints);
    // The same for entries [begin, end) of a batch's multi-draw ranges over `mesh` (a mesh of
    // points) in one multi-draw call, without the object-id offset: the counts with the index byte
    // offsets when the mesh is indexed, else with the vertex offsets as first vertices. A range
    // outside the arrays is fatal.
    void dispatch(const GL::Mesh& mesh, std::span<const std::uint32_t> counts,
        std::span<const std::uint32_t> vertexOffsets, std::span<const std::uint64_t> indexOffsets,
        std::size_t begin, std::size_t end, std::span<const std::uint16_t> skinList, GL::Buffer& output,
        std::size_t offset, std::size_t size, bool eightJoints);

    std::uint16_t skinCapacity() const { return _skinCapacity; }
    std::uint16_t jointsPerSkin() const { return _jointsPerSkin; }
    // Rows per layer of the texture in use: min(program rows per layer, capacity).
    std::uint32_t rowsPerLayer() const { return _rowsPerLayer; }
    std::uint32_t dirtyFirst() const { return _dirtyFirst; }
    std::uint32_t dirtyEnd() const { return _dirtyEnd; }
    GL::Texture2DArray& skinDataTexture() { return _skinDataTexture; }
    SkinningShader& shader(bool eightJoints) { return eightJoints ? _shader8 : _shader4; }

private:
    void prepare(SkinningShader& shader, std::span<const std::uint16_t> skinList, GL::Buffer& output,
        std::size_t offset, std::size_t size);
    void finish();

    SkinningShader _shader4, _shader8;
    GL::TransformFeedback _transformFeedback;
    GL::Texture2DArray _skinDataTexture{GL::NoCreate};
    std::uint32_t _rowsPerLayer = 0;
    std::vector<SkinData> _skinData;
    std::uint32_t _objectIdOffset = 0;
    std::uint32_t _dirtyFirst = 0, _dirtyEnd = 0;
    std::uint16_t _skinCapacity = 0;
    std::uint16_t _jointsPerSkin;
};

}
