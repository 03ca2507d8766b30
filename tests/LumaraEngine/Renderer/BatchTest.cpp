/*
 * Exercises the parallel count, vertex offset and index offset arrays that describe draws, then
 * the batch that carries them beside its own meshes. Ranges are appended, copied between
 * containers, trimmed and turned back into mesh views. The last test follows a batch through a
 * chain of moves and checks where the mesh pointer in its ranges ends up.
 */
#include <utility>
#include <vector>

#include "../../Base/MeshTestSupport.h"
#include "LumaraEngine/Renderer/Batch.h"
#include "LumaraEngine/Renderer/BatchType.h"
#include "LumaraEngine/Renderer/MeshViewArrays.h"
#include "LumaraEngine/Tools/MeshLayout.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using TestSupport::printed;

namespace {

std::vector<std::uint32_t> counts(const MeshViewArrays& arrays) { return arrays._counts; }

}

TEST(BatchType, Prints) {
    EXPECT_EQ(printed(BatchType::Unknown), "BatchType::Unknown");
    EXPECT_EQ(printed(BatchType::Mesh), "BatchType::Mesh");
    EXPECT_EQ(printed(BatchType::Text), "BatchType::Text");
    EXPECT_EQ(printed(BatchType(0x7)), "BatchType(0x7)");
}

TEST(MeshViewArrays, AppendResizeAndRemoveKeepTheArraysParallel) {
    MeshViewArrays a{4};
    EXPECT_TRUE(a.empty());
    a.append(MeshView{nullptr, 6, 0, 12});
    // The arguments are count, vertex offset and index offset.
    a.append(3, 9, 0);
    a.append(5, 0, 48);
    a.append(7, 2, 1000);
    a.removeSuffix(0);
    EXPECT_EQ(counts(a), (std::vector<std::uint32_t>{6, 3, 5, 7}));

    /* One entry of another container, then all of it */
    MeshViewArrays b;
    // Index 3 picks only the entry {7, 2, 1000}; the next call adds all four, giving five.
    b.append(a, 3);
    b.append(a);
    EXPECT_EQ(counts(b), (std::vector<std::uint32_t>{7, 6, 3, 5, 7}));
    EXPECT_EQ(b._vertexOffsets, (std::vector<std::uint32_t>{2, 0, 9, 0, 2}));
    EXPECT_EQ(b._indexOffsets, (std::vector<std::uint64_t>{1000, 12, 0, 48, 1000}));

    // The argument is how many entries to drop, not how many to keep: 5 - 3 leaves 2.
    b.removeSuffix(3);
    EXPECT_EQ(counts(b), (std::vector<std::uint32_t>{7, 6}));
    b.resize(3);
    EXPECT_EQ(b._counts[2], 0u);
    EXPECT_EQ(b._indexOffsets[2], 0u);
    // Asking for more than the 3 entries present just empties the arrays.
    b.removeSuffix(10);
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(b._mesh, nullptr);
}

TEST(MeshViewArrays, MeshViewNeedsAMeshAnd32BitOffsets) {
    MeshViewArrays arrays;
    arrays.append(6, 4, 24);
    // One past the largest 32-bit value. Appending accepts it; only the conversion to a mesh view
    // rejects it.
    arrays.append(3, 0, std::uint64_t{1} << 32);
    LUMARA_EXPECT_ABORT(arrays.meshView(0), "MeshViewArrays::meshView(): _mesh is not set, cannot create mesh views");

    // Any non-null address will do, as the test only compares the pointer.
    GL::Mesh* mesh = reinterpret_cast<GL::Mesh*>(&arrays);
    arrays._mesh = mesh;
    const MeshView view = arrays.meshView(0);
    EXPECT_EQ(view._mesh, mesh);
    EXPECT_EQ(view._count, 6u);
    EXPECT_EQ(view._baseVertex, 4u);
    EXPECT_EQ(view._indexOffset, 24u);
    LUMARA_EXPECT_ABORT(arrays.meshView(1), "MeshViewArrays::meshView(): index offset exceeds 32 bits");
}

TEST(Batch, LayoutsAndMoves) {
    const std::vector<MeshAttributeData> first = getLayout(MeshDataFlag::Position|MeshDataFlag::ObjectIds, 0);
    const std::vector<MeshAttributeData> second = getLayout(MeshDataFlag::Position|MeshDataFlag::Skinning, 0);
    Batch batch{std::span<const MeshAttributeData>{first}, std::span<const MeshAttributeData>{second}};
    EXPECT_EQ(batch._meshBatch.stride(), 16u);
    EXPECT_EQ(batch._skinningBatch.stride(), 12u + 8u + 16u);
    EXPECT_EQ(Batch{}._meshBatch.stride(), MeshBatch{}.stride());

    /* Ranges over the batch's own mesh follow it; ranges over another mesh stay */
    batch._drawRanges._mesh = &batch._meshBatch.glMesh();
    batch._meshIds = {3, 4};
    // The mesh is a member of the batch, so its address changes with the move; a plainly copied
    // pointer would still refer to the source batch.
    Batch moved{std::move(batch)};
    EXPECT_EQ(moved._drawRanges._mesh, &moved._meshBatch.glMesh());
    EXPECT_EQ(moved._meshIds, (std::vector<std::uint16_t>{3, 4}));

    Batch assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned._drawRanges._mesh, &assigned._meshBatch.glMesh());

    GL::Mesh other{GL::NoCreate};
    assigned._drawRanges._mesh = &other;
    Batch again{std::move(assigned)};
    EXPECT_EQ(again._drawRanges._mesh, &other);
}
