/*
 * Checks a collision manager with ray casts and overlap queries against colliders whose places
 * come from a scene graph. The fixture puts every collider on an object of its own: it writes the
 * transformation, marks the object dirty, then adds, fills and activates the component, since
 * inactive ones are left out of overlap lists. Tests hold on to the returned ids, which stay the
 * same while activation, deletion and swapping move components between slots; an unsigned short
 * argument names a slot instead. Other tests pin down the stored bytes, the layout of a ray hit,
 * growth from zero capacity and appending.
 */
#include <sstream>
#include <string>
#include <vector>

#include "Base/Math.h"
#include "LumaraEngine/Data/CollisionManager.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "TestBytes.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using namespace LumaraEngine::Data;
using LumaraEngine::Data::Test::Bytes;
using LumaraEngine::Data::Test::bytesOf;

namespace {

using Graph = DynamicSceneGraph<unsigned short>;
using Collisions = CollisionManager<unsigned short>;
constexpr Id Root{0};
const Vector3 Origin{0.0f, 0.0f, 0.0f};
const Vector3 AlongX{1.0f, 0.0f, 0.0f};

// Members are initialised in the order they are declared, so quiet has to stay in front of graph:
// it must already swallow debug output when the graph prints its creation message.
struct CollisionFixture: ::testing::Test {
    Debug quiet{nullptr};
    Graph graph{32, 1, 32};
    // Eight slots are enough for the largest test on this fixture, which adds six colliders, so no
    // growth warning gets in the way.
    Collisions collisions{8};

    // Registration has to come before the first add(), because adding to a manager that is in no
    // graph aborts. The name matters as well: appending another graph pairs managers by it.
    CollisionFixture() { graph.setComponentManager(0, "collision", &collisions); }

    /* An active collider on a new object; returns the component id */
    Id add(ColliderType type, const Vector3& extents, const DualQuaternion& transformation, std::uint8_t group = 255) {
        const Id object = graph.addObject(Root);
        graph.localTransformation(object) = transformation;
        // The mark follows the write, so that the next recomputation of world transformations
        // picks up the new local one.
        graph.setDirty(object);
        const Id collider = collisions.addComponent(object);
        collisions.collider(collider) = type;
        collisions.extents(collider) = extents;
        collisions.group(collider) = group;
        // Activating exchanges the component with the first inactive slot. As each collider is
        // activated right after it was added, that slot is its own, and index order equals the
        // order of the add() calls. Tests on ordering rely on this.
        collisions.activate(collider);
        return collider;
    }
    // The radius travels in the x extent; y and z stay zero for a sphere.
    Id sphere(const Vector3& center, float radius, std::uint8_t group = 255) {
        return add(ColliderType::Sphere, {radius, 0.0f, 0.0f}, DualQuaternion::translation(center), group);
    }
    // The angle goes into the object's transformation, not into the collider. Tests pass one here
    // to show that this kind of box keeps to the axes whatever its object does.
    Id aabb(const Vector3& center, const Vector3& extents, float angleAboutZ = 0.0f) {
        return add(ColliderType::AxisAlignedBox, extents, DualQuaternion::fromRotationTranslation(
            glm::angleAxis(angleAboutZ, Vector3{0.0f, 0.0f, 1.0f}), center));
    }
    // Extents are half sizes: a box at x = 20 with an extent of 1 begins at x = 19.
    Id box(const Vector3& center, const Vector3& extents, float angleAboutZ = 0.0f) {
        return add(ColliderType::Box, extents, DualQuaternion::fromRotationTranslation(
            glm::angleAxis(angleAboutZ, Vector3{0.0f, 0.0f, 1.0f}), center));
    }
    // Ray hits store object ids as plain 16-bit numbers, so the id is converted before the two are
    // compared.
    std::uint16_t objectOf(Id collider) const { return std::uint16_t(collisions.object(collider)); }
};

using CollisionManagerTest = CollisionFixture;

}

TEST(CollisionManager, ColliderTypePrints) {
    std::ostringstream out;
    {
        // The inner scope ends the Debug object before the text is read, as the closing newline is
        // written on its destruction. The value 9 names no collider type and is printed as a
        // hexadecimal number.
        Debug debug{&out};
        debug << ColliderType::Sphere << ColliderType::AxisAlignedBox << ColliderType::Box << ColliderType(9);
    }
    EXPECT_EQ(out.str(), "ColliderType::Sphere ColliderType::AxisAlignedBox ColliderType::Box ColliderType(0x9)\n");
}

TEST(CollisionManager, RayHitLayout) {
    // The offsets follow from four entries per array: 4 points of 12 bytes end at 48, 4 normals at
    // 96, 4 distances of 4 bytes at 112 and 4 object ids of 2 bytes at 120, where the count sits.
    EXPECT_EQ(offsetof(RayHit, points), 0u);
    EXPECT_EQ(offsetof(RayHit, normals), 48u);
    EXPECT_EQ(offsetof(RayHit, distances), 96u);
    EXPECT_EQ(offsetof(RayHit, objectIds), 112u);
    EXPECT_EQ(offsetof(RayHit, count), 120u);
    RayHit hit{};
    hit.distances[0] = 1.0f;
    hit.objectIds[0] = 5;
    hit.points[0] = Vector3{1.0f};
    hit.normals[0] = Vector3{2.0f};
    // Swapping has to exchange all four arrays together, or a distance would end up beside the
    // point of another hit. Entry 0 gets the zeros that entry 2 held from the value
    // initialisation.
    hit.swap(0, 2);
    EXPECT_EQ(hit.distances[2], 1.0f);
    EXPECT_EQ(hit.objectIds[2], 5);
    EXPECT_EQ(hit.points[2], Vector3{1.0f});
    EXPECT_EQ(hit.normals[2], Vector3{2.0f});
    EXPECT_EQ(hit.distances[0], 0.0f);
}

TEST_F(CollisionManagerTest, StoredBytes) {
    Graph small{4, 1, 4};
    Collisions manager{2};
    small.setComponentManager(0, "collision", &manager);
    const Id object = small.addObject(Root);
    const Id first = manager.addComponent(object);
    // The second component is left unset and inactive, so the expected bytes also show what a new
    // slot holds: zero extents, type 0 and group 0.
    manager.addComponent(object);
    manager.extents(first) = {1.0f, 2.0f, 3.0f};
    manager.collider(first) = ColliderType::Box;
    manager.group(first) = 0x81;
    manager.activate(first);

    // The size is 24 bytes for the base part of two components (12 for the header and 6 for each)
    // plus 28 for the colliders at 14 each. After size, capacity, active count and component count
    // come the id-to-index table, the index-to-id table and the objects, then the extents, the
    // types and the groups.
    const std::string expected = Bytes{}
        .u32(24 + 28).u16(2).u16(1).u16(2).u16(0)
        .u16(0).u16(1)
        .u16(0).u16(1)
        .u16(1).u16(1)
        .f32(1.0f).f32(2.0f).f32(3.0f).zeros(12)
        .u8(2).u8(0)
        .u8(0x81).u8(0).str();
    EXPECT_EQ(bytesOf(manager.data()), expected);

    /* Deleting zeroes the parked slot */
    manager.deleteComponent(first);
    // The deleted component was in slot 0 and changed places with the last one, so slot 1 is now
    // the parked slot. The cast selects the overload that takes an index; the id is no longer
    // valid there.
    EXPECT_EQ(manager.extents((unsigned short)1), Vector3{0.0f});
    EXPECT_EQ(manager.collider((unsigned short)1), ColliderType::Sphere);
    EXPECT_EQ(manager.group((unsigned short)1), 0);
}

TEST_F(CollisionManagerTest, RayCastKeepsTheFourNearest) {
    // The ray passes 0.5 below the centre, so it enters the sphere at 2 - sqrt(1 - 0.25) =
    // 1.1339746. The others are met head on: 5 - 1 = 4, 10 - 1 = 9 and 15 - 0.5 = 14.5. The last
    // two colliders would be hit at 23 and 19 and find no room among the four.
    const Id near = sphere({2.0f, 0.5f, 0.0f}, 1.0f);
    const Id boxed = aabb({5.0f, 0.0f, 0.0f}, Vector3{1.0f});
    const Id ten = sphere({10.0f, 0.0f, 0.0f}, 1.0f);
    const Id fifteen = sphere({15.0f, 0.0f, 0.0f}, 0.5f);
    sphere({25.0f, 0.0f, 0.0f}, 2.0f);
    box({20.0f, 0.0f, 0.0f}, Vector3{1.0f});

    RayHit hit{};
    ASSERT_TRUE(collisions.rayCast(Origin, AlongX, 255, 100.0f, hit));
    ASSERT_EQ(hit.count, 4u);
    const float distances[]{1.1339746f, 4.0f, 9.0f, 14.5f};
    const Id ids[]{near, boxed, ten, fifteen};
    for(std::size_t i = 0; i != 4; ++i) {
        EXPECT_NEAR(hit.distances[i], distances[i], 1.0e-5f) << i;
        EXPECT_EQ(hit.objectIds[i], objectOf(ids[i])) << i;
        EXPECT_EQ(hit.points[i], hit.distances[i]*AlongX) << i;
    }

    /* A limit keeps only the hits up to it */
    ASSERT_TRUE(collisions.rayCast(Origin, AlongX, 255, 12.0f, hit));
    EXPECT_EQ(hit.count, 3u);
    EXPECT_NEAR(hit.distances[2], 9.0f, 1.0e-5f);
    // The nearest hit is at about 1.134, beyond the limit of 1. The call reports false and resets
    // the count, so callers must read no entry at or past the count.
    EXPECT_FALSE(collisions.rayCast(Origin, AlongX, 255, 1.0f, hit));
    EXPECT_EQ(hit.count, 0u);
    /* The entries beyond the count keep their old contents */
    EXPECT_NEAR(hit.distances[2], 9.0f, 1.0e-5f);

    // The overload without a RayHit answers only whether something was hit. All colliders lie at
    // positive x, so the opposite direction finds nothing.
    EXPECT_TRUE(collisions.rayCast(Origin, AlongX, 255, 100.0f));
    EXPECT_FALSE(collisions.rayCast(Origin, -AlongX, 255, 100.0f));
}

TEST_F(CollisionManagerTest, RayCastOrderOfEqualAndLaterHits) {
    /* Farther components first in index order, nearer ones later: the list still sorts */
    const Id far = sphere({30.0f, 0.0f, 0.0f}, 1.0f);
    // Distances arrive as 29, 9, 9, 19, 24 and 24. The first four fill the list as 9, 9, 19, 29;
    // the fifth pushes out 29. Of the two equal ones the earlier component stays in front, which
    // tie1 and tie2 check.
    const Id tie1 = sphere({10.0f, 0.0f, 0.0f}, 1.0f);
    const Id tie2 = sphere({10.0f, 0.0f, 0.0f}, 1.0f);
    sphere({20.0f, 0.0f, 0.0f}, 1.0f);
    const Id fourth = sphere({25.0f, 0.0f, 0.0f}, 1.0f);
    /* Equal to the fourth distance of the full list: dropped */
    sphere({25.0f, 0.0f, 0.0f}, 1.0f);

    RayHit hit{};
    ASSERT_TRUE(collisions.rayCast(Origin, AlongX, 255, 100.0f, hit));
    ASSERT_EQ(hit.count, 4u);
    EXPECT_EQ(hit.objectIds[0], objectOf(tie1));
    EXPECT_EQ(hit.objectIds[1], objectOf(tie2));
    EXPECT_EQ(hit.distances[2], 19.0f);
    EXPECT_EQ(hit.objectIds[3], objectOf(fourth));
    EXPECT_EQ(hit.distances[3], 24.0f);
    (void)far;
}

TEST_F(CollisionManagerTest, RayCastFromInsideAndThroughTurnedBoxes) {
    // The ray starts inside both of these colliders, and neither counts as a hit, not even on the
    // way out. They stay in place for the second cast, which still finds just two hits.
    sphere(Origin, 2.0f);
    aabb({0.5f, 0.0f, 0.0f}, Vector3{3.0f});
    RayHit hit{};
    EXPECT_FALSE(collisions.rayCast(Origin, AlongX, 255, 100.0f, hit));

    /* An axis-aligned box ignores its object's rotation, a box turns with it */
    const Id turned = box({20.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}, 0.5f);
    const Id ignoring = aabb({40.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}, 0.5f);
    ASSERT_TRUE(collisions.rayCast(Origin, AlongX, 255, 100.0f, hit));
    ASSERT_EQ(hit.count, 2u);
    // Turned by 0.5 radians, the near face is met 1 / cos(0.5) = 1.1395 before the centre, hence
    // 20 - 1.1395 = 18.8605. The axis-aligned box keeps its x extent of 1 and is hit at 40 - 1 =
    // 39.
    EXPECT_NEAR(hit.distances[0], 18.8604f, 1.0e-3f);
    EXPECT_EQ(hit.objectIds[0], objectOf(turned));
    EXPECT_NEAR(hit.distances[1], 39.0f, 1.0e-5f);
    EXPECT_EQ(hit.objectIds[1], objectOf(ignoring));
}

TEST_F(CollisionManagerTest, RayCastSeesMovedObjects) {
    const Id target = sphere({10.0f, 0.0f, 0.0f}, 1.0f);
    // Brings the world transformation up to date at x = 10 first. If the cast used that stored
    // value after the move it would report 9 instead of 5 - 1 = 4, so the cast has to refresh
    // dirty objects.
    graph.computeAbsoluteTransformations();
    const Id object = collisions.object(target);
    graph.localTransformation(object) = DualQuaternion::translation({5.0f, 0.0f, 0.0f});
    graph.setDirty(object);
    RayHit hit{};
    ASSERT_TRUE(collisions.rayCast(Origin, AlongX, 255, 100.0f, hit));
    EXPECT_NEAR(hit.distances[0], 4.0f, 1.0e-5f);
}

TEST_F(CollisionManagerTest, GroupMasks) {
    const Id one = sphere({5.0f, 0.0f, 0.0f}, 1.0f, 1);
    const Id two = sphere({10.0f, 0.0f, 0.0f}, 1.0f, 2);
    // Group 0 shares no bit with any mask, so this sphere is missing even from the cast with 255,
    // which finds three of the four.
    sphere({15.0f, 0.0f, 0.0f}, 1.0f, 0);
    const Id touching = sphere({6.5f, 0.0f, 0.0f}, 1.0f, 2);

    RayHit hit{};
    ASSERT_TRUE(collisions.rayCast(Origin, AlongX, 2, 100.0f, hit));
    ASSERT_EQ(hit.count, 2u);
    // Both hits have group 2: the sphere at 6.5 is met at 5.5 and the one at 10 at 9. The order is
    // by distance, although the farther one was added earlier.
    EXPECT_EQ(hit.objectIds[0], objectOf(touching));
    EXPECT_EQ(hit.objectIds[1], objectOf(two));
    ASSERT_TRUE(collisions.rayCast(Origin, AlongX, 255, 100.0f, hit));
    EXPECT_EQ(hit.count, 3u);
    EXPECT_FALSE(collisions.rayCast(Origin, AlongX, 4, 100.0f, hit));

    /* Overlapping, but in groups that share no bit */
    EXPECT_TRUE(collisions.queryOverlaps(one).empty());
    EXPECT_EQ(collisions.queryOverlaps(touching), (std::vector<Id>{}));
    // The centres are 1.5 apart and the radii add up to 2, so the shapes overlapped all along.
    // Groups 1 and 2 have no common bit, while 3 & 2 leaves one.
    collisions.group(one) = 3;
    EXPECT_EQ(collisions.queryOverlaps(one), (std::vector<Id>{touching}));
}

TEST_F(CollisionManagerTest, OverlapsOfEachPairOfKinds) {
    const Vector3 unit{1.0f};
    // The table pins down the borders. Two spheres at exactly the sum of their radii do not
    // overlap, nor do axis-aligned boxes sharing a face, yet a sphere that just touches a box
    // does. For the box corner, the nearest point is (0.8, 0.8), about 1.13 from the centre and so
    // outside the radius of 1. A unit box turned by 45 degrees reaches 1.414 towards x, so from
    // 2.3 it comes as near as 0.886.
    const struct {
        // Empty braces stand for the identity transformation, which puts the first collider at the
        // origin.
        ColliderType a; Vector3 ea; DualQuaternion wa;
        ColliderType b; Vector3 eb; DualQuaternion wb;
        bool overlap; const char* what;
    } cases[]{
        {ColliderType::Sphere, unit, {}, ColliderType::Sphere, unit, DualQuaternion::translation({2.0f, 0.0f, 0.0f}), false, "touching spheres"},
        {ColliderType::Sphere, unit, {}, ColliderType::Sphere, unit, DualQuaternion::translation({1.9f, 0.0f, 0.0f}), true, "spheres"},
        {ColliderType::Sphere, unit, {}, ColliderType::AxisAlignedBox, unit, DualQuaternion::translation({2.0f, 0.0f, 0.0f}), true, "sphere touching a box"},
        {ColliderType::Sphere, unit, {}, ColliderType::AxisAlignedBox, unit, DualQuaternion::translation({1.8f, 1.8f, 0.0f}), false, "sphere off a box corner"},
        {ColliderType::AxisAlignedBox, unit, {}, ColliderType::AxisAlignedBox, unit, DualQuaternion::translation({2.0f, 0.0f, 0.0f}), false, "boxes sharing a face"},
        {ColliderType::AxisAlignedBox, unit, {}, ColliderType::AxisAlignedBox, unit, DualQuaternion::translation({1.9f, 1.9f, 0.0f}), true, "boxes"},
        {ColliderType::Sphere, unit, {}, ColliderType::Box, unit, DualQuaternion::translation({2.0f, 0.0f, 0.0f}), true, "sphere touching a box"},
        /* Turned by 90° about Z the box's y extent of 2 lies along x */
        {ColliderType::Sphere, unit, {}, ColliderType::Box, {1.0f, 2.0f, 3.0f},
            DualQuaternion::fromRotationTranslation(glm::angleAxis(3.1415927f/2.0f, Vector3{0.0f, 0.0f, 1.0f}), {2.9f, 0.0f, 0.0f}), true, "sphere into a turned box"},
        {ColliderType::Sphere, unit, {}, ColliderType::Box, {1.0f, 2.0f, 3.0f}, DualQuaternion::translation({3.0f, 0.0f, 0.0f}), false, "sphere beside a box"},
        {ColliderType::Box, unit, {}, ColliderType::Box, unit, DualQuaternion::translation({2.0001f, 0.0f, 0.0f}), false, "boxes apart"},
        {ColliderType::Box, unit, {}, ColliderType::Box, unit, DualQuaternion::translation({1.99f, 0.0f, 0.0f}), true, "boxes overlapping"},
        {ColliderType::Box, unit, {}, ColliderType::Box, unit,
            DualQuaternion::fromRotationTranslation(glm::angleAxis(3.1415927f/4.0f, Vector3{0.0f, 0.0f, 1.0f}), {2.3f, 0.0f, 0.0f}), true, "turned box's corner"},
        /* Axis-aligned boxes against boxes are tested as boxes without rotation */
        {ColliderType::AxisAlignedBox, unit, {}, ColliderType::Box, unit,
            DualQuaternion::fromRotationTranslation(glm::angleAxis(3.1415927f/4.0f, Vector3{0.0f, 0.0f, 1.0f}), {2.3f, 0.0f, 0.0f}), true, "box corner into an axis-aligned box"},
        {ColliderType::AxisAlignedBox, unit, DualQuaternion::rotation(glm::angleAxis(3.1415927f/4.0f, Vector3{0.0f, 0.0f, 1.0f})),
            ColliderType::Box, unit, DualQuaternion::translation({2.3f, 0.0f, 0.0f}), false, "axis-aligned box ignores its rotation"},
    };
    // Each case gets a graph and a manager of its own, so no collider of an earlier row can appear
    // in the result.
    for(const auto& c: cases) {
        Graph g{4, 1, 4};
        Collisions m{2};
        g.setComponentManager(0, "collision", &m);
        const Id objects[]{g.addObject(Root), g.addObject(Root)};
        g.localTransformation(objects[0]) = c.wa;
        g.localTransformation(objects[1]) = c.wb;
        g.setDirty(objects[0]);
        g.setDirty(objects[1]);
        const Id a = m.addComponent(objects[0]);
        const Id b = m.addComponent(objects[1]);
        m.collider(a) = c.a;
        m.extents(a) = c.ea;
        m.collider(b) = c.b;
        m.extents(b) = c.eb;
        // Both need a common group bit, since a new component has group 0 and would overlap
        // nothing.
        m.group(a) = m.group(b) = 1;
        m.activate(a);
        m.activate(b);
        // Asking from both sides makes sure the result does not depend on which kind comes first,
        // for example sphere against box and box against sphere.
        EXPECT_EQ(m.queryOverlaps(a), c.overlap ? std::vector<Id>{b} : std::vector<Id>{}) << c.what;
        EXPECT_EQ(m.queryOverlaps(b), c.overlap ? std::vector<Id>{a} : std::vector<Id>{}) << c.what << " (reversed)";
    }
}

TEST_F(CollisionManagerTest, OverlapsListActiveComponentsInIndexOrder) {
    const Id queried = sphere(Origin, 2.0f);
    const Id a = sphere({1.0f, 0.0f, 0.0f}, 1.0f);
    const Id inactive = sphere({0.5f, 0.0f, 0.0f}, 1.0f);
    const Id b = aabb({-1.0f, 0.0f, 0.0f}, Vector3{1.0f});
    sphere({10.0f, 0.0f, 0.0f}, 1.0f);
    // Deactivating exchanges index 2 with the last active component, the far sphere at index 4.
    // The colliders a and b stay at 1 and 3 and are therefore listed in that order; the queried
    // one never lists itself.
    collisions.deactivate(inactive);
    EXPECT_EQ(collisions.queryOverlaps(queried), (std::vector<Id>{a, b}));
}

TEST_F(CollisionManagerTest, SwapAndAppendCarryTheColliders) {
    const Id a = box({1.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f});
    const Id b = sphere({2.0f, 0.0f, 0.0f}, 4.0f, 7);
    // After the exchange the ids still lead to their own data, while slot 0 now holds the sphere
    // with the radius of 4.
    collisions.swap(0, 1);
    EXPECT_EQ(collisions.collider(a), ColliderType::Box);
    EXPECT_EQ(collisions.extents(a), (Vector3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(collisions.group(b), 7);
    EXPECT_EQ(collisions.extents((unsigned short)0).x, 4.0f);

    Graph other{4, 1, 4};
    Collisions otherCollisions{1};
    other.setComponentManager(0, "collision", &otherCollisions);
    const Id source = otherCollisions.addComponent(other.addObject(Root));
    otherCollisions.collider(source) = ColliderType::AxisAlignedBox;
    otherCollisions.extents(source) = {5.0f, 6.0f, 7.0f};
    otherCollisions.group(source) = 9;
    // Appending goes through the graph, which finds the partner by the name "collision". The new
    // component lands behind the two present ones, at index 2.
    graph.append(other);
    ASSERT_EQ(collisions.size(), 3);
    EXPECT_EQ(collisions.collider((unsigned short)2), ColliderType::AxisAlignedBox);
    EXPECT_EQ(collisions.extents((unsigned short)2), (Vector3{5.0f, 6.0f, 7.0f}));
    EXPECT_EQ(collisions.group((unsigned short)2), 9);
}

TEST(CollisionManager, CreatedEmptyGrowsOnDemand) {
    Debug quiet{nullptr};
    // The first add has to allocate and prints a warning, which is swallowed here.
    Warning quietWarnings{nullptr};
    Graph graph{4, 1, 4};
    Collisions collisions{0};
    graph.setComponentManager(0, "collision", &collisions);
    RayHit hit{};
    EXPECT_FALSE(collisions.rayCast(Origin, AlongX, 255, 100.0f, hit));
    const Id object = graph.addObject(Root);
    graph.localTransformation(object) = DualQuaternion::translation({3.0f, 0.0f, 0.0f});
    graph.setDirty(object);
    const Id collider = collisions.addComponent(object);
    // The type is not set: a new slot is zeroed, and zero means a sphere, here with a radius of 1.
    // It is hit at 3 - 1 = 2.
    collisions.extents(collider) = {1.0f, 0.0f, 0.0f};
    collisions.group(collider) = 1;
    collisions.activate(collider);
    // From a capacity of 0 the manager grows to 32 slots: 12 + 6*32 = 204 bytes for the base part
    // and 14 for each collider.
    EXPECT_EQ(collisions.data().size(), Collisions::dataSize(32) + 14u*32);
    ASSERT_TRUE(collisions.rayCast(Origin, AlongX, 255, 100.0f, hit));
    EXPECT_NEAR(hit.distances[0], 2.0f, 1.0e-6f);
}
