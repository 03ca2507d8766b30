/*
 * Checks how the renderer turns the components of the mesh, text and collision managers into
 * batches on the GPU, both with a mesh copy per component and with multi-draw. A typical test
 * fills a scene, updates it, calls prepareBatches() for one batch per group, and then
 * updateMeshes() or updateTexts() to fill them. Changed bits and dirty marks in the managers
 * decide what is uploaded again. To see uploads that leave no other trace, tests overwrite
 * vertices on the GPU with junk and look whether it survives the next update.
 */
#include <cstring>
#include <vector>

#include "LumaraEngine/Data/CollisionManager.h"
#include "LumaraEngine/Data/FontData.h"
#include "LumaraEngine/Data/Owning.h"
#include "RendererTestSupport.h"
#include "TestFonts.h"

using namespace LumaraEngine;
using Test::Scene;
using Test::TestRenderer;
using Test::positionMesh;
using Test::skinnedMesh;
using TestSupport::CapturedOutput;

namespace {

/* Meshes by index: 0 none, 1 to 7 with 3, 4, ... 9 vertices */
std::vector<MeshData> meshList() {
    std::vector<MeshData> out;
    // The empty entry keeps the position in the list equal to the mesh index.
    out.emplace_back();
    // Mesh i gets i + 2 vertices, so mesh 3 has 5 and mesh 7 has 9: a vertex count in a batch
    // tells which mesh it came from.
    for(std::uint32_t i = 1; i != 8; ++i) out.push_back(positionMesh(i + 2, float(10*i)));
    return out;
}

std::vector<std::uint32_t> vertexCounts(const MeshBatch& batch) { return batch.vertexCounts(); }

/* The GPU bytes of mesh `mesh` of a batch, and the same bytes of its CPU copy */
std::vector<char> gpuBytes(MeshBatch& batch, std::uint32_t mesh) {
    // Regions are counted in bytes of the vertex buffer, and the CPU copy has the same layout, so
    // one offset serves both sides.
    const std::size_t offset = batch.vertexRegions().offsets()[mesh];
    return batch.vertexBuffer().subData(offset, batch.vertexRegions().sizes()[mesh]);
}
std::vector<char> cpuBytes(const MeshBatch& batch, std::uint32_t mesh) {
    const std::size_t offset = batch.vertexRegions().offsets()[mesh];
    const auto data = batch.meshData().vertexData().subspan(offset, batch.vertexRegions().sizes()[mesh]);
    return {data.begin(), data.end()};
}
/* Overwrites mesh `mesh`'s vertices on the GPU, so that a test sees whether they go up again */
void scribble(MeshBatch& batch, std::uint32_t mesh) {
    // The CPU copy is left alone, so afterwards the two sides agree only if the mesh was uploaded
    // again.
    const std::vector<char> junk(batch.vertexRegions().sizes()[mesh], char(0x7f));
    batch.vertexBuffer().setSubData(batch.vertexRegions().offsets()[mesh], junk.data(), junk.size());
}

Data::Owning<Data::FontData> fontData(std::span<const std::byte> blob) {
    Array<char> bytes{blob.size()};
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if(!blob.empty()) std::memcpy(bytes.data(), blob.data(), blob.size());
    return Data::Owning<Data::FontData>{std::move(bytes)};
}

using RendererBatches = GL::GLTest;

class RendererMultiDraw: public GL::GLTest {
protected:
    void SetUp() override {
        GL::GLTest::SetUp();
        // Without a context the query below has nothing to ask, so the failure of the base set-up
        // ends it here.
        if(HasFatalFailure()) return;
        // A skip in SetUp() also keeps the test body from running.
        if(!_context->context().isMultiDrawSupported()) GTEST_SKIP() << "the GL context has no multi-draw";
    }
};

}

TEST_F(RendererBatches, OneBatchPerGroupTypedByContent) {
    TestRenderer renderer;
    Scene scene{3};
    // Group 0 gets a mesh and a text, group 1 two meshes, and group 2 stays empty, so the three
    // possible outcomes for a type are covered.
    scene.addMesh(0, 1);
    scene.addText(0, "Hi", 1);
    scene.addMesh(1, 2);
    scene.addMesh(1, 3);
    scene.update();
    // The bits are cleared here so that one found set below must come from prepareBatches(), which
    // marks groups for filling their new batches.
    scene.meshes.changedGroups().setAll(false);

    ASSERT_TRUE(renderer.prepareBatches(scene.meshes, scene.texts));
    ASSERT_EQ(renderer.batchCount(), 3u);
    // In a group with both kinds of component the text decides the type.
    EXPECT_EQ(renderer.batchType(0), BatchType::Text);
    EXPECT_EQ(renderer.batchType(1), BatchType::Mesh);
    EXPECT_EQ(renderer.batchType(2), BatchType::Unknown);
    EXPECT_TRUE(scene.meshes.changedGroups()[1]);
    EXPECT_TRUE(scene.texts.changedGroups()[2]);
    // Index 0 stands for no collider batch.
    EXPECT_EQ(renderer.colliderBatch(), 0u);

    /* Per-object views over the managers' arrays of the group */
    Batch& meshes = renderer.batch(1);
    EXPECT_EQ(meshes._transformations.data(), scene.meshes.transformations(1).data());
    EXPECT_EQ(meshes._transformations.size(), 2u);
    // Each object has two vectors of object data with the scaling in the first, so two objects
    // make 4 entries and the scaling of object 1 is entry 2.
    EXPECT_EQ(meshes._objectData.size(), 4u);
    EXPECT_EQ(&meshes._scalings[1], &scene.meshes.scalingsData(1)[2]);
    EXPECT_EQ(renderer.batch(0)._transformations.size(), 1u);

    /* Transformations textures: 2 × objectsPerRow by 128 texels */
    EXPECT_EQ(renderer.transformationsTexture(2).size(), Vector2i(2*int(renderer.objectsPerRow()), 128));
    EXPECT_EQ(renderer.transformationsTexture(2).format(), GL::TextureFormat::RGBA32F);

    /* Types are given once */
    renderer.setBatchType(2, BatchType::Mesh);
    // The second type is ignored without a message, so the batch stays a mesh batch.
    renderer.setBatchType(2, BatchType::Text);
    EXPECT_EQ(renderer.batchType(2), BatchType::Mesh);
    EXPECT_DEATH(renderer.setBatchType(2, BatchType::Unknown), testing::HasSubstr("Assertion type != BatchType::Unknown failed at "));
    // 7 is not one of the batch types, and creating a batch of it has to abort rather than return
    // nothing.
    LUMARA_EXPECT_ABORT(renderer.createBatch(BatchType(7)), "Reached unreachable code");
}

TEST_F(RendererBatches, MismatchedGroupCountsLeaveNoBatches) {
    TestRenderer renderer;
    // Two groups for meshes and three for texts: a batch serves one group of both managers, so the
    // counts have to agree.
    Scene scene{2, 3};
    scene.addMesh(0, 1);
    const std::vector<MeshData> meshes = meshList();
    CapturedOutput output;
    EXPECT_FALSE(renderer.prepareBatches(scene.meshes, scene.texts));
    EXPECT_EQ(renderer.batchCount(), 0u);
    EXPECT_EQ(output.errors(),
        "AbstractRenderer::prepareBatches(): Mesh and text manager have mismatching number of groups: 2 and 3\n");
    // With no batches the updates have nowhere to put data. They warn and return false instead of
    // indexing the empty list.
    EXPECT_FALSE(renderer.updateMeshes(scene.meshes, meshes));
    EXPECT_FALSE(renderer.updateTexts(scene.texts));
    EXPECT_EQ(output.warnings(),
        "AbstractRenderer::updateMeshes(): prepareBatches() call would have been required, since batch count is insufficient\n"
        "AbstractRenderer::updateTexts(): prepareBatches() call would have been required, since batch count is insufficient\n");
}

TEST_F(RendererBatches, UpdatingWithoutBatchesWarnsAndKeepsTheBits) {
    TestRenderer renderer;
    Scene scene;
    scene.addMesh(0, 1);
    const std::vector<MeshData> meshes = meshList();
    CapturedOutput output;
    EXPECT_FALSE(renderer.updateMeshes(scene.meshes, meshes));
    EXPECT_EQ(output.warnings(),
        "AbstractRenderer::updateMeshes(): prepareBatches() call would have been required, since batch count is insufficient\n");
    // The bit has to outlive the failed update, or the group would not be filled once
    // prepareBatches() has been called.
    EXPECT_TRUE(scene.meshes.changedGroups()[0]);
}

TEST_F(RendererBatches, OnlyTheTailFromTheFirstChangedComponentIsRebuilt) {
    TestRenderer renderer;
    Scene scene;
    std::vector<Data::Id> components;
    // Component order and mesh order differ on purpose: mesh 7 with its 9 vertices sits at
    // position 2, where a smaller mesh can replace it later.
    for(std::uint16_t mesh: {1, 2, 7, 4, 5}) components.push_back(scene.addMesh(0, mesh));
    scene.update();
    const std::vector<MeshData> meshes = meshList();
    ASSERT_TRUE(renderer.prepareBatches(scene.meshes, scene.texts));
    EXPECT_TRUE(renderer.updateMeshes(scene.meshes, meshes));
    Batch& batch = renderer.batch(0);
    EXPECT_EQ(vertexCounts(batch._meshBatch), (std::vector<std::uint32_t>{3, 4, 9, 6, 7}));
    EXPECT_EQ(batch._meshIds, (std::vector<std::uint16_t>{1, 2, 7, 4, 5}));
    // A successful update consumes the changed bit.
    EXPECT_FALSE(scene.meshes.changedGroups()[0]);

    /* A smaller mesh on the third component (so that the buffer is not reallocated): components
       2 to 4 go up again, 0 and 1 keep their GPU data */
    scribble(batch._meshBatch, 0);
    scribble(batch._meshBatch, 1);
    // The junk is read back as the expected value, so the checks below compare GPU bytes with GPU
    // bytes.
    const std::vector<char> scribbled0 = gpuBytes(batch._meshBatch, 0), scribbled1 = gpuBytes(batch._meshBatch, 1);
    scene.meshes.mesh(components[2]) = 3;
    // The changed bit makes the update look at the group. Comparing the new mesh indices with
    // those in _meshIds then gives position 2 as the first difference, where 7 has become 3.
    scene.meshes.changedGroups().set(0);
    EXPECT_TRUE(renderer.updateMeshes(scene.meshes, meshes));
    // Only the third count differs, 5 vertices instead of 9. The meshes behind it start earlier in
    // the buffer, which is why they have to go up again although they are the same.
    EXPECT_EQ(vertexCounts(batch._meshBatch), (std::vector<std::uint32_t>{3, 4, 5, 6, 7}));
    EXPECT_EQ(batch._meshIds, (std::vector<std::uint16_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(gpuBytes(batch._meshBatch, 0), scribbled0);
    EXPECT_EQ(gpuBytes(batch._meshBatch, 1), scribbled1);
    for(std::uint32_t mesh: {2u, 3u, 4u}) EXPECT_EQ(gpuBytes(batch._meshBatch, mesh), cpuBytes(batch._meshBatch, mesh)) << mesh;

    /* Only the changed bit: views refreshed, no mesh goes up */
    scribble(batch._meshBatch, 4);
    const std::vector<char> scribbled4 = gpuBytes(batch._meshBatch, 4);
    scene.meshes.changedGroups().set(0);
    renderer.updateMeshes(scene.meshes, meshes);
    EXPECT_EQ(batch._meshBatch.meshCount(), 5u);
    // The surviving junk proves that the bit alone causes no upload while the mesh indices are the
    // same.
    EXPECT_EQ(gpuBytes(batch._meshBatch, 4), scribbled4);

    /* A mesh marked dirty: from its first component on */
    scene.meshes.markMeshDirty(4);
    // Mesh 4 is shown by component 3, so components 3 and 4 go up. That replaces the junk in
    // component 4, while component 1 lies before the start and keeps its own. The dirty mark is
    // enough, no changed bit is set here.
    renderer.updateMeshes(scene.meshes, meshes);
    EXPECT_EQ(gpuBytes(batch._meshBatch, 3), cpuBytes(batch._meshBatch, 3));
    EXPECT_EQ(gpuBytes(batch._meshBatch, 4), cpuBytes(batch._meshBatch, 4));
    EXPECT_EQ(gpuBytes(batch._meshBatch, 1), scribbled1);
    // The update takes the mark back, otherwise the same tail would go up again with the next one.
    EXPECT_FALSE(scene.meshes.isMeshDirty(4));

    /* The GL view of one component */
    const GL::MeshView view = renderer.mesh(scene.meshes, components[2]);
    // Component 2 now shows mesh 3, which has 3 + 2 = 5 vertices.
    EXPECT_EQ(view.count(), 5);
    EXPECT_EQ(&view.mesh(), &batch._meshBatch.glMesh());
}

TEST_F(RendererBatches, SkinnedMeshesAreCopiedForTheSkinningPass) {
    struct Case {
        const char* name;
        std::vector<std::uint16_t> unskinned, skinned;
        bool eightJoints;
        // The number of meshes before the first skinned one in the mesh batch, which turns a
        // position in the skinning batch into an object id.
        std::uint32_t idOffset;
    } cases[]{
        {"two plain, three skinned", {1, 2}, {5, 6, 7}, false, 2},
        {"only skinned", {}, {5, 7}, false, 0},
        {"eight joints per vertex", {1}, {6, 5}, true, 1},
    };
    for(const Case& data: cases) {
        SCOPED_TRACE(data.name);
        std::vector<MeshData> meshes = meshList();
        // Meshes 5, 6 and 7 become skinned ones with 4, 5 and 6 vertices, so the copies can be
        // told apart by their counts.
        for(std::uint16_t mesh: {5, 6, 7}) meshes[mesh] = skinnedMesh(mesh - 1, 0.0f, data.eightJoints);
        TestRenderer renderer;
        // The second joint set has to be in the layout before the batches are filled, or the
        // vertices would have no room for joints five to eight.
        if(data.eightJoints) renderer.setLayoutFlags(MeshDataFlag::Position,
            MeshDataFlag::Position|MeshDataFlag::Skinning|MeshDataFlag::SecondaryJoints);
        Scene scene;
        for(std::uint16_t mesh: data.unskinned) scene.addMesh(0, mesh);
        // Skins are numbered from 1 here, and the meshes added above without a skin count as
        // unskinned.
        std::uint16_t skin = 1;
        for(std::uint16_t mesh: data.skinned) scene.addMesh(0, mesh, skin++);
        scene.update();
        renderer.prepareBatches(scene.meshes, scene.texts);
        renderer.updateMeshes(scene.meshes, meshes);

        Batch& batch = renderer.batch(0);
        EXPECT_EQ(batch._meshBatch.meshCount(), data.unskinned.size() + data.skinned.size());
        ASSERT_EQ(batch._skinningBatch.meshCount(), data.skinned.size());
        EXPECT_EQ(batch._skinningBatch._idOffset, data.idOffset);
        EXPECT_EQ(batch._eightJoints, data.eightJoints);
        ASSERT_EQ(batch._skins.size(), data.skinned.size());
        EXPECT_EQ(batch._skins[0], 1);
        /* The skinning copies are the last meshes of the mesh batch, with the same object ids */
        for(std::size_t i = 0; i != data.skinned.size(); ++i) {
            // In the first case two plain meshes come first, so the skinned ones are at 2, 3 and 4
            // in the mesh batch and at 0, 1 and 2 in the skinning batch.
            const std::uint32_t inBatch = std::uint32_t(data.unskinned.size() + i);
            EXPECT_EQ(batch._skinningBatch.vertexCounts()[i], batch._meshBatch.vertexCounts()[inBatch]);
            // The region offset is in bytes, and divided by the stride it is the index of the
            // copy's first vertex.
            const std::uint32_t firstVertex = std::uint32_t(batch._skinningBatch.vertexRegions().offsets()[i]/batch._skinningBatch.stride());
            // The id stored in the vertex is the position in the mesh batch, not the one in the
            // skinning batch: copy 1 of the first case carries 3.
            EXPECT_EQ(batch._skinningBatch.meshData().attribute<std::uint32_t>(MeshAttribute::ObjectId)[firstVertex], inBatch);
        }
    }
}

TEST_F(RendererBatches, TextsWaitForAFont) {
    TestRenderer renderer;
    Scene scene;
    const Data::Id hi = scene.addText(0, "Hi", 1);
    scene.addText(0, "lo", 1);
    // Font 5 is beyond the end of the font list throughout the test.
    const Data::Id missing = scene.addText(0, "no font", 5);
    scene.update();
    renderer.prepareBatches(scene.meshes, scene.texts);

    /* Only the reserved font: nothing happens, the bits stay for when fonts arrive */
    std::vector<Data::Owning<Data::FontData>> fonts(1);
    // Entry 0 of the list is the reserved one, so font 1 of the first two texts does not exist
    // yet.
    renderer.updateFonts(fonts);
    EXPECT_FALSE(renderer.updateTexts(scene.texts));
    EXPECT_TRUE(scene.texts.changedGroups()[0]);
    EXPECT_EQ(renderer.batch(0)._meshBatch.meshCount(), 0u);

    const std::vector<std::byte>& blob = TextKit::Testing::dejaVuSansBlob("Hilo");
    ASSERT_FALSE(blob.empty());
    // The new entry gets index 1, the font that "Hi" and "lo" ask for. The renderer learns of it
    // through the second updateFonts() call.
    fonts.push_back(fontData(blob));
    renderer.updateFonts(fonts);
    EXPECT_TRUE(renderer.updateTexts(scene.texts));
    EXPECT_FALSE(scene.texts.changedGroups()[0]);
    Batch& batch = renderer.batch(0);
    EXPECT_EQ(renderer.batchType(0), BatchType::Text);
    ASSERT_EQ(batch._meshBatch.meshCount(), 3u);
    // The text without a font still takes a mesh and a draw range, with a count of 0, so ranges
    // and components keep the same indices.
    ASSERT_EQ(batch._drawRanges.size(), 3u);
    EXPECT_EQ(batch._drawRanges._mesh, &batch._meshBatch.glMesh());
    /* Two glyphs of two triangles each; a missing font draws nothing */
    EXPECT_EQ(renderer.textMesh(scene.texts, hi).count(), int(batch._drawRanges._counts[0]));
    EXPECT_GT(batch._drawRanges._counts[0], 0u);
    EXPECT_EQ(renderer.textMesh(scene.texts, missing).count(), 0);

    /* Nothing changed: nothing rebuilt */
    EXPECT_FALSE(renderer.updateTexts(scene.texts));
    const std::uint32_t before = batch._drawRanges._counts[0];
    scene.texts.setText(hi, "Hil");
    // setText() marks the change itself, so no bit has to be set by hand as for a mesh index.
    EXPECT_TRUE(renderer.updateTexts(scene.texts));
    EXPECT_GT(batch._drawRanges._counts[0], before);
}

TEST_F(RendererBatches, CollidersAreSpheresAndBoxes) {
    TestRenderer renderer;
    // Takes the output of constructing the graph and the manager, so it has to be declared before
    // them.
    Debug quiet{nullptr};
    Data::DynamicSceneGraph<unsigned short> graph{8, 1, 8};
    Data::CollisionManager<unsigned short> colliders{4};
    graph.setComponentManager(0, "collision", &colliders);
    const Quaternion turn = glm::angleAxis(0.5f, Vector3{0.0f, 1.0f, 0.0f});
    struct Collider { Data::ColliderType type; Vector3 extents; DualQuaternion placement; } list[]{
        {Data::ColliderType::Sphere, {2.0f, 0.0f, 0.0f}, DualQuaternion::translation({1.0f, 2.0f, 3.0f})},
        {Data::ColliderType::AxisAlignedBox, {1.0f, 2.0f, 3.0f}, DualQuaternion::fromRotationTranslation(turn, {4.0f, 0.0f, 0.0f})},
        {Data::ColliderType::Box, {0.5f, 1.0f, 1.5f}, DualQuaternion::rotation(turn)},
    };
    for(const Collider& c: list) {
        const Data::Id object = graph.addObject(Data::Id{0});
        // Setting the local transformation does not update the world one: the object is marked
        // dirty here and computed with the others after the loop.
        graph.localTransformation(object) = c.placement;
        graph.setDirty(object);
        const Data::Id collider = colliders.addComponent(object);
        colliders.collider(collider) = c.type;
        colliders.extents(collider) = c.extents;
        colliders.activate(collider);
    }
    graph.computeAbsoluteTransformations();

    CapturedOutput output;
    // Without a collider batch the call only warns. The 5 passed here and again below ends up as
    // the fourth component of each scaling.
    renderer.updateColliderVisualizationBatch(colliders, 5);
    EXPECT_EQ(output.warnings(), "AbstractRenderer::updateColliderVisualizationBatch(): Collider batch missing.\n");

    /* Without other batches it still gets an index that is not "none" */
    const std::uint32_t index = renderer.addColliderVisualizationBatch();
    // Index 0 would read as no collider batch, so an untyped batch is put there first and the
    // collider batch becomes number 1.
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(renderer.colliderBatch(), index);
    EXPECT_EQ(renderer.batchType(0), BatchType::Unknown);
    renderer.updateColliderVisualizationBatch(colliders, 5);
    ASSERT_EQ(renderer.colliderTransformations().size(), 3u);
    ASSERT_EQ(renderer.colliderObjectData().size(), 6u);
    // A sphere has its radius in the first extent only, and the visualization spreads it over all
    // three axes. Boxes use their extents as they are.
    EXPECT_EQ(renderer.colliderObjectData()[0], Vector4(2.0f, 2.0f, 2.0f, 5.0f));
    EXPECT_EQ(renderer.colliderObjectData()[1], Vector4(0.0f));
    EXPECT_EQ(renderer.colliderObjectData()[2], Vector4(1.0f, 2.0f, 3.0f, 5.0f));
    EXPECT_EQ(renderer.colliderObjectData()[4], Vector4(0.5f, 1.0f, 1.5f, 5.0f));
    /* The axis-aligned box loses its rotation, not its place; the box keeps its rotation */
    EXPECT_EQ(renderer.colliderTransformations()[1].real, Quaternion(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_NEAR(renderer.colliderTransformations()[1].translation().x, 4.0f, 1.0e-6f);
    EXPECT_EQ(renderer.colliderTransformations()[2].real, turn);

    // Without indices each triangle takes 3 vertices. The sphere's two polar rings have 8
    // triangles each and its six other rings 16, so 2·8·3 + 6·16·3 = 336; a box has 6 faces of 2
    // triangles, 36.
    Batch& batch = renderer.batch(index);
    /* Sphere (8 rings, 8 segments), box, box, all without indices */
    EXPECT_EQ(vertexCounts(batch._meshBatch), (std::vector<std::uint32_t>{336, 36, 36}));
    ASSERT_EQ(batch._drawRanges.size(), 3u);
    EXPECT_EQ(batch._drawRanges._mesh, &batch._meshBatch.glMesh());
    EXPECT_EQ(batch._scalings.size(), 3u);
    // The scalings step over the second vector of each object, so collider 1 reads entry 2 of the
    // object data.
    EXPECT_EQ(batch._scalings[1], renderer.colliderObjectData()[2]);
    EXPECT_EQ(batch._visible.wordCount(), 0u);
}

TEST_F(RendererMultiDraw, MeshesLiveOnceInTheSharedBatches) {
    TestRenderer renderer{true};
    // The skinning batch needs joints and weights beside the positions, so its layout is set
    // before any mesh goes in.
    renderer.setLayoutFlags(MeshDataFlag::Position, MeshDataFlag::Position|MeshDataFlag::Skinning);
    std::vector<MeshData> meshes = meshList();
    meshes[2] = skinnedMesh(4);
    Scene scene;
    const Data::Id first = scene.addMesh(0, 1);
    const Data::Id second = scene.addMesh(0, 3);
    scene.addMesh(0, 2, 1);
    scene.update();
    renderer.prepareBatches(scene.meshes, scene.texts);
    EXPECT_TRUE(renderer.updateMeshes(scene.meshes, meshes));

    MeshBatch& shared = renderer.sharedMeshBatch();
    // Both shared batches hold the whole mesh list, shown in the scene or not, so the mesh index
    // is also the index in the batch. A mesh that belongs in the other batch leaves an empty entry
    // to keep that so.
    ASSERT_EQ(shared.meshCount(), 8u);
    ASSERT_EQ(renderer.sharedSkinningBatch().meshCount(), 8u);
    /* The skinned mesh is empty in the shared mesh batch and the others in the skinning batch */
    EXPECT_EQ(shared.vertexCounts()[2], 0u);
    EXPECT_EQ(renderer.sharedSkinningBatch().vertexCounts()[2], 4u);
    EXPECT_EQ(renderer.sharedSkinningBatch().vertexCounts()[3], 0u);
    // Room for the output of the skinning pass: the one skinned component needs 4 vertices and 4
    // indices, kept behind the batch's own data.
    EXPECT_EQ(shared._reservedVertexCount, 4u);
    EXPECT_EQ(shared._reservedIndexCount, 4u);

    Batch& batch = renderer.batch(0);
    EXPECT_EQ(batch._meshBatch.meshCount(), 0u);
    ASSERT_EQ(batch._drawRanges.size(), 3u);
    EXPECT_EQ(batch._drawRanges._mesh, &shared.glMesh());
    // Component 1 shows mesh 3, so its range points at that mesh's part of the shared index buffer
    // and nothing is copied for the component.
    EXPECT_EQ(batch._drawRanges._indexOffsets[1], shared.mesh(3)._indexOffset);
    EXPECT_EQ(batch._drawRanges._counts[1], 5u);
    /* The skinned range: behind the batch's own indices */
    EXPECT_EQ(batch._drawRanges._indexOffsets[2], shared.meshData().indexData().size());
    EXPECT_EQ(batch._drawRanges._counts[2], 4u);
    // The skinning ranges list only skinned components, so the third component of the scene is
    // entry 0 here.
    ASSERT_EQ(batch._skinningRanges.size(), 1u);
    EXPECT_EQ(batch._skinningRanges._mesh, &renderer.sharedSkinningBatch().glMesh());
    EXPECT_EQ(batch._skinningRanges._counts[0], 4u);

    /* The skinned vertices' indices follow the batch's vertices */
    const std::vector<char> bytes = shared.indexBuffer().subData(shared.meshData().indexData().size(), 16);
    std::uint32_t indices[4];
    std::memcpy(indices, bytes.data(), 16);
    const std::uint32_t base = shared.meshData().vertexCount();
    EXPECT_EQ(indices[0], base);
    EXPECT_EQ(indices[3], base + 3);

    EXPECT_EQ(renderer.mesh(scene.meshes, second).count(), 5);
    EXPECT_EQ(renderer.mesh(scene.meshes, first).count(), 3);
}

TEST_F(RendererMultiDraw, AChangedMeshOfTheSameCountGoesUpAgain) {
    TestRenderer renderer{true};
    renderer.setLayoutFlags(MeshDataFlag::Position, MeshDataFlag::Position|MeshDataFlag::Skinning);
    std::vector<MeshData> meshes = meshList();
    Scene scene;
    scene.addMesh(0, 1);
    const Data::Id changed = scene.addMesh(0, 3);
    scene.update();
    renderer.prepareBatches(scene.meshes, scene.texts);
    renderer.updateMeshes(scene.meshes, meshes);

    /* Mesh 3 gets other vertices and another size; the list keeps its length */
    meshes[3] = positionMesh(8, 100.0f);
    // The mesh list still has 8 entries, so its length does not show the change and the dirty mark
    // has to.
    scene.meshes.markMeshDirty(3);
    EXPECT_TRUE(renderer.updateMeshes(scene.meshes, meshes));
    MeshBatch& shared = renderer.sharedMeshBatch();
    EXPECT_EQ(shared.vertexCounts()[3], 8u);
    EXPECT_EQ(gpuBytes(shared, 3), cpuBytes(shared, 3));
    Vector3 firstVertex;
    // The position comes first in the vertex, so the first 12 bytes of the region are its three
    // floats.
    std::memcpy(&firstVertex, gpuBytes(shared, 3).data(), 12);
    EXPECT_EQ(firstVertex, Vector3(100.0f, 100.5f, 100.0f));
    /* Meshes behind it moved: their ranges follow */
    EXPECT_EQ(gpuBytes(shared, 4), cpuBytes(shared, 4));
    // Component 1 shows mesh 3, so its range grows from 5 to 8. A range left at the old count
    // would draw only part of the new mesh.
    EXPECT_EQ(renderer.batch(0)._drawRanges._counts[1], 8u);
    EXPECT_EQ(renderer.batch(0)._drawRanges._indexOffsets[1], shared.mesh(3)._indexOffset);
    EXPECT_EQ(renderer.mesh(scene.meshes, changed).count(), 8);
}
