/*
 * Joins many meshes into one CPU-side mesh and mirrors it into a single vertex and index buffer,
 * so that a mesh, or a run of neighbouring meshes, can be drawn as a range of one GL mesh. Two
 * partitions hold the byte region of each mesh, one for indices and one for vertices, and must
 * stay in the same order as the joined data. Adding and removing change only the CPU side and
 * widen a dirty range of mesh indices. An update turns that range into uploads, reallocations and
 * invalidations, then refreshes the stored views and clears the range. Views and ranges are
 * computed from the partitions, so they match the GL buffers only after that update.
 */
#include "LumaraEngine/Tools/MeshBatch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Base/Assert.h"
#include "Base/GL/OpenGL.h"
#include "LumaraEngine/Tools/CompileMesh.h"
#include "LumaraEngine/Tools/ConcatenateAppend.h"
#include "LumaraEngine/Tools/MeshLayout.h"

namespace LumaraEngine {

namespace {

// Each attribute description carries its own vertex count, which has to agree with the count of
// the mesh data it is handed to. A new batch passes 0; after a removal the released descriptions
// still hold the old count and are corrected here.
std::vector<MeshAttributeData> withBatchVertexCount(std::vector<MeshAttributeData> attributes,
    std::uint32_t vertexCount)
{
    for(MeshAttributeData& attribute: attributes) attribute.vertexCount = vertexCount;
    return attributes;
}

constexpr MeshDataFlags DefaultLayout{MeshDataFlag::Position, MeshDataFlag::TextureCoordinates, MeshDataFlag::Normals,
    MeshDataFlag::ObjectIds};

/* Region `index` of a partition; past the region capacity it aborts with the partition's own
   assertion text */
Utils::MemoryPartition::Region regionOf(const Utils::MemoryPartition& partition, std::size_t index) {
    const StridedArrayView<const std::uint64_t> _regions = partition.offsets();
    LUMARA_INTERNAL_ASSERT(index < _regions.size());
    return {_regions[index], partition.sizes()[index]};
}

// Exclusive end of the region in bytes: offset 48 and size 24 give 72.
std::uint64_t regionEnd(const Utils::MemoryPartition& partition, std::size_t index) {
    const Utils::MemoryPartition::Region region = regionOf(partition, index);
    return region.offset + region.size;
}

}

MeshBatch::MeshBatch(): MeshBatch{getLayout(DefaultLayout, DefaultLayout, 0)} {}

MeshBatch::MeshBatch(std::initializer_list<MeshAttributeData> layout):
    MeshBatch{std::vector<MeshAttributeData>{layout}} {}

// The initializer reads the first attribute's stride before the body moves the layout away. That
// one value serves as the size of a whole vertex in all region arithmetic; the absolute value is
// taken because a stride can be negative. An empty layout gives 0, which the later divisions have
// to guard against.
MeshBatch::MeshBatch(std::vector<MeshAttributeData> layout):
    _stride{layout.empty() ? 0u : std::uint32_t(std::abs(layout[0].stride))}
{
    _meshData = MeshData{MeshPrimitive::Triangles, std::vector<char>{}, MeshIndexType::UnsignedInt, std::vector<char>{},
        withBatchVertexCount(std::move(layout), 0), 0};
}

MeshBatch::MeshBatch(MeshBatch&& other) noexcept:
    _meshData{std::move(other._meshData)}, _indexBuffer{std::move(other._indexBuffer)},
    _vertexBuffer{std::move(other._vertexBuffer)}, _mesh{std::move(other._mesh)},
    _vertexCounts{std::move(other._vertexCounts)}, _views{std::move(other._views)},
    _indexRegions{std::move(other._indexRegions)}, _vertexRegions{std::move(other._vertexRegions)},
    _dirtyBegin{other._dirtyBegin}, _dirtyEnd{other._dirtyEnd}, _reservedIndexCount{other._reservedIndexCount},
    _reservedVertexCount{other._reservedVertexCount}, _forceUpdate{other._forceUpdate},
    _indexCapacity{other._indexCapacity}, _vertexCapacity{other._vertexCapacity}, _meshCount{other._meshCount},
    _stride{other._stride}, _idOffset{other._idOffset}
{
    // The moved views still hold the address of the other batch's mesh, so they are redirected
    // once all members are in place.
    repointViews();
}

MeshBatch& MeshBatch::operator=(MeshBatch&& other) noexcept {
    if(this == &other) return *this;
    _meshData = std::move(other._meshData);
    _indexBuffer = std::move(other._indexBuffer);
    _vertexBuffer = std::move(other._vertexBuffer);
    _mesh = std::move(other._mesh);
    _vertexCounts = std::move(other._vertexCounts);
    _views = std::move(other._views);
    _indexRegions = std::move(other._indexRegions);
    _vertexRegions = std::move(other._vertexRegions);
    _dirtyBegin = other._dirtyBegin;
    _dirtyEnd = other._dirtyEnd;
    _reservedIndexCount = other._reservedIndexCount;
    _reservedVertexCount = other._reservedVertexCount;
    _forceUpdate = other._forceUpdate;
    _indexCapacity = other._indexCapacity;
    _vertexCapacity = other._vertexCapacity;
    _meshCount = other._meshCount;
    _stride = other._stride;
    _idOffset = other._idOffset;
    repointViews();
    return *this;
}

MeshBatch::~MeshBatch() = default;

// Only the views stored in the batch are redirected. Copies taken from it earlier keep the address
// of the old batch's mesh. Views without a mesh stay that way.
void MeshBatch::repointViews() {
    for(MeshView& view: _views) if(view._mesh) view._mesh = &_mesh;
}

MeshBatch& MeshBatch::addMeshes(std::initializer_list<std::reference_wrapper<const MeshData>> meshes) {
    return addMeshes(MeshTools::MeshList{meshes.begin(), meshes.size()});
}

MeshBatch& MeshBatch::addMesh(const MeshData& mesh) {
    const std::reference_wrapper<const MeshData> list[]{mesh};
    return addMeshes(MeshTools::MeshList{list});
}

MeshBatch& MeshBatch::addMeshes(MeshTools::MeshList meshes) {
    if(meshes.empty()) return *this;

    // A filled batch puts its own data first in the list, so the existing meshes keep their
    // offsets and only the new ones need uploading. An empty batch has nothing to keep and is
    // concatenated directly.
    if(_meshCount && _meshData.vertexCount()) {
        std::vector<std::reference_wrapper<const MeshData>> all;
        all.reserve(meshes.size() + 1);
        all.emplace_back(_meshData);
        all.insert(all.end(), meshes.begin(), meshes.end());
        concatenateAppend(_meshData, all);
    } else MeshTools::concatenateInto(_meshData, meshes);

    const std::size_t used = _indexRegions.usedRegionCount();
    // Both partitions grow by exactly what is lacking: with capacity 8, 6 regions used and 4 new
    // meshes, 2 more are reserved.
    if(used + meshes.size() > _indexRegions.regionCapacity()) {
        const std::size_t excess = used + meshes.size() - _indexRegions.regionCapacity();
        _indexRegions.reserveRegions(excess);
        _vertexRegions.reserveRegions(excess);
    }

    for(const MeshData& mesh: meshes) {
        // A non-indexed mesh is counted with one index per vertex, so the index partition also has
        // one region for it and mesh numbers stay equal in both partitions.
        const std::uint32_t indexCount = mesh.isIndexed() ? mesh.indexCount() : mesh.vertexCount();
        _indexRegions.addRegion<std::uint32_t>(indexCount, false);
        _vertexRegions.addRegion<char>(std::size_t(_stride)*mesh.vertexCount(), false);
        _vertexCounts.push_back(mesh.vertexCount());
    }

    // The new meshes occupy the range from the old count to the new one. Minimum and maximum merge
    // it with changes still pending: adding 2 meshes to a clean batch of 3 gives 3 to 5.
    const std::int32_t oldCount = std::int32_t(_meshCount);
    _dirtyBegin = std::min(_dirtyBegin, oldCount);
    _meshCount += std::uint32_t(meshes.size());
    _dirtyEnd = std::max(_dirtyEnd, std::int32_t(_meshCount));
    return *this;
}

MeshBatch& MeshBatch::removeMeshes(std::uint32_t first, std::uint32_t count) {
    if(!count) return *this;
    // The sum is formed in 64 bits so that a large first index plus count can't wrap around and
    // pass the check.
    LUMARA_ASSERT(std::uint64_t(first) + count <= _meshCount,
        "MeshBatch::removeMeshes(): Cannot remove" << count << "meshes after" << first << "with" << _meshCount
        << "meshes contained in batch");

    // Everything from the first removed mesh on moves down, so it all has to be uploaded again.
    _dirtyBegin = std::min(_dirtyBegin, std::int32_t(first));

    /* A batch of only non-indexed meshes has no index data; it stays non-indexed (its index
       regions then describe the indices it would have) */
    const bool indexed = _meshData.isIndexed();
    const MeshPrimitive primitive = _meshData.primitive();
    const std::uint32_t oldVertexCount = _meshData.vertexCount();
    // The released arrays are edited outside the mesh data, which is built anew at the end.
    // Whether it is indexed, its primitive and its vertex count are therefore read before the
    // release.
    std::vector<MeshAttributeData> attributes = _meshData.releaseAttributeData();
    std::vector<char> indexData = _meshData.releaseIndexData();
    std::vector<char> vertexData = _meshData.releaseVertexData();

    // The bytes are moved while the partitions still describe the old positions; only then are the
    // regions themselves dropped. In the opposite order the offsets of the removed meshes would be
    // gone.
    if(!indexData.empty()) Utils::removeRegions(_indexRegions, indexData, first, count);
    Utils::removeRegions(_vertexRegions, vertexData, first, count);
    _indexRegions.removeRegions(first, count);
    _vertexRegions.removeRegions(first, count);

    /* Counted from the meshes themselves, which also holds for a layout without attributes */
    std::uint32_t removedVertices = 0;
    for(std::uint32_t i = first; i != first + count; ++i) removedVertices += _vertexCounts[i];
    _vertexCounts.erase(_vertexCounts.begin() + first, _vertexCounts.begin() + first + count);

    const std::uint32_t newVertexCount = oldVertexCount - removedVertices;
    // The end offsets now exclude the removed regions, so this cuts off the leftover bytes behind
    // the moved data.
    vertexData.resize(_vertexRegions.endOffset());
    if(indexed) indexData.resize(_indexRegions.endOffset());

    // When the last meshes are removed, begin and end become equal, for example 2 and 2 after
    // dropping the third of three. Nothing needs uploading then, but pendingUpdate() still runs,
    // so that the draw count and the views are corrected.
    _dirtyEnd = std::int32_t(_indexRegions.usedRegionCount());
    _meshCount -= count;

    if(indexed) {
        // Indices count from the start of the whole batch, so those of the meshes behind the gap
        // must drop by the number of removed vertices. With meshes of 4, 3 and 5 vertices,
        // removing the second turns the third's indices from 7–11 into 4–8. The count is already
        // reduced here, so the test asks whether any mesh followed the removed ones.
        if(first < _meshCount) {
            const std::size_t begin = _indexRegions.offsets()[first]/4;
            auto* indices = reinterpret_cast<std::uint32_t*>(indexData.data());
            for(std::size_t i = begin, end = indexData.size()/4; i != end; ++i) indices[i] -= removedVertices;
        }
        _meshData = MeshData{primitive, std::move(indexData), MeshIndexType::UnsignedInt, std::move(vertexData),
            withBatchVertexCount(std::move(attributes), newVertexCount), newVertexCount};
    } else {
        _meshData = MeshData{primitive, std::move(vertexData),
            withBatchVertexCount(std::move(attributes), newVertexCount), newVertexCount};
    }
    return *this;
}

// Only works out what has to happen to the buffers and changes nothing; updateMesh() carries it
// out. Upload and invalidation ranges are in bytes, capacities and reserves in indices or
// vertices.
MeshBatchUpdate MeshBatch::pendingUpdate() const {
    MeshBatchUpdate update;
    // Clean means that the end lies below the begin. Equal values still count as a change, as left
    // by removing the last meshes.
    if(_dirtyEnd < _dirtyBegin && !_forceUpdate) return update;
    update.run = true;
    const bool dirty = _dirtyBegin < _dirtyEnd;

    if(_meshData.isIndexed()) {
        MeshBatchBufferUpdate& indices = update.indices;
        const std::size_t indexCount = _meshData.indexCount();
        const std::size_t indexBytes = _meshData.indexData().size();
        // The reserve counts as needed space. With 100 indices, 20 reserved and a capacity of 110,
        // 120 exceeds 110: 480 bytes are allocated and the 400 existing bytes uploaded.
        if(indexCount + _reservedIndexCount > _indexCapacity) {
            indices.reallocate = true;
            indices.allocationSize = indexBytes + std::size_t(_reservedIndexCount)*4;
            indices.uploadEnd = indexBytes;
        } else if(indexCount) {
            std::size_t uploadEnd = indexCount*4;
            if(dirty) {
                indices.uploadBegin = regionOf(_indexRegions, _dirtyBegin).offset;
                uploadEnd = std::min<std::size_t>(indexBytes, regionEnd(_indexRegions, _dirtyEnd - 1));
                indices.uploadEnd = uploadEnd;
            }
            // Addition and removal both leave the dirty end at the mesh count, so what follows the
            // upload is the unused tail. Code that sets a shorter dirty range would have live data
            // invalidated here. With 10 indices left of a capacity of 16, bytes 40 to 64 are given
            // up.
            indices.invalidateBegin = uploadEnd;
            indices.invalidateEnd = std::max<std::size_t>(uploadEnd, std::size_t(_indexCapacity)*4);
        } else indices.invalidateAll = true;
    }

    MeshBatchBufferUpdate& vertices = update.vertices;
    const std::size_t vertexCount = _meshData.vertexCount();
    const std::size_t vertexBytes = _meshData.vertexData().size();
    // Emptiness is tested before capacity, unlike for the indices, so a reserve alone doesn't
    // allocate vertex storage.
    if(!vertexCount) vertices.invalidateAll = true;
    else if(vertexCount + _reservedVertexCount > _vertexCapacity) {
        vertices.reallocate = true;
        vertices.allocationSize = vertexBytes + std::size_t(_reservedVertexCount)*_stride;
        vertices.uploadEnd = vertexBytes;
    } else {
        std::size_t uploadEnd = vertexBytes;
        if(dirty) {
            vertices.uploadBegin = regionOf(_vertexRegions, _dirtyBegin).offset;
            uploadEnd = std::min<std::size_t>(vertexBytes, regionEnd(_vertexRegions, _dirtyEnd - 1));
            vertices.uploadEnd = uploadEnd;
        }
        vertices.invalidateBegin = uploadEnd;
        vertices.invalidateEnd = std::max<std::size_t>(uploadEnd, std::size_t(_vertexCapacity)*_stride);
    }
    return update;
}

// Writes the offset plus the mesh's position in the batch into each of its vertices: with an
// offset of 10, mesh 2 gets 12. The dirty range is enough because a removal marks all the meshes
// whose position shifts. The guard on the stride also prevents a division by zero.
void MeshBatch::writeObjectIds() {
    if(_dirtyBegin >= _dirtyEnd || !_stride || !_meshData.vertexCount()) return;
    const std::optional<std::uint32_t> attribute = _meshData.findAttributeId(MeshAttribute::ObjectId);
    if(!attribute) return;
    const StridedArrayView<std::uint32_t> ids = _meshData.mutableAttribute<std::uint32_t>(*attribute);
    std::size_t vertex = _vertexRegions.offsets()[_dirtyBegin]/_stride;
    for(std::int32_t i = _dirtyBegin; i != _dirtyEnd; ++i)
        for(std::uint32_t k = 0; k != _vertexCounts[i]; ++k) ids[vertex++] = _idOffset + std::uint32_t(i);
}

// A compiled mesh decides by itself; before that, the answer follows the same rule by which
// updateMesh() will choose. The two conditions have to be changed together.
bool MeshBatch::drawsIndexed() const {
    if(_mesh.isCreated()) return _mesh.isIndexed();
    return _meshData.isIndexed() && !_meshData.hasAttribute(MeshAttribute::JointIds);
}

// For an indexed mesh the offset stays in bytes and no base vertex is set, since the indices
// already count from the start of the batch. Region offset 48 and size 24 with 4-byte indices give
// 6 indices at byte 48. A non-indexed mesh is located by its first vertex instead.
MeshView MeshBatch::meshView(std::uint32_t index) const {
    MeshView view;
    view._mesh = const_cast<GL::Mesh*>(&_mesh);
    if(drawsIndexed()) {
        const Utils::MemoryPartition::Region region = regionOf(_indexRegions, index);
        view._count = std::uint32_t(region.size/meshIndexTypeSize(_meshData.indexType()));
        view._indexOffset = std::uint32_t(region.offset);
    } else {
        const Utils::MemoryPartition::Region region = regionOf(_vertexRegions, index);
        if(_stride) {
            view._count = std::uint32_t(region.size/_stride);
            view._baseVertex = std::uint32_t(region.offset/_stride);
        }
    }
    return view;
}

namespace {

/* Invalidation only tells the driver that the old bytes are not needed; without the entry points
   (before GL 4.3) the bytes are simply left as they are */
bool canInvalidate() {
    return epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_ARB_invalidate_subdata");
}

void applyBufferUpdate(const MeshBatchBufferUpdate& update, GL::Buffer& buffer, std::span<const char> data) {
    if(update.invalidateAll) {
        // A buffer that never received storage has nothing to invalidate.
        if(buffer.size() && canInvalidate()) glInvalidateBufferData(buffer.id());
        return;
    }
    if(update.reallocate) {
        // New storage discards the old contents, so the data is uploaded in full; the reserved
        // space behind it stays unwritten.
        buffer.setData(nullptr, update.allocationSize, GL::BufferUsage::DynamicDraw);
        if(!data.empty()) buffer.setSubData(0, data.data(), data.size());
        return;
    }
    if(update.uploadEnd > update.uploadBegin)
        buffer.setSubData(update.uploadBegin, data.data() + update.uploadBegin, update.uploadEnd - update.uploadBegin);
    if(update.invalidateEnd > update.invalidateBegin && canInvalidate())
        glInvalidateBufferSubData(buffer.id(), GLintptr(update.invalidateBegin),
            GLsizeiptr(update.invalidateEnd - update.invalidateBegin));
}

}

// Needs a current GL context. Returns false if nothing was pending. The dirty range is read by the
// object ids, the uploads and the views, so it is reset only at the end.
bool MeshBatch::updateMesh() {
    const MeshBatchUpdate update = pendingUpdate();
    if(!update.run) return false;

    if(!_vertexBuffer.isCreated()) _vertexBuffer = GL::Buffer{GL::Buffer::TargetHint::Array};
    if(!_indexBuffer.isCreated()) _indexBuffer = GL::Buffer{GL::Buffer::TargetHint::ElementArray};

    if(_meshData.isIndexed()) {
        applyBufferUpdate(update.indices, _indexBuffer, _meshData.indexData());
        if(update.indices.reallocate) _indexCapacity = _meshData.indexCount();
    }

    // The ids are written into the CPU data and therefore have to be in place before the vertex
    // upload.
    if(_meshData.vertexCount()) writeObjectIds();
    applyBufferUpdate(update.vertices, _vertexBuffer, _meshData.vertexData());
    if(update.vertices.reallocate) _vertexCapacity = _meshData.vertexCount();

    const bool indexed = _meshData.isIndexed() && !_meshData.hasAttribute(MeshAttribute::JointIds);
    bool rebuilt = false;
    // The GL mesh is kept as long as it stays indexed or non-indexed; new data reaches it through
    // the same two buffers, and only its count is adjusted below.
    if(!_mesh.isCreated() || _mesh.isIndexed() != indexed) {
        _mesh = indexed ? compileMesh(_meshData, _vertexBuffer, _indexBuffer) : compileMesh(_meshData, _vertexBuffer);
        rebuilt = true;
    }
    _mesh.setCount(int(indexed ? _meshData.indexCount() : _meshData.vertexCount()));

    _views.resize(_meshCount);
    // A rebuilt mesh may have switched between index offsets and base vertices, so each view is
    // computed again. Otherwise only the dirty ones are; after a removal these include the meshes
    // that moved down. Clamping to 0 keeps a negative value from becoming a huge unsigned one.
    const std::uint32_t begin = rebuilt ? 0 : std::uint32_t(std::max(_dirtyBegin, 0));
    const std::uint32_t end = rebuilt ? _meshCount : std::min(std::uint32_t(std::max(_dirtyEnd, 0)), _meshCount);
    for(std::uint32_t i = begin; i < end; ++i) _views[i] = meshView(i);

    // This begin has to lie above the end of 0 for the batch to count as clean, and above any mesh
    // index so that the next minimum replaces it.
    _dirtyBegin = CleanDirtyBegin;
    _dirtyEnd = 0;
    _forceUpdate = false;
    return true;
}

// Neighbouring meshes lie back to back, so one draw covers them from the start of the first region
// to the end of the last. With 4-byte indices, bytes 48 to 120 become first index 12 and count 18.
// A layout without a stride yields a count of 0.
GL::MeshView MeshBatch::meshRange(std::uint32_t first, std::uint32_t count) const {
    LUMARA_ASSERT(count >= 1, "MeshBatch::meshRange(): expected at least one mesh");
    const GL::Mesh& mesh = _mesh;
    GL::MeshView view{mesh};
    view.setInstanceCount(1);
    if(mesh.isIndexed()) {
        const std::uint64_t indexSize = mesh.indexTypeSize();
        const std::uint64_t firstIndex = regionOf(_indexRegions, first).offset/indexSize;
        view.setIndexRange(int(firstIndex));
        view.setCount(int(regionEnd(_indexRegions, first + count - 1)/indexSize - firstIndex));
    } else {
        const std::uint64_t baseVertex = _stride ? regionOf(_vertexRegions, first).offset/_stride : 0;
        view.setBaseVertex(int(baseVertex));
        view.setCount(_stride ? int(regionEnd(_vertexRegions, first + count - 1)/_stride - baseVertex) : 0);
    }
    return view;
}

// The stored byte offset is converted into a position in indices: byte 48 with 4-byte indices is
// index 12. The result refers to the batch's mesh, so the batch has to stay alive and in place
// while it is used.
MeshView::operator GL::MeshView() const {
    LUMARA_ASSERT(_mesh, "MeshView: Cannot convert to Gfx::MeshView, _mesh is nullptr");
    GL::MeshView view{*_mesh};
    view.setCount(int(_count)).setInstanceCount(1);
    if(_mesh->isIndexed()) view.setIndexRange(int(_indexOffset/_mesh->indexTypeSize()));
    else view.setBaseVertex(int(_baseVertex));
    return view;
}

}
