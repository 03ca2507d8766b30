/*
 * Checks the CPU side of a mesh batch: how adding and removing meshes lays out byte regions,
 * rewrites indices, tracks the dirty range and plans the next buffer update, all without calling
 * updateMesh(). Most cases start from a batch of two small meshes, make one edit, and compare
 * regions, indices and y coordinates with values worked out by hand. Since no update runs, the
 * dirty range is never cleared between edits. The last cases call concatenateAppend() directly and
 * compare it with a plain concatenation.
 */
#include <cstring>
#include <string>
#include <vector>

#include "Base/MeshTools.h"
#include "LumaraEngine/Tools/ConcatenateAppend.h"
#include "LumaraEngine/Tools/MeshBatch.h"
#include "LumaraEngine/Tools/MeshLayout.h"
#include "../../Base/MeshTestSupport.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using TestSupport::MeshBuilder;

namespace {

using Region = Utils::MemoryPartition::Region;

/* A triangle mesh with positions (k, first + k, 0) for vertex k, so that every vertex of a batch
   can be traced back to its mesh, and the given indices (none: not indexed) */
template<class T = std::uint32_t> MeshData positionMesh(std::uint32_t vertexCount, float first, const std::vector<T>& indices = {}) {
    std::vector<Vector3> positions;
    for(std::uint32_t k = 0; k != vertexCount; ++k) positions.emplace_back(float(k), first + float(k), 0.0f);
    MeshBuilder builder{vertexCount};
    builder.add(MeshAttribute::Position, VertexFormat::Vector3, positions);
    if(!indices.empty()) builder.indices(indices);
    return builder.build();
}

// Pairs the partition's parallel offset and size arrays, both in bytes, and stops at the used
// regions, so spare capacity does not show up in comparisons.
std::vector<Region> regions(const Utils::MemoryPartition& partition) {
    std::vector<Region> out;
    for(std::size_t i = 0; i != partition.usedRegionCount(); ++i)
        out.push_back({partition.offsets()[i], partition.sizes()[i]});
    return out;
}

// The y coordinates alone tell which mesh each vertex came from and in what order, provided the
// meshes were built with separate ranges.
std::vector<float> positionYs(const MeshData& mesh) {
    std::vector<float> out;
    for(const Vector3& position: mesh.attribute<Vector3>(MeshAttribute::Position)) out.push_back(position.y);
    return out;
}

/* The batch of the worked example: a 3-vertex mesh with 3 indices and a 5-vertex mesh with 6 */
struct TwoMeshBatch: testing::Test {
    void SetUp() override {
        batch.addMeshes({first, second});
    }
    MeshData first = positionMesh<std::uint32_t>(3, 10.0f, {0, 1, 2});
    MeshData second = positionMesh<std::uint32_t>(5, 20.0f, {0, 1, 2, 2, 3, 4});
    MeshBatch batch;
};

}

namespace LumaraEngine::Utils {
// Defined in the namespace that encloses MemoryPartition because std::vector's comparison finds it
// by argument-dependent lookup. In the unnamed namespace above it would not be found.
bool operator==(const MemoryPartition::Region& a, const MemoryPartition::Region& b) {
    return a.offset == b.offset && a.size == b.size;
}
// GoogleTest finds this by the same lookup and prints regions as {offset, size} in failures
// instead of raw bytes.
void PrintTo(const MemoryPartition::Region& region, std::ostream* out) {
    *out << "{" << region.offset << ", " << region.size << "}";
}
}

TEST(MeshBatch, DefaultLayoutAndCleanState) {
    const MeshBatch batch;
    EXPECT_EQ(batch.stride(), 32u);
    EXPECT_EQ(batch.meshCount(), 0u);
    EXPECT_EQ(batch.meshData().primitive(), MeshPrimitive::Triangles);
    EXPECT_EQ(batch.meshData().indexType(), MeshIndexType::UnsignedInt);
    ASSERT_EQ(batch.meshData().attributeCount(), 5u);
    EXPECT_EQ(batch.meshData().attributeFormat(3), VertexFormat::Vector3sNormalized);
    // An empty dirty range has its begin above its end, and with _forceUpdate unset the pending
    // update has no reason to run.
    EXPECT_EQ(batch.dirtyBegin(), 1000000);
    EXPECT_EQ(batch.dirtyEnd(), 0);
    EXPECT_FALSE(batch.pendingUpdate().run);
}

TEST_F(TwoMeshBatch, AddingLaysOutRegionsAndAbsoluteIndices) {
    EXPECT_EQ(batch.meshCount(), 2u);
    // Regions are in bytes: 3 and 6 indices of 4 bytes give 12 and 24, and each mesh starts where
    // the one before it ends.
    EXPECT_EQ(regions(batch.indexRegions()), (std::vector<Region>{{0, 12}, {12, 24}}));
    EXPECT_EQ(regions(batch.vertexRegions()), (std::vector<Region>{{0, 3*32}, {3*32, 5*32}}));
    EXPECT_EQ(batch.vertexCounts(), (std::vector<std::uint32_t>{3, 5}));
    // Indices are absolute within the batch: mesh 1 starts at vertex 3, so its 0, 1, 2, 2, 3, 4
    // become 3, 4, 5, 5, 6, 7.
    EXPECT_EQ(batch.meshData().indicesAsArray(), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 5, 6, 7}));
    EXPECT_EQ(positionYs(batch.meshData()), (std::vector<float>{10, 11, 12, 20, 21, 22, 23, 24}));
    EXPECT_EQ(batch.meshData().vertexData().size(), 8u*32);
    // The dirty range counts meshes, not bytes, and its end is exclusive: 0 to 2 covers both
    // meshes.
    EXPECT_EQ(batch.dirtyBegin(), 0);
    EXPECT_EQ(batch.dirtyEnd(), 2);

    const MeshView view = batch.meshView(1);
    EXPECT_EQ(view._count, 6u);
    EXPECT_EQ(view._indexOffset, 12u);
    // Stays 0 because the stored indices already include the mesh's first vertex; a base vertex
    // would shift them twice.
    EXPECT_EQ(view._baseVertex, 0u);
}

TEST_F(TwoMeshBatch, AppendingKeepsEarlierMeshesAndWidensIndices) {
    /* The second add goes through the in-place append; 16- and 8-bit indices become 32-bit */
    const MeshData third = positionMesh<std::uint16_t>(4, 30.0f, {3, 2, 1, 0});
    const MeshData fourth = positionMesh<std::uint8_t>(3, 40.0f, {2, 1, 0});
    // The new meshes start at vertices 8 and 12, so 3, 2, 1, 0 turns into 11, 10, 9, 8 and 2, 1, 0
    // into 14, 13, 12. What was stored for the first two meshes must not change.
    batch.addMeshes({third, fourth});

    EXPECT_EQ(batch.meshCount(), 4u);
    EXPECT_EQ(batch.meshData().indexType(), MeshIndexType::UnsignedInt);
    EXPECT_EQ(batch.meshData().indicesAsArray(),
        (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 5, 6, 7, 11, 10, 9, 8, 14, 13, 12}));
    EXPECT_EQ(positionYs(batch.meshData()), (std::vector<float>{10, 11, 12, 20, 21, 22, 23, 24, 30, 31, 32, 33, 40, 41, 42}));
    EXPECT_EQ(regions(batch.indexRegions()), (std::vector<Region>{{0, 12}, {12, 24}, {36, 16}, {52, 12}}));
    EXPECT_EQ(regions(batch.vertexRegions()), (std::vector<Region>{{0, 96}, {96, 160}, {256, 128}, {384, 96}}));
    // None of the added meshes has object ids. The attribute comes from the batch's layout and
    // covers all 3 + 5 + 4 + 3 = 15 vertices.
    EXPECT_EQ(batch.meshData().attribute<std::uint32_t>(MeshAttribute::ObjectId).size(), 15u);
    EXPECT_EQ(batch.dirtyBegin(), 0);
    EXPECT_EQ(batch.dirtyEnd(), 4);
}

TEST_F(TwoMeshBatch, AttributesOutsideTheLayoutAreDroppedAndMissingOnesStayZero) {
    MeshBuilder builder{3};
    builder.add(MeshAttribute::Position, VertexFormat::Vector3, std::vector<Vector3>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    builder.add(MeshAttribute::Color, VertexFormat::Vector4, std::vector<Vector4>(3, Vector4{1.0f}));
    builder.indices(std::vector<std::uint32_t>{0, 1, 2});
    // The batch keeps its own layout whatever a mesh brings: Color has no place in it and is
    // dropped instead of widening the vertices.
    batch.addMesh(builder.build());

    const MeshData& data = batch.meshData();
    EXPECT_FALSE(data.hasAttribute(MeshAttribute::Color));
    // The new mesh takes vertices 8 to 10, so vertex 9 is its second one.
    EXPECT_EQ(data.attribute<Vector3>(MeshAttribute::Position)[9], (Vector3{4, 5, 6}));
    // The position fills the first 12 bytes of the 32-byte vertex. The other 20, object id
    // included, have no source in this mesh and must be zero rather than leftover memory.
    const std::vector<char> zeros(32 - 12, 0);
    EXPECT_EQ(std::memcmp(data.vertexData().data() + 9*32 + 12, zeros.data(), zeros.size()), 0);
}

TEST_F(TwoMeshBatch, RemovingTheFirstMeshLowersTheOthersIndices) {
    // The 3 removed vertices come off every later index: 3, 4, 5, 5, 6, 7 turns back into 0, 1, 2,
    // 2, 3, 4.
    batch.removeMeshes(0, 1);

    EXPECT_EQ(batch.meshCount(), 1u);
    EXPECT_EQ(regions(batch.indexRegions()), (std::vector<Region>{{0, 24}}));
    EXPECT_EQ(regions(batch.vertexRegions()), (std::vector<Region>{{0, 160}}));
    EXPECT_EQ(batch.vertexCounts(), (std::vector<std::uint32_t>{5}));
    EXPECT_EQ(batch.meshData().indicesAsArray(), (std::vector<std::uint32_t>{0, 1, 2, 2, 3, 4}));
    EXPECT_EQ(positionYs(batch.meshData()), (std::vector<float>{20, 21, 22, 23, 24}));
    EXPECT_EQ(batch.meshData().vertexCount(), 5u);
    // The data is cut to the remaining 6 indices of 4 bytes, with no stale tail left behind.
    EXPECT_EQ(batch.meshData().indexData().size(), 24u);
    EXPECT_EQ(batch.dirtyBegin(), 0);
    EXPECT_EQ(batch.dirtyEnd(), 1);
}

TEST(MeshBatch, RemovingARunKeepsTheVertexCountsOfLaterMeshes) {
    std::vector<MeshData> meshes;
    // Mesh i has i + 3 vertices and y values from 10*i, so every mesh has its own size and a count
    // kept for the wrong mesh would show.
    for(std::uint32_t i = 0; i != 5; ++i) meshes.push_back(positionMesh<std::uint32_t>(i + 3, 10.0f*float(i), {0, 1, 2}));
    MeshBatch batch;
    for(const MeshData& mesh: meshes) batch.addMesh(mesh);
    // Removes the meshes with 4 and 5 vertices, 9 in total. Mesh 3 moves from vertex 12 to 3 and
    // mesh 4 from 18 to 9, so their indices drop by 9: 12, 13, 14 become 3, 4, 5, and 18, 19, 20
    // become 9, 10, 11.
    batch.removeMeshes(1, 2);

    EXPECT_EQ(batch.vertexCounts(), (std::vector<std::uint32_t>{3, 6, 7}));
    EXPECT_EQ(regions(batch.vertexRegions()), (std::vector<Region>{{0, 96}, {96, 192}, {288, 224}}));
    EXPECT_EQ(regions(batch.indexRegions()), (std::vector<Region>{{0, 12}, {12, 12}, {24, 12}}));
    EXPECT_EQ(batch.meshData().indicesAsArray(), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 9, 10, 11}));
    EXPECT_EQ(positionYs(batch.meshData()),
        (std::vector<float>{0, 1, 2, 30, 31, 32, 33, 34, 35, 40, 41, 42, 43, 44, 45, 46}));
    EXPECT_EQ(batch.dirtyBegin(), 0); /* never updated */
    EXPECT_EQ(batch.dirtyEnd(), 3);
}

TEST_F(TwoMeshBatch, RemovingNothingChangesNothing) {
    batch.removeMeshes(1, 0);
    // A start equal to the mesh count is accepted when nothing is removed, since 2 + 0 does not go
    // past the 2 meshes.
    batch.removeMeshes(2, 0);
    EXPECT_EQ(batch.meshCount(), 2u);
    EXPECT_EQ(batch.meshData().indicesAsArray(), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 5, 6, 7}));
    EXPECT_EQ(regions(batch.indexRegions()).size(), 2u);
}

TEST_F(TwoMeshBatch, RemovingEverythingLeavesAnEmptyBatchThatTakesNewMeshes) {
    batch.removeMeshes(0, 2);
    EXPECT_EQ(batch.meshCount(), 0u);
    EXPECT_EQ(batch.meshData().vertexCount(), 0u);
    EXPECT_EQ(batch.meshData().indexCount(), 0u);
    EXPECT_EQ(batch.indexRegions().endOffset(), 0u);

    // The regions have to start again at 0. If the removed meshes left an offset behind, the new
    // mesh's indices and vertex region would be shifted by it.
    batch.addMesh(second);
    EXPECT_EQ(batch.meshData().indicesAsArray(), (std::vector<std::uint32_t>{0, 1, 2, 2, 3, 4}));
    EXPECT_EQ(regions(batch.vertexRegions()), (std::vector<Region>{{0, 160}}));
}

TEST_F(TwoMeshBatch, RemovingPastTheLastMeshAborts) {
    // Meshes 1 and 2 are asked for but the batch ends after mesh 1. The range is checked as a
    // whole, so a valid start does not help.
    LUMARA_EXPECT_ABORT(batch.removeMeshes(1, 2),
        "MeshBatch::removeMeshes(): Cannot remove 2 meshes after 1 with 2 meshes contained in batch");
}

TEST_F(TwoMeshBatch, ViewPastTheRegionCapacityAborts) {
    // HasSubstr takes the text literally; a plain string would be read as a regular expression, in
    // which the parentheses and the dot are special.
    EXPECT_DEATH(batch.meshView(2), testing::HasSubstr("Assertion index < _regions.size() failed"));
}

TEST(MeshBatch, NonIndexedMeshesStayNonIndexedThroughRemoval) {
    /* Without indices the batch holds none; a removal must not invent zero indices over the
       index regions */
    const MeshData a = positionMesh(3, 10.0f), b = positionMesh(6, 20.0f);
    MeshBatch batch;
    batch.addMeshes({a, b});
    EXPECT_FALSE(batch.meshData().isIndexed());
    // Index regions are kept even without indices, at 4 bytes per vertex: 3*4 = 12 and 6*4 = 24.
    // They carry the size of each mesh but no index data stands behind them.
    EXPECT_EQ(regions(batch.indexRegions()), (std::vector<Region>{{0, 12}, {12, 24}}));
    // With no indices to hold absolute positions, the view selects its mesh by base vertex, and
    // its count is in vertices.
    EXPECT_EQ(batch.meshView(1)._baseVertex, 3u);
    EXPECT_EQ(batch.meshView(1)._count, 6u);

    batch.removeMeshes(0, 1);
    EXPECT_FALSE(batch.meshData().isIndexed());
    EXPECT_EQ(batch.meshData().vertexCount(), 6u);
    EXPECT_EQ(positionYs(batch.meshData()), (std::vector<float>{20, 21, 22, 23, 24, 25}));
    // The remaining mesh has moved to the front, so its base vertex falls from 3 to 0.
    EXPECT_EQ(batch.meshView(0)._baseVertex, 0u);
    EXPECT_EQ(batch.meshView(0)._count, 6u);
}

TEST(MeshBatch, IndexedMeshAfterNonIndexedOnesGetsIndicesForAll) {
    const MeshData a = positionMesh(3, 10.0f), b = positionMesh<std::uint32_t>(3, 20.0f, {2, 1, 0});
    MeshBatch batch;
    // Once an indexed mesh joins, the whole batch needs indices: the first mesh receives 0, 1, 2
    // in vertex order, and the second has its 2, 1, 0 raised by 3 to 5, 4, 3.
    batch.addMesh(a).addMesh(b);
    EXPECT_EQ(batch.meshData().indicesAsArray(), (std::vector<std::uint32_t>{0, 1, 2, 5, 4, 3}));
    EXPECT_EQ(batch.meshView(1)._indexOffset, 12u);
    EXPECT_EQ(batch.meshView(1)._count, 3u);
}

TEST(MeshBatch, SkinnedLayoutViewsUseBaseVertices) {
    MeshBatch batch{getLayout(MeshDataFlag::Position|MeshDataFlag::Skinning|MeshDataFlag::Quantized, 0)};
    const MeshData a = positionMesh<std::uint32_t>(3, 0.0f, {0, 1, 2}), b = positionMesh<std::uint32_t>(4, 0.0f, {0, 1, 2});
    // Views of this layout address vertices even though both meshes have indices: mesh 1 starts at
    // vertex 3 and counts its 4 vertices, not its 3 indices, and the index offset is left at 0.
    batch.addMeshes({a, b});
    const MeshView view = batch.meshView(1);
    EXPECT_EQ(view._baseVertex, 3u);
    EXPECT_EQ(view._count, 4u);
    EXPECT_EQ(view._indexOffset, 0u);
}

/* The byte ranges of the next update, before any buffer exists */
TEST(MeshBatch, PendingUpdateOfANewBatch) {
    MeshBatch batch;
    EXPECT_FALSE(batch.pendingUpdate().run);
    // Forcing is the only reason to run here. With no data to hold, both buffers are invalidated
    // whole and neither is reallocated.
    batch._forceUpdate = true;
    const MeshBatchUpdate update = batch.pendingUpdate();
    EXPECT_TRUE(update.run);
    EXPECT_TRUE(update.indices.invalidateAll);
    EXPECT_TRUE(update.vertices.invalidateAll);
    EXPECT_FALSE(update.indices.reallocate);
    EXPECT_FALSE(update.vertices.reallocate);
}

TEST_F(TwoMeshBatch, FirstUpdateReallocatesWithTheReserve) {
    batch._reservedIndexCount = 10;
    batch._reservedVertexCount = 4;
    // The reserve enlarges the allocation but not the upload: indices get 36 + 40 = 76 bytes with
    // 36 uploaded, vertices 12*32 = 384 with 256 uploaded.
    const MeshBatchUpdate update = batch.pendingUpdate();
    ASSERT_TRUE(update.run);
    // Fields not set here keep their defaults, so comparing the whole struct also checks that the
    // upload starts at its default and that nothing else is requested.
    MeshBatchBufferUpdate indices;
    indices.reallocate = true;
    indices.allocationSize = 9*4 + 10*4;
    indices.uploadEnd = 9*4;
    EXPECT_EQ(update.indices, indices);
    MeshBatchBufferUpdate vertices;
    vertices.reallocate = true;
    vertices.allocationSize = (8 + 4)*32;
    vertices.uploadEnd = 8*32;
    EXPECT_EQ(update.vertices, vertices);
}

/* concatenateAppend on its own */

TEST(ConcatenateAppend, AppendsBehindTheDestinationsOwnData) {
    /* The builder lays attributes one after another, so the destination is not interleaved yet:
       its data is moved into the interleaved layout rather than grown in place */
    MeshBuilder builder{2};
    builder.add(MeshAttribute::Position, VertexFormat::Vector3, std::vector<Vector3>{{1, 2, 3}, {4, 5, 6}});
    builder.add(MeshAttribute::ObjectId, VertexFormat::UnsignedInt, std::vector<std::uint32_t>{7, 8});
    builder.indices(std::vector<std::uint16_t>{1, 0, 1});
    MeshData destination = builder.build();
    // The append changes the destination, so the expected result has to be built from a copy taken
    // beforehand.
    const MeshData reference = destination.copy();
    const MeshData other = positionMesh<std::uint32_t>(3, 50.0f, {2, 1, 0});

    const MeshData expected = MeshTools::concatenate(std::vector<std::reference_wrapper<const MeshData>>{reference, other});
    // Passing the destination as the first mesh stands for the data it already holds. It has 2
    // vertices, so the other mesh's 2, 1, 0 become 4, 3, 2, and its 16-bit indices are widened to
    // 32-bit.
    concatenateAppend(destination, std::vector<std::reference_wrapper<const MeshData>>{destination, other});
    EXPECT_EQ(destination.indexType(), MeshIndexType::UnsignedInt);
    EXPECT_EQ(destination.indicesAsArray(), (std::vector<std::uint32_t>{1, 0, 1, 4, 3, 2}));
    EXPECT_EQ(destination.vertexCount(), 5u);
    // Must stop the test on a mismatch, because the memcmp below reads the expected size from both
    // buffers.
    ASSERT_EQ(destination.vertexData().size(), expected.vertexData().size());
    EXPECT_EQ(std::memcmp(destination.vertexData().data(), expected.vertexData().data(), expected.vertexData().size()), 0);

    /* Now interleaved: appended again, in place */
    const MeshData reference2 = destination.copy();
    concatenateAppend(destination, std::vector<std::reference_wrapper<const MeshData>>{destination, other});
    const MeshData expected2 = MeshTools::concatenate(std::vector<std::reference_wrapper<const MeshData>>{reference2, other});
    EXPECT_EQ(destination.indicesAsArray(), expected2.indicesAsArray());
    ASSERT_EQ(destination.vertexData().size(), expected2.vertexData().size());
    EXPECT_EQ(std::memcmp(destination.vertexData().data(), expected2.vertexData().data(), expected2.vertexData().size()), 0);
}

TEST(ConcatenateAppend, MisuseAborts) {
    MeshData destination = positionMesh(3, 0.0f);
    const MeshData other = positionMesh(3, 0.0f);
    LUMARA_EXPECT_ABORT(concatenateAppend(destination, {}), "concatenateAppend(): no meshes passed");
    // An append leaves the destination's own data at the front, so it cannot stand behind another
    // mesh. Here it comes second, at index 1, which is the number in the message.
    LUMARA_EXPECT_ABORT(concatenateAppend(destination, std::vector<std::reference_wrapper<const MeshData>>{other, destination}),
        "concatenateAppend(): the destination can only be passed as the first mesh, not as mesh 1");
}
