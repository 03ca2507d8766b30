/*
 * Checks how a mesh manager keeps the mesh, material and skin numbers of scene components, and the
 * exact bytes it stores them in. The fixture registers a manager with a scene graph and fills it
 * with one plain and one skinned component. The tests then regroup, deactivate, delete, reload or
 * append these and read the values back by component Id. Slot order changes along the way, so an
 * Id goes through the id table while a bare unsigned short addresses a slot directly. World
 * placement needs a fixed order: mark objects dirty, compute the graph's absolute transformations,
 * then update the manager.
 */
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "Base/Math.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "LumaraEngine/Data/MeshManager.h"
#include "TestBytes.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using namespace LumaraEngine::Data;
using LumaraEngine::Data::Test::Bytes;
using LumaraEngine::Data::Test::bytesOf;
using LumaraEngine::Data::Test::copyOf;

namespace {

using Graph = DynamicSceneGraph<unsigned short>;
using Meshes = MeshManager<unsigned short>;
constexpr Id Root{0};

/* A scene with two objects and a mesh manager of 3 slots in 2 pipeline groups: B's skinned mesh
   in group 0, A's plain mesh in group 1 */
struct MeshScene: ::testing::Test {
    MeshScene() {
        graph.setComponentManager(0, "mesh", &meshes);
        c0 = meshes.addComponent(a);
        meshes.mesh(c0) = 5;
        meshes.material(c0) = 7;
        // Group 1, subgroup 0. Subgroup 0 holds plain meshes and subgroup 1 skinned ones, so the
        // sort key is 2*group + subgroup, here 2.
        meshes.setGroup(c0, 1, 0);
        c1 = meshes.addComponent(b);
        meshes.mesh(c1) = 6;
        meshes.material(c1) = 8;
        // A nonzero skin moves c1 to subgroup 1 of group 0, which is key 1.
        meshes.setSkin(c1, 3);
        // Active slots are ordered by key, not by activation: c1 with key 1 ends up in slot 0 and
        // c0 with key 2 in slot 1, although c0 is activated first.
        meshes.activate(c0);
        meshes.activate(c1);
    }

    // Members are constructed in declaration order, so this one exists before the graph and the
    // manager. The objects a and b need the graph and must stay below it.
    Debug quiet{nullptr};
    Graph graph{8, 1, 8};
    Id a = graph.addObject(Root);
    Id b = graph.addObject(Root);
    Meshes meshes{3, 2};
    Id c0, c1;
};

}

TEST_F(MeshScene, StoredBytes) {
    // The 70 bytes are 12 of header, 6 + 6 + 8 of component tables, 20 for the grouped part (4 + 6
    // + 10) and 6 for each of mesh, material and skin. Two groups with two subgroups give four
    // keys and five offsets: key 1 covers slots 0 to 1 and key 2 slots 1 to 2, end excluded, while
    // keys 0 and 3 are empty.
    const std::string expected = Bytes{}
        .u32(70).u16(3).u16(2).u16(2).u16(0)    /* header: size, capacity, active, used */
        .u16(1).u16(0).u16(0)                   /* id to index */
        .u16(1).u16(0).u16(0)                   /* index to id */
        .u16(2).u16(1).u16(0).u16(0)            /* owning objects, rounded up to even */
        .u32(2)                                 /* group count */
        .u16(1).u16(2).u16(0)                   /* keys: group 0 skinned, group 1 plain */
        .u16(0).u16(0).u16(1).u16(2).u16(2)     /* key offsets */
        .u16(6).u16(5).u16(0)                   /* mesh */
        .u16(8).u16(7).u16(0)                   /* material */
        .u16(3).u16(0).u16(0)                   /* skin */
        .str();
    EXPECT_EQ(bytesOf(meshes.data()), expected);

    /* A loaded copy reads the same components back */
    Meshes loaded{copyOf(meshes.data())};
    EXPECT_EQ(bytesOf(loaded.data()), expected);
    // The Ids from the first manager work here because the id table is part of the stored bytes.
    EXPECT_EQ(loaded.mesh(c0), 5);
    EXPECT_EQ(loaded.skin(c1), 3);
    EXPECT_EQ(loaded.group(c0), 1);
    EXPECT_EQ(loaded.subgroup(c1), 1);
    // Transformations are not among the 70 bytes, yet a loaded manager has one for each of its 3
    // slots.
    EXPECT_EQ(loaded.transformations().size(), 3u);
}

TEST(MeshManager, LeafBytesHaveNoPadding) {
    /* Capacity 5, 2 groups: the grouped part ends at a multiple of 4, the three u16 regions
       follow with 10 bytes each */
    Meshes meshes{5, 2};
    // The grouped part for 5 slots is 4 + 10 + 10 = 24 bytes. The remaining 30 are three regions
    // of 5 two-byte numbers.
    const std::size_t base = Meshes::dataSize(5) + Meshes::dataSize(5, 2);
    EXPECT_EQ(meshes.data().size(), base + 30);
    // Slot 4 starts 4*2 = 8 bytes into the mesh region, and material and skin begin at 10 and 20.
    // The low byte comes first, so 0x0102 shows 0x02 there.
    meshes.mesh((unsigned short)4) = 0x0102;
    meshes.material((unsigned short)0) = 0x0304;
    meshes.skin((unsigned short)0) = 0x0506;
    EXPECT_EQ(meshes.data()[base + 8], 0x02);
    EXPECT_EQ(meshes.data()[base + 10], 0x04);
    EXPECT_EQ(meshes.data()[base + 20], 0x06);
}

TEST_F(MeshScene, UpdateCachesWorldPlacementOfUnskinnedMeshes) {
    graph.localTransformation(a) = DualQuaternion::fromRotationTranslation(
        Quaternion{glm::angleAxis(glm::radians(90.0f), Vector3{0.0f, 0.0f, 1.0f})}, {1.0f, 2.0f, 3.0f});
    graph.localScaling(a) = {2.0f, 3.0f, 4.0f};
    // B is moved away from the origin so that the identity expected for its skinned mesh below
    // can't be mistaken for a copy of B's own placement.
    graph.localTransformation(b) = DualQuaternion::translation({5.0f, 0.0f, 0.0f});
    graph.setDirty(a);
    graph.setDirty(b);
    // This has to run before the manager's update, which caches the absolute transformations
    // computed here.
    graph.computeAbsoluteTransformations();
    meshes.update(0.016);

    /* A's plain mesh in group 1 */
    ASSERT_EQ(meshes.transformations(1).size(), 1u);
    EXPECT_EQ(meshes.transformations(1)[0], graph.absoluteTransformation(a));
    const std::span<Vector4> plain = meshes.scalingsData(1);
    ASSERT_EQ(plain.size(), 2u);
    // The fourth component carries the material number, 7 for A's mesh, next to the object's
    // scaling.
    EXPECT_EQ(plain[0], Vector4(2.0f, 3.0f, 4.0f, 7.0f));
    EXPECT_EQ(plain[1], Vector4(0.0f));
    EXPECT_EQ(meshes.scalings(1)[0], Vector3(2.0f, 3.0f, 4.0f));
    EXPECT_EQ(meshes.meshes(1)[0], 5);
    EXPECT_EQ(meshes.materials(1)[0], 7);

    /* B's skinned mesh is placed by its joints */
    EXPECT_EQ(meshes.transformations(0)[0], DualQuaternion{});
    EXPECT_EQ(meshes.scalingsData(0)[0], Vector4(1.0f, 1.0f, 1.0f, 8.0f));

    // Scaling applies first, then rotation, then translation. The comparison below allows 1e-5
    // because the manager gets there through a dual quaternion.
    const Matrix4 expected = glm::translate(Matrix4{1.0f}, Vector3{1.0f, 2.0f, 3.0f})*
        glm::rotate(Matrix4{1.0f}, glm::radians(90.0f), Vector3{0.0f, 0.0f, 1.0f})*
        glm::scale(Matrix4{1.0f}, Vector3{2.0f, 3.0f, 4.0f});
    const Matrix4 actual = meshes.absoluteTransformationAsMatrix(c0);
    for(int c = 0; c != 4; ++c) for(int r = 0; r != 4; ++r)
        EXPECT_NEAR(actual[c][r], expected[c][r], 1e-5f) << c << r;
}

TEST_F(MeshScene, SetSkinMovesBetweenSubgroups) {
    // Without a setGroup() or setSkin() call, c2 becomes a plain mesh of group 0, next to the
    // skinned c1.
    const Id c2 = meshes.addComponent(a);
    meshes.activate(c2);
    EXPECT_EQ(meshes.groupSize(0, 0), 1);
    // Clearing the flags makes sure that the one checked next was set by setSkin() and not by the
    // activation above.
    meshes.changedGroups().setAll(false);

    meshes.setSkin(c2, 3);
    EXPECT_EQ(meshes.subgroup(c2), 1);
    EXPECT_EQ(meshes.groupSize(0, 0), 0);
    EXPECT_EQ(meshes.groupSize(0, 1), 2);
    EXPECT_TRUE(meshes.changedGroups()[0]);

    /* 3 to 4 stays skinned: no regrouping */
    meshes.changedGroups().setAll(false);
    const unsigned short index = meshes.toIndex(c2);
    // The returned slot equals the old one, since only a change between zero and nonzero moves a
    // component to another subgroup.
    EXPECT_EQ(meshes.setSkin(c2, 4), index);
    EXPECT_FALSE(meshes.changedGroups()[0]);
    EXPECT_EQ(meshes.skin(c2), 4);

    meshes.setSkin(c2, 0);
    EXPECT_EQ(meshes.subgroup(c2), 0);
    EXPECT_EQ(meshes.groupSize(0, 0), 1);
    /* The data followed every move */
    EXPECT_EQ(meshes.mesh(c1), 6);
    EXPECT_EQ(meshes.skin(c1), 3);
    EXPECT_EQ(meshes.material(c0), 7);
}

TEST(MeshManager, MarkMeshDirtyGrowsTheBitSet) {
    Meshes meshes{64, 1};
    // 64 is one past the range 0 to 63. Asking about a number that was never marked answers false,
    // even one as far out as 5000.
    EXPECT_FALSE(meshes.isMeshDirty(64));
    meshes.markMeshDirty(64);
    EXPECT_TRUE(meshes.isMeshDirty(64));
    EXPECT_FALSE(meshes.isMeshDirty(63));
    EXPECT_FALSE(meshes.isMeshDirty(5000));
    EXPECT_TRUE(meshes.changedGroups()[0]);
}

TEST_F(MeshScene, DeleteAndDeactivateKeepDataWithComponents) {
    // c1 held slot 0 until now. Reading through its Id keeps working wherever the component is
    // moved to.
    meshes.deactivate(c1);
    EXPECT_EQ(meshes.numActiveComponents(), 1);
    EXPECT_EQ(meshes.mesh(c1), 6);
    EXPECT_EQ(meshes.skin(c1), 3);
    EXPECT_EQ(meshes.mesh(c0), 5);

    graph.deleteComponent(a, 0, c0);
    EXPECT_EQ(meshes.size(), 1);
    /* The parked slot is cleared */
    EXPECT_EQ(meshes.mesh(static_cast<unsigned short>(1)), 0);
    EXPECT_EQ(meshes.material(static_cast<unsigned short>(1)), 0);
    EXPECT_EQ(meshes.mesh(c1), 6);
}

TEST_F(MeshScene, AppendCarriesMeshesMaterialsAndSkins) {
    Graph target{4, 1, 4};
    Meshes targetMeshes{1, 2};
    target.setComponentManager(0, "mesh", &targetMeshes);
    const Id existing = targetMeshes.addComponent(target.addObject(Root));
    targetMeshes.mesh(existing) = 1;
    targetMeshes.activate(existing);

    /* Room for both: the grouped part for 3 slots and 2 groups plus 6 bytes per slot */
    EXPECT_EQ(targetMeshes.calculateJointChildDataSize(meshes), ((4*2 + 2*3 + 9) & ~3) + 6*3u);

    target.append(graph);
    ASSERT_EQ(targetMeshes.size(), 3);
    EXPECT_EQ(targetMeshes.numActiveComponents(), 3);
    EXPECT_EQ(targetMeshes.mesh(existing), 1);
    std::vector<std::vector<std::uint16_t>> appended;
    for(unsigned short i = 0; i != 3; ++i) {
        // Regrouping may put the existing component in any slot, so it is recognized by Id, and
        // the appended ones are compared without regard to order.
        if(targetMeshes.toId(i) == existing) continue;
        appended.push_back({targetMeshes.mesh(i), targetMeshes.material(i), targetMeshes.skin(i),
            targetMeshes.group(i), targetMeshes.subgroup(i)});
    }
    EXPECT_THAT(appended, ::testing::UnorderedElementsAre(
        std::vector<std::uint16_t>{5, 7, 0, 1, 0}, std::vector<std::uint16_t>{6, 8, 3, 0, 1}));
}
