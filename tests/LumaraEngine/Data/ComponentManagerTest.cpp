/*
 * Tests the slot bookkeeping that component managers share, using small managers that keep one
 * 32-bit value per component. Live components fill the front of the arrays with the active ones
 * first, and deleted ids wait behind them for reuse. Activation, deactivation and deletion keep
 * that order by exchanging slots, so the tests follow ids through the two lookup tables and check
 * that the values move along. The fixture supplies a graph with two objects, and a manager must be
 * registered there before components can be added.
 */
#include <string>
#include <vector>

#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "TestBytes.h"
#include "TestManagers.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using namespace LumaraEngine::Data;
using LumaraEngine::Data::Test::BareManager;
using LumaraEngine::Data::Test::Bytes;
using LumaraEngine::Data::Test::bytesOf;
using LumaraEngine::Data::Test::copyOf;
using LumaraEngine::Data::Test::ValueManager;
using LumaraEngine::TestSupport::CapturedOutput;

namespace {

using Graph = DynamicSceneGraph<unsigned short>;
using Manager = ComponentManager<unsigned short>;
constexpr Id Root{0};

/* A graph with two objects and one manager slot; construction output is swallowed */
struct ComponentManagerFixture: ::testing::Test {
    // Declared ahead of the graph so that it is already active when the graph prints on
    // construction.
    Debug quiet{nullptr};
    Graph graph{8, 2, 16};
    Id first = graph.addObject(Root);
    Id second = graph.addObject(Root);

    // The graph takes a C string, so the name is copied into a std::string to end in a NUL. The
    // temporary lives until the call returns, which is enough because the graph writes the
    // characters into its own buffer.
    void registerManager(Manager& manager, unsigned short slot = 0) {
        graph.setComponentManager(slot, std::string{manager.name()}.c_str(), &manager);
    }
};

}

TEST(ComponentManager, DataSize) {
    // The size is 12 bytes of header plus 6 per component, rounded up to a multiple of 4: one
    // component needs 18 and gets 20, three need 30 and get 32.
    const struct { unsigned short capacity; std::size_t bytes; } cases[]{
        {0, 12}, {1, 20}, {2, 24}, {3, 32}, {32, 204}};
    for(const auto& c: cases) EXPECT_EQ(Manager::dataSize(c.capacity), c.bytes) << c.capacity;

    ValueManager manager{"mesh", 3};
    EXPECT_EQ(manager.data().size(), 32u + 12u);
    EXPECT_EQ(manager.header().byteSize, 44u);
    EXPECT_EQ(manager.childData().size(), 12u);
    // The values of a derived manager begin right behind the rounded base part, so they are
    // aligned to 4 bytes even when the capacity is odd.
    EXPECT_EQ(manager.childData().data() - manager.data().data(), 32);
    EXPECT_EQ(reinterpret_cast<const char*>(manager.values.data()), manager.childData().data());
}

using ComponentManagerTest = ComponentManagerFixture;

TEST_F(ComponentManagerTest, StoredBytes) {
    ValueManager mesh{"mesh", 3};
    registerManager(mesh);
    const Id c0 = mesh.addComponent(first);
    const Id c1 = mesh.addComponent(second);
    const Id c2 = mesh.addComponent(first);
    mesh.values[0] = 10;
    mesh.values[1] = 11;
    mesh.values[2] = 12;
    // Exchanges c2 in slot 2 with c0 in slot 0, the first inactive slot, and returns the new
    // index. The values are then 12, 11, 10. Deleting c1 exchanges slots 1 and 2, which gives the
    // 12, 10, 11 expected below.
    EXPECT_EQ(mesh.activate(c2), 0);
    mesh.deleteComponent(c1);

    // After the total size come the capacity, the active count, the component count and a zero.
    // The next rows are id to index, index to id, and the objects, where the parked slot holds
    // 0xffff; the final zero is the padding for three components. The value 11 remains in the
    // parked slot.
    const std::string expected = Bytes{}
        .u32(44).u16(3).u16(1).u16(2).u16(0)
        .u16(1).u16(2).u16(0)
        .u16(2).u16(0).u16(1)
        .u16(1).u16(1).u16(0xffff).u16(0)
        .u32(12).u32(10).u32(11).str();
    EXPECT_EQ(bytesOf(mesh.data()), expected);
    EXPECT_EQ(mesh.toIndex(c0), 1);
    EXPECT_EQ(mesh.toIndex(c2), 0);

    /* The parked id comes back */
    EXPECT_EQ(mesh.addComponent(second), c1);
    EXPECT_EQ(mesh.object(c1), second);
    EXPECT_TRUE(mesh.isValid(c1));

    /* A stored buffer loads as it is */
    ValueManager loaded{"mesh", copyOf(mesh.data())};
    EXPECT_EQ(bytesOf(loaded.data()), bytesOf(mesh.data()));
    EXPECT_EQ(loaded.size(), 3);
    EXPECT_EQ(loaded.numActiveComponents(), 1);
    EXPECT_EQ(loaded.values[mesh.toIndex(c1)], 11u);
    // The buffer holds no pointer to a graph, so a loaded manager is unregistered until a graph
    // takes it.
    EXPECT_EQ(loaded.sceneGraph(), nullptr);
}

TEST_F(ComponentManagerTest, AddGrowsByThirtyTwo) {
    ValueManager mesh{"mesh", 2};
    registerManager(mesh);
    EXPECT_EQ(mesh.addComponent(first), Id{0});
    EXPECT_EQ(mesh.addComponent(first), Id{1});
    EXPECT_EQ(mesh.toIndex(Id{1}), 1);
    EXPECT_FALSE(mesh.isActive(Id{0}));
    EXPECT_FALSE(mesh.isActive(Id{1}));
    mesh.values[0] = 5;
    mesh.values[1] = 6;

    // Starts capturing only now, so that the warning of the growing call is the only text
    // compared.
    CapturedOutput out;
    EXPECT_EQ(mesh.addComponent(second), Id{2});
    EXPECT_EQ(out.warnings(), "ComponentManager::addComponent(): On the fly allocation was required\n");
    // The capacity rises by 32, from 2 to 34, and three used slots leave 31. The size becomes 216
    // + 4*34 = 352 bytes, and the view of the values has to point into the new buffer with the old
    // contents in front.
    EXPECT_EQ(mesh.capacity(), 34);
    EXPECT_EQ(mesh.remainingCapacity(), 31);
    EXPECT_EQ(mesh.data().size(), Manager::dataSize(34) + 4*34);
    EXPECT_EQ(mesh.header().byteSize, mesh.data().size());
    EXPECT_EQ(mesh.values.size(), 34u);
    EXPECT_EQ(mesh.values[0], 5u);
    EXPECT_EQ(mesh.values[1], 6u);
    EXPECT_EQ(mesh.object(Id{2}), second);
    EXPECT_EQ(mesh.object(Id{0}), first);
    EXPECT_EQ(graph.componentsOfType(second, 0), (std::vector<Id>{Id{2}}));
}

TEST_F(ComponentManagerTest, ActivationExchangesSlots) {
    ValueManager mesh{"mesh", 4};
    registerManager(mesh);
    for(unsigned short i = 0; i != 3; ++i) {
        mesh.addComponent(i == 1 ? second : first);
        mesh.values[i] = 100 + i;
    }
    // Slots now hold the ids 1, 0, 2. The argument is an index here, and the result is the slot
    // the component moved to.
    EXPECT_EQ(mesh.activate((unsigned short)1), 0);
    EXPECT_EQ(mesh.toIndex(Id{1}), 0);
    EXPECT_EQ(mesh.toIndex(Id{0}), 1);
    EXPECT_EQ(mesh.toId(0), Id{1});
    EXPECT_EQ(mesh.values[0], 101u);
    EXPECT_EQ(mesh.object((unsigned short)0), second);
    EXPECT_TRUE(mesh.isActive(Id{1}));
    EXPECT_FALSE(mesh.isActive(Id{0}));
    /* Activating an active one changes nothing */
    EXPECT_EQ(mesh.activate(Id{1}), 0);
    EXPECT_EQ(mesh.numActiveComponents(), 1);

    // Component 2 takes the next active slot, 1, which pushes component 0 to slot 2; activating
    // that one moves nothing and returns 2.
    EXPECT_EQ(mesh.setActive(Id{2}, true), 1);
    EXPECT_EQ(mesh.activate(Id{0}), 2);
    /* Deactivating the first active one exchanges it with the last active one */
    EXPECT_EQ(mesh.deactivate(Id{1}), 2);
    EXPECT_EQ(mesh.toIndex(Id{0}), 0);
    EXPECT_EQ(mesh.values[0], 100u);
    EXPECT_EQ(mesh.values[2], 101u);
    EXPECT_EQ(mesh.numActiveComponents(), 2);
    // The component is inactive already, so the call returns its present index and leaves the
    // count alone.
    EXPECT_EQ(mesh.setActive(Id{1}, false), 2);

    mesh.swap(0, 2);
    EXPECT_EQ(mesh.toIndex(Id{1}), 0);
    EXPECT_EQ(mesh.values[0], 101u);
    EXPECT_EQ(mesh.object(Id{1}), second);
}

TEST_F(ComponentManagerTest, DeleteParksTheId) {
    ValueManager mesh{"mesh", 4};
    registerManager(mesh);
    for(int i = 0; i != 3; ++i) mesh.addComponent(first);
    // The last live component fills the gap so that live slots stay contiguous: the ids 0, 1, 2
    // become 2, 1, 0 with a size of 2. The id keeps its entry in both tables, and for that reason
    // it can be handed out again.
    mesh.deleteComponent(Id{0});
    EXPECT_EQ(mesh.size(), 2);
    EXPECT_EQ(mesh.toIndex(Id{2}), 0);
    EXPECT_EQ(mesh.toIndex(Id{1}), 1);
    EXPECT_EQ(mesh.toId(2), Id{0});
    EXPECT_EQ(mesh.toIndex(Id{0}), 2);
    EXPECT_EQ(mesh.object((unsigned short)2), Id{0xffff});
    EXPECT_FALSE(mesh.isValid(Id{0}));
    // The hook of the derived manager is told the index the component was parked at, not the one
    // it held before.
    EXPECT_EQ(mesh.deleted, (std::vector<unsigned short>{2}));
    EXPECT_EQ(mesh.addComponent(second), Id{0});
    EXPECT_EQ(mesh.toIndex(Id{0}), 2);
    EXPECT_TRUE(mesh.isValid(Id{0}));
    EXPECT_EQ(mesh.object(Id{0}), second);
}

TEST_F(ComponentManagerTest, DeleteActiveDeactivatesFirst) {
    ValueManager mesh{"mesh", 4};
    registerManager(mesh);
    for(unsigned short i = 0; i != 3; ++i) {
        mesh.addComponent(first);
        mesh.values[i] = 10 + i;
    }
    mesh.activate(Id{0});
    mesh.activate(Id{1});
    // This takes two exchanges. Deactivating turns 0, 1, 2 into 1, 0, 2, and parking turns that
    // into 1, 2, 0. One direct exchange with the last slot would put the inactive component 2
    // among the active ones.
    mesh.deleteComponent(Id{0});
    EXPECT_EQ(mesh.size(), 2);
    EXPECT_EQ(mesh.numActiveComponents(), 1);
    EXPECT_EQ(mesh.toIndex(Id{1}), 0);
    EXPECT_TRUE(mesh.isActive(Id{1}));
    EXPECT_EQ(mesh.toIndex(Id{2}), 1);
    EXPECT_FALSE(mesh.isActive(Id{2}));
    EXPECT_EQ(mesh.toIndex(Id{0}), 2);
    EXPECT_EQ(mesh.values[0], 11u);
    EXPECT_EQ(mesh.values[1], 12u);
    EXPECT_EQ(mesh.values[2], 10u);
}

TEST_F(ComponentManagerTest, IdsNeverHandedOutAreInvalid) {
    ValueManager mesh{"mesh", 8};
    registerManager(mesh);
    mesh.addComponent(first);
    mesh.addComponent(first);
    EXPECT_TRUE(mesh.isValid(Id{0}));
    EXPECT_TRUE(mesh.isValid(Id{1}));
    // The ids 2 and 7 fit the capacity but belong to no component; 8 is the first id beyond it.
    EXPECT_FALSE(mesh.isValid(Id{2}));
    EXPECT_FALSE(mesh.isValid(Id{7}));
    EXPECT_FALSE(mesh.isValid(Id{8}));
}

TEST_F(ComponentManagerTest, ComponentsForObject) {
    ValueManager mesh{"mesh", 8};
    registerManager(mesh);
    // Components 0, 2 and 4 go to first, 1 and 3 to second. Only the slots 0 to 3 are activated,
    // so component 4 is not found and first reports two.
    for(int i = 0; i != 5; ++i) mesh.addComponent(i % 2 ? second : first);
    for(unsigned short i = 0; i != 4; ++i) mesh.activate(i);
    unsigned short out[8]{};
    EXPECT_EQ(mesh.getComponentsForObject(first, out, 8), 2);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 2);
    // The result is the number written, bounded by the last argument, and not the number of
    // matches, which would be two.
    EXPECT_EQ(mesh.getComponentsForObject(second, out, 1), 1);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(mesh.getComponentsForObject(first, out, 0), 0);
    EXPECT_EQ(mesh.getComponentsForObject(Root, out, 8), 0);
}

TEST_F(ComponentManagerTest, UpdateRunsOverActiveComponents) {
    struct Counting: ValueManager {
        using ValueManager::ValueManager;
        // The hooks append to one string, so the test sees their order and not just the number of
        // calls. Since postUpdate() writes no space, two updates join as "postpre".
        void preUpdate() override { calls += "pre "; }
        void postUpdate() override { calls += "post"; }
        void updateComponent(unsigned short index) override { calls += std::to_string(index) + " "; }
        std::string calls;
    } mesh{"mesh", 4};
    registerManager(mesh);
    for(int i = 0; i != 3; ++i) mesh.addComponent(first);
    mesh.activate(Id{2});
    mesh.activate(Id{0});
    mesh.update(0.25);
    mesh.update(0.5);
    // The hook receives slot indices, 0 and 1, although the active ids are 2 and 0. The last step
    // is replaced by each update while the steps add up to 0.75.
    EXPECT_EQ(mesh.calls, "pre 0 1 postpre 0 1 post");
    EXPECT_EQ(mesh.lastStep(), 0.5);
    EXPECT_EQ(mesh.accumulatedTime(), 0.75);
}

TEST_F(ComponentManagerTest, BrokenPreconditionsAbort) {
    ValueManager mesh{"mesh", 2};
    ValueManager light{"light", 2};
    registerManager(mesh);
    // Managers match by name, and "mesh" and "light" differ. The light manager was also never
    // registered, which is what the next check needs.
    LUMARA_EXPECT_ABORT(mesh.append(light, 0), "ComponentManager::append(): Cannot append component from manager of different type");
    LUMARA_EXPECT_ABORT(light.addComponent(first), "ComponentManager::addComponent(): the manager is not registered in a scene graph");

    /* Growing needs a child region behind the base ones */
    BareManager bare{2};
    LUMARA_EXPECT_ASSERTION(bare.allocate((unsigned short)4), "index < _regions.size()", "ComponentManager\\.cpp");
}

TEST(ComponentManager, AddingToAnObjectThatIsNotLiveAborts) {
    Debug quiet{nullptr};
    Graph graph{8, 1, 4};
    ValueManager mesh{"mesh", 2};
    graph.setComponentManager(0, "mesh", &mesh);
    const Id a = graph.addObject(Root);
    graph.deleteObjects(a);
    /* Its index is 65535: nothing may be written through it */
    LUMARA_EXPECT_ASSERTION(mesh.addComponent(a), "_sceneGraph->isValid(object)", "ComponentManager\\.cpp");
    /* Never handed out, and beyond the graph's capacity */
    LUMARA_EXPECT_ASSERTION(mesh.addComponent(Id{3}), "_sceneGraph->isValid(object)", "ComponentManager\\.cpp");
    LUMARA_EXPECT_ASSERTION(mesh.addComponent(Id{9}), "_sceneGraph->isValid(object)", "ComponentManager\\.cpp");
    // The failed calls must not have counted a component.
    EXPECT_EQ(mesh.size(), 0);
}

TEST_F(ComponentManagerTest, AppendGrowsAndMapsObjects) {
    ValueManager mesh{"mesh", 1};
    registerManager(mesh);
    mesh.addComponent(first);
    mesh.values[0] = 1;

    Graph other{4, 1, 4};
    ValueManager otherMesh{"mesh", 4};
    other.setComponentManager(0, "mesh", &otherMesh);
    const Id x = other.addObject(Root);
    // Here y is a child of x, and its component is added first, so the component order differs
    // from the object order and a mix-up in the mapping would show.
    const Id y = other.addObject(x);
    otherMesh.addComponent(y);
    otherMesh.addComponent(x);
    otherMesh.values[0] = 20;
    otherMesh.values[1] = 21;

    /* As the graph does it: objects first, then the components */
    graph.append(other);
    ASSERT_EQ(mesh.size(), 3);
    // Appending grows to exactly what is needed, 1 + 2 = 3, and not by the 32 that a single add
    // allocates.
    EXPECT_EQ(mesh.capacity(), 3);
    EXPECT_EQ(mesh.values[0], 1u);
    EXPECT_EQ(mesh.values[1], 20u);
    EXPECT_EQ(mesh.values[2], 21u);
    EXPECT_EQ(mesh.toId(1), Id{1});
    EXPECT_EQ(mesh.toId(2), Id{2});
    /* Other's x and y are this graph's ids 4 and 5 (behind root, first, second and other's root) */
    EXPECT_EQ(mesh.object((unsigned short)1), Id{5});
    EXPECT_EQ(mesh.object((unsigned short)2), Id{4});
    EXPECT_EQ(graph.componentsOfType(Id{5}, 0), (std::vector<Id>{Id{1}}));
    EXPECT_EQ(mesh.numActiveComponents(), 0);
}
