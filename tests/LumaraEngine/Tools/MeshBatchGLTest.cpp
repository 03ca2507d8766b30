/*
 * Checks how a mesh batch reaches the GPU: which bytes an update writes, when it reallocates the
 * buffers, and which draw parameters the resulting views carry. The batch cases edit a batch on
 * the CPU, call updateMesh() to push the change, and compare GL buffers, counts or views with the
 * batch's own data or with worked-out values. Order matters: a new batch has no buffers until an
 * update runs, and an update clears the record of changed meshes, so what a later update uploads
 * depends on the edits made since the last one.
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "LumaraEngine/Tools/MeshBatch.h"
#include "LumaraEngine/Tools/MeshLayout.h"
#include "../../Base/MeshTestSupport.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using TestSupport::MeshBuilder;

namespace {

// Vertex k lies at (k, first + k, 0), so meshes with well separated values of first stay
// distinguishable once merged. An empty index list gives a mesh that is not indexed.
MeshData positionMesh(std::uint32_t vertexCount, float first, const std::vector<std::uint32_t>& indices = {}) {
    std::vector<Vector3> positions;
    for(std::uint32_t k = 0; k != vertexCount; ++k) positions.emplace_back(float(k), first + float(k), 0.0f);
    MeshBuilder builder{vertexCount};
    builder.add(MeshAttribute::Position, VertexFormat::Vector3, positions);
    if(!indices.empty()) builder.indices(indices);
    return builder.build();
}

// Copies instead of casting the pointer, since a char buffer need not be aligned for T. The
// division drops trailing bytes that do not fill a whole T.
template<class T> std::vector<T> valuesOf(const std::vector<char>& bytes) {
    std::vector<T> out(bytes.size()/sizeof(T));
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if(!out.empty()) std::memcpy(out.data(), bytes.data(), out.size()*sizeof(T));
    return out;
}

// std::span has no operator==, so the data is copied into a vector that EXPECT_EQ can compare.
std::vector<char> bytesOf(std::span<const char> data) { return {data.begin(), data.end()}; }

/* The object ids of the vertex buffer, read back from the GPU (default layout: at byte 20) */
std::vector<std::uint32_t> objectIds(GL::Buffer& buffer, std::size_t vertexCount) {
    // The stride of 32 is fixed here as well, so this works only for batches with the default
    // layout.
    const std::vector<char> bytes = buffer.subData(0, vertexCount*32);
    std::vector<std::uint32_t> out;
    for(std::size_t v = 0; v != vertexCount; ++v) {
        std::uint32_t id;
        std::memcpy(&id, bytes.data() + v*32 + 20, 4);
        out.push_back(id);
    }
    return out;
}

/* Every test runs on the test program's windowless EGL context */
struct MeshBatchGL: GL::GLTest {};

/* A batch of the 3-vertex, 3-index and 5-vertex, 6-index meshes */
struct TwoMeshBatchGL: MeshBatchGL {
    // Fills only the CPU side. No update runs here, so each test can still set the id offset or
    // the reserves before the first upload.
    void SetUp() override {
        MeshBatchGL::SetUp();
        batch.addMeshes({first, second});
    }
    MeshData first = positionMesh(3, 10.0f, {0, 1, 2});
    MeshData second = positionMesh(5, 20.0f, {0, 1, 2, 2, 3, 4});
    MeshBatch batch;
};

}

TEST_F(MeshBatchGL, NewBatchUpdatesOnlyWhenForced) {
    MeshBatch batch;
    EXPECT_FALSE(batch.updateMesh());
    EXPECT_FALSE(batch.vertexBuffer().isCreated());
    EXPECT_FALSE(batch.glMesh().isCreated());

    // The flag makes an update run even with no meshes, and that update resets it, so the next
    // call has nothing to do and returns false.
    batch._forceUpdate = true;
    EXPECT_TRUE(batch.updateMesh());
    EXPECT_TRUE(batch.vertexBuffer().isCreated());
    EXPECT_TRUE(batch.indexBuffer().isCreated());
    EXPECT_TRUE(batch.glMesh().isCreated());
    EXPECT_FALSE(batch._forceUpdate);
    EXPECT_FALSE(batch.updateMesh());
}

TEST_F(TwoMeshBatchGL, UploadWritesObjectIdsAndViews) {
    // Must be set before the update, which writes offset plus mesh index as each vertex's object
    // id: 7 for mesh 0 and 8 for mesh 1.
    batch._idOffset = 7;
    ASSERT_TRUE(batch.updateMesh());
    // A begin above the end stands for an empty dirty range, the same state a new batch starts in.
    EXPECT_EQ(batch.dirtyBegin(), 1000000);
    EXPECT_EQ(batch.dirtyEnd(), 0);

    // Mesh 1 starts at vertex 3, so its indices 0, 1, 2, 2, 3, 4 are stored as 3, 4, 5, 5, 6, 7.
    EXPECT_EQ(valuesOf<std::uint32_t>(batch.indexBuffer().data()), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 5, 6, 7}));
    // Equality with the CPU copy shows that the object ids are written into the batch's own vertex
    // data too, not just into the buffer.
    EXPECT_EQ(batch.vertexBuffer().data(), bytesOf(batch.meshData().vertexData()));
    EXPECT_EQ(objectIds(batch.vertexBuffer(), 8), (std::vector<std::uint32_t>{7, 7, 7, 8, 8, 8, 8, 8}));
    EXPECT_EQ(batch.indexCapacity(), 9u);
    EXPECT_EQ(batch.vertexCapacity(), 8u);

    EXPECT_TRUE(batch.glMesh().isIndexed());
    EXPECT_EQ(batch.glMesh().count(), 9);
    EXPECT_EQ(batch.mesh(0)._count, 3u);
    EXPECT_EQ(batch.mesh(0)._indexOffset, 0u);
    EXPECT_EQ(batch.mesh(1)._count, 6u);
    // Index offsets are in bytes: the 3 indices of mesh 0 take 3*4 = 12.
    EXPECT_EQ(batch.mesh(1)._indexOffset, 12u);
    EXPECT_EQ(batch.mesh(1)._mesh, &batch.glMesh());

    const GL::MeshView second = batch.mesh(1);
    EXPECT_EQ(second.count(), 6);
    EXPECT_EQ(second.indexOffset(), 12u);
    EXPECT_EQ(second.instanceCount(), 1);

    // The arguments are the first mesh and the number of meshes, so (0, 2) draws 3 + 6 = 9 indices
    // and (1, 1) draws mesh 1 alone.
    const GL::MeshView both = batch.meshRange(0, 2);
    EXPECT_EQ(both.count(), 9);
    EXPECT_EQ(both.indexOffset(), 0u);
    const GL::MeshView last = batch.meshRange(1, 1);
    EXPECT_EQ(last.count(), 6);
    EXPECT_EQ(last.indexOffset(), 12u);
}

TEST_F(TwoMeshBatchGL, RemovalUploadsFromTheFirstChangedMeshOnly) {
    const MeshData third = positionMesh(4, 30.0f, {0, 1, 2, 3, 2, 1});
    batch.addMesh(third);
    // This update has to precede the removal. It allocates the buffers and empties the dirty
    // range, so that the removal alone decides what is uploaded next.
    ASSERT_TRUE(batch.updateMesh());
    const std::size_t vertexBufferSize = batch.vertexBuffer().size();

    /* Scribble over mesh 0 on the GPU: an upload that starts at mesh 1 leaves it there */
    const std::vector<char> scribble(3*32, char(0x5a));
    batch.vertexBuffer().setSubData(0, scribble.data(), scribble.size());

    // The third mesh's 4 vertices move down from vertex 8 to vertex 3, so bytes 96 to 224 are
    // uploaded and the old tail up to 384 is invalidated. Its 6 indices likewise move to bytes 12
    // to 36, out of the 60 used before.
    batch.removeMeshes(1, 1);
    const MeshBatchUpdate pending = batch.pendingUpdate();
    EXPECT_FALSE(pending.vertices.reallocate);
    EXPECT_EQ(pending.vertices.uploadBegin, 3u*32);
    EXPECT_EQ(pending.vertices.uploadEnd, 7u*32);
    EXPECT_EQ(pending.vertices.invalidateBegin, 7u*32);
    EXPECT_EQ(pending.vertices.invalidateEnd, 12u*32);
    EXPECT_EQ(pending.indices.uploadBegin, 12u);
    EXPECT_EQ(pending.indices.uploadEnd, 36u);
    EXPECT_EQ(pending.indices.invalidateEnd, 15u*4);
    ASSERT_TRUE(batch.updateMesh());

    EXPECT_EQ(batch.vertexBuffer().size(), vertexBufferSize);
    const std::vector<char> gpu = batch.vertexBuffer().subData(0, 7*32);
    EXPECT_EQ(std::vector<char>(gpu.begin(), gpu.begin() + 3*32), scribble);
    const std::vector<char> cpu = bytesOf(batch.meshData().vertexData());
    EXPECT_EQ(std::vector<char>(gpu.begin() + 3*32, gpu.end()), std::vector<char>(cpu.begin() + 3*32, cpu.end()));
    // The third mesh's indices were stored from base 8 and drop by the 5 removed vertices: 8, 9,
    // 10, 11, 10, 9 become 3, 4, 5, 6, 5, 4.
    EXPECT_EQ(valuesOf<std::uint32_t>(batch.indexBuffer().subData(0, 9*4)),
        (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 5, 4}));
    // Ids follow the position in the batch, so the moved mesh changes from id 2 to id 1.
    EXPECT_EQ(objectIds(batch.vertexBuffer(), 7)[3], 1u);
    EXPECT_EQ(batch.mesh(1)._indexOffset, 12u);
    EXPECT_EQ(batch.mesh(1)._count, 6u);
}

TEST_F(TwoMeshBatchGL, RemovingTheFirstMeshRewritesObjectIdsFromZero) {
    ASSERT_TRUE(batch.updateMesh());
    // The remaining mesh was uploaded with id 1 and indices based at 3. Both must be rewritten, as
    // it is now mesh 0 and starts at vertex 0.
    batch.removeMeshes(0, 1);
    ASSERT_TRUE(batch.updateMesh());
    EXPECT_EQ(valuesOf<std::uint32_t>(batch.indexBuffer().subData(0, 24)), (std::vector<std::uint32_t>{0, 1, 2, 2, 3, 4}));
    EXPECT_EQ(objectIds(batch.vertexBuffer(), 5), (std::vector<std::uint32_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(batch.vertexBuffer().subData(0, 5*32), bytesOf(batch.meshData().vertexData()));
    EXPECT_EQ(batch.glMesh().count(), 6);
    EXPECT_EQ(batch.mesh(0)._count, 6u);
    EXPECT_EQ(batch.mesh(0)._indexOffset, 0u);
}

TEST_F(TwoMeshBatchGL, AReserveReallocatesOnEveryUpdateThatOutgrowsTheCapacity) {
    batch._reservedVertexCount = 4;
    batch._reservedIndexCount = 16;
    ASSERT_TRUE(batch.updateMesh());
    EXPECT_EQ(batch.vertexBuffer().size(), (8u + 4u)*32);
    EXPECT_EQ(batch.indexBuffer().size(), (9u + 16u)*4);
    EXPECT_EQ(batch.vertexCapacity(), 8u); /* the reserve is not counted */

    // The 11 vertices would fit the 12 allocated, but the update compares them with the capacity
    // of 8 and reallocates to 11 + 4 = 15.
    batch.addMesh(first);
    ASSERT_TRUE(batch.updateMesh());
    EXPECT_EQ(batch.vertexBuffer().size(), (11u + 4u)*32);
    EXPECT_EQ(batch.indexBuffer().size(), (12u + 16u)*4);
    EXPECT_EQ(batch.vertexBuffer().subData(0, 11*32), bytesOf(batch.meshData().vertexData()));

    /* Without a reserve a shrinking batch keeps its buffers */
    batch._reservedVertexCount = 0;
    batch._reservedIndexCount = 0;
    // Back to 8 vertices, which is within the capacity, so the 15-vertex allocation stays.
    batch.removeMeshes(2, 1);
    ASSERT_TRUE(batch.updateMesh());
    EXPECT_EQ(batch.vertexBuffer().size(), (11u + 4u)*32);
}

TEST_F(MeshBatchGL, SkinnedLayoutDrawsPointsWithBaseVertices) {
    // With this layout the batch is drawn as points without indices, so counts are vertices: mesh
    // 1 has count 4 although it came with 3 indices, and its base vertex 3 skips mesh 0.
    MeshBatch batch{getLayout(MeshDataFlag::Position|MeshDataFlag::Skinning|MeshDataFlag::Quantized, 0)};
    const MeshData a = positionMesh(3, 0.0f, {0, 1, 2}), b = positionMesh(4, 0.0f, {0, 1, 2});
    batch.addMeshes({a, b});
    ASSERT_TRUE(batch.updateMesh());
    EXPECT_FALSE(batch.glMesh().isIndexed());
    EXPECT_EQ(batch.glMesh().primitive(), MeshPrimitive::Points);
    EXPECT_EQ(batch.glMesh().count(), 7);
    EXPECT_EQ(batch.mesh(1)._baseVertex, 3u);
    EXPECT_EQ(batch.mesh(1)._count, 4u);
    const GL::MeshView view = batch.mesh(1);
    EXPECT_EQ(view.baseVertex(), 3);
    EXPECT_EQ(view.count(), 4);
    const GL::MeshView range = batch.meshRange(0, 2);
    EXPECT_EQ(range.baseVertex(), 0);
    EXPECT_EQ(range.count(), 7);
}

TEST_F(TwoMeshBatchGL, MovingKeepsViewsOnTheMovedMesh) {
    batch._forceUpdate = false;
    ASSERT_TRUE(batch.updateMesh());
    // Set after the update, so that the moved-to batch can show that a pending flag travels along.
    batch._forceUpdate = true;
    MeshBatch moved{std::move(batch)};
    EXPECT_TRUE(moved._forceUpdate);
    // A view points at the GL mesh held inside its batch, whose address differs after a move. It
    // must therefore name the new owner's mesh, not the old one's.
    EXPECT_EQ(moved.mesh(1)._mesh, &moved.glMesh());
    MeshBatch assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.mesh(0)._mesh, &assigned.glMesh());
    // Nothing was edited since the last upload, so this update runs only because the flag survived
    // both moves.
    EXPECT_TRUE(assigned.updateMesh());
}

// A default view belongs to no batch and has a null _mesh, so there is nothing to draw from and
// the conversion stops with a message.
TEST(MeshView, ConvertingADefaultViewAborts) {
    const MeshView view;
    LUMARA_EXPECT_ABORT((void)GL::MeshView(view), "MeshView: Cannot convert to Gfx::MeshView, _mesh is nullptr");
}
