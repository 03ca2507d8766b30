/*
 * Checks how the physics manager stores its components and what activation takes from them. Scene
 * settings and one record per slot lie in a single byte buffer, which is what survives growth,
 * appending and a rebuild of the manager. Meshes and the body of each component are kept outside
 * it: activation reads the record, looks up the mesh slot and fills the body. A changed record
 * thus reaches the body at the next activation, and mesh lists have to be installed before it.
 */
#include <cstddef>
#include <cstring>
#include <new>
#include <string>

#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "LumaraEngine/PhysX/PhysXCooking.h"
#include "LumaraEngine/PhysX/PhysXFoundation.h"
#include "LumaraEngine/PhysX/PhysXManager.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using namespace LumaraEngine::Data;

namespace {

using Graph = DynamicSceneGraph<unsigned short>;
using Manager = PhysXManager<unsigned short>;
constexpr Id Root{0};

/* A cooked convex stream: the hull of a tetrahedron scaled by `size` */
std::vector<char> cookedTetrahedron(float size) {
    // Shared by the process and made on first use; release() keeps it from being destroyed with
    // the temporary owner.
    if(!_pxFoundation) _pxFoundation = PhysXFoundation::create(PhysXVersion).release();
    // Four points not in one plane, the fewest that enclose a volume.
    const Vector3 points[]{{0, 0, 0}, {size, 0, 0}, {0, size, 0}, {0, 0, size}};
    PhysXConvexMeshDesc desc;
    desc.points = {4, sizeof(Vector3), points};
    desc.flags = PhysXConvexMeshDesc::ComputeConvex;
    std::vector<char> out;
    PhysXCooking::create(PhysXVersion, _pxFoundation)->cookConvexMesh(desc, out);
    return out;
}

// The graph is declared before the two objects because their initialisers already add to it. The
// manager comes after the graph and is therefore destroyed before it.
struct PhysXManagerTest: testing::Test {
    Debug quiet{nullptr};
    TestSupport::CapturedOutput output;
    Graph graph{8, 1, 16};
    Id first = graph.addObject(Root);
    Id second = graph.addObject(Root);
    Manager manager{0};

    void SetUp() override { graph.setComponentManager(0, "physx", &manager); }

    /* A convex-mesh body on `object` that uses mesh slot 0 */
    Id addConvexBody(Id object) {
        const Id id = manager.addComponent(object);
        // The reference is taken after addComponent(), as adding may have to enlarge the buffer
        // the records lie in.
        PhysXRecord& record = manager.record(id);
        record.shape = PhysXShape::ConvexMesh;
        record.meshSlot = 0;
        record.flags = PhysXFlag::AllowSimulation | PhysXFlag::AllowQuery;
        record.shapeParameters[0] = 2.0f;
        return id;
    }
};

}

TEST(PhysXRecord, StoredLayout) {
    EXPECT_EQ(offsetof(PhysXRecord, mass), 0u);
    EXPECT_EQ(offsetof(PhysXRecord, shapeParameters), 4u);
    EXPECT_EQ(offsetof(PhysXRecord, meshSlot), 16u);
    EXPECT_EQ(offsetof(PhysXRecord, staticFriction), 20u);
    EXPECT_EQ(offsetof(PhysXRecord, dynamicFriction), 24u);
    EXPECT_EQ(offsetof(PhysXRecord, bounciness), 28u);
    EXPECT_EQ(offsetof(PhysXRecord, linearDamping), 32u);
    EXPECT_EQ(offsetof(PhysXRecord, angularDamping), 36u);
    EXPECT_EQ(offsetof(PhysXRecord, flags), 40u);
    EXPECT_EQ(offsetof(PhysXRecord, shape), 41u);
    EXPECT_EQ(offsetof(PhysXRecord, groups), 42u);
    EXPECT_EQ(offsetof(PhysXRecord, block), 43u);
    EXPECT_EQ(offsetof(PhysXRecord, lockAxis), 44u);
    EXPECT_EQ(offsetof(PhysXRecord, solverPositionIterations), 45u);
    EXPECT_EQ(offsetof(PhysXRecord, solverVelocityIterations), 46u);
    EXPECT_EQ(PhysXShapeNames[std::size_t(PhysXShape::TriangleMesh)], "triangleMesh");

    /* A fresh record is all zero but its mesh slot, -1 */
    const PhysXRecord fresh;
    // All 48 bytes are compared, gaps between fields included, so those have to be zero as well.
    // The mesh slot is a 16-bit -1 at offset 16, hence two 0xff bytes and no more.
    char expected[48]{};
    expected[16] = expected[17] = '\xff';
    EXPECT_EQ(std::memcmp(&fresh, expected, 48), 0);
}

TEST(PhysXManager, BufferHoldsSettingsThenRecordsById) {
    // 32 bytes of settings plus 48 for each slot: 32 + 3 × 48 = 176. The settings are there even
    // without a slot.
    const struct { unsigned short capacity; std::size_t bytes; } cases[]{{0, 32}, {1, 80}, {3, 176}};
    for(const auto& c: cases) EXPECT_EQ(Manager::childDataSize(c.capacity), c.bytes) << c.capacity;

    const Manager empty{0};
    EXPECT_EQ(empty.name(), "physx");
    // The base part takes 12 bytes at capacity 0, and the settings follow it.
    EXPECT_EQ(empty.data().size(), 12u + 32u);
    /* The default scene settings are the first child bytes */
    const float expected[8]{0.05f, 0.02f, 0.0f, 0.0f, -9.81f, 0.0f, 1.0f, 10.0f};
    EXPECT_EQ(std::memcmp(empty.childData().data(), expected, 32), 0);

    const Manager three{3};
    ASSERT_EQ(three.records().size(), 3u);
    for(const PhysXRecord& record: three.records()) EXPECT_EQ(record.meshSlot, -1);
    EXPECT_EQ(reinterpret_cast<const char*>(three.records().data()), three.childData().data() + 32);
}

TEST_F(PhysXManagerTest, GrowthGivesFreshRecords) {
    // The manager starts without slots, so this first component forces it to grow and to warn
    // about it.
    const Id a = manager.addComponent(first);
    EXPECT_EQ(output.warnings(), "ComponentManager::addComponent(): On the fly allocation was required\n");
    ASSERT_GE(manager.capacity(), 1u);
    manager.record(a).meshSlot = 4;
    manager.allocate(40);
    EXPECT_EQ(manager.record(a).meshSlot, 4);
    // The records cover the whole capacity, not just slots in use. New slots must hold -1 already,
    // since zero bytes would name mesh slot 0.
    for(std::size_t i = 1; i != 40; ++i) EXPECT_EQ(manager.records()[i].meshSlot, -1) << i;
}

TEST_F(PhysXManagerTest, DeletedIdComesBackWithAFreshRecord) {
    const Id a = addConvexBody(first);
    manager.activate(a);
    graph.deleteComponent(first, 0, a);
    const Id again = manager.addComponent(second);
    // The freed id is handed out again, so anything left in its record or body would pass to an
    // unrelated object.
    EXPECT_EQ(again, a);
    EXPECT_EQ(manager.record(again).meshSlot, -1);
    EXPECT_EQ(manager.record(again).shape, PhysXShape::None);
    EXPECT_FALSE(manager.body(again).active);
}

TEST_F(PhysXManagerTest, ActivationAppliesTheRecord) {
    const std::vector<char> cooked = cookedTetrahedron(1.0f);
    // The mesh goes into slot 0 before activation, which is the moment the slot number is turned
    // into a pointer.
    manager.convexMeshes().push_back(manager.createConvexMesh(cooked));
    const Id a = addConvexBody(first);
    graph.localTransformation(first) = DualQuaternion::translation({1.0f, 2.0f, 3.0f});
    // The transformation was written through a reference, so the graph has to be told that it
    // changed.
    graph.setDirty(first);

    EXPECT_FALSE(manager.body(a).active);
    manager.activate(a);
    const Manager::Body& body = manager.body(a);
    EXPECT_TRUE(body.active);
    EXPECT_EQ(body.shape, PhysXShape::ConvexMesh);
    EXPECT_EQ(body.flags, PhysXFlag::AllowSimulation | PhysXFlag::AllowQuery);
    EXPECT_EQ(body.shapeParameters[0], 2.0f);
    ASSERT_TRUE(body.mesh);
    // The body points at the mesh that the list owns; the mesh has to stay in the list for as long
    // as the body uses it.
    EXPECT_EQ(body.mesh, manager.convexMeshes()[0].get());
    EXPECT_EQ(std::vector<char>(body.mesh->cooked().begin(), body.mesh->cooked().end()), cooked);
    EXPECT_EQ(body.mesh->type(), PhysXMesh::Type::ConvexMesh);
    EXPECT_EQ(body.transformation.translation(), (Vector3{1.0f, 2.0f, 3.0f}));

    /* A slot beyond the list names no mesh */
    manager.record(a).meshSlot = 3;
    // Changing the record alone leaves the body as it was. The component is active already, so its
    // activation step is run again directly.
    manager.doActivate(manager.toIndex(a));
    EXPECT_EQ(manager.body(a).mesh, nullptr);

    /* An inactive body holds no mesh, which may be released meanwhile */
    manager.record(a).meshSlot = 0;
    manager.doActivate(manager.toIndex(a));
    ASSERT_TRUE(manager.body(a).mesh);
    manager.deactivate(a);
    EXPECT_FALSE(manager.body(a).active);
    EXPECT_EQ(manager.body(a).mesh, nullptr);
}

TEST_F(PhysXManagerTest, FalseUpdateFollowsTheObjects) {
    // The body asks for mesh slot 0 while the mesh list is empty, which keeps it out of any
    // simulation.
    const Id a = addConvexBody(first);
    manager.activate(a);
    graph.localTransformation(first) = DualQuaternion::translation({0.0f, 5.0f, 0.0f});
    graph.localScaling(first) = Vector3{2.0f};
    graph.setDirty(first);
    manager.doFalseUpdate();
    EXPECT_EQ(manager.body(a).transformation.translation(), (Vector3{0.0f, 5.0f, 0.0f}));
    EXPECT_EQ(manager.body(a).scaling, Vector3{2.0f});

    /* Without a body in a world (its mesh slot names no mesh) an update only follows the object */
    graph.localTransformation(first) = DualQuaternion::translation({0.0f, 6.0f, 0.0f});
    graph.setDirty(first);
    manager.update(0.5);
    EXPECT_EQ(manager.body(a).transformation.translation(), (Vector3{0.0f, 6.0f, 0.0f}));
}

/* The settings compile takes the buffer out, rebuilds the manager in place and installs new mesh
   lists: settings and records survive, activation applies them again */
TEST_F(PhysXManagerTest, RebuildFromTakenBufferKeepsSettingsAndRecords) {
    const Id a = addConvexBody(first);
    manager.activate(a);
    // Values unlike the defaults of 0.05 and -9.81, so that a rebuild which wrote fresh settings
    // would be noticed.
    manager.sceneSettings().maxTimestep = 0.002f;
    manager.sceneSettings().gravity[1] = -1.0f;

    Array<char> buffer = manager.takeData();
    // The buffer has been moved out before this, as the destructor would otherwise free it. The
    // new manager is built at the same address, so the fixture can later destroy it as its own
    // member.
    manager.~Manager();
    new(&manager) Manager{std::move(buffer)};
    graph.setComponentManager(0, "physx", &manager);

    EXPECT_EQ(manager.sceneSettings().maxTimestep, 0.002f);
    EXPECT_EQ(manager.sceneSettings().gravity[1], -1.0f);
    EXPECT_EQ(manager.record(a).shape, PhysXShape::ConvexMesh);
    // Which components are active is part of the buffer and survives; the bodies are not, so a
    // component can count as active while its body is still inactive.
    EXPECT_TRUE(manager.isActive(a));
    EXPECT_TRUE(manager.convexMeshes().empty());
    EXPECT_FALSE(manager.body(a).active);

    Manager::MeshList meshes;
    meshes.push_back(manager.createConvexMesh(cookedTetrahedron(2.0f)));
    // The lists must be in place before the loop below, or slot 0 would find no mesh.
    std::swap(manager.convexMeshes(), meshes);
    for(unsigned short i = 0; i != manager.numActiveComponents(); ++i) manager.doActivate(i);
    manager.setVisualizationEnabled(true);
    manager.doFalseUpdate();
    EXPECT_TRUE(manager.body(a).active);
    EXPECT_EQ(manager.body(a).mesh, manager.convexMeshes()[0].get());
    EXPECT_TRUE(manager.visualizationEnabled());
}

TEST_F(PhysXManagerTest, AppendKeepsRecords) {
    const Id a = addConvexBody(first);
    manager.record(a).mass = 3.0f;

    Graph other{4, 1, 4};
    const Id otherObject = other.addObject(Root);
    Manager otherManager{0};
    other.setComponentManager(0, "physx", &otherManager);
    const Id b = otherManager.addComponent(otherObject);
    otherManager.record(b).mass = 7.0f;
    otherManager.record(b).shape = PhysXShape::Box;

    graph.append(other);
    ASSERT_EQ(manager.size(), 2u);
    // The appended component comes after the existing one, at index 1, and may have another id
    // than it had in its own graph, so it is looked up by index.
    const PhysXRecord& appended = manager.record(manager.toId(1));
    EXPECT_EQ(appended.mass, 7.0f);
    EXPECT_EQ(appended.shape, PhysXShape::Box);
    EXPECT_EQ(manager.record(a).mass, 3.0f);
}

TEST(PhysXManager, TooSmallBufferIsFatal) {
    /* A base part for 2 slots without any child bytes */
    Array<char> data{ComponentManager<unsigned short>::dataSize(2)};
    // The capacity is written by hand to make the header claim 2 slots. These need 32 + 2 × 48 =
    // 128 child bytes, and the buffer ends where the child data would begin.
    reinterpret_cast<ComponentManager<unsigned short>::Header*>(data.data())->capacity = 2;
    LUMARA_EXPECT_ABORT(Manager{std::move(data)},
        "PhysXManager::doInit(): child data of 0 bytes is too small for 2 components");
}
