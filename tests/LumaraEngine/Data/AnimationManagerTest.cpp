/*
 * Runs the animation manager on a small scene graph. Settings such as speed, play count and
 * autoplay live in one buffer that can be saved and loaded, while the players built by
 * setAnimation stay outside it. Both are kept by index, so they have to move together when a
 * component is activated, deleted, or carried into a larger allocation. Tests register the manager
 * with the graph first, then add components, set animations, and drive them with update, which
 * writes the sampled transformation to the object.
 */
#include <string>

#include "LumaraEngine/Data/AnimationManager.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "TestBytes.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using namespace LumaraEngine::Data;
using LumaraEngine::Data::Test::Bytes;
using LumaraEngine::Data::Test::bytesOf;
using LumaraEngine::Data::Test::copyOf;
using LumaraEngine::TestSupport::CapturedOutput;

namespace {

using Graph = DynamicSceneGraph<unsigned short>;
using Manager = AnimationManager<unsigned short>;
constexpr Id Root{0};

/* Two seconds; x of the translation goes from 0 to 10 */
TargetedAnimation slideOf(Id target) {
    // One linear track makes expected values easy to work out: x is 5 times the player time in
    // seconds, so 0.5 s gives 2.5.
    RawAnimation raw;
    raw.duration = 2.0f;
    raw.tracks.resize(1);
    raw.tracks[0].translations = {{0.0f, Vector3{0.0f}}, {2.0f, Vector3{10.0f, 0.0f, 0.0f}}};
    const Id targets[]{target};
    return TargetedAnimation{std::move(raw), targets};
}

// Members are initialized in declaration order, so the graph exists before the two objects are
// added to it. The manager is left to each test because its capacity is part of what is tested.
struct AnimationManagerTest: ::testing::Test {
    Debug quiet{nullptr};
    Graph graph{8, 1, 16};
    Id first = graph.addObject(Root);
    Id second = graph.addObject(Root);

    void registerManager(Manager& manager) { graph.setComponentManager(0, "animation", &manager); }
    float x(Id object) const { return graph.localTransformation(object).translation().x; }
};

}

TEST(AnimationManager, ChildDataSize) {
    // A component takes 12 bytes (4 play count, 4 speed, 2 animation, 2 skin), and the two bit
    // sets take 4 bytes each per started group of 32. So 32 components need 384 + 8 = 392 bytes,
    // and the 33rd opens a new word in both sets: 396 + 16 = 412.
    const struct { unsigned short capacity; std::size_t bytes; } cases[]{
        {0, 0}, {1, 20}, {2, 32}, {32, 392}, {33, 412}};
    for(const auto& c: cases) EXPECT_EQ(Manager::childDataSize(c.capacity), c.bytes) << c.capacity;

    const Manager manager{3};
    EXPECT_EQ(manager.name(), "animation");
    EXPECT_EQ(manager.data().size(), Manager::dataSize(3) + 44);
    // A zeroed buffer would give speed 0, so unused slots must be filled with 1 as well.
    for(unsigned short i = 0; i != 3; ++i) EXPECT_EQ(manager.speed(i), 1.0f);
}

TEST_F(AnimationManagerTest, StoredBytes) {
    Manager manager{2};
    registerManager(manager);
    const Id a = manager.addComponent(first);
    const Id b = manager.addComponent(second);
    manager.playCount(a) = 2;
    manager.animation(a) = 3;
    manager.setRetarget(a, true);
    manager.setSpeed(b, 0.5f);
    manager.skin(b) = 7;
    manager.setAutoplay(b, true);
    /* b moves to index 0, its settings with it */
    manager.activate(b);

    // The leading 56 is the whole buffer: 24 bytes for the header, the two index tables and the
    // objects, then 32 bytes of settings. After the swap b has index 0 and a index 1, so a's play
    // count 2 comes second and its retarget flag is bit 1, value 2, while b's autoplay flag is bit
    // 0.
    const std::string expected = Bytes{}
        .u32(56).u16(2).u16(1).u16(2).u16(0)
        .u16(1).u16(0)                      /* id to index */
        .u16(1).u16(0)                      /* index to id */
        .u16(std::uint16_t(second)).u16(std::uint16_t(first))
        .u32(0).u32(2)                      /* play counts */
        .f32(0.5f).f32(1.0f)                /* speeds */
        .u16(0).u16(3)                      /* animations */
        .u16(7).u16(0)                      /* skins */
        .u32(1)                             /* autoplay bits */
        .u32(2)                             /* retarget bits */
        .str();
    EXPECT_EQ(bytesOf(manager.data()), expected);

    /* A loaded buffer gives the same settings back */
    const Manager loaded{copyOf(manager.data())};
    EXPECT_EQ(loaded.capacity(), 2);
    EXPECT_EQ(loaded.playCount(a), 2u);
    EXPECT_EQ(loaded.animation(a), 3);
    EXPECT_TRUE(loaded.isRetarget(a));
    EXPECT_FALSE(loaded.isAutoplay(a));
    EXPECT_EQ(loaded.speed(b), 0.5f);
    EXPECT_EQ(loaded.skin(b), 7);
    EXPECT_TRUE(loaded.isAutoplay(b));
    EXPECT_FALSE(loaded.isRetarget(b));
    // Players are not part of the buffer, so a loaded manager has none with a duration until
    // setAnimation is called.
    EXPECT_EQ(loaded.player(a).duration(), 0.0f);
}

TEST_F(AnimationManagerTest, UpdatePlaysOnTheSceneGraph) {
    Manager manager{2};
    registerManager(manager);
    const Id c = manager.addComponent(first);
    manager.activate(c);
    manager.playCount(c) = 0;
    ASSERT_TRUE(manager.setAnimation(c, slideOf(first)));
    EXPECT_EQ(manager.player(c).playCount(), 0u);
    EXPECT_EQ(manager.duration(c), 2.0f);

    // Scene time advances even though nothing plays; play then starts from that time, not from
    // zero.
    manager.update(0.5);
    EXPECT_FALSE(manager.isPlaying(c));
    EXPECT_EQ(x(first), 0.0f);

    manager.play(c);
    EXPECT_TRUE(manager.isPlaying(c));
    manager.update(0.5);
    EXPECT_EQ(manager.time(), 1.0f);
    EXPECT_EQ(manager.step(), 0.5f);
    // Half a second into the two-second slide gives 10*0.5/2 = 2.5, although the manager's time is
    // already 1.0.
    EXPECT_NEAR(x(first), 2.5f, 1e-5f);
    EXPECT_TRUE(graph.isDirty(first));

    manager.pause(c);
    // The second that passes while paused must not count: after resume, another 0.5 s brings the
    // player to 1.0 s and x to 5, not 10.
    manager.update(1.0);
    EXPECT_NEAR(x(first), 2.5f, 1e-5f);
    manager.resume(c);
    manager.update(0.5);
    EXPECT_NEAR(x(first), 5.0f, 1e-5f);

    manager.stop(c);
    // The effect of stop reaches the object with the next update, which puts it back at the first
    // key.
    manager.update(0.5);
    EXPECT_EQ(x(first), 0.0f);
}

TEST_F(AnimationManagerTest, SpeedChangesKeepThePlayerTime) {
    Manager manager{2};
    registerManager(manager);
    const Id c = manager.addComponent(first);
    manager.activate(c);
    manager.playCount(c) = 0;
    ASSERT_TRUE(manager.setAnimation(c, slideOf(first)));
    // Playing starts at scene time 1.0, so the start offset is not zero and a mistake in handling
    // it would show.
    manager.update(1.0);
    manager.play(c);
    manager.update(0.5);
    EXPECT_FLOAT_EQ(manager.playerTime(manager.toIndex(c)), 1.5f);

    manager.setSpeed(c, 2.0f);
    EXPECT_EQ(manager.speed(c), 2.0f);
    // A speed change must leave the current player time alone and affect only later steps.
    // Applying speed 2 to everything played so far would make the slide jump to x = 10 here.
    EXPECT_FLOAT_EQ(manager.playerTime(manager.toIndex(c)), 1.5f);
    manager.update(0.25);
    /* 0.5 s of playing before, 0.25 s at double speed after */
    EXPECT_NEAR(x(first), 5.0f*(0.5f + 0.5f), 1e-4f);
}

TEST_F(AnimationManagerTest, SlotsFollowTheirComponents) {
    Manager manager{2};
    registerManager(manager);
    const Id a = manager.addComponent(first);
    const Id b = manager.addComponent(second);
    ASSERT_TRUE(manager.setAnimation(b, slideOf(second)));
    manager.setSpeed(b, 3.0f);
    manager.playCount(b) = 5;
    // Activation swaps b to index 0. Its player has to be swapped along with the buffer entries,
    // or b would play a's empty animation.
    manager.activate(b);
    EXPECT_EQ(manager.toIndex(b), 0);
    EXPECT_EQ(manager.player(b).duration(), 2.0f);
    EXPECT_EQ(manager.player(a).duration(), 0.0f);
    EXPECT_EQ(manager.speed(b), 3.0f);
    EXPECT_EQ(manager.playCount(b), 5u);

    /* A deleted slot gets speed 1 again */
    manager.deleteComponent(b);
    // Deleting b moves a back to index 0 and frees index 1. The cast selects the overload that
    // takes an index instead of a component id.
    EXPECT_EQ(manager.speed(std::uint16_t(1)), 1.0f);
}

TEST_F(AnimationManagerTest, GrowthGivesNewSlotsSpeedOne) {
    Manager manager{1};
    registerManager(manager);
    const Id a = manager.addComponent(first);
    manager.setSpeed(a, 4.0f);
    CapturedOutput output;
    // The only slot is taken, so this call has to grow the buffer from 1 to 33 and warns about it;
    // the capture must already exist by then.
    const Id b = manager.addComponent(second);
    EXPECT_EQ(output.warnings(), "ComponentManager::addComponent(): On the fly allocation was required\n");
    EXPECT_EQ(manager.capacity(), 33);
    EXPECT_EQ(manager.data().size(), Manager::dataSize(33) + Manager::childDataSize(33));
    EXPECT_EQ(manager.speed(a), 4.0f);
    for(unsigned short i = 1; i != 33; ++i) EXPECT_EQ(manager.speed(i), 1.0f) << i;
    // Slot 1 exists only since the growth, so this also shows that the list of players grew with
    // the buffer.
    ASSERT_TRUE(manager.setAnimation(b, slideOf(second)));
    EXPECT_EQ(manager.duration(b), 2.0f);

    // An explicit allocation keeps settings and players too, and the added indices up to 63 start
    // at speed 1.
    manager.allocate(64);
    EXPECT_EQ(manager.speed(a), 4.0f);
    EXPECT_EQ(manager.speed(std::uint16_t(63)), 1.0f);
    EXPECT_EQ(manager.duration(b), 2.0f);
}

TEST_F(AnimationManagerTest, AppendedComponentsKeepTheirSettings) {
    Manager manager{1};
    registerManager(manager);
    const Id a = manager.addComponent(first);
    manager.activate(a);

    Graph otherGraph{4, 1, 4};
    const Id object = otherGraph.addObject(Root);
    Manager otherManager{2};
    otherGraph.setComponentManager(0, "animation", &otherManager);
    const Id c = otherManager.addComponent(object);
    otherManager.activate(c);
    // The values differ from the defaults, so a setting that append fails to carry over shows up
    // below.
    otherManager.playCount(c) = 4;
    otherManager.setSpeed(c, 0.25f);
    otherManager.animation(c) = 6;
    otherManager.skin(c) = 2;
    otherManager.setAutoplay(c, true);
    otherManager.setRetarget(c, true);

    graph.append(otherGraph);
    ASSERT_EQ(manager.size(), 2);
    // The id c belongs to the other manager, so the appended component is looked up by index: a
    // holds 0 and the new one follows at 1.
    const Id appended = manager.toId(std::uint16_t(1));
    EXPECT_EQ(manager.playCount(appended), 4u);
    EXPECT_EQ(manager.speed(appended), 0.25f);
    EXPECT_EQ(manager.animation(appended), 6);
    EXPECT_EQ(manager.skin(appended), 2);
    EXPECT_TRUE(manager.isAutoplay(appended));
    EXPECT_TRUE(manager.isRetarget(appended));
    EXPECT_EQ(manager.speed(a), 1.0f);
    EXPECT_FALSE(manager.isAutoplay(a));
}
