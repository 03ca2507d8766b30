/* AbstractRenderer: per-object data in the transformations textures, the texture-bounds texture,
   frustum culling with the compaction of visible objects, overdraw tracking and skinning */

#include "LumaraEngine/Renderer/AbstractRenderer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include "Base/Assert.h"
#include "Base/ImageView.h"
#include "LumaraEngine/Data/Concatenate.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "LumaraEngine/Data/MeshManager.h"
#include "LumaraEngine/Data/Owning.h"
#include "LumaraEngine/Data/SkinData.h"
#include "LumaraEngine/Shaders/Skinning.h"

namespace LumaraEngine {

namespace {

// Wraps the caller's array as a one-row image. The width counts pixels while count counts
// elements, and they differ when an element spans several pixels: 3 dual quaternions in RGBA32F
// give width 6 and 96 bytes.
template<class T> ImageView2D rowImage(PixelFormat format, int width, const T* data, std::size_t count) {
    return ImageView2D{format, {width, 1}, std::span<const char>{reinterpret_cast<const char*>(data), count*sizeof(T)}};
}

}

// Each object takes two texels in each of two rows, hence both factors of 2.
// uploadTransformations() writes up to 64 row pairs of _objectsPerRow objects, so w and h must
// cover that. Nearest filtering keeps values of neighbouring objects from being blended.
GL::Texture2D AbstractRenderer::createTransformationsTexture(unsigned w, unsigned h) {
    GL::Texture2D texture;
    texture.setStorage(1, GL::TextureFormat::RGBA32F, {int(2*w), int(2*h)})
        .setMagnificationFilter(GL::SamplerFilter::Nearest)
        .setMinificationFilter(GL::SamplerFilter::Nearest)
        .setWrapping(GL::SamplerWrapping::ClampToEdge);
    return texture;
}

// Object i lands at column 2*(i % perRow), with its dual quaternion in row 2*(i/perRow) and its
// two object vectors in the row below. With 512 objects per row, object 1000 starts at column 976
// in rows 2 and 3.
void AbstractRenderer::uploadTransformations(std::uint32_t batch, std::span<const DualQuaternion> transformations,
    std::span<const Vector4> objectData)
{
    std::size_t count = transformations.size();
    LUMARA_ASSERT(objectData.size() >= 2*count, "AbstractRenderer::uploadTransformations(): expected"
        << 2*count << "object vectors but got" << objectData.size());
    /* 64 pairs of rows: what does not fit is not drawn correctly, but never written past the texture */
    const std::size_t perRow = _objectsPerRow;
    const std::size_t capacity = 64*perRow;
    if(count > capacity) {
        if(!_warnedObjects) {
            Warning{} << "AbstractRenderer::uploadTransformations(): batch" << batch << "has" << count
                << "objects, only the first" << capacity << "fit its transformations texture";
            _warnedObjects = true;
        }
        count = capacity;
    }

    // The batch number selects the texture, so the list must already hold a created texture for
    // this batch.
    GL::Texture2D& texture = _transformationsTextures[batch];
    for(std::size_t first = 0; first < count; first += perRow) {
        // The last row pair may be partial: 1000 objects at 512 per row are sent as 512 and then
        // 488. The remaining texels keep their older content.
        const std::size_t chunk = std::min(perRow, count - first);
        const int row = int(2*(first/perRow));
        texture.setSubImage(0, {0, row},
            rowImage(PixelFormat::RGBA32F, int(2*chunk), transformations.data() + first, chunk));
        texture.setSubImage(0, {0, row + 1},
            rowImage(PixelFormat::RGBA32F, int(2*chunk), objectData.data() + 2*first, 2*chunk));
    }
}

// The texel column is the texture index itself, so entries are uploaded from index 0 without gaps.
// The texture is created on the first call, even for an empty list.
void AbstractRenderer::uploadTextureBounds(std::span<const TextureBounds> bounds) {
    if(!_textureBoundsTexture.isCreated()) {
        _textureBoundsTexture = GL::Texture2D{};
        // Integer formats cannot be filtered linearly in GL, so both filters have to be nearest
        // for the texture to be complete.
        _textureBoundsTexture.setStorage(1, GL::TextureFormat::RGBA16UI, {int(_textureBoundsWidth), 1})
            .setMagnificationFilter(GL::SamplerFilter::Nearest)
            .setMinificationFilter(GL::SamplerFilter::Nearest)
            .setWrapping(GL::SamplerWrapping::ClampToEdge);
    }
    std::size_t count = bounds.size();
    if(count > _textureBoundsWidth) {
        /* Only entries that were given an image matter */
        bool used = false;
        for(std::size_t i = _textureBoundsWidth; i != count && !used; ++i) used = bounds[i] != TextureBounds{0};
        if(used && !_warnedTextureBounds) {
            Warning{} << "AbstractRenderer::uploadTextureBounds(): texture indices from" << _textureBoundsWidth
                << "on do not fit the texture-bounds texture and are not uploaded";
            _warnedTextureBounds = true;
        }
        count = _textureBoundsWidth;
    }
    if(count)
        _textureBoundsTexture.setSubImage(0, {0, 0}, rowImage(PixelFormat::RGBA16UI, int(count), bounds.data(), count));
}

// Sets one visibility bit per component. The planes come from the combined view-projection and
// object matrix, so each sphere is tested in its mesh's own space and needs no transformation. The
// test is conservative: a sphere near a frustum corner can stay visible although it is outside.
void AbstractRenderer::updateMeshVisibility(MeshManager& meshes, const Matrix4& viewProjection,
    std::span<const Math::BoundingSphere> bounds)
{
    BitSet& visibility = meshes.visibility();
    // Starting from all ones clears the previous result and leaves everything visible when culling
    // is off, as well as the components the loops skip.
    visibility.setAll(true);
    if(!multiDrawEnabled || !frustumCullingEnabled) return;

    for(unsigned short g = 0; g != meshes.groupsCount(); ++g) {
        /* Skinned meshes (subgroup 1) are placed by their joints and never culled */
        for(unsigned short c = meshes.groupStart(g, 0); c != meshes.groupEnd(g, 0); ++c) {
            const std::uint16_t mesh = meshes.mesh(c);
            // A mesh without a bounding sphere cannot be tested and stays visible.
            if(mesh >= bounds.size()) continue;
            const Math::BoundingSphere& sphere = bounds[mesh];
            const Matrix4 m = viewProjection*meshes.absoluteTransformationAsMatrix(c);
            // Matrices are indexed by column first, so a row is gathered from four columns. Clip
            // space requires -w <= x <= w, and likewise for y and z, which gives the planes row4 +
            // row and row4 - row for each axis.
            const Vector4 row4{m[0][3], m[1][3], m[2][3], m[3][3]};
            for(int axis = 0; axis != 3; ++axis) {
                const Vector4 row{m[0][axis], m[1][axis], m[2][axis], m[3][axis]};
                bool outside = false;
                /* Unnormalized planes: the radius is scaled by the normal's length instead */
                for(const Vector4& plane: {row4 + row, row4 - row}) {
                    const Vector3 normal{plane.x, plane.y, plane.z};
                    // For an identity matrix the left plane is (1, 0, 0, 1). A sphere at x = -3
                    // yields -2, so radius 1 is outside (-2 < -1) while radius 2.5 still reaches
                    // in.
                    if(glm::dot(normal, sphere.center) + plane.w < -sphere.radius*glm::length(normal)) outside = true;
                }
                if(outside) {
                    // Lying fully behind a single plane is enough, so the remaining axes need no
                    // test.
                    visibility.reset(c);
                    break;
                }
            }
        }
    }
}

// Chooses what each batch draws, then uploads the matching per-object data. Batches that are not
// culled refer to their original arrays; culled ones get compacted copies in which ranges and
// object data are packed alike, so draw number and object number still agree. The visibility bits
// are read through the batches' views, so updateMeshVisibility() has to run first.
void AbstractRenderer::updateCulling() {
    _compactedBatches.resize(_batches.size());
    for(std::uint32_t b = 0; b != _batches.size(); ++b) {
        Batch& batch = _batches[b];
        CompactedBatch& compacted = _compactedBatches[b];
        // Only multi-draw has one range per component; otherwise the mesh batch supplies the
        // count.
        const std::size_t count = multiDrawEnabled ? batch._drawRanges.size() : batch._meshBatch.meshCount();
        if(!count) continue;

        if(!multiDrawEnabled || !frustumCullingEnabled || batch._visible.wordCount() == 0) {
            compacted.drawRanges = &batch._drawRanges;
            compacted.transformations = batch._transformations;
            compacted.objectData = batch._objectData;
            compacted.scalings = batch._scalings;
        } else {
            // The view begins at a 32-bit word boundary, so the group's first bit must lie within
            // the first word.
            if(batch._visibleOffset >= 32) LUMARA_INTERNAL_ASSERT_FAILED("batch._visibleOffset < 32");
            /* An upper bound: the first and last words may hold bits of neighbouring groups */
            std::size_t maxNumVisible = 0;
            // With offset 3, 5 components and one word of all ones this gives 32, although at most
            // 5 are kept. The surplus only costs room; the ranges are cut to the real count after
            // the loop.
            for(const std::uint32_t word: batch._visible.words()) maxNumVisible += std::popcount(word);
            compacted.compactedRanges.resize(maxNumVisible);
            compacted.compactedTransformations.resize(maxNumVisible, DualQuaternion{});
            compacted.compactedObjectData.resize(2*maxNumVisible, Vector4{0.0f});
            // The views are taken after the resizes, since growing the storage can move it.
            compacted.drawRanges = &compacted.compactedRanges;
            compacted.transformations = compacted.compactedTransformations;
            compacted.objectData = compacted.compactedObjectData;
            compacted.scalings = StridedArrayView<const Vector4>{compacted.compactedObjectData.data(), maxNumVisible,
                2*sizeof(Vector4)};

            std::size_t current = 0;
            MeshViewArrays& ranges = compacted.compactedRanges;
            for(std::size_t i = 0; i != count; ++i) {
                const std::size_t bit = batch._visibleOffset + i;
                // Components 0 and 2 visible out of three become entries 0 and 1, in their
                // original order.
                if(bit >= batch._visible.size() || !batch._visible[bit]) continue;
                if(!(current < maxNumVisible)) LUMARA_INTERNAL_ASSERT_FAILED("current <= maxNumVisible");
                ranges._counts[current] = batch._drawRanges._counts[i];
                ranges._vertexOffsets[current] = batch._drawRanges._vertexOffsets[i];
                ranges._indexOffsets[current] = batch._drawRanges._indexOffsets[i];
                compacted.compactedTransformations[current] = batch._transformations[i];
                compacted.compactedObjectData[2*current] = batch._scalings[i];
                ++current;
            }
            ranges.resize(current);
            // The copied offsets refer to the buffers of the batch's mesh, so the compacted ranges
            // need the same mesh.
            ranges._mesh = batch._drawRanges._mesh;
        }
        uploadTransformations(b, compacted.transformations, compacted.objectData);
    }
}

// Works in two stages: joint data is refreshed for skins that are in use and whose joints moved,
// then the skinned meshes are dispatched in chunks of at most 256. The deformed vertices go into
// the mesh batch's own vertex buffer, where the draws read them.
void AbstractRenderer::updateSkinning(const SceneGraph& graph, SkinList skins) {
    if(skins.empty() || !_skinning) return;

    BitSet used{skins.size()};
    std::size_t total = 0;
    for(const Batch& batch: _batches) {
        for(const std::uint16_t skin: batch._skins) if(skin < skins.size()) used.set(skin);
        total += batch._skins.size();
    }
    if(!total) {
        // No batch uses a skin, so changes from here on go untracked. Forgetting the computed
        // state forces a full update once a skin is used again.
        _skinsComputed.setAll(false);
        return;
    }

    Shaders::Skinning& stage = *_skinning;
    stage.setSkinCount(std::uint16_t(std::min<std::size_t>(skins.size(), 0xffff)));
    _skinsComputed.resize(skins.size());
    const StridedArrayView2D<Shaders::Skinning::SkinData> skinData = stage.skinData();
    const std::size_t objectCount = graph.size();
    const std::size_t idCapacity = graph.capacity();

    for(std::size_t s = 0; s != skins.size() && s < stage.skinCapacity(); ++s) {
        if(!used[s]) continue;
        const Data::SkinData& skin = *skins[s];
        std::size_t joints = skin.jointCount();
        if(!joints) continue;
        if(joints > stage.jointsPerSkin()) {
            if(!_warnedJoints) {
                Error{} << "AbstractRenderer::updateSkinning(): skin" << s << "has" << joints
                    << "joints, only the first" << stage.jointsPerSkin() << "are used";
                _warnedJoints = true;
            }
            joints = stage.jointsPerSkin();
        }

        /* The scene-graph index of a joint's object, or none for an id out of range */
        auto objectIndex = [&](std::size_t j) -> std::optional<std::size_t> {
            const std::uint16_t id = skin.jointId(j);
            if(id >= idCapacity) return {};
            const std::size_t index = graph.toIndex(Data::Id{id});
            // Being below the id capacity does not guarantee a usable index, so the result is
            // checked as well before it reaches the graph's arrays.
            if(index >= objectCount) return {};
            return index;
        };

        // A skin that was not computed on the previous run may have missed changes, so all its
        // joints are written instead of only the changed ones.
        bool everyJoint = !_skinsComputed[s];
        if(!everyJoint) {
            // A quick test over the span of object indices: joints at 12, 40 and 17 scan 12 to 40.
            // An unrelated change at 30 also passes, which costs an upload but no wrong result.
            // Without a valid joint, lo stays above hi and the scan is empty.
            std::size_t lo = ~std::size_t{}, hi = 0;
            for(std::size_t j = 0; j != joints; ++j) if(const auto index = objectIndex(j)) {
                lo = std::min(lo, *index);
                hi = std::max(hi, *index);
            }
            bool moved = false;
            for(std::size_t i = lo; i <= hi && i < objectCount && !moved; ++i)
                moved = graph.isChanged((unsigned short)i);
            if(!moved) continue;
        }

        for(std::size_t j = 0; j != joints; ++j) {
            const auto index = objectIndex(j);
            // Joints without a valid object keep their earlier data, as do unmoved joints of a
            // skin that was already computed.
            if(!index || (!everyJoint && !graph.isChanged((unsigned short)*index))) continue;
            DualQuaternion transformation;
            Vector3 scaling;
            const auto object = (unsigned short)*index;
            // Combines the joint object's absolute transformation and scaling with the skin's own
            // values for that joint.
            Math::concatenate(graph.absoluteTransformation(object), graph.absoluteScaling(object),
                skin.transformation(j), skin.scaling(j), transformation, scaling);
            Shaders::Skinning::SkinData& joint = skinData[s][j];
            joint.real = {transformation.real.x, transformation.real.y, transformation.real.z, transformation.real.w};
            joint.dual = {transformation.dual.x, transformation.dual.y, transformation.dual.z, transformation.dual.w};
            // The w component is not part of the joint's scaling and is carried over as it is.
            joint.scaling = {scaling.x, scaling.y, scaling.z, joint.scaling.w};
        }
        stage.markDirty(std::uint32_t(s), std::uint32_t(s + 1));
    }
    // Replacing the whole set, rather than adding to it, drops skins that went unused this time,
    // so they start with a full update later.
    _skinsComputed = used;

    if(stage.dirtyFirst() == stage.dirtyEnd()) return;

    /* The skin indices of up to 256 meshes, padded to an even count for the packed upload */
    std::uint16_t list[256];
    // Three indices become four with a trailing 0. An odd chunk has at most 255 entries, so the
    // padding fits. The returned span refers to the shared array and is overwritten by the next
    // call.
    auto skinList = [&](std::span<const std::uint16_t> chunk) {
        std::copy(chunk.begin(), chunk.end(), list);
        if(chunk.size() % 2) list[chunk.size()] = 0;
        return std::span<const std::uint16_t>{list, (chunk.size() + 1)/2*2};
    };

    if(!multiDrawEnabled) {
        for(Batch& batch: _batches) {
            const std::uint32_t skinned = batch._skinningBatch.meshCount();
            if(!skinned) continue;
            // Skinned meshes sit at the end of the mesh batch: with 10 meshes of which 3 are
            // skinned, output starts at the region of mesh 7.
            const std::uint32_t first = batch._meshBatch.meshCount() - skinned;
            const Utils::MemoryPartition& regions = batch._meshBatch.vertexRegions();
            LUMARA_INTERNAL_ASSERT(first < regions.usedRegionCount());
            std::size_t out = regions.offsets()[first];
            for(std::uint32_t k = 0; k < skinned; k += 256) {
                // 300 skinned meshes are split into 256 and 44; out advances by each chunk's size,
                // so the results follow one another without gaps.
                const std::uint32_t chunk = std::min(256u, skinned - k);
                const GL::MeshView view = batch._skinningBatch.meshRange(k, chunk);
                stage.setObjectIdOffset(first + k);
                const std::size_t size = std::size_t(batch._meshBatch.stride())*view.count();
                // Clamping keeps subspan() valid if there are fewer skin indices than skinned
                // meshes.
                const std::size_t listed = std::min<std::size_t>(k, batch._skins.size());
                const std::span<const std::uint16_t> chunkSkins = batch._skins.subspan(listed,
                    std::min<std::size_t>(chunk, batch._skins.size() - listed));
                stage.dispatch(view, skinList(chunkSkins), batch._meshBatch.vertexBuffer(), out, size,
                    batch._eightJoints);
                out += size;
            }
        }
        return;
    }

    /* Multi-draw: every batch's skinned meshes in one list of ranges over the shared skinning
       batch, deformed into the room behind the shared mesh batch's data */
    MeshViewArrays ranges;
    ranges._mesh = &_sharedSkinningBatch.glMesh();
    std::vector<std::uint16_t> skinIndices;
    // Running vertex totals with a leading 0: meshes of 100, 50 and 200 vertices give 0, 100, 150,
    // 350. The difference of two entries is the vertex count of the ranges between them.
    std::vector<std::size_t> vertexOffsets{0};
    bool eightJoints = false;
    for(const Batch& batch: _batches) {
        ranges.append(batch._skinningRanges);
        skinIndices.insert(skinIndices.end(), batch._skins.begin(), batch._skins.end());
        // The skinned components come last in a group, so the final _skins.size() mesh ids belong
        // to them.
        const std::size_t skinnedStart = batch._meshIds.size() - std::min(batch._meshIds.size(), batch._skins.size());
        for(std::size_t i = skinnedStart; i != batch._meshIds.size(); ++i) {
            const std::uint16_t mesh = batch._meshIds[i];
            vertexOffsets.push_back(vertexOffsets.back() +
                (mesh < _sharedSkinningBatch.meshCount() ? _sharedSkinningBatch.vertexCounts()[mesh] : 0));
        }
        // One dispatch can mix meshes of several batches, so a single batch with eight joints
        // selects that mode for all of them.
        eightJoints = eightJoints || batch._eightJoints;
    }
    const std::size_t rangeCount = std::min({ranges.size(), skinIndices.size(), vertexOffsets.size() - 1});
    std::size_t out = _sharedMeshBatch.meshData().vertexData().size();
    for(std::size_t a = 0; a < rangeCount; a += 256) {
        const std::size_t e = std::min(a + 256, rangeCount);
        // The totals count vertices, while the output position and size are in bytes, hence the
        // stride.
        const std::size_t size = (vertexOffsets[e] - vertexOffsets[a])*_sharedMeshBatch.stride();
        stage.dispatch(*ranges._mesh, ranges._counts, ranges._vertexOffsets, ranges._indexOffsets, a, e,
            skinList(std::span<const std::uint16_t>{skinIndices}.subspan(a, e - a)), _sharedMeshBatch.vertexBuffer(),
            out, size, eightJoints);
        out += size;
    }
}

}
