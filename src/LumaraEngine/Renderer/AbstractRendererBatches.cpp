/* AbstractRenderer: the batch list and how the mesh and text managers' changes reach it, the
   per-component mesh views and the collider visualization batch */

#include "LumaraEngine/Renderer/AbstractRenderer.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "Base/Assert.h"
#include "LumaraEngine/Data/CollisionManager.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "LumaraEngine/Data/MeshManager.h"
#include "LumaraEngine/Data/TextManager.h"
#include "TextKit/FontFile.h"

namespace LumaraEngine {

namespace {

using MeshRefs = std::vector<std::reference_wrapper<const MeshData>>;

/* Points a batch's per-object views at a group's arrays: one dual quaternion and two vectors per
   component, the first vector of each pair being the scaling vector */
void pointViews(Batch& batch, std::span<DualQuaternion> transformations, std::span<Vector4> objectData) {
    // The spans and the strided view only refer to the group's arrays, so a caller has to point
    // them again whenever those arrays may have been reallocated.
    batch._transformations = transformations;
    batch._objectData = objectData;
    // The stride skips the second vector of each pair: the scaling of component 3 is
    // objectData[6]. The length comes from the transformations, so objectData must hold two
    // vectors for each of them.
    batch._scalings = StridedArrayView<Vector4>{objectData.data(), transformations.size(), 2*sizeof(Vector4)};
}

/* Indices a mesh contributes to an indexed draw: a non-indexed mesh counts 0 .. n − 1 */
std::uint32_t drawIndexCount(const MeshData& mesh) {
    return mesh.isIndexed() ? mesh.indexCount() : mesh.vertexCount();
}

/* The stored view of a mesh of a shared batch; an empty range for a mesh it does not have */
MeshView sharedView(const MeshBatch& batch, std::uint16_t mesh) {
    return mesh < batch.meshCount() ? batch.mesh(mesh) : MeshView{};
}

// Looks at the array size of the joint id attribute, so a mesh without joints gives false and one
// with exactly four joints per vertex does too.
bool hasEightJoints(const MeshData& mesh) {
    const std::optional<std::uint32_t> joints = mesh.findAttributeId(MeshAttribute::JointIds);
    return joints && mesh.attributeArraySize(*joints) > 4;
}

}

// A mesh batch gets two layouts, the first for drawing and the second for the skinning pass; a
// text batch leaves the second empty. An Unknown batch is a bare placeholder that setBatchType()
// can replace later.
Batch AbstractRenderer::createBatch(BatchType type) const {
    switch(type) {
        case BatchType::Unknown: return Batch{};
        case BatchType::Text: {
            MeshDataFlags flags = MeshDataFlag::Slug;
            if(!multiDrawEnabled) flags |= MeshDataFlag::ObjectIds;
            return Batch{getLayout(flags, 0), std::vector<MeshAttributeData>{}};
        }
        case BatchType::Mesh: return Batch{getLayout(_firstLayoutFlags, 0), getLayout(_secondLayoutFlags, 0)};
    }
    LUMARA_ASSERT_UNREACHABLE("Reached unreachable code");
}

// The batches, their types and their transformation textures grow together, so one index fits all
// three. Adding a batch can move the others in memory, so no Batch reference may be held across
// this call.
std::uint32_t AbstractRenderer::addBatch(BatchType type) {
    const auto index = std::uint32_t(_batches.size());
    _batches.push_back(createBatch(type));
    _batchTypes.push_back(type);
    _transformationsTextures.push_back(createTransformationsTexture(_objectsPerRow, 64));
    return index;
}

// Gives a placeholder its type once; a batch that already has a type keeps it along with its
// contents. The replaced Batch loses its views, so callers point them again afterwards.
void AbstractRenderer::setBatchType(std::uint32_t index, BatchType type) {
    LUMARA_INTERNAL_ASSERT(type != BatchType::Unknown);
    if(_batchTypes[index] != BatchType::Unknown) return;
    _batches[index] = createBatch(type);
    _batchTypes[index] = type;
}

// Creates the batches in group order, so batch g belongs to group g, which is how updateMeshes()
// and updateTexts() look them up. In a group with both texts and meshes the texts decide the type.
// The collider batch is dropped with the rest and has to be added again after this.
bool AbstractRenderer::prepareBatches(MeshManager& meshes, TextManager& texts) {
    _batches.clear();
    _batchTypes.clear();
    _transformationsTextures.clear();
    _colliderBatch = 0;
    /* Both managers are built with one group per pipeline; anything else comes from a damaged
       scene, which gets no batches (later updates then warn instead of reading past them) */
    if(meshes.groupsCount() != texts.groupsCount()) {
        Error{} << "AbstractRenderer::prepareBatches(): Mesh and text manager have mismatching number of groups:"
            << meshes.groupsCount() << "and" << texts.groupsCount();
        return false;
    }
    // The new batches hold no geometry yet. With every change bit set, the next updates fill each
    // group instead of skipping those that did not change in the scene.
    meshes.changedGroups().setAll(true);
    texts.changedGroups().setAll(true);

    for(unsigned short g = 0; g != meshes.groupsCount(); ++g) {
        if(texts.groupSize(g) != 0) {
            pointViews(_batches[addBatch(BatchType::Text)], texts.transformations(g), texts.scalingsData(g));
        } else if(meshes.groupEnd(g, 1) != meshes.groupStart(g, 0)) {
            pointViews(_batches[addBatch(BatchType::Mesh)], meshes.transformations(g), meshes.scalingsData(g));
        } else {
            // An empty group still takes a slot, otherwise the batches of later groups would no
            // longer sit at their group's index.
            addBatch(BatchType::Unknown);
        }
    }
    return true;
}

// The result refers to an entry of the list or to the static empty mesh, so it can be collected in
// a MeshRefs as long as the list lives. The error is printed for the first bad index only, since
// the flag stays set.
const MeshData& AbstractRenderer::meshOrEmpty(std::span<const MeshData> meshList, std::uint16_t mesh) {
    static const MeshData empty;
    if(mesh < meshList.size()) return meshList[mesh];
    if(!_warnedMeshIndex) {
        Error{} << "AbstractRenderer::updateMeshes(): mesh" << mesh << "is not in the list of" << meshList.size()
            << "meshes, its components draw nothing";
        _warnedMeshIndex = true;
    }
    return empty;
}

// Returns the first mesh index whose ranges may have moved, or the largest size_t when nothing was
// rebuilt. With five meshes and mesh 3 dirty, meshes 3 and 4 are removed and added again and the
// result is 3; meshes 0 to 2 keep their place. Going from five meshes to six rebuilds from 0.
std::size_t AbstractRenderer::updateSharedBatches(MeshManager& meshes, std::span<const MeshData> meshList) {
    /* Rebuilt from the first mesh marked dirty (a changed mesh of the same count must reach the
       GPU too), entirely when the mesh count changed */
    std::size_t from = meshList.size();
    if(_sharedMeshBatch.meshCount() != meshList.size()) from = 0;
    else for(std::size_t m = 0; m != meshList.size(); ++m) if(meshes.isMeshDirty(std::uint16_t(m))) {
        from = m;
        break;
    }
    // The count has to be compared again: when the list became empty, from and the list size are
    // both 0 although the old meshes still have to be removed.
    if(from == meshList.size() && _sharedMeshBatch.meshCount() == meshList.size()) return ~std::size_t{};

    const std::uint32_t oldCount = _sharedMeshBatch.meshCount();
    _sharedMeshBatch.removeMeshes(std::uint32_t(from), oldCount - std::uint32_t(from));
    _sharedSkinningBatch.removeMeshes(std::uint32_t(from), _sharedSkinningBatch.meshCount() - std::uint32_t(from));

    /* Mesh m is mesh m of both batches, empty in the one it does not belong to */
    std::vector<MeshAttributeData> layout = getLayout(_firstLayoutFlags, 0);
    // Carries the drawing layout with no vertices. It must outlive both addMeshes() calls, because
    // the lists below only hold references to it.
    const MeshData empty{MeshPrimitive::Triangles, std::vector<char>{}, std::move(layout), 0};
    MeshRefs meshRefs, skinningRefs;
    for(std::size_t m = from; m != meshList.size(); ++m) {
        const bool skinned = meshList[m].hasAttribute(MeshAttribute::JointIds);
        // Both operands are const MeshData lvalues, so the conditional yields a reference. A
        // temporary copy here would leave the list dangling.
        meshRefs.push_back(skinned ? empty : meshList[m]);
        skinningRefs.push_back(skinned ? meshList[m] : empty);
    }
    if(!meshRefs.empty()) {
        _sharedMeshBatch.addMeshes(meshRefs);
        _sharedSkinningBatch.addMeshes(skinningRefs);
    }
    // Only the skinning batch is uploaded here. The mesh batch waits for updateSkinnedOutput(),
    // which first works out how much room the skinned vertices need behind its own data.
    _sharedSkinningBatch.updateMesh();
    return from;
}

// The group's components lie in one run, unskinned ones before split and skinned ones from it on.
// With start 10, split 14 and end 16, components 10 to 13 are unskinned and 14 and 15 skinned.
AbstractRenderer::MeshGroup AbstractRenderer::meshGroup(const MeshManager& meshes, unsigned short group) {
    return {meshes.groupStart(group, 0), meshes.groupStart(group, 1), meshes.groupEnd(group, 1)};
}

void AbstractRenderer::updateSkinningRanges(MeshManager& meshes, bool sharedRebuilt) {
    for(unsigned short g = 0; g != meshes.groupsCount(); ++g) {
        if(_batchTypes[g] != BatchType::Mesh) continue;
        Batch& batch = _batches[g];
        const MeshGroup group = meshGroup(meshes, g);
        if(!sharedRebuilt && batch._skinningRanges.size() == std::size_t(group.end - group.split)) continue;
        batch._skinningRanges.clear();
        batch._skinningRanges._mesh = &_sharedSkinningBatch.glMesh();
        // One range per skinned component, in component order, so component c is entry c − split.
        // A mesh index the batch lacks appends an empty range, which keeps the later entries in
        // place.
        for(unsigned short c = group.split; c != group.end; ++c)
            batch._skinningRanges.append(sharedView(_sharedSkinningBatch, meshes.mesh(c)));
    }
}

// Lays out where the skinning pass puts its vertices in the shared mesh batch. It runs after
// updateSharedBatches(), while the two old sizes were taken before it, so a difference shows that
// the batch's own data grew or shrank and the area behind it moved.
AbstractRenderer::SkinnedOutput AbstractRenderer::updateSkinnedOutput(MeshManager& meshes,
    std::span<const MeshData> meshList, std::size_t oldIndexBytes, std::size_t oldVertexBytes)
{
    SkinnedOutput out;
    const unsigned short groups = meshes.groupsCount();

    /* Unchanged while the shared batch kept its size and every skinned component its mesh */
    if(_sharedMeshBatch.meshData().indexData().size() != oldIndexBytes ||
       _sharedMeshBatch.meshData().vertexData().size() != oldVertexBytes)
        out.unchanged = false;
    for(unsigned short g = 0; g != groups && out.unchanged; ++g) {
        if(_batchTypes[g] != BatchType::Mesh) continue;
        const Batch& batch = _batches[g];
        const MeshGroup group = meshGroup(meshes, g);
        // The batch's skins and mesh ids still describe the previous updateMeshes() call, which
        // refreshes them only after this method returns. Refreshing them earlier would make these
        // comparisons miss changes.
        if(batch._skins.size() != std::size_t(group.end - group.split) ||
           batch._skinnedRanges.size() != batch._skins.size())
            out.unchanged = false;
        for(unsigned short c = group.split; c != group.end && out.unchanged; ++c) {
            // The recorded mesh ids cover the whole group, unskinned components included, so the
            // index counts from start and not from split.
            const std::size_t local = c - group.start;
            if(local >= batch._meshIds.size() || meshes.mesh(c) != batch._meshIds[local]) out.unchanged = false;
        }
    }

    // While the layout is unchanged the upload can happen right away. Otherwise the short circuit
    // puts it off until the new reservation is known. An upload means the skinned indices have to
    // be written again even though their positions stay the same.
    const bool uploaded = out.unchanged && _sharedMeshBatch.updateMesh();
    if(!uploaded && out.unchanged) return out;

    /* Room behind the batch's own data for every skinned mesh, in group and component order */
    std::vector<const MeshData*> skinned;
    // Each skinned component gets its own output, even when several share a mesh: two components
    // using a mesh of 300 indices and 100 vertices reserve 600 indices and 200 vertices.
    std::uint32_t indexCount = 0, vertexCount = 0;
    for(unsigned short g = 0; g != groups; ++g) {
        if(_batchTypes[g] != BatchType::Mesh) continue;
        const MeshGroup group = meshGroup(meshes, g);
        for(unsigned short c = group.split; c != group.end; ++c) {
            const MeshData& mesh = meshOrEmpty(meshList, meshes.mesh(c));
            skinned.push_back(&mesh);
            indexCount += drawIndexCount(mesh);
            vertexCount += mesh.vertexCount();
        }
    }
    // The batch's own meshes may be the same while the room behind them has to change, so a
    // different reservation asks for an update by itself.
    _sharedMeshBatch._forceUpdate = indexCount != _sharedMeshBatch._reservedIndexCount ||
        vertexCount != _sharedMeshBatch._reservedVertexCount;
    _sharedMeshBatch._reservedIndexCount = indexCount;
    _sharedMeshBatch._reservedVertexCount = vertexCount;
    // updateMesh() stands first so that it runs in any case; with the operands swapped, an earlier
    // upload would skip it.
    out.refresh = _sharedMeshBatch.updateMesh() || uploaded;

    /* The skinned vertices get indices behind the batch's own, pointing where the skinning pass
       writes them */
    const bool indexed = _sharedMeshBatch.glMesh().isIndexed();
    const std::size_t indexBytes = _sharedMeshBatch.meshData().indexData().size();
    if(out.refresh && indexed) {
        out.written = true;
        std::vector<std::uint32_t> indices;
        indices.reserve(indexCount);
        // Starts behind the batch's own vertices and moves on by each mesh's vertex count. With
        // 1000 own vertices and a first skinned mesh of 100, index 5 of that mesh becomes 1005 and
        // index 5 of the next one 1105.
        std::uint32_t base = _sharedMeshBatch.meshData().vertexCount();
        for(const MeshData* mesh: skinned) {
            const std::uint32_t count = drawIndexCount(*mesh);
            for(std::uint32_t i = 0; i != count; ++i)
                indices.push_back((mesh->isIndexed() ? mesh->index(i) : i) + base);
            base += mesh->vertexCount();
        }
        // Indices are 32-bit, hence four bytes each, and start right after the batch's own index
        // data, which is left untouched.
        if(!indices.empty())
            _sharedMeshBatch.indexBuffer().setSubData(indexBytes, indices.data(), indices.size()*4);
    }

    // With the same layout the ranges stored in each group still point to the right place, even
    // when the indices were just rewritten.
    if(out.unchanged) return out;
    // Counts bytes into the index buffer for an indexed batch and vertices otherwise. With 2400
    // bytes of own indices and a first skinned mesh of 300 indices, the ranges start at 2400 and
    // 3600.
    std::uint64_t position = indexed ? indexBytes : _sharedMeshBatch.meshData().vertexCount();
    std::size_t next = 0;
    for(unsigned short g = 0; g != groups; ++g) {
        if(_batchTypes[g] != BatchType::Mesh) continue;
        Batch& batch = _batches[g];
        const MeshGroup group = meshGroup(meshes, g);
        batch._skinnedRanges.clear();
        batch._skinnedRanges.reserve(group.end - group.split);
        batch._skinnedRanges._mesh = &_sharedMeshBatch.glMesh();
        for(unsigned short c = group.split; c != group.end; ++c) {
            // Takes the meshes in the order they were collected above. Both loops have to skip the
            // same groups and visit components alike, or ranges would get another component's
            // mesh.
            const MeshData& mesh = *skinned[next++];
            if(indexed) {
                // The base vertex is 0 because the indices written above already count from the
                // start of the shared vertex buffer.
                batch._skinnedRanges.append(drawIndexCount(mesh), 0, position);
                position += std::uint64_t(drawIndexCount(mesh))*4;
            } else {
                batch._skinnedRanges.append(mesh.vertexCount(), std::uint32_t(position), 0);
                position += mesh.vertexCount();
            }
        }
    }
    return out;
}

// Keeps the ranges before firstChanged and rebuilds the rest, including the skinned ones at the
// end. With start 10, split 14 and firstChanged 12, two ranges stay, components 12 and 13 are
// appended and the skinned ranges follow from entry 4. firstChanged must not exceed split, or old
// skinned ranges would be kept in front of the new ones.
void AbstractRenderer::rebuildDrawRanges(Batch& batch, const MeshManager& meshes, std::span<const MeshData> meshList,
    const MeshGroup& group, std::size_t firstChanged)
{
    const std::size_t unchanged = firstChanged - group.start;
    if(batch._drawRanges.size() > unchanged) batch._drawRanges.removeSuffix(batch._drawRanges.size() - unchanged);
    batch._drawRanges._mesh = &_sharedMeshBatch.glMesh();
    for(std::size_t c = firstChanged; c < group.split; ++c) {
        const std::uint16_t mesh = meshes.mesh((unsigned short)c);
        // Called only for its one-time error; the range appended below is empty for such a mesh.
        if(mesh >= _sharedMeshBatch.meshCount()) meshOrEmpty(meshList, mesh);
        batch._drawRanges.append(sharedView(_sharedMeshBatch, mesh));
    }
    batch._drawRanges.append(batch._skinnedRanges);
}

// Used without multi-draw, where each group holds its own copy of every component's mesh. Mesh i
// of the batch is component start + i, which mesh() relies on, so a component with a bad mesh
// index still adds an empty mesh.
void AbstractRenderer::rebuildMeshBatch(Batch& batch, const MeshManager& meshes, std::span<const MeshData> meshList,
    const MeshGroup& group, std::size_t firstChanged)
{
    const auto unchanged = std::uint32_t(firstChanged - group.start);
    const std::uint32_t meshCount = batch._meshBatch.meshCount();
    // The batch may hold fewer meshes than are to be kept, and the unsigned difference would then
    // wrap around.
    batch._meshBatch.removeMeshes(unchanged, meshCount > unchanged ? meshCount - unchanged : 0);
    MeshRefs collected;
    for(std::size_t c = firstChanged; c < group.end; ++c)
        collected.push_back(meshOrEmpty(meshList, meshes.mesh((unsigned short)c)));
    if(!collected.empty()) batch._meshBatch.addMeshes(collected);
    batch._meshBatch.updateMesh();

    /* Copies of the skinned meshes for the skinning pass; their object ids continue the group's
       numbering */
    const std::size_t skinnedCount = std::min(collected.size(), std::size_t(group.end - group.split));
    // The group may have lost its last skinned component, so copies from an earlier update are
    // removed.
    if(!skinnedCount) {
        batch._skinningBatch.removeMeshes(0, batch._skinningBatch.meshCount());
        return;
    }
    const std::uint32_t unskinned = group.split - group.start;
    // updateMeshes() passes a firstChanged of at most split, so unchanged does not exceed
    // unskinned, keep is 0 and the skinned copies are all replaced.
    const std::uint32_t keep = std::min(unchanged > unskinned ? unchanged - unskinned : 0u,
        batch._skinningBatch.meshCount());
    batch._skinningBatch.removeMeshes(keep, batch._skinningBatch.meshCount() - keep);
    batch._skinningBatch._idOffset = unskinned;
    // The collected list runs to the group's end, where the skinned components are, so its last
    // entries are the ones needed. With 4 unskinned components their object ids start at 4.
    batch._skinningBatch.addMeshes(MeshTools::MeshList{collected}.last(skinnedCount));
    batch._skinningBatch.updateMesh();
}

// Brings the shared batches up to date first, then the ranges or meshes of each group that need
// it. Returns whether any group was rebuilt. When batches are missing it returns before the change
// bits are cleared, so the changes are still pending after a later prepareBatches().
bool AbstractRenderer::updateMeshes(MeshManager& meshes, std::span<const MeshData> meshList) {
    if(meshes.groupsCount() > _batches.size()) {
        Warning{} << "AbstractRenderer::updateMeshes(): prepareBatches() call would have been required,"
            " since batch count is insufficient";
        return false;
    }

    // Taken before updateSharedBatches() changes the data, for the comparison in
    // updateSkinnedOutput().
    const std::size_t oldIndexBytes = _sharedMeshBatch.meshData().indexData().size();
    const std::size_t oldVertexBytes = _sharedMeshBatch.meshData().vertexData().size();
    const unsigned short groups = meshes.groupsCount();
    // Types are settled before anything else, because the skinning steps below pass over groups
    // that are not mesh batches. A group that already holds texts stays a text batch.
    for(unsigned short g = 0; g != groups; ++g) {
        const MeshGroup group = meshGroup(meshes, g);
        if(group.start != group.end) setBatchType(g, BatchType::Mesh);
    }

    SkinnedOutput skinned;
    bool processAll = false;
    /* Components whose mesh index is at least this one have new ranges in the shared batches */
    std::size_t sharedFrom = ~std::size_t{};
    if(multiDrawEnabled) {
        sharedFrom = updateSharedBatches(meshes, meshList);
        const bool sharedRebuilt = sharedFrom != ~std::size_t{};
        updateSkinningRanges(meshes, sharedRebuilt);
        skinned = updateSkinnedOutput(meshes, meshList, oldIndexBytes, oldVertexBytes);
        // When ranges in the shared batches moved, groups without a change bit hold outdated ones
        // as well and must be processed too.
        processAll = !skinned.unchanged || skinned.written || sharedRebuilt;
    }

    bool rebuilt = false;
    for(unsigned short g = 0; g != groups; ++g) {
        if(_batchTypes[g] != BatchType::Mesh) continue;
        Batch& batch = _batches[g];
        const MeshGroup group = meshGroup(meshes, g);

        // Done before the check for changes, so groups whose geometry stays the same also follow
        // the manager's current arrays.
        pointViews(batch, meshes.transformations(g), meshes.scalingsData(g));
        batch._materials = meshes.materials(g);
        // The slice is widened to whole 32-bit words and the offset leads back to the first
        // component. For components 40 to 69 it covers bits 32 to 95 with offset 8, so component
        // 40 is bit 8 of the slice.
        batch._visible = meshes.visibility().slice(std::size_t(group.start)/32*32, (std::size_t(group.end) + 31)/32*32);
        batch._visibleOffset = group.start % 32;
        // Without skinned components there may be no skin at split to take the address of, hence
        // the empty span.
        batch._skins = group.split == group.end ? std::span<const std::uint16_t>{} :
            std::span<const std::uint16_t>{&meshes.skin(group.split), std::size_t(group.end - group.split)};

        const bool changed = g < meshes.changedGroups().size() && meshes.changedGroups()[g];
        if(!changed && !(multiDrawEnabled && processAll)) continue;

        /* The first changed component; skinned ones always count as changed */
        const std::size_t limit = std::min(std::size_t(group.start) + batch._meshIds.size(), std::size_t(group.split));
        std::size_t first = group.start;
        for(; first < limit; ++first) {
            const std::uint16_t mesh = meshes.mesh((unsigned short)first);
            // A component counts as changed when it uses another mesh, when the mesh's content
            // changed, or when its range in the shared batch was rebuilt. Without multi-draw,
            // sharedFrom is too large for a 16-bit index to reach.
            if(mesh != batch._meshIds[first - group.start] || meshes.isMeshDirty(mesh) || mesh >= sharedFrom) break;
        }

        if(multiDrawEnabled) rebuildDrawRanges(batch, meshes, meshList, group, first);
        else rebuildMeshBatch(batch, meshes, meshList, group, first);

        // Recorded only now, since the search above and updateSkinnedOutput() compare against the
        // ids of the previous call.
        batch._meshIds.assign(&meshes.mesh(group.start), &meshes.mesh(group.start) + (group.end - group.start));
        if(group.split != group.end) {
            // One skinned mesh with more than four joints per vertex is enough to set this for the
            // whole group.
            batch._eightJoints = false;
            for(unsigned short c = group.split; c != group.end && !batch._eightJoints; ++c)
                batch._eightJoints = hasEightJoints(meshOrEmpty(meshList, meshes.mesh(c)));
        }
        rebuilt = true;
    }

    meshes.changedGroups().setAll(false);
    meshes.changedMeshes().setAll(false);
    // Earlier skinning results may have been overwritten or belong to another place in the buffer,
    // so they are marked as not computed.
    if(skinned.refresh || !skinned.unchanged || rebuilt) _skinsComputed.setAll(false);
    return rebuilt;
}

// Rebuilds the whole batch of a group as soon as one of its texts changed, but lays out only the
// changed texts again and takes the others from the cache. Returns whether any group was rebuilt.
bool AbstractRenderer::updateTexts(TextManager& texts) {
    if(texts.groupsCount() > _batches.size()) {
        Warning{} << "AbstractRenderer::updateTexts(): prepareBatches() call would have been required,"
            " since batch count is insufficient";
        return false;
    }
    /* Font 0 is reserved: without another one no text can be laid out yet, and the change bits
       stay for when fonts arrive */
    if(_fonts.size() < 2) return false;
    // Resized before the loop, because the mesh lists below hold references into the cache that a
    // later resize would invalidate.
    if(_textMeshCache.size() < texts.capacity()) _textMeshCache.resize(texts.capacity());

    const std::vector<MeshAttributeData> emptyLayout = getLayout(MeshDataFlag::Slug, 0);
    bool rebuilt = false;
    for(unsigned short g = 0; g != texts.groupsCount(); ++g) {
        const unsigned short start = texts.groupStart(g), end = texts.groupEnd(g);
        // An emptied text group goes on, so that the meshes and ranges of its former texts are
        // removed.
        if(start == end && _batchTypes[g] != BatchType::Text) continue;
        if(start != end) setBatchType(g, BatchType::Text);
        /* A group whose meshes came first keeps its mesh batch: texts cannot go into it */
        if(_batchTypes[g] != BatchType::Text) continue;
        Batch& batch = _batches[g];
        pointViews(batch, texts.transformations(g), texts.scalingsData(g));
        batch._materials = texts.materials(g);

        auto dirty = [&](unsigned short c) { return c < texts.changedTexts().size() && texts.changedTexts()[c]; };
        bool changed = g < texts.changedGroups().size() && texts.changedGroups()[g];
        for(unsigned short c = start; c != end && !changed; ++c) changed = dirty(c);
        if(!changed) continue;

        batch._meshBatch.removeMeshes(0, batch._meshBatch.meshCount());
        batch._drawRanges.clear();
        MeshRefs meshes;
        for(unsigned short c = start; c != end; ++c) {
            // The cache goes by id and not by component index, so a text keeps its layout when its
            // component moves.
            const std::uint16_t id = std::uint16_t(texts.toId(c));
            std::optional<MeshData>& cached = _textMeshCache[id];
            if(!cached || dirty(c)) {
                const std::uint16_t font = texts.font(c);
                // Font 0, an index past the list and a font without data all give an empty mesh.
                // The text draws nothing but keeps its slot, so mesh i of the batch remains the
                // group's text i, as textMesh() expects.
                if(font != 0 && font < _fonts.size() && _fonts[font].data) {
                    const auto* header = reinterpret_cast<const TextKit::FontFileHeader*>(_fonts[font].data.get());
                    cached = texts.meshData(c, header);
                } else {
                    cached = MeshData{MeshPrimitive::Triangles, std::vector<char>{}, emptyLayout, 0};
                }
            }
            meshes.push_back(*cached);
        }
        if(!meshes.empty()) batch._meshBatch.addMeshes(meshes);
        batch._meshBatch.updateMesh();
        if(!meshes.empty()) {
            batch._drawRanges.reserve(meshes.size());
            batch._drawRanges._mesh = &batch._meshBatch.glMesh();
            for(std::uint32_t i = 0; i != meshes.size(); ++i) batch._drawRanges.append(batch._meshBatch.mesh(i));
        }
        rebuilt = true;
    }

    texts.changedGroups().setAll(false);
    texts.changedTexts().setAll(false);
    return rebuilt;
}

// Turns the id into a position within the group, which is the same in the draw ranges and in the
// group's own batch. The result reflects the last updateMeshes(), so components added or moved
// since then are not covered.
GL::MeshView AbstractRenderer::mesh(const MeshManager& meshes, Data::Id id) {
    const unsigned short c = meshes.toIndex(id);
    const unsigned short g = meshes.group(c);
    const std::uint32_t local = c - meshes.groupStart(g, 0);
    if(multiDrawEnabled) return _batches[g]._drawRanges.meshView(local);
    return _batches[g]._meshBatch.mesh(local);
}

// Texts stay in their group's own batch with multi-draw too, so unlike mesh() there is one path
// only.
GL::MeshView AbstractRenderer::textMesh(const TextManager& texts, Data::Id id) {
    const unsigned short c = texts.toIndex(id);
    const unsigned short g = texts.group(c);
    return _batches[g]._meshBatch.mesh(c - texts.groupStart(g));
}

// The batch goes behind those of the groups, so prepareBatches() has to run first; it would clear
// this one.
std::uint32_t AbstractRenderer::addColliderVisualizationBatch() {
    /* Index 0 means "no collider batch": keep it for an empty placeholder when there is no batch */
    if(_batches.empty()) addBatch(BatchType::Unknown);
    _colliderBatch = addBatch(BatchType::Mesh);
    pointViews(_batches[_colliderBatch], _colliderTransformations, _colliderObjectData);
    return _colliderBatch;
}

// Rebuilds the batch from the active colliders on each call, one mesh, one transformation and two
// vectors per collider, so entry i is the same collider in all of them.
void AbstractRenderer::updateColliderVisualizationBatch(const CollisionManager& colliders, std::uint16_t material) {
    if(_colliderBatch == 0 || _colliderBatch >= _batches.size()) {
        Warning{} << "AbstractRenderer::updateColliderVisualizationBatch(): Collider batch missing.";
        return;
    }
    const SceneGraph* graph = colliders.sceneGraph();
    LUMARA_ASSERT(graph, "AbstractRenderer::updateColliderVisualizationBatch(): the collision manager is not in a "
        "scene graph");

    Batch& batch = _batches[_colliderBatch];
    _colliderTransformations.clear();
    _colliderObjectData.clear();
    batch._meshBatch.removeMeshes(0, batch._meshBatch.meshCount());
    batch._drawRanges.clear();

    MeshRefs meshes;
    for(unsigned short i = 0; i != colliders.numActiveComponents(); ++i) {
        DualQuaternion transformation = graph->absoluteTransformation(graph->toIndex(colliders.object(i)));
        const Data::ColliderType type = colliders.collider(i);
        // An axis-aligned box does not turn with its object, so only the translation is kept.
        if(type == Data::ColliderType::AxisAlignedBox)
            transformation = DualQuaternion::translation(transformation.translation());
        const Vector3 extents = colliders.extents(i);
        // A sphere takes its size from the x extent alone: extents of (2, 0, 0) give a scaling of
        // (2, 2, 2).
        const Vector3 size = type == Data::ColliderType::Sphere ? Vector3{extents.x} : extents;
        _colliderTransformations.push_back(transformation);
        // The material index travels in the fourth component of the scaling vector; a float holds
        // every 16-bit value exactly. The zero vector after it completes the pair that
        // pointViews() steps over.
        _colliderObjectData.emplace_back(size, float(material));
        _colliderObjectData.emplace_back(0.0f);
        meshes.push_back(type == Data::ColliderType::Sphere ? _colliderSphere : _colliderBox);
    }

    if(!meshes.empty()) batch._meshBatch.addMeshes(meshes);
    // Pointed only after the loop, since appending to the arrays can move them.
    pointViews(batch, _colliderTransformations, _colliderObjectData);
    batch._visible = BitSetView{};
    batch._visibleOffset = 0;
    batch._meshBatch.updateMesh();
    batch._drawRanges._mesh = &batch._meshBatch.glMesh();
    for(std::uint32_t i = 0; i != meshes.size(); ++i) batch._drawRanges.append(batch._meshBatch.mesh(i));
}

}
