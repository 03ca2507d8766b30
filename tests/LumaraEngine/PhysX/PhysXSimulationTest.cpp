/*
 * Runs the simulation through the manager and looks at where the scene objects end up. A test adds
 * an object, gives it a record through addBody() and activates it, which puts a body into the
 * physics world; simulate() then alternates manager updates with recomputing world
 * transformations. Results are written back to the objects' local transformations, so positions
 * are read from the graph. Expected heights follow from shape sizes and from free fall. Further
 * tests cover records that need mending, warnings, debug lines and bodies leaving the world.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "LumaraEngine/Data/NameManager.h"
#include "LumaraEngine/Data/ViewManager.h"
#include "LumaraEngine/PhysX/PhysXCooking.h"
#include "LumaraEngine/PhysX/PhysXFoundation.h"
#include "LumaraEngine/PhysX/PhysXManager.h"
#include "LumaraEngine/PhysX/PhysXShapeOutline.h"
#include "LumaraEngine/PhysX/PhysXWorld.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using namespace LumaraEngine::Data;

namespace {

using Graph = DynamicSceneGraph<unsigned short>;
using Manager = PhysXManager<unsigned short>;
constexpr Id Root{0};
// The flags of an ordinary body; without AllowSimulation a body takes no part in collisions, as
// one of the cases below shows.
constexpr std::uint8_t Simulated = PhysXFlag::AllowSimulation | PhysXFlag::AllowQuery;
constexpr float Nan = std::numeric_limits<float>::quiet_NaN();
constexpr float Infinity = std::numeric_limits<float>::infinity();

PhysXCooking& cooking() {
    // Must come before the static below, whose initialiser runs on the first call and already uses
    // the foundation.
    if(!_pxFoundation) _pxFoundation = PhysXFoundation::create(PhysXVersion).release();
    static const std::unique_ptr<PhysXCooking> instance = PhysXCooking::create(PhysXVersion, _pxFoundation);
    return *instance;
}

/* The hull of a unit cube centred on the origin, with a point inside that the hull leaves out */
std::vector<char> cookedCube() {
    std::vector<Vector3> points{{0.0f, 0.1f, 0.0f}};
    for(const float x: {-0.5f, 0.5f}) for(const float y: {-0.5f, 0.5f}) for(const float z: {-0.5f, 0.5f}) points.push_back({x, y, z});
    PhysXConvexMeshDesc desc;
    desc.points = {std::uint32_t(points.size()), sizeof(Vector3), points.data()};
    desc.flags = PhysXConvexMeshDesc::ComputeConvex;
    std::vector<char> out;
    std::string error;
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and so cannot be
    // used in a function that returns one.
    EXPECT_TRUE(cooking().cookConvexMesh(desc, out, &error)) << error;
    return out;
}

/* A 20 m × 20 m floor of two triangles at y = 0, facing up */
std::vector<char> cookedFloor() {
    // The order of the corners makes the triangles face up: for 0, 1, 2 the edges (0, 0, 20) and
    // (20, 0, 20) have the cross product (0, 400, 0), which points along +Y.
    const Vector3 points[]{{-10.0f, 0.0f, -10.0f}, {-10.0f, 0.0f, 10.0f}, {10.0f, 0.0f, 10.0f}, {10.0f, 0.0f, -10.0f}};
    const std::uint32_t triangles[]{0, 1, 2, 0, 2, 3};
    PhysXTriangleMeshDesc desc;
    desc.points = {4, sizeof(Vector3), points};
    desc.triangles = {2, 3*sizeof(std::uint32_t), triangles};
    std::vector<char> out;
    std::string error;
    EXPECT_TRUE(cooking().cookTriangleMesh(desc, out, &error)) << error;
    return out;
}

/* A scene graph with a physx and a name manager; objects are named "Crate" unless said */
struct PhysXSimulationTest: testing::Test {
    TestSupport::CapturedOutput output;
    Graph graph{64, 2, 64};
    Manager manager{16};
    NameManager<unsigned short> names{64, 1024};

    void SetUp() override {
        graph.setComponentManager(0, "physx", &manager);
        graph.setComponentManager(1, "name", &names);
    }

    Id addObject(const Vector3& translation, Id parent = Root, const char* name = "Crate") {
        const Id object = graph.addObject(parent);
        graph.localTransformation(object) = DualQuaternion::translation(translation);
        // Needed after writing through the reference above, or the world transformation would keep
        // its old value when the body is activated.
        graph.setDirty(object);
        names.setName(object, name);
        return object;
    }

    /* An inactive body with friction 0.5 and no bounce */
    Id addBody(Id object, PhysXShape shape, const Vector3& parameters, std::uint8_t flags = Simulated, float mass = 1.0f) {
        // The record can be changed further until the component is activated, which is why this
        // leaves activation to the caller. What the parameters mean depends on the shape: half
        // extents for a box, the radius for a sphere, radius and half height for a capsule.
        const Id id = manager.addComponent(object);
        PhysXRecord& record = manager.record(id);
        record.shape = shape;
        record.shapeParameters[0] = parameters.x;
        record.shapeParameters[1] = parameters.y;
        record.shapeParameters[2] = parameters.z;
        record.flags = flags;
        record.mass = mass;
        record.staticFriction = record.dynamicFriction = 0.5f;
        record.angularDamping = 0.05f;
        return id;
    }

    /* A static plane floor at y = 0, active */
    Id addFloor() {
        const Id floor = addBody(addObject({}, Root, "Floor"), PhysXShape::Plane, {}, Simulated | PhysXFlag::Static);
        manager.activate(floor);
        return floor;
    }

    /* Physics play as the viewport runs it: an update, then the world transformations again */
    void simulate(int updates, double step = 1.0/60.0) {
        for(int i = 0; i != updates; ++i) {
            // The update moves the objects by their local transformations; position() reads world
            // ones, which are stale until the next line has run.
            manager.update(step);
            graph.computeAbsoluteTransformations();
        }
    }

    Vector3 position(Id object) { return graph.absoluteTransformationSafe(object).translation(); }
};

}

TEST_F(PhysXSimulationTest, FallingBodyComesToRestOnTheFloor) {
    // Both lists get their mesh at slot 0, so the loop can give that slot to each body whatever
    // its shape. Boxes, spheres, capsules and planes have no use for it.
    manager.convexMeshes().push_back(manager.createConvexMesh(cookedCube()));
    manager.triangleMeshes().push_back(manager.createTriangleMesh(cookedFloor()));
    const struct {
        const char* name;
        PhysXShape shape;
        Vector3 parameters;
        bool triangleFloor;
        double step;
        /* How far it may roll or slide sideways */
        float sideways;
    } cases[]{
        {"unit box, 1/60 s", PhysXShape::Box, Vector3{0.5f}, false, 1.0/60.0, 0.02f},
        {"unit box, 1/30 s", PhysXShape::Box, Vector3{0.5f}, false, 1.0/30.0, 0.02f},
        {"cube hull, 1/60 s", PhysXShape::ConvexMesh, Vector3{1.0f}, false, 1.0/60.0, 0.02f},
        {"cube hull, 1/30 s", PhysXShape::ConvexMesh, Vector3{1.0f}, false, 1.0/30.0, 0.02f},
        {"sphere on a triangle mesh floor", PhysXShape::Sphere, Vector3{0.5f, 0.0f, 0.0f}, true, 1.0/60.0, 0.02f},
        {"capsule on its side", PhysXShape::Capsule, Vector3{0.5f, 0.5f, 0.0f}, false, 1.0/60.0, 0.5f},
    };
    // Each case builds its own floor and body and deletes them at the end, so that a body of one
    // case cannot hold up that of the next.
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        const Id floorObject = addObject({}, Root, "Floor");
        const Id floor = c.triangleFloor ?
            addBody(floorObject, PhysXShape::TriangleMesh, Vector3{1.0f}, Simulated | PhysXFlag::Static) :
            addBody(floorObject, PhysXShape::Plane, {}, Simulated | PhysXFlag::Static);
        manager.record(floor).meshSlot = 0;
        manager.activate(floor);
        const Id object = addObject({0.0f, 2.0f, 0.0f});
        /* The capsule lies on its side: its axis along X */
        if(c.shape == PhysXShape::Capsule)
            graph.localTransformation(object) = DualQuaternion::fromRotationTranslation(glm::angleAxis(glm::radians(90.0f), Vector3{0.0f, 0.0f, 1.0f}), {0.0f, 2.0f, 0.0f});
        // Each of the shapes reaches 0.5 below its centre, the capsule because it lies on its
        // side, so one resting height of 0.5 fits all cases.
        const Id body = addBody(object, c.shape, c.parameters);
        manager.record(body).meshSlot = 0;
        manager.activate(body);
        // Stops here if activation made something else of the body, since the checks on its fall
        // would then say nothing.
        ASSERT_EQ(manager.body(body).motion, PhysXMotion::Dynamic);

        // 2 seconds at 1/60 s and 4 at 1/30 s. Falling 1.5 m takes about 0.55 s, so the rest is
        // time to settle.
        simulate(120, c.step);
        const Vector3 at = position(object);
        EXPECT_NEAR(at.y, 0.5f, 0.02f);
        EXPECT_NEAR(at.x, 0.0f, c.sideways);
        EXPECT_NEAR(at.z, 0.0f, c.sideways);
        /* A child of the root: its local transformation is its world one */
        EXPECT_NEAR(graph.localTransformation(object).translation().y, at.y, 1.0e-5f);
        // Body, local and world transformation have to agree after an update, or the next one
        // would start from a different place than the one shown.
        EXPECT_EQ(manager.body(body).transformation.translation().y, at.y);
        graph.deleteObjects(object);
        graph.deleteObjects(floorObject);
    }
    // Checked once for all cases: ordinary bodies give no reason for a warning, even after
    // hundreds of updates.
    EXPECT_EQ(output.warnings(), "");
}

/* Bodies that must not fall, and floors that must not hold: where a box dropped from 2 m is
   after one second */
TEST_F(PhysXSimulationTest, WhatHoldsAndWhatFalls) {
    // The height range tells the outcomes apart. On the slab the centre rests at 0.1 + 0.5 = 0.6.
    // In free fall it is about 5 m lower than at the start, near -3, after one second. A body that
    // is held stays at 2. Lock value 0x02 holds the position along Y, while 0x38 sets three other
    // bits and holds the rotation.
    const struct {
        const char* name;
        std::uint8_t boxFlags;
        std::uint8_t lockAxis;
        std::uint8_t slabFlags;
        float minimumY, maximumY;
    } cases[]{
        {"falls onto a static slab", Simulated, 0, Simulated | PhysXFlag::Static, 0.55f, 0.65f},
        {"without gravity it stays put", Simulated | PhysXFlag::NoGravity, 0, 0, 1.999f, 2.001f},
        {"locked along Y it stays put", Simulated, 0x02, 0, 1.999f, 2.001f},
        {"locked rotation still falls", Simulated, 0x38, Simulated | PhysXFlag::Static, 0.55f, 0.65f},
        {"a trigger lets it through", Simulated, 0, PhysXFlag::AllowQuery | PhysXFlag::Trigger, -10.0f, -2.0f},
        {"a body out of the simulation lets it through", Simulated, 0, Simulated | PhysXFlag::NoSimulate, -10.0f, -2.0f},
        {"a body without simulation lets it through", Simulated, 0, PhysXFlag::AllowQuery | PhysXFlag::Static, -10.0f, -2.0f},
        {"a static box does not fall", Simulated | PhysXFlag::Static, 0, 0, 1.999f, 2.001f},
        {"a kinematic box does not fall", Simulated | PhysXFlag::Kinematic, 0, 0, 1.999f, 2.001f},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        /* A 0.2 m slab at y = 0 */
        const Id slabObject = addObject({});
        const Id slab = addBody(slabObject, PhysXShape::Box, {5.0f, 0.1f, 5.0f}, c.slabFlags);
        // Slab flags of 0 stand for no slab at all: the component exists but is not activated, so
        // the box has to stay up by itself.
        if(c.slabFlags) manager.activate(slab);
        const Id object = addObject({0.0f, 2.0f, 0.0f});
        const Id box = addBody(object, PhysXShape::Box, Vector3{0.5f}, c.boxFlags);
        manager.record(box).lockAxis = c.lockAxis;
        manager.activate(box);

        simulate(60);
        const Vector3 at = position(object);
        EXPECT_GE(at.y, c.minimumY);
        EXPECT_LE(at.y, c.maximumY);
        EXPECT_NEAR(at.x, 0.0f, 0.01f);
        graph.deleteObjects(object);
        graph.deleteObjects(slabObject);
        // Deleting the objects must take their bodies along, static and kinematic ones included; a
        // slab left behind would catch the box of the next case.
        EXPECT_EQ(manager.simulatedBodyCount(), 0u);
    }
    EXPECT_EQ(output.warnings(), "");
}

TEST_F(PhysXSimulationTest, KinematicBodyMovedByItsObjectPushesADynamicOne) {
    addFloor();
    // The pusher's front is at -1.5 and the box's back at -0.5, so it moves a metre before they
    // touch.
    const Id pusherObject = addObject({-2.0f, 0.5f, 0.0f});
    const Id pusher = addBody(pusherObject, PhysXShape::Box, Vector3{0.5f}, Simulated | PhysXFlag::Kinematic);
    manager.activate(pusher);
    const Id boxObject = addObject({0.0f, 0.5f, 0.0f});
    manager.activate(addBody(boxObject, PhysXShape::Box, Vector3{0.5f}));

    /* 3 m along +X in one second */
    for(int i = 1; i <= 60; ++i) {
        // Worked out from the step number instead of added up, so that rounding errors do not
        // build up and the last step gives x = 1.
        graph.localTransformation(pusherObject) = DualQuaternion::translation({-2.0f + 0.05f*float(i), 0.5f, 0.0f});
        graph.setDirty(pusherObject);
        // One update for each move of 0.05 m. The pusher then travels at 3 m/s as far as the
        // simulation can tell, where a single jump of 3 m would land beyond the box.
        simulate(1);
    }
    /* The kinematic body is where its object is, and the box is ahead of it */
    EXPECT_NEAR(manager.body(pusher).transformation.translation().x, 1.0f, 1.0e-5f);
    EXPECT_EQ(position(pusherObject).x, 1.0f);
    // The pusher ends at x = 1 with its front at 1.5, so a box of half width 0.5 has its centre at
    // 2 or further. The 0.1 below that allows for a little overlap.
    EXPECT_GT(position(boxObject).x, 1.9f);
    EXPECT_NEAR(position(boxObject).y, 0.5f, 0.05f);
}

// Covers the way back from world to local: a body is simulated in world space, but its object
// stores a transformation relative to the parent, so the parent's translation, rotation and
// scaling all have to be taken out again.
TEST_F(PhysXSimulationTest, ChildOfAMovedParentLandsWhereItsWorldTransformationSays) {
    addFloor();
    /* The parent moved, turned by 90° about Y and scaled by 2: the child's local (0, 1, 0)
       is (3, 3, 0) in the world */
    const Quaternion turn = glm::angleAxis(glm::radians(90.0f), Vector3{0.0f, 1.0f, 0.0f});
    const Id parent = addObject({}, Root, "Parent");
    graph.localTransformation(parent) = DualQuaternion::fromRotationTranslation(turn, {3.0f, 1.0f, 0.0f});
    graph.localScaling(parent) = Vector3{2.0f};
    graph.setDirty(parent);
    const Id child = addObject({0.0f, 1.0f, 0.0f}, parent);
    // Cancels the parent's scaling of 2, so the box has its plain half extent of 0.5 in the world
    // and rests at that height.
    graph.localScaling(child) = Vector3{0.5f};
    const Id box = addBody(child, PhysXShape::Box, Vector3{0.5f});
    manager.activate(box);
    // Compared with a tolerance, as the quarter turn brings in rounding.
    EXPECT_TRUE(Math::equals(manager.body(box).transformation.translation(), Vector3{3.0f, 3.0f, 0.0f}));

    simulate(120);
    const Vector3 at = position(child);
    EXPECT_NEAR(at.x, 3.0f, 0.02f);
    EXPECT_NEAR(at.y, 0.5f, 0.02f);
    EXPECT_NEAR(at.z, 0.0f, 0.02f);
    /* Written as a local transformation under the unchanged parent: the world offset (0, -0.5, 0)
       divided by the parent's scaling; the box landed flat, so no turn relative to the parent */
    const DualQuaternion& local = graph.localTransformation(child);
    EXPECT_NEAR(local.translation().x, 0.0f, 0.01f);
    // The child rests at y = 0.5 and the parent is at 1, so the offset is -0.5; divided by the
    // scaling of 2 this is -0.25.
    EXPECT_NEAR(local.translation().y, -0.25f, 0.01f);
    EXPECT_NEAR(local.translation().z, 0.0f, 0.01f);
    // The absolute value, because a quaternion and its negative are the same rotation.
    EXPECT_NEAR(std::abs(local.real.w), 1.0f, 1.0e-3f);
    EXPECT_EQ(graph.localScaling(child), Vector3{0.5f});
    EXPECT_TRUE(Math::equals(position(parent), Vector3{3.0f, 1.0f, 0.0f}));
}

/* Physics play stopping: the objects get their recorded placements back, every component is
   activated again and doFalseUpdate() runs */
TEST_F(PhysXSimulationTest, ReactivationPutsEveryBodyBackAtItsObject) {
    addFloor();
    const Id object = addObject({0.0f, 2.0f, 0.0f});
    const Id box = addBody(object, PhysXShape::Box, Vector3{0.5f});
    manager.activate(box);
    // The static floor counts as a simulated body too, so there are two.
    EXPECT_EQ(manager.simulatedBodyCount(), 2u);

    simulate(30);
    // After half a second the box has dropped about 1.27 m to y = 0.73. It is well in motion by
    // then, which gives the reset below something to undo.
    ASSERT_LT(position(object).y, 1.0f);

    graph.localTransformation(object) = DualQuaternion::translation({1.0f, 3.0f, 0.0f});
    graph.setDirty(object);
    // These components are active already, so the activation step is repeated for each. It has to
    // replace the body: if it added one, the count checked next would be 4.
    for(unsigned short i = 0; i != manager.numActiveComponents(); ++i) manager.doActivate(i);
    EXPECT_EQ(manager.simulatedBodyCount(), 2u);
    // Repeated calls must not add up to any movement, since they stand for frames in which physics
    // does not play.
    for(int i = 0; i != 10; ++i) manager.doFalseUpdate();
    EXPECT_EQ(manager.body(box).transformation.translation(), (Vector3{1.0f, 3.0f, 0.0f}));
    EXPECT_EQ(graph.localTransformation(object).translation(), (Vector3{1.0f, 3.0f, 0.0f}));

    /* The box starts again at rest: one step of 1/60 s moves it by g/60² only */
    simulate(1);
    // Tells whether the old velocity is gone. The box had reached about 4.9 m/s, which would move
    // it 0.08 m in one step, while a start from rest gives 0.0027 m.
    EXPECT_NEAR(position(object).y, 3.0f - 9.81f/3600.0f, 1.0e-4f);

    /* A body moved while simulated is put back at its object at rest too */
    simulate(20);
    // This time nothing is reactivated: the call alone brings the body to its object.
    manager.doFalseUpdate();
    EXPECT_TRUE(Math::equals(manager.body(box).transformation.translation(), position(object)));

    manager.deactivate(box);
    // The floor stays in the world.
    EXPECT_EQ(manager.simulatedBodyCount(), 1u);
    EXPECT_FALSE(manager.body(box).active);
    EXPECT_EQ(output.warnings(), "");
}

TEST_F(PhysXSimulationTest, LongFramesAreCutToTheStepLimit) {
    const Id object = addObject({0.0f, 100.0f, 0.0f});
    // There is no floor, so the distance fallen depends on nothing but the number of steps.
    manager.activate(addBody(object, PhysXShape::Box, Vector3{0.5f}));
    // The last column is the time simulated per frame. The world moves in steps of 1/60 s, so a
    // frame of 1/120 s has to be carried over to the next one. A frame of 1 s is first cut to the
    // maximum time step, 0.05 s being three steps, and whatever remains is cut to MaxSubsteps.
    const struct {
        const char* name;
        float maxTimestep;
        double step;
        float simulated;
    } cases[]{
        {"a frame of 1/60 s", 0.05f, 1.0/60.0, 1.0f/60.0f},
        {"a frame of 1/120 s does one step every second frame", 0.05f, 1.0/120.0, 1.0f/120.0f},
        {"a frame of 1 s, default settings: three steps", 0.05f, 1.0, 3.0f/60.0f},
        {"a frame of 1 s, long maximum: the step limit", 10.0f, 1.0, float(PhysXWorld::MaxSubsteps)/60.0f},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        manager.sceneSettings().maxTimestep = c.maxTimestep;
        graph.localTransformation(object) = DualQuaternion::translation({0.0f, 100.0f, 0.0f});
        graph.setDirty(object);
        // Puts the body back to y = 100 at rest, as speed left from the previous case would
        // falsify the distance. The box is the only component, so its index is 0.
        manager.doActivate(0);
        /* Two frames; free fall for t gives the velocity g·t */
        simulate(2, c.step);
        EXPECT_NEAR(manager.body(Id{0}).transformation.translation().y, 100.0f, 1.0f);
        const float expected = 2.0f*c.simulated*9.81f;
        const float fallen = 100.0f - position(object).y;
        EXPECT_GT(fallen, 0.0f);
        /* Semi-implicit Euler: after n steps of h, n(n + 1)/2 · g·h² */
        const float steps = std::round(2.0f*c.simulated*60.0f);
        // With three steps a frame, two frames make 6 steps: 21 × 9.81/3600 = 0.057 m. One step
        // more would give 0.076 m, far outside the tolerance, so this counts the steps exactly.
        EXPECT_NEAR(fallen, steps*(steps + 1.0f)/2.0f*9.81f/3600.0f, 1.0e-3f) << expected;
    }
}

/* Records the manager mends or refuses, each with one warning */
TEST_F(PhysXSimulationTest, BrokenRecordsAreMendedOrLeftOut) {
    // The convex list stays empty, so whatever slot a convex body names, there is no mesh; the
    // triangle mesh at slot 0 is for the last case.
    manager.triangleMeshes().push_back(manager.createTriangleMesh(cookedFloor()));
    // Three outcomes are possible. A bad mass or a dynamic triangle mesh is mended and simulated.
    // A mesh slot without a mesh leaves the component active, but with motion None and no body in
    // the world. Shape parameters that are not finite leave the body inactive altogether.
    const struct {
        const char* name;
        PhysXShape shape;
        Vector3 parameters;
        float mass;
        std::int16_t meshSlot;
        const char* warning;
        bool active;
        PhysXMotion motion;
    } cases[]{
        {"zero mass", PhysXShape::Box, Vector3{0.5f}, 0.0f, -1,
            "PhysXManager::doActivate(): the body of object Crate has mass 0, using 1\n", true, PhysXMotion::Dynamic},
        {"negative mass", PhysXShape::Sphere, Vector3{0.5f}, -3.0f, -1,
            "PhysXManager::doActivate(): the body of object Crate has mass -3, using 1\n", true, PhysXMotion::Dynamic},
        {"mass not a number", PhysXShape::Sphere, Vector3{0.5f}, Nan, -1,
            "PhysXManager::doActivate(): the body of object Crate has mass nan, using 1\n", true, PhysXMotion::Dynamic},
        {"radius not a number", PhysXShape::Sphere, {Nan, 0.0f, 0.0f}, 1.0f, -1,
            "PhysXManager::doActivate(): the shape parameters of the body of object Crate are not finite numbers, the body stays inactive\n", false, PhysXMotion::None},
        {"infinite half height", PhysXShape::Capsule, {0.5f, Infinity, 0.0f}, 1.0f, -1,
            "PhysXManager::doActivate(): the shape parameters of the body of object Crate are not finite numbers, the body stays inactive\n", false, PhysXMotion::None},
        {"infinite box extent", PhysXShape::Box, {0.5f, 0.5f, -Infinity}, 1.0f, -1,
            "PhysXManager::doActivate(): the shape parameters of the body of object Crate are not finite numbers, the body stays inactive\n", false, PhysXMotion::None},
        {"convex slot without a mesh", PhysXShape::ConvexMesh, Vector3{1.0f}, 1.0f, 5,
            "PhysXManager::doActivate(): mesh slot 5 of the convexMesh body of object Crate names no mesh, the body is left out\n", true, PhysXMotion::None},
        {"no convex slot", PhysXShape::ConvexMesh, Vector3{1.0f}, 1.0f, -1,
            "PhysXManager::doActivate(): mesh slot -1 of the convexMesh body of object Crate names no mesh, the body is left out\n", true, PhysXMotion::None},
        {"dynamic triangle mesh", PhysXShape::TriangleMesh, Vector3{1.0f}, 1.0f, 0,
            "PhysXManager::doActivate(): a triangle mesh cannot be simulated, the body of object Crate is made kinematic\n", true, PhysXMotion::Kinematic},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        // A capture of its own for each case, so its text begins empty and holds the warnings of
        // that case alone.
        TestSupport::CapturedOutput captured;
        const Id object = addObject({0.0f, 2.0f, 0.0f});
        const Id id = addBody(object, c.shape, c.parameters, Simulated, c.mass);
        manager.record(id).meshSlot = c.meshSlot;
        manager.activate(id);
        EXPECT_EQ(captured.warnings(), c.warning);
        EXPECT_EQ(manager.body(id).active, c.active);
        EXPECT_EQ(manager.body(id).motion, c.motion);
        EXPECT_EQ(manager.simulatedBodyCount(), c.motion == PhysXMotion::None ? 0u : 1u);

        /* Nothing more is said while it simulates, and a mended body falls */
        simulate(30);
        // The text must still be the single warning from activation; one given in updates would
        // appear 30 times here.
        EXPECT_EQ(captured.warnings(), c.warning);
        // A mended dynamic body falls 1.27 m in these 30 updates. Bodies that are kinematic or
        // left out must stay at exactly 2, since nothing may write to their objects.
        if(c.motion == PhysXMotion::Dynamic) EXPECT_LT(position(object).y, 1.0f);
        else EXPECT_EQ(position(object).y, 2.0f);
        graph.deleteObjects(object);
    }
}

TEST_F(PhysXSimulationTest, ObjectWithoutANameIsNamedByItsId) {
    const Id object = addObject({}, Root, "");
    // A mass of 0 serves to provoke a warning in which the object has to be named.
    manager.activate(addBody(object, PhysXShape::Box, Vector3{0.5f}, Simulated, 0.0f));
    EXPECT_EQ(output.warnings(), "PhysXManager::doActivate(): the body of object " + std::to_string(std::uint16_t(object)) + " has mass 0, using 1\n");
}

TEST_F(PhysXSimulationTest, DebugLinesOutlineTheActiveBodies) {
    ViewManager<unsigned short> noViews{0};
    const Id object = addObject({1.0f, 2.0f, 3.0f});
    const Id box = addBody(object, PhysXShape::Box, {0.5f, 1.0f, 1.5f});
    manager.activate(box);

    /* Nothing while the visualization is off */
    EXPECT_TRUE(manager.renderDebugVisualization(noViews).empty());

    manager.setVisualizationEnabled(true);
    // Copied into a vector, because the span merely refers to storage elsewhere and the manager is
    // asked to draw again further down.
    const std::vector<PhysXDebugVertex> lines = [&]{
        const std::span<const PhysXDebugVertex> out = manager.renderDebugVisualization(noViews);
        return std::vector<PhysXDebugVertex>{out.begin(), out.end()};
    }();
    /* 12 edges between the corners, four along each axis, each as long as the box is there */
    ASSERT_EQ(lines.size(), 24u);
    const Vector3 centre{1.0f, 2.0f, 3.0f}, extents{0.5f, 1.0f, 1.5f};
    int alongAxis[3]{};
    // Two vertices in a row make one line.
    for(std::size_t i = 0; i != lines.size(); i += 2) {
        SCOPED_TRACE(i);
        for(const PhysXDebugVertex& end: {lines[i], lines[i + 1]}) {
            // Each end has to be a corner, at the full half extent from the centre on all three
            // axes. The sign is left open, as the order of the edges does not matter.
            for(int axis = 0; axis != 3; ++axis) EXPECT_NEAR(std::abs(end.position[axis] - centre[axis]), extents[axis], 1.0e-5f);
            EXPECT_EQ(end.color, PhysXDynamicColor);
        }
        const Vector3 edge = glm::abs(lines[i + 1].position - lines[i].position);
        // An edge of the box has length along one axis. A diagonal would be counted for two or
        // three of them and upset the totals of four checked below.
        for(int axis = 0; axis != 3; ++axis) if(edge[axis] > 1.0e-5f) {
            EXPECT_NEAR(edge[axis], 2.0f*extents[axis], 1.0e-5f);
            ++alongAxis[axis];
        }
    }
    EXPECT_EQ(alongAxis[0], 4);
    EXPECT_EQ(alongAxis[1], 4);
    EXPECT_EQ(alongAxis[2], 4);

    /* The colour tells the motion */
    const struct {
        std::uint8_t flags;
        Color4 color;
    } colours[]{
        {Simulated | PhysXFlag::Static, PhysXStaticColor},
        {Simulated | PhysXFlag::Kinematic, PhysXKinematicColor},
        {PhysXFlag::AllowQuery | PhysXFlag::Trigger, PhysXTriggerColor},
        {PhysXFlag::AllowQuery, PhysXQueryColor},
    };
    for(const auto& c: colours) {
        manager.record(box).flags = c.flags;
        // The colour follows the motion of the body, not the record, so changed flags show after
        // the component has been activated again.
        manager.doActivate(manager.toIndex(box));
        const std::span<const PhysXDebugVertex> out = manager.renderDebugVisualization(noViews);
        // Also guards the access to the first vertex on the next line.
        ASSERT_EQ(out.size(), 24u);
        EXPECT_EQ(out[0].color, c.color) << int(c.flags);
    }

    /* An inactive body draws nothing */
    manager.deactivate(box);
    EXPECT_TRUE(manager.renderDebugVisualization(noViews).empty());
}

TEST_F(PhysXSimulationTest, DebugPlaneIsAGridBelowTheCamera) {
    addFloor();
    manager.setVisualizationEnabled(true);

    /* A camera at (7, 5, -0.6): the grid is centred on the grid point (8, 0, 0) below it */
    Graph cameraGraph{4, 1, 4};
    ViewManager<unsigned short> views{1};
    cameraGraph.setComponentManager(0, "view", &views);
    views.activate(views.addComponent(cameraGraph.addObject(Root)));
    // The view transformation leads from world to camera, so it holds the camera position negated:
    // (-7, -5, 0.6) for a camera at (7, 5, -0.6).
    views.viewTransform(static_cast<unsigned short>(0)) = DualQuaternion::translation({-7.0f, -5.0f, 0.6f});

    const std::span<const PhysXDebugVertex> lines = manager.renderDebugVisualization(views);
    // On each side of the centre line there are half size divided by spacing lines, in both
    // directions. Ten to a side would give 2 × 21 = 42 lines and 84 vertices.
    const std::size_t gridLines = 2*(2*std::size_t(PhysXPlaneGridHalfSize/PhysXPlaneGridSpacing) + 1);
    ASSERT_EQ(lines.size(), 2*gridLines);
    // Start values beyond the grid on the wrong side, so the first vertex replaces both.
    Vector3 low{1.0e9f}, high{-1.0e9f};
    for(const PhysXDebugVertex& vertex: lines) {
        EXPECT_EQ(vertex.position.y, 0.0f);
        EXPECT_EQ(vertex.color, PhysXStaticColor);
        low = glm::min(low, vertex.position);
        high = glm::max(high, vertex.position);
    }
    // An exact comparison is possible because the grid snaps to whole grid points: 7 goes to 8 and
    // -0.6 to 0. The camera's height has no influence, the grid stays in the plane.
    EXPECT_EQ(low, (Vector3{8.0f - PhysXPlaneGridHalfSize, 0.0f, -PhysXPlaneGridHalfSize}));
    EXPECT_EQ(high, (Vector3{8.0f + PhysXPlaneGridHalfSize, 0.0f, PhysXPlaneGridHalfSize}));
}

/* Deleting a component with its object takes its body out of the world; the manager's end takes
   the world with it */
TEST_F(PhysXSimulationTest, DeletedComponentsLeaveTheWorld) {
    addFloor();
    const Id object = addObject({0.0f, 2.0f, 0.0f});
    manager.activate(addBody(object, PhysXShape::Box, Vector3{0.5f}));
    ASSERT_EQ(manager.simulatedBodyCount(), 2u);
    graph.deleteObjects(object);
    EXPECT_EQ(manager.simulatedBodyCount(), 1u);
    // Steps the world after the deletion, so that a removed body still referred to by the
    // simulation would be noticed.
    simulate(10);

    /* The settings compile's rebuild in place: a new manager starts without a world */
    Array<char> buffer = manager.takeData();
    // The buffer was taken out first and goes into a manager built at the same address, which the
    // fixture later destroys as its member.
    manager.~Manager();
    new(&manager) Manager{std::move(buffer)};
    graph.setComponentManager(0, "physx", &manager);
    EXPECT_EQ(manager.simulatedBodyCount(), 0u);
    // Goes through the components still active in the buffer, now the floor alone, and so refills
    // the empty world with one body.
    for(unsigned short i = 0; i != manager.numActiveComponents(); ++i) manager.doActivate(i);
    EXPECT_EQ(manager.simulatedBodyCount(), 1u);
}
