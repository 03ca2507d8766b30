/*
 * Checks that `LightManager` derives light data from the scene, keeps lights sorted by type and
 * carries their data along whenever slots change. A test adds lights through the fixture, sets
 * their parameters and calls its `update()`, which recomputes world transformations before the
 * manager reads them. Changing a type or the active state can move a light to another slot, so
 * tests hold on to Ids and turn them into slots right before indexing. The computed parameters
 * live outside the stored buffer and are therefore checked separately from its bytes.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

#include "Base/Math.h"
#include "LumaraEngine/ArrayAllocator.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "LumaraEngine/Data/LightManager.h"
#include "TestBytes.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using namespace LumaraEngine::Data;
using LumaraEngine::Data::Test::Bytes;
using LumaraEngine::Data::Test::bytesOf;
using LumaraEngine::TestSupport::CapturedOutput;

namespace {

using Graph = DynamicSceneGraph<unsigned short>;
using Lights = LightManager<unsigned short>;
constexpr Id Root{0};
const float Pi = 3.1415927f;

// Compares per component with the bound included. A NaN in either vector makes the result false,
// as comparisons with NaN fail.
bool near(const Vector3& a, const Vector3& b, float tolerance = 1.0e-5f) {
    return glm::all(glm::lessThanEqual(glm::abs(a - b), Vector3{tolerance}));
}

// Drops w, which the tests check on its own where it matters.
Vector3 xyz(const Vector4& v) { return {v.x, v.y, v.z}; }

/* A graph with a light manager in slot 0 and a few objects; construction output is swallowed */
struct LightFixture: ::testing::Test {
    // Has to stay the first member, as members are constructed in the order of their declaration.
    Debug quiet{nullptr};
    Graph graph{16, 1, 32};
    Lights lights{4};

    LightFixture() { graph.setComponentManager(0, "light", &lights); }

    /* An active light of `type` on a new object placed by `transformation` */
    Id addLight(LightType type, const DualQuaternion& transformation = {}) {
        const Id object = graph.addObject(Root);
        graph.localTransformation(object) = transformation;
        // Marks the new placement for the next recomputation of world transformations.
        graph.setDirty(object);
        const Id light = lights.addComponent(object);
        // This call and the next may both move lights between slots, which is why an Id is
        // returned and not an index.
        lights.setLightType(light, type);
        lights.activate(light);
        return light;
    }

    void update() {
        // The manager reads the stored world transformations as they are, so in the other order it
        // would work with those of the previous run.
        graph.computeAbsoluteTransformations();
        lights.update(0.0);
    }
};

using LightManagerTest = LightFixture;

}

TEST(LightManager, LightTypePrints) {
    std::ostringstream out;
    {
        Debug debug{&out};
        // The value 3 has no name, being one past Sun, and is printed as a hexadecimal number.
        debug << LightType::Point << LightType::Spot << LightType::Sun << LightType(3);
    }
    EXPECT_EQ(out.str(), "LightType::Point LightType::Spot LightType::Sun LightType(0x3)\n");
}

TEST_F(LightManagerTest, StoredBytes) {
    Graph small{4, 1, 4};
    Lights manager{2};
    small.setComponentManager(0, "light", &manager);
    const Id a = small.addObject(Root);
    const Id b = small.addObject(Root);
    const Id first = manager.addComponent(a);
    const Id second = manager.addComponent(b);
    manager.color(first) = {1.0f, 1.0f, 1.0f, 1.0f};
    manager.color(second) = {1.0f, 0.5f, 0.25f, 2.0f};
    manager.parameters(second) = {60.0f, 30.0f, 1.0f, 20.0f};
    manager.shadowParameters(second) = {0.0012f, 0.001f, 1.0f, 4.0f};
    manager.setLightType(second, LightType::Spot);
    // Active lights come before inactive ones, so this moves the second light into slot 0 and the
    // first into slot 1. The expected regions below are in slot order and thus start with the
    // second light.
    manager.activate(second);

    Bytes expected;
    /* Base header, id to index, index to id, objects */
    expected.u32(200).u16(2).u16(1).u16(2).u16(0)
        .u16(1).u16(0)
        .u16(1).u16(0)
        .u16(2).u16(1);
    /* Group count, group of each slot, group offsets (point, spot, sun, end of the active ones) */
    expected.u32(3).u16(1).u16(0).u16(0).u16(0).u16(1).u16(1);
    /* Colours, positions, directions, parameters, shadow parameters */
    expected.f32(1.0f).f32(0.5f).f32(0.25f).f32(2.0f).f32(1.0f).f32(1.0f).f32(1.0f).f32(1.0f);
    // Positions and directions of two lights, 4 × 16 bytes, still zero because no update has run.
    expected.zeros(64);
    expected.f32(60.0f).f32(30.0f).f32(1.0f).f32(20.0f).zeros(16);
    expected.f32(0.0012f).f32(0.001f).f32(1.0f).f32(4.0f).zeros(16);
    EXPECT_EQ(bytesOf(manager.data()), expected.str());
    // The total is 24 + 16 + 160 = 200. The 80 bytes per light are five regions of one four-float
    // vector each.
    EXPECT_EQ(manager.data().size(), Lights::dataSize(2) + Lights::Grouped::dataSize(2, 3) + 80u*2);

    /* A stored buffer adopted again reads the same */
    Array<char> copy = ArrayAllocator<char>::allocate(manager.data().size());
    std::memcpy(copy.data(), manager.data().data(), copy.size());
    Lights adopted{std::move(copy)};
    EXPECT_EQ(bytesOf(adopted.data()), expected.str());
    EXPECT_EQ(adopted.lightType((unsigned short)0), LightType::Spot);
    EXPECT_EQ(adopted.parameters((unsigned short)0), (Vector4{60.0f, 30.0f, 1.0f, 20.0f}));
    // The group offsets span active lights, so the inactive point light is in none of the ranges.
    EXPECT_EQ(adopted.lightsCount(LightType::Spot), 1);
    // Not contained in the adopted bytes, so the manager has to set up this array itself.
    EXPECT_EQ(adopted.computedParameters().size(), 2u);
}

TEST_F(LightManagerTest, UpdateDerivesPositionAndDirection) {
    const Id plain = addLight(LightType::Point, DualQuaternion::translation({1.0f, 2.0f, 3.0f}));
    const Id turned = addLight(LightType::Sun, DualQuaternion::fromRotationTranslation(
        glm::angleAxis(-Pi/2.0f, Vector3{1.0f, 0.0f, 0.0f}), {0.0f, 5.0f, 0.0f}));
    update();

    // A pure translation comes through exactly. The turned light below is compared with a
    // tolerance because of rounding in its rotation.
    EXPECT_EQ(xyz(lights.position(plain)), (Vector3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(lights.position(plain).w, 0.0f);
    /* The object's +Y axis: straight up, and after −90° about X along −Z */
    EXPECT_EQ(xyz(lights.direction(plain)), (Vector3{0.0f, 1.0f, 0.0f}));
    EXPECT_TRUE(near(xyz(lights.direction(turned)), {0.0f, 0.0f, -1.0f})) << lights.direction(turned).z;
    EXPECT_TRUE(near(xyz(lights.position(turned)), {0.0f, 5.0f, 0.0f}));
    EXPECT_EQ(lights.direction(turned).w, 0.0f);

    /* The stored world transformation is read as it is, not brought up to date */
    graph.localTransformation(graph.toId((unsigned short)1)) = DualQuaternion::translation({7.0f, 0.0f, 0.0f});
    graph.setDirty(graph.toId((unsigned short)1));
    lights.update(0.0);
    EXPECT_EQ(xyz(lights.position(plain)), (Vector3{1.0f, 2.0f, 3.0f}));
}

TEST_F(LightManagerTest, UpdateComputesConeCosinesAndShadowFlags) {
    const Id spot = addLight(LightType::Spot);
    const Id point = addLight(LightType::Point);
    const Id sun = addLight(LightType::Sun);
    // The cone angles are full angles in degrees, and the cosines are taken of their halves: cos
    // 30° = 0.8660254 and cos 15° = 0.9659258.
    lights.parameters(spot) = {60.0f, 30.0f, 1.0f, 10.0f};
    lights.parameters(point) = {60.0f, 30.0f, std::numeric_limits<float>::quiet_NaN(), 10.0f};
    lights.parameters(sun) = {60.0f, 30.0f, 0.0f, 10.0f};
    /* Point and sun lights keep whatever their cone cosines held */
    lights.computedParameters()[lights.toIndex(point)] = {7.0f, 8.0f, 5.0f, 9.0f};
    lights.computedParameters()[lights.toIndex(sun)] = {7.0f, 8.0f, 5.0f, 9.0f};
    // Rewrites z, the shadow flag, for the three types: the 5 set above becomes 1 or 0 depending
    // on `parameters().z`. The 9 in w is left as it was.
    update();

    const Vector4 spotComputed = lights.computedParameters()[lights.toIndex(spot)];
    EXPECT_NEAR(spotComputed.x, 0.8660254f, 1.0e-6f);
    EXPECT_NEAR(spotComputed.y, 0.9659258f, 1.0e-6f);
    EXPECT_EQ(spotComputed.z, 1.0f);
    /* NaN counts as on */
    EXPECT_EQ(lights.computedParameters()[lights.toIndex(point)], (Vector4{7.0f, 8.0f, 1.0f, 9.0f}));
    EXPECT_EQ(lights.computedParameters()[lights.toIndex(sun)], (Vector4{7.0f, 8.0f, 0.0f, 9.0f}));
    EXPECT_TRUE(lights.shadows(point));
    EXPECT_FALSE(lights.shadows(sun));
}

TEST_F(LightManagerTest, InactiveLightsAreSkipped) {
    const Id active = addLight(LightType::Spot, DualQuaternion::translation({1.0f, 0.0f, 0.0f}));
    const Id inactive = addLight(LightType::Spot, DualQuaternion::translation({2.0f, 0.0f, 0.0f}));
    // The shadow flag is on, so the count of 0 at the end shows that an inactive light casts none.
    lights.parameters(inactive) = {60.0f, 30.0f, 1.0f, 10.0f};
    lights.deactivate(inactive);
    // A marker that an update would overwrite with the object's position (2, 0, 0).
    lights.position(inactive) = {9.0f, 9.0f, 9.0f, 0.0f};
    update();

    EXPECT_EQ(lights.position(inactive), (Vector4{9.0f, 9.0f, 9.0f, 0.0f}));
    EXPECT_EQ(lights.computedParameters()[lights.toIndex(inactive)], (Vector4{0.0f}));
    EXPECT_EQ(xyz(lights.position(active)), (Vector3{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(lights.lightsCount(LightType::Spot), 1);
    EXPECT_EQ(lights.countShadows(), 0u);
}

TEST_F(LightManagerTest, CountShadows) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A sun adds its cascade count cut to an integer, a point light 2 and a spot light 1, so one
    // of each gives 3 + 2 + 1 = 6. A light whose flag is zero adds nothing, whatever its cascades.
    const struct { float sunFlag, cascades, pointFlag, spotFlag; std::uint32_t count; const char* what; } cases[]{
        {1.0f, 3.0f, 1.0f, 1.0f, 6, "one of each"},
        {1.0f, 2.9f, 0.0f, 0.0f, 2, "cascades truncated"},
        {1.0f, 0.0f, 1.0f, 0.0f, 2, "sun without cascades"},
        {0.0f, 3.0f, nan, 0.0f, 2, "NaN flag counts as on"},
        {0.0f, 3.0f, 0.0f, 0.0f, 0, "no shadows"},
        /* A negative count adds nothing instead of wrapping the unsigned sum */
        {1.0f, -3.0f, 1.0f, 1.0f, 3, "negative cascades"},
        {1.0f, -0.5f, 0.0f, 0.0f, 0, "cascades truncated toward zero"},
        {1.0f, nan, 0.0f, 1.0f, 1, "NaN cascades"},
    };
    const Id sun = addLight(LightType::Sun);
    const Id point = addLight(LightType::Point);
    const Id spot = addLight(LightType::Spot);
    for(const auto& c: cases) {
        lights.parameters(sun).z = c.sunFlag;
        lights.shadowParameters(sun).w = c.cascades;
        lights.parameters(point).z = c.pointFlag;
        lights.parameters(spot).z = c.spotFlag;
        // No update runs in this test: the count is taken from the parameters themselves and not
        // from the computed flags.
        EXPECT_EQ(lights.countShadows(), c.count) << c.what;
    }

    lights.shadowParameters(sun).w = -3.0f;
    // The count is returned with its sign; leaving negative values out is up to `countShadows()`.
    EXPECT_EQ(lights.cascadeCount(sun), -3);
    lights.shadowParameters(sun).w = 1.0e20f;
    // Converting a float outside the range of int is undefined in C++, so a huge value has to be
    // limited to the largest int.
    EXPECT_EQ(lights.cascadeCount(sun), std::numeric_limits<int>::max());
}

TEST_F(LightManagerTest, TypesAreGroupRanges) {
    // The ranges are half-open slot pairs, and a type without lights gives an empty one.
    EXPECT_EQ(lights.lightsOfType(LightType::Spot), (std::pair<unsigned short, unsigned short>{0, 0}));
    EXPECT_EQ(lights.lightsCount(LightType::Sun), 0);

    const Id sun = addLight(LightType::Sun);
    const Id point = addLight(LightType::Point);
    const Id spot = addLight(LightType::Spot);
    const Id point2 = addLight(LightType::Point);
    // Slots follow the order point, spot, sun and not the order of creation: two point lights in 0
    // and 1, the spot in 2, and the sun, although added first, in 3.
    EXPECT_EQ(lights.lightsOfType(LightType::Point), (std::pair<unsigned short, unsigned short>{0, 2}));
    EXPECT_EQ(lights.lightsOfType(LightType::Spot), (std::pair<unsigned short, unsigned short>{2, 3}));
    EXPECT_EQ(lights.lightsOfType(LightType::Sun), (std::pair<unsigned short, unsigned short>{3, 4}));
    EXPECT_EQ(lights.lightType(sun), LightType::Sun);
    EXPECT_EQ(lights.lightType(point2), LightType::Point);
    EXPECT_EQ(lights.lightsCount(LightType::Point), 2);
    (void)point;
    (void)spot;
}

TEST_F(LightManagerTest, DataFollowsItsLightAcrossTypeChanges) {
    const Id a = addLight(LightType::Point);
    const Id b = addLight(LightType::Point);
    const Id c = addLight(LightType::Spot);
    const Id ids[]{a, b, c};
    for(std::size_t i = 0; i != 3; ++i) {
        // Within a region the three lights differ, and within a light the six regions differ
        // through their factor. A value left behind in a move, or copied between regions of the
        // same light, shows up as a wrong number.
        const float v = float(i + 1);
        lights.color(ids[i]) = Vector4{v};
        lights.position(ids[i]) = Vector4{10.0f*v};
        lights.direction(ids[i]) = Vector4{20.0f*v};
        lights.parameters(ids[i]) = Vector4{30.0f*v};
        lights.shadowParameters(ids[i]) = Vector4{40.0f*v};
        lights.computedParameters()[lights.toIndex(ids[i])] = Vector4{50.0f*v};
    }

    /* The first point light moves to the end of the sun range, the spot light to the front */
    lights.setLightType(a, LightType::Sun);
    lights.setLightType(c, LightType::Point);
    EXPECT_EQ(lights.lightsOfType(LightType::Point), (std::pair<unsigned short, unsigned short>{0, 2}));
    EXPECT_EQ(lights.lightsOfType(LightType::Sun), (std::pair<unsigned short, unsigned short>{2, 3}));
    for(std::size_t i = 0; i != 3; ++i) {
        const float v = float(i + 1);
        EXPECT_EQ(lights.color(ids[i]), Vector4{v}) << i;
        EXPECT_EQ(lights.position(ids[i]), Vector4{10.0f*v}) << i;
        EXPECT_EQ(lights.direction(ids[i]), Vector4{20.0f*v}) << i;
        EXPECT_EQ(lights.parameters(ids[i]), Vector4{30.0f*v}) << i;
        EXPECT_EQ(lights.shadowParameters(ids[i]), Vector4{40.0f*v}) << i;
        EXPECT_EQ(lights.computedParameters()[lights.toIndex(ids[i])], Vector4{50.0f*v}) << i;
    }

    /* A swap exchanges everything, computed parameters included */
    const Id first = lights.toId(0);
    const Vector4 color = lights.color((unsigned short)0);
    const Vector4 computed = lights.computedParameters()[0];
    // Slots 0 and 1 are both in the point range, so the exchange leaves the type ranges valid.
    lights.swap(0, 1);
    EXPECT_EQ(lights.toId(1), first);
    EXPECT_EQ(lights.color((unsigned short)1), color);
    EXPECT_EQ(lights.computedParameters()[1], computed);
    EXPECT_EQ(lights.shadowParameters((unsigned short)1), lights.shadowParameters(first));
    // Guards against a comparison that would pass because both lights had the same colour.
    EXPECT_NE(lights.color((unsigned short)0), color);
}

TEST_F(LightManagerTest, GrowthKeepsTheLights) {
    Id ids[6];
    for(std::size_t i = 0; i != 6; ++i) {
        CapturedOutput output;
        ids[i] = addLight(i%2 ? LightType::Spot : LightType::Sun);
        lights.color(ids[i]) = Vector4{float(i)};
        lights.shadowParameters(ids[i]) = Vector4{float(10*i)};
        // The four slots of the fixture are full by now, so the fifth light is the one that
        // triggers the growth.
        if(i == 4) {
            EXPECT_EQ(output.warnings(), "ComponentManager::addComponent(): On the fly allocation was required\n");
        }
    }
    EXPECT_EQ(lights.capacity(), 36);
    // The buffer is sized for the 36 slots and not for the six lights in use.
    EXPECT_EQ(lights.data().size(), Lights::dataSize(36) + Lights::Grouped::dataSize(36, 3) + 80u*36);
    // Computed parameters are no part of that buffer, so their array has to grow separately.
    EXPECT_GE(lights.computedParameters().size(), 6u);
    for(std::size_t i = 0; i != 6; ++i) {
        EXPECT_EQ(lights.color(ids[i]), Vector4{float(i)}) << i;
        EXPECT_EQ(lights.shadowParameters(ids[i]), Vector4{float(10*i)}) << i;
    }
    // Even indices are suns and odd ones spots, three of each.
    EXPECT_EQ(lights.lightsCount(LightType::Sun), 3);
    EXPECT_EQ(lights.lightsCount(LightType::Spot), 3);
}

TEST_F(LightManagerTest, AppendKeepsTheStoredRegions) {
    const Id own = addLight(LightType::Point);
    lights.color(own) = {1.0f, 2.0f, 3.0f, 4.0f};

    Graph other{4, 1, 4};
    Lights otherLights{2};
    other.setComponentManager(0, "light", &otherLights);
    const Id x = other.addObject(Root);
    const Id y = other.addObject(Root);
    // These lights stay inactive, and their type changes do not reorder them: the light
    // `source[i]` is in slot i here and in slot 1 + i after the append.
    const Id l0 = otherLights.addComponent(x);
    const Id l1 = otherLights.addComponent(y);
    otherLights.setLightType(l1, LightType::Sun);
    const Id source[]{l0, l1};
    for(std::size_t i = 0; i != 2; ++i) {
        const float v = float(i + 1);
        otherLights.color(source[i]) = Vector4{v};
        otherLights.position(source[i]) = Vector4{2.0f*v};
        otherLights.direction(source[i]) = Vector4{3.0f*v};
        otherLights.parameters(source[i]) = Vector4{4.0f*v};
        otherLights.shadowParameters(source[i]) = Vector4{5.0f*v};
        // Set to a value other than zero so that a copy into the target would be noticed below.
        otherLights.computedParameters()[i] = Vector4{6.0f*v};
    }

    graph.append(other);
    ASSERT_EQ(lights.size(), 3);
    EXPECT_EQ(lights.color(own), (Vector4{1.0f, 2.0f, 3.0f, 4.0f}));
    for(std::size_t i = 0; i != 2; ++i) {
        const float v = float(i + 1);
        const unsigned short index = (unsigned short)(1 + i);
        EXPECT_EQ(lights.color(index), Vector4{v}) << i;
        EXPECT_EQ(lights.position(index), Vector4{2.0f*v}) << i;
        EXPECT_EQ(lights.direction(index), Vector4{3.0f*v}) << i;
        EXPECT_EQ(lights.parameters(index), Vector4{4.0f*v}) << i;
        EXPECT_EQ(lights.shadowParameters(index), Vector4{5.0f*v}) << i;
        /* Rebuilt by the next update and shadow setup */
        EXPECT_EQ(lights.computedParameters()[index], Vector4{0.0f}) << i;
    }
    EXPECT_EQ(lights.lightType((unsigned short)2), LightType::Sun);
    // The joint size counts lights in use and not capacity: three here after the append plus two
    // in the other manager make 5, while the capacities would add up to 6.
    EXPECT_EQ(lights.calculateJointChildDataSize(otherLights), Lights::Grouped::dataSize(5, 3) + 80u*5);
}

TEST(LightManager, ManagersCreatedEmptyGrowOnDemand) {
    /* The editor creates its managers with no slots at all */
    Debug quiet{nullptr};
    // The first component already needs an allocation, which is reported as a warning; `quiet`
    // covers debug output.
    Warning quietWarnings{nullptr};
    Graph graph{4, 1, 4};
    Lights lights{0};
    // Even without slots the buffer holds the base header and the group table, whose offsets exist
    // for each of the three types.
    EXPECT_EQ(lights.data().size(), Lights::dataSize(0) + Lights::Grouped::dataSize(0, 3));
    graph.setComponentManager(0, "light", &lights);
    const Id light = lights.addComponent(graph.addObject(Root));
    lights.setLightType(light, LightType::Sun);
    lights.activate(light);
    lights.color(light) = {1.0f, 2.0f, 3.0f, 4.0f};
    EXPECT_EQ(lights.capacity(), 32);
    EXPECT_EQ(lights.lightsOfType(LightType::Sun), (std::pair<unsigned short, unsigned short>{0, 1}));
    // One entry for the light in use, although the capacity is 32.
    EXPECT_EQ(lights.computedParameters().size(), 1u);
    graph.computeAbsoluteTransformations();
    lights.update(0.0);
    // With an identity transformation the direction is the object's +Y axis, with 0 in w.
    EXPECT_EQ(lights.direction(light), (Vector4{0.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(lights.color(light), (Vector4{1.0f, 2.0f, 3.0f, 4.0f}));
}
