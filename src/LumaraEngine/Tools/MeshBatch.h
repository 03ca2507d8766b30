#pragma once
// `MeshBatch`: many meshes of one packed vertex layout in one vertex buffer and one 32-bit index
// buffer, so that the renderer draws any of them, or a run of them, from one GL mesh. A CPU copy
// of all meshes is kept; adding and removing change only the copy and mark the meshes from the
// first changed one to the last dirty, and `updateMesh` sends just those bytes to the GPU.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "Base/GL/Buffer.h"
#include "Base/GL/Mesh.h"
#include "Base/GL/MeshView.h"
#include "Base/MeshData.h"
#include "Base/MeshTools.h"
#include "LumaraEngine/Tools/MeshView.h"
#include "LumaraEngine/Utils/MemoryPartition.h"

namespace LumaraEngine {

// What the next `updateMesh` does to one of the two GPU buffers, in bytes.
struct MeshBatchBufferUpdate {
    // Allocate the buffer anew with `allocationSize` bytes (data plus reserve) and upload all data.
    bool reallocate = false;
    std::size_t allocationSize = 0;
    // Data bytes [uploadBegin, uploadEnd) to send to the same offset (empty when equal).
    std::size_t uploadBegin = 0, uploadEnd = 0;
    // Stale bytes [invalidateBegin, invalidateEnd) after the data to invalidate (empty when equal).
    std::size_t invalidateBegin = 0, invalidateEnd = 0;
    // Invalidate the whole buffer (it holds no batch data any more).
    bool invalidateAll = false;

    bool operator==(const MeshBatchBufferUpdate&) const = default;
};

// The whole of what the next `updateMesh` does to the GPU buffers.
struct MeshBatchUpdate {
    // False when nothing is dirty and no update is forced: `updateMesh` then returns false.
    bool run = false;
    // Meaningful only when the batch data is indexed.
    MeshBatchBufferUpdate indices;
    MeshBatchBufferUpdate vertices;
};

class MeshBatch {
public:
    // "Nothing is dirty" value of the first dirty mesh.
    static constexpr std::int32_t CleanDirtyBegin = 1000000;

    // A batch in the default layout: position, texture coordinates, normals and object ids, all
    // quantized (stride 32).
    MeshBatch();
    // A batch in `layout` (a `getLayout` result).
    explicit MeshBatch(std::vector<MeshAttributeData> layout);
    MeshBatch(std::initializer_list<MeshAttributeData> layout);

    MeshBatch(const MeshBatch&) = delete;
    MeshBatch& operator=(const MeshBatch&) = delete;
    // The whole state moves; the target's views then point at the target's GL mesh.
    MeshBatch(MeshBatch&& other) noexcept;
    MeshBatch& operator=(MeshBatch&& other) noexcept;
    ~MeshBatch();

    // Appends triangle-list meshes whose attributes have the layout's formats (others abort in the
    // concatenation): attributes the layout lacks are dropped, layout attributes a mesh lacks stay
    // zero, indices of any width become 32-bit. The first new mesh gets index `meshCount()`.
    MeshBatch& addMeshes(MeshTools::MeshList meshes);
    MeshBatch& addMeshes(std::initializer_list<std::reference_wrapper<const MeshData>> meshes);
    MeshBatch& addMesh(const MeshData& mesh);

    // Removes meshes first .. first + count − 1; later meshes move down by count and their indices
    // drop by the removed vertices. Aborts with "MeshBatch::removeMeshes(): Cannot remove <count>
    // meshes after <first> with <mesh count> meshes contained in batch" past the last mesh.
    MeshBatch& removeMeshes(std::uint32_t first, std::uint32_t count);

    // The byte ranges the next `updateMesh` uploads, invalidates or reallocates (no GL needed).
    MeshBatchUpdate pendingUpdate() const;

    // Uploads the dirty meshes (writing their object ids first), rebuilds the GL mesh when needed
    // and refreshes the views; false when nothing was dirty and no update was forced. Needs the
    // current GL context.
    bool updateMesh();

    // The view of mesh `index` computed from its regions (an index past the region capacity aborts).
    MeshView meshView(std::uint32_t index) const;
    // The stored view of mesh `index` as of the last `updateMesh`; the index is not checked.
    const MeshView& mesh(std::uint32_t index) const { return _views[index]; }
    // A GL view drawing meshes first .. first + count − 1 in one call (instance count 1); count
    // must be at least 1, a run past the region capacity aborts.
    GL::MeshView meshRange(std::uint32_t first, std::uint32_t count) const;

    // The CPU copy of all meshes: triangles, 32-bit indices with absolute vertex numbers,
    // interleaved vertex data in the batch layout.
    const MeshData& meshData() const { return _meshData; }
    std::uint32_t meshCount() const { return _meshCount; }
    // Byte stride of the layout (0 without attributes).
    std::uint32_t stride() const { return _stride; }
    const std::vector<std::uint32_t>& vertexCounts() const { return _vertexCounts; }
    const Utils::MemoryPartition& indexRegions() const { return _indexRegions; }
    const Utils::MemoryPartition& vertexRegions() const { return _vertexRegions; }
    // The dirty run of meshes [dirtyBegin, dirtyEnd); CleanDirtyBegin and 0 when clean.
    std::int32_t dirtyBegin() const { return _dirtyBegin; }
    std::int32_t dirtyEnd() const { return _dirtyEnd; }
    // Batch data (reserve not counted) the buffers held at their last reallocation.
    std::uint32_t indexCapacity() const { return _indexCapacity; }
    std::uint32_t vertexCapacity() const { return _vertexCapacity; }

    // The GPU side, not created before the first `updateMesh` that runs. The reserve behind the
    // batch data in both buffers belongs to the renderer (the skinning pass writes there).
    GL::Buffer& indexBuffer() { return _indexBuffer; }
    GL::Buffer& vertexBuffer() { return _vertexBuffer; }
    GL::Mesh& glMesh() { return _mesh; }

private:
    void writeObjectIds();
    void repointViews();
    // Whether the GL mesh draws indexed (as it is, or as the next `updateMesh` builds it).
    bool drawsIndexed() const;

    MeshData _meshData;
    GL::Buffer _indexBuffer{GL::NoCreate};
    GL::Buffer _vertexBuffer{GL::NoCreate};
    GL::Mesh _mesh{GL::NoCreate};
    std::vector<std::uint32_t> _vertexCounts;
    std::vector<MeshView> _views;
    Utils::MemoryPartition _indexRegions;
    Utils::MemoryPartition _vertexRegions;
    std::int32_t _dirtyBegin = CleanDirtyBegin;
    std::int32_t _dirtyEnd = 0;

public:
    // Set by the renderer: 32-bit indices and vertices kept free behind the batch data in the GPU
    // buffers (the skinning pass writes there), and a flag that makes the next `updateMesh` run
    // even when nothing is dirty (set it when a reserve changes).
    std::uint32_t _reservedIndexCount = 0;
    std::uint32_t _reservedVertexCount = 0;
    bool _forceUpdate = false;

private:
    std::uint32_t _indexCapacity = 0;
    std::uint32_t _vertexCapacity = 0;
    std::uint32_t _meshCount = 0;
    std::uint32_t _stride = 0;

public:
    // Set by the renderer: added to the mesh index when object ids are written.
    std::uint32_t _idOffset = 0;
};

}
