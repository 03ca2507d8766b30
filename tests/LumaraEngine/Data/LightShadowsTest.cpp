/*
 * Exercises how a light manager hands out and fills shadow map entries for suns, point lights and
 * spots. The fixture places lights and one camera in a scene graph. Tests add lights, call
 * update() for current transformations, then setupShadows() to lay out entries and cascade splits,
 * and updateShadows() to compute views, projections and culling planes from them. The results land
 * in the parallel arrays of one ShadowsData, where a light's maps sit next to each other from its
 * shadowIndex() on. Updating a sun's cascades before their setup aborts, and setting up again
 * rebuilds the entries.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include "Base/Math.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "LumaraEngine/Data/LightManager.h"
#include "LumaraEngine/Data/ViewManager.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using namespace LumaraEngine::Data;

namespace {

using Graph = DynamicSceneGraph<unsigned short>;
using Lights = LightManager<unsigned short>;
using Views = ViewManager<unsigned short>;
constexpr Id Root{0};
const float Pi = 3.1415927f;
// A turn of −90° about X takes +Y to −Z. The tests take a light's direction to be its local +Y, so
// a light with this rotation has direction −Z.
const Quaternion TurnedDownX = glm::angleAxis(-Pi/2.0f, Vector3{1.0f, 0.0f, 0.0f});

// Compares component by component rather than by distance, with the tolerance itself still
// accepted. A NaN in either vector makes the comparison false, so broken maths fails the test.
bool near(const Vector3& a, const Vector3& b, float tolerance = 1.0e-4f) {
    return glm::all(glm::lessThanEqual(glm::abs(a - b), Vector3{tolerance}));
}

// Divides by w, so it needs a point whose w is not zero. A point behind a perspective view gets a
// negative w and can still divide into the visible range; tests for such points must look at w
// itself.
Vector3 project(const Matrix4& m, const Vector3& p) {
    const Vector4 h = m*Vector4{p, 1.0f};
    return Vector3{h}/h.w;
}

// Compares exact bits, padding included, so even a rounding difference counts as a change. That
// suits checks that entries were left alone or recomputed identically.
template<class T> bool sameBytes(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }

/* One graph with lights in slot 0 and views in slot 1, and a camera at the origin looking
   along −Z with near 0.1 and an 800×600 viewport */
struct ShadowFixture: ::testing::Test {
    Debug quiet{nullptr};
    Graph graph{16, 2, 32};
    Lights lights{4};
    Views views{1};
    // Initialised from graph, so it has to stay declared after it: members are constructed in the
    // order of declaration.
    Id cameraObject = graph.addObject(Root);
    Id camera;

    ShadowFixture() {
        graph.setComponentManager(0, "light", &lights);
        graph.setComponentManager(1, "view", &views);
        camera = views.addComponent(cameraObject);
        views.activate(camera);
        views.near(camera) = 0.1f;
        views.far(camera) = 100.0f;
        views.viewport(camera) = {0, 0, 800, 600};
    }

    // Returns the id of the light component, not of its object. In the parameters, x is a spot's
    // full cone angle in degrees, a z of zero gives no maps, and w is the range that becomes the
    // far distance. The w of the shadow parameters is a sun's number of cascades.
    Id addLight(LightType type, const DualQuaternion& transformation, const Vector4& parameters, float cascades = 0.0f) {
        const Id object = graph.addObject(Root);
        graph.localTransformation(object) = transformation;
        graph.setDirty(object);
        const Id light = lights.addComponent(object);
        lights.setLightType(light, type);
        lights.activate(light);
        lights.parameters(light) = parameters;
        lights.shadowParameters(light) = {0.0012f, 0.001f, 1.0f, cascades};
        return light;
    }

    // Absolute transformations are computed first, because the managers' updates are to see where
    // the objects are now. Call it after adding lights and before setupShadows().
    void update() {
        graph.computeAbsoluteTransformations();
        lights.update(0.0);
        views.update(0.0);
    }

    // Refers to the manager's live data, which the next setup overwrites. Copy it to compare two
    // states.
    const ShadowsData& shadows() const { return lights.shadowsData(); }
};

using LightShadowsTest = ShadowFixture;

}

TEST(ShadowsData, AddClearAndCopy) {
    ShadowsData data;
    EXPECT_EQ(data.addShadow(), 0u);
    EXPECT_EQ(data.addShadow(), 1u);
    EXPECT_EQ(data.shadowCount, 2u);

    // Entry 1 is checked instead of entry 0 to show that later entries start with the same
    // defaults in every array.
    EXPECT_EQ(data.lightIndices[1], 0u);
    EXPECT_EQ(data.viewTransforms[1], DualQuaternion{});
    EXPECT_EQ(data.projectionMatrices[1], Matrix4{1.0f});
    EXPECT_EQ(data.shadowMatrices[1], Matrix4{1.0f});
    EXPECT_EQ(data.viewParams[1].type, 0u);
    EXPECT_EQ(data.viewParams[1].far, 0.0f);
    EXPECT_EQ(data.shadowParameters[1], Vector4{0.0f});
    EXPECT_EQ(data.cameraSplits[1].splits[3], 0.0f);
    EXPECT_EQ(data.cameraSlices[1].viewProjection, Matrix4{1.0f});
    EXPECT_EQ(data.cameraSlices[1].params.near, 0.0f);
    const Vector4 planes[]{{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1}};
    // A point p is inside a plane when dot(plane, (p, 1)) is not negative. For the first pair, x =
    // 0.5 gives 1.5 and 0.5, while x = 2 gives 3 and −1 and is outside. Together the six planes
    // bound the cube ±1.
    for(std::size_t i = 0; i != 6; ++i) EXPECT_EQ(data.lightSlices[1].frustum[i], planes[i]) << i;
    EXPECT_EQ(data.lightSlices[1].corners[7], Vector3{0.0f});
    EXPECT_EQ(data.lightSlices[1].max, Vector3{0.0f});

    /* A copy is deep */
    ShadowsData copy = data;
    copy.lightIndices[0] = 5;
    EXPECT_EQ(data.lightIndices[0], 0u);
    EXPECT_EQ(copy.shadowCount, 2u);

    /* Clearing keeps the room */
    data.reserveShadows(16);
    data.clear();
    EXPECT_EQ(data.shadowCount, 0u);
    EXPECT_TRUE(data.lightSlices.empty());
    EXPECT_GE(data.lightSlices.capacity(), 16u);
    EXPECT_GE(data.cameraSplits.capacity(), 16u);
}

TEST_F(LightShadowsTest, SetupOrdersSunsPointsSpots) {
    /* Added spot first, so that the type ranges and not the order of adding decide */
    const Id spot = addLight(LightType::Spot, {}, {60.0f, 30.0f, 1.0f, 20.0f});
    const Id point = addLight(LightType::Point, {}, {0.0f, 0.0f, 1.0f, 10.0f});
    const Id sun = addLight(LightType::Sun, {}, {0.0f, 0.0f, 1.0f, 50.0f}, 3.0f);
    // With z at zero this light must take no entries, although it is active and has a range.
    const Id dark = addLight(LightType::Point, {}, {0.0f, 0.0f, 0.0f, 10.0f});
    update();
    lights.setupShadows(graph, views, camera);

    // Three sun cascades, two hemispheres for the point light and one map for the spot: 3 + 2 + 1
    // = 6.
    ASSERT_EQ(shadows().shadowCount, 6u);
    const std::uint32_t s = lights.toIndex(sun), p = lights.toIndex(point), o = lights.toIndex(spot);
    EXPECT_EQ(shadows().lightIndices, (std::vector<std::uint32_t>{s, s, s, p, p, o}));
    // The type is 1 for sun maps, 2 for point light hemispheres and 0 for spots. The camera slices
    // further down carry 0 as well.
    const std::uint32_t types[]{1, 1, 1, 2, 2, 0};
    const float fars[]{50.0f, 50.0f, 50.0f, 10.0f, 10.0f, 20.0f};
    for(std::size_t i = 0; i != 6; ++i) {
        EXPECT_EQ(shadows().viewParams[i].type, types[i]) << i;
        EXPECT_EQ(shadows().viewParams[i].near, 0.1f) << i;
        EXPECT_EQ(shadows().viewParams[i].far, fars[i]) << i;
        EXPECT_EQ(shadows().viewParams[i].aspect, 0.0f) << i;
    }
    // The cone angle of 60° in radians, 60·π/180. A sun has no cone and keeps 0.
    EXPECT_NEAR(shadows().viewParams[5].fov, 1.0471976f, 1.0e-6f);
    EXPECT_EQ(shadows().viewParams[0].fov, 0.0f);

    // Each index is the light's first entry, after all entries of the lights before it: 0, then 0
    // + 3, then 3 + 2.
    EXPECT_EQ(lights.shadowIndex(sun), 0);
    EXPECT_EQ(lights.shadowIndex(point), 3);
    EXPECT_EQ(lights.shadowIndex(spot), 5);
    // A light without maps reports 0 too, the same as the sun that owns entry 0, so the index
    // alone does not tell whether a light has maps.
    EXPECT_EQ(lights.shadowIndex(dark), 0);
    // Growing by doubling would have ended at a capacity of 8. Exactly 6 means the room was
    // reserved from the count before entries were added.
    EXPECT_EQ(shadows().lightIndices.capacity(), 6u);

    /* Setting up again starts over */
    lights.setupShadows(graph, views, camera);
    EXPECT_EQ(shadows().shadowCount, 6u);
    EXPECT_EQ(shadows().lightSlices.size(), 6u);
}

TEST_F(LightShadowsTest, SunCascadesSplitAndFitTheView) {
    // The tilt is about a slanted unit axis, so the light's axes line up with neither the camera
    // nor the world and the fit below is tested in the general case.
    const Id sun = addLight(LightType::Sun, DualQuaternion::rotation(glm::angleAxis(0.4f, Vector3{1.0f, 0.0f, 1.0f}/std::sqrt(2.0f))),
        {0.0f, 0.0f, 1.0f, 50.0f}, 3.0f);
    update();
    lights.setupShadows(graph, views, camera);

    const float* splits = shadows().cameraSplits[0].splits;
    // The splits equal the mean of logarithmic and even spacing from 0.1 to 50. For the first,
    // 0.1·500^(1/3) = 0.794 and 0.1 + 49.9/3 = 16.733 average to 8.764; for the second, 6.300 and
    // 33.367 average to 19.83. The last is the light's range of 50, not the camera's far distance
    // of 100.
    EXPECT_NEAR(splits[0], 8.764f, 1.0e-3f);
    EXPECT_NEAR(splits[1], 19.83f, 1.0e-2f);
    EXPECT_NEAR(splits[2], 50.0f, 1.0e-4f);
    // One entry has room for four splits. Three cascades leave the fourth at zero and do not touch
    // the next entry.
    EXPECT_EQ(splits[3], 0.0f);
    EXPECT_EQ(shadows().cameraSplits[1].splits[0], 0.0f);

    // The splits pointer taken above is read again after this call, so updateShadows() must refill
    // the arrays without reallocating them.
    lights.updateShadows(graph, views, camera);
    const ShadowCameraSlice& first = shadows().cameraSlices[0];
    const ShadowCameraSlice& last = shadows().cameraSlices[2];
    EXPECT_EQ(first.params.type, 0u);
    EXPECT_EQ(first.params.near, 0.1f);
    // Exact equality is intended: each slice takes its bounds from the stored splits, so
    // neighbouring cascades meet without a gap.
    EXPECT_EQ(first.params.far, splits[0]);
    EXPECT_EQ(last.params.near, splits[1]);
    EXPECT_EQ(last.params.far, splits[2]);
    EXPECT_EQ(first.params.fov, 1.5707964f);
    EXPECT_NEAR(first.params.aspect, 800.0f/600.0f, 1.0e-6f);
    /* The slice's view-projection takes a point at its near distance on the axis to −1 */
    EXPECT_NEAR(project(first.viewProjection, {0.0f, 0.0f, -0.1f}).z, -1.0f, 1.0e-4f);
    EXPECT_NEAR(project(last.viewProjection, {0.0f, 0.0f, -50.0f}).z, 1.0f, 1.0e-4f);

    /* Cascade 0's near corners, half width d·tan(45°), half height that over the aspect */
    const ShadowLightSlice& slice = shadows().lightSlices[0];
    EXPECT_TRUE(near(slice.corners[0], {-0.1f, -0.075f, -0.1f}));
    EXPECT_TRUE(near(slice.corners[1], {-0.1f, 0.075f, -0.1f}));
    EXPECT_TRUE(near(slice.corners[2], {0.1f, 0.075f, -0.1f}));
    EXPECT_TRUE(near(slice.corners[3], {0.1f, -0.075f, -0.1f}));
    // The far corners follow in the same order from index 4, so 6 is the far partner of 2. With a
    // split at 8.764 it is (8.764, 6.573, −8.764).
    EXPECT_TRUE(near(slice.corners[6], {splits[0], 0.75f*splits[0], -splits[0]}));

    for(std::size_t k = 0; k != 3; ++k) {
        const ShadowLightSlice& s = shadows().lightSlices[k];
        // The light view looks along −Z, so larger z lies toward the light. Each cascade's box
        // reaches back by the light's whole range instead of ending at the slice, which keeps
        // casters between the light and the slice inside.
        EXPECT_EQ(s.max.z, 50.0f) << k;
        EXPECT_EQ(shadows().viewTransforms[k], shadows().viewTransforms[0]) << k;
        EXPECT_EQ(shadows().shadowParameters[k], lights.shadowParameters(sun)) << k;
        /* Every corner lies inside the culling frustum and maps into the shadow map */
        for(const Vector3& corner: s.corners) {
            // The box is fitted to the corners, so some lie right on a plane, where rounding can
            // make the product slightly negative. The tolerance allows for that.
            for(const Vector4& plane: s.frustum)
                EXPECT_GE(glm::dot(plane, Vector4{corner, 1.0f}), -1.0e-3f) << k;
            // The range checked is 0 to 1 and not ±1, because the shadow matrix already contains
            // the shift into texture coordinates.
            const Vector3 mapped = project(shadows().shadowMatrices[k], corner);
            EXPECT_TRUE(glm::all(glm::greaterThanEqual(mapped, Vector3{-1.0e-4f})) &&
                        glm::all(glm::lessThanEqual(mapped, Vector3{1.0f + 1.0e-4f}))) << k;
        }
        EXPECT_EQ(shadows().projectionMatrices[k], Math::orthographicProjection(s.min, s.max)) << k;
    }

    /* The light view only rotates: it looks along the light's shining direction, −direction */
    const DualQuaternion& lightView = shadows().viewTransforms[0];
    EXPECT_TRUE(near(lightView.translation(), Vector3{0.0f}));
    EXPECT_TRUE(near(lightView.transformVector(-Vector3{lights.direction(sun)}), {0.0f, 0.0f, -1.0f}));
}

TEST_F(LightShadowsTest, SecondSunKeepsTheFirstOnesEntries) {
    addLight(LightType::Sun, {}, {0.0f, 0.0f, 1.0f, 50.0f}, 3.0f);
    update();
    lights.setupShadows(graph, views, camera);
    lights.updateShadows(graph, views, camera);
    // A copy, not a reference: the second setup below rewrites the live arrays.
    const ShadowsData alone = shadows();

    const Id second = addLight(LightType::Sun, DualQuaternion::rotation(TurnedDownX), {0.0f, 0.0f, 1.0f, 30.0f}, 5.0f);
    update();
    lights.setupShadows(graph, views, camera);
    lights.updateShadows(graph, views, camera);

    // The first sun's three cascades plus five for the second.
    ASSERT_EQ(shadows().shadowCount, 8u);
    for(std::size_t k = 0; k != 3; ++k) {
        EXPECT_TRUE(sameBytes(shadows().cameraSplits[k], alone.cameraSplits[k])) << k;
        EXPECT_TRUE(sameBytes(shadows().cameraSlices[k], alone.cameraSlices[k])) << k;
        EXPECT_TRUE(sameBytes(shadows().lightSlices[k], alone.lightSlices[k])) << k;
        EXPECT_TRUE(sameBytes(shadows().shadowMatrices[k], alone.shadowMatrices[k])) << k;
    }

    /* Five cascades run on into the entry after the light's first */
    EXPECT_EQ(lights.shadowIndex(second), 3);
    // The light's first entry, 3, holds its splits 0 to 3, and the fifth split goes into the first
    // place of entry 4. This works because the light owns five entries in a row.
    const float* splits = shadows().cameraSplits[3].splits;
    const float sixth = shadows().cameraSplits[4].splits[0];
    for(std::size_t l = 1; l != 5; ++l) EXPECT_LT(splits[l - 1], splits[l]) << l;
    EXPECT_NEAR(sixth, 30.0f, 1.0e-4f);
    EXPECT_EQ(shadows().cameraSplits[4].splits[1], 0.0f);
    // Entry 7 is the light's last cascade, 3 + 4, so its near distance comes from one split entry
    // and its far distance from the next.
    EXPECT_EQ(shadows().cameraSlices[7].params.near, splits[3]);
    EXPECT_EQ(shadows().cameraSlices[7].params.far, sixth);
    EXPECT_EQ(shadows().lightSlices[7].max.z, 30.0f);
}

TEST_F(LightShadowsTest, PointLightsGetTwoHemispheres) {
    const Vector3 position{1.0f, 2.0f, 3.0f};
    const Id point = addLight(LightType::Point, DualQuaternion::translation(position), {0.0f, 0.0f, 1.0f, 10.0f});
    lights.shadowParameters(point).x = 0.005f;
    update();
    lights.setupShadows(graph, views, camera);
    lights.updateShadows(graph, views, camera);

    ASSERT_EQ(shadows().shadowCount, 2u);
    /* The first looks along −direction (down), the second along +direction */
    EXPECT_TRUE(near(shadows().viewTransforms[0].transformPoint(position - Vector3{0.0f, 4.0f, 0.0f}), {0.0f, 0.0f, -4.0f}));
    EXPECT_TRUE(near(shadows().viewTransforms[1].transformPoint(position + Vector3{0.0f, 4.0f, 0.0f}), {0.0f, 0.0f, -4.0f}));
    for(std::size_t j = 0; j != 2; ++j) {
        // Hemispheres have no matrix projection: the shadow matrix is the bare view
        // transformation, without the shift to 0 to 1.
        EXPECT_EQ(shadows().projectionMatrices[j], Matrix4{1.0f}) << j;
        EXPECT_EQ(shadows().shadowMatrices[j], shadows().viewTransforms[j].toMatrix()) << j;
        // Only x comes from the light's own shadow parameters. The light's y of 0.001 is replaced
        // by 0, and z and w carry the near distance and the range, which the identity projection
        // cannot express.
        EXPECT_EQ(shadows().shadowParameters[j], (Vector4{0.005f, 0.0f, 0.1f, 10.0f})) << j;
    }
}

TEST_F(LightShadowsTest, SpotLightsGetAPerspectiveMap) {
    const Vector3 position{0.0f, 2.0f, 0.0f};
    /* Turned −90° about X its direction is −Z, so it shines along +Z */
    const Id spot = addLight(LightType::Spot, DualQuaternion::fromRotationTranslation(TurnedDownX, position), {60.0f, 30.0f, 1.0f, 20.0f});
    update();
    lights.setupShadows(graph, views, camera);
    lights.updateShadows(graph, views, camera);

    ASSERT_EQ(shadows().shadowCount, 1u);
    const Matrix4& projection = shadows().projectionMatrices[0];
    // The cotangent of half the cone angle, 1/tan(30°). Both axes have it, as the map is square.
    EXPECT_NEAR(projection[0][0], 1.7320508f, 1.0e-5f);
    EXPECT_NEAR(projection[1][1], 1.7320508f, 1.0e-5f);
    // With near 0.1 and far 20 this is −(20 + 0.1)/(20 − 0.1), and the next value is −2·20·0.1/(20
    // − 0.1). The first subscript is the column.
    EXPECT_NEAR(projection[2][2], -1.0100503f, 1.0e-5f);
    EXPECT_NEAR(projection[3][2], -0.2010050f, 1.0e-5f);
    EXPECT_EQ(shadows().shadowParameters[0], lights.shadowParameters(spot));

    /* A point straight ahead of the light lands in the middle of the map */
    const Vector3 mapped = project(shadows().shadowMatrices[0], position + Vector3{0.0f, 0.0f, 5.0f});
    EXPECT_NEAR(mapped.x, 0.5f, 1.0e-5f);
    EXPECT_NEAR(mapped.y, 0.5f, 1.0e-5f);
    EXPECT_GT(mapped.z, 0.0f);
    EXPECT_LT(mapped.z, 1.0f);
    /* One behind it does not */
    EXPECT_LT((shadows().shadowMatrices[0]*Vector4{position - Vector3{0.0f, 0.0f, 5.0f}, 1.0f}).w, 0.0f);

    /* An endless range gives the infinite projection */
    lights.shadowRange(spot) = std::numeric_limits<float>::infinity();
    // No new setup is needed: the range is read again on each update, and the number of maps stays
    // the same.
    lights.updateShadows(graph, views, camera);
    // The limits of the two terms above as far grows: −1, and −2·0.1 = −0.2. Putting infinity into
    // the finite formula would give NaN.
    EXPECT_EQ(shadows().projectionMatrices[0][2][2], -1.0f);
    EXPECT_NEAR(shadows().projectionMatrices[0][3][2], -0.2f, 1.0e-7f);
}

TEST_F(LightShadowsTest, NegativeOrMissingCascadesGiveNoMaps) {
    const Id negative = addLight(LightType::Sun, {}, {0.0f, 0.0f, 1.0f, 50.0f}, -2.0f);
    const Id none = addLight(LightType::Sun, {}, {0.0f, 0.0f, 1.0f, 50.0f}, 0.0f);
    const Id spot = addLight(LightType::Spot, {}, {60.0f, 30.0f, 1.0f, 20.0f});
    update();
    lights.setupShadows(graph, views, camera);
    lights.updateShadows(graph, views, camera);

    // A negative count must act as zero and not be subtracted, since −2 + 0 + 1 would hide the
    // spot's map.
    EXPECT_EQ(lights.countShadows(), 1u);
    ASSERT_EQ(shadows().shadowCount, 1u);
    EXPECT_EQ(shadows().lightIndices[0], lights.toIndex(spot));
    EXPECT_EQ(lights.shadowIndex(spot), 0);
    EXPECT_EQ(lights.computedParameters()[lights.toIndex(negative)].w, 0.0f);
    EXPECT_EQ(lights.computedParameters()[lights.toIndex(none)].w, 0.0f);
}

TEST_F(LightShadowsTest, CascadesMustBeSetUpFirst) {
    const Id sun = addLight(LightType::Sun, {}, {0.0f, 0.0f, 1.0f, 50.0f}, 3.0f);
    update();
    const unsigned index = lights.toIndex(sun);
    // Takes the light's index, not its id. The message names that index, 0 for the only light.
    LUMARA_EXPECT_ABORT(lights.setupShadowSplits(views, camera, index),
        "LightManager::setupShadowSplits(): the cascades of light 0 are not set up");
    LUMARA_EXPECT_ABORT(lights.updateShadows(graph, views, camera),
        "LightManager::updateShadowSplits(): the cascades of light 0 are not set up");

    /* Raising the count without a new setup is caught too */
    lights.setupShadows(graph, views, camera);
    // The setup made three entries, so a fourth cascade would write past the light's own.
    lights.shadowParameters(sun).w = 4.0f;
    LUMARA_EXPECT_ABORT(lights.updateShadows(graph, views, camera),
        "LightManager::updateShadowSplits(): the cascades of light 0 are not set up");
}

TEST_F(LightShadowsTest, LightSliceProjection) {
    ShadowsData& data = lights.shadowsData();
    // Entries are added by hand here, since updateLightSliceProjection() takes an entry index and
    // needs no light.
    data.addShadow();
    data.addShadow();

    /* The identity projection bounds the cube ±1: the default planes */
    lights.updateLightSliceProjection(1, DualQuaternion{}, Matrix4{1.0f}, Vector3{-1.0f}, Vector3{1.0f});
    const Vector4 planes[]{{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1}};
    for(std::size_t i = 0; i != 6; ++i) EXPECT_EQ(data.lightSlices[1].frustum[i], planes[i]) << i;
    // Scales by 0.5 and then adds 0.5, so −1 becomes 0 and 1 becomes 1. With identity view and
    // projection the shadow matrix is just this shift.
    Matrix4 bias{0.5f};
    bias[3] = {0.5f, 0.5f, 0.5f, 1.0f};
    EXPECT_EQ(data.shadowMatrices[1], bias);
    EXPECT_EQ(data.lightSlices[1].min, Vector3{-1.0f});

    /* An orthographic box moved by the light view */
    const DualQuaternion lightView = DualQuaternion::translation({0.0f, 0.0f, -5.0f});
    // This overload builds the projection from the box itself. Writing entry 0 must leave entry 1
    // as the call above filled it: the max of 1 checked at the end comes from there, while a new
    // entry starts with 0.
    lights.updateLightSliceProjection(0, lightView, {-2.0f, -2.0f, -10.0f}, {2.0f, 2.0f, 0.0f});
    EXPECT_EQ(data.viewTransforms[0], lightView);
    EXPECT_EQ(data.projectionMatrices[0], Math::orthographicProjection({-2.0f, -2.0f, -10.0f}, {2.0f, 2.0f, 0.0f}));
    // Takes world space points, so it also checks that the light view went into the planes.
    const auto inside = [&](const Vector3& p) {
        for(const Vector4& plane: data.lightSlices[0].frustum) if(glm::dot(plane, Vector4{p, 1.0f}) < 0.0f) return false;
        return true;
    };
    /* Light space z from −10 to 0 is world z from −5 to 5 */
    EXPECT_TRUE(inside({1.9f, -1.9f, 4.9f}));
    EXPECT_TRUE(inside({0.0f, 0.0f, -4.9f}));
    EXPECT_FALSE(inside({0.0f, 0.0f, 5.1f}));
    EXPECT_FALSE(inside({2.1f, 0.0f, 0.0f}));
    EXPECT_FALSE(inside({0.0f, -2.1f, 0.0f}));
    /* The untouched entry keeps its defaults */
    EXPECT_EQ(data.lightSlices[1].max, Vector3{1.0f});
}
