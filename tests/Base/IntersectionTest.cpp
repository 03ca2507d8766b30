#include <cmath>
#include <limits>

#include "Base/Math.h"
#include "MeshTestSupport.h"
#include "TestSupport.h"

using namespace LumaraEngine;
namespace Intersection = LumaraEngine::Math::Intersection;

namespace {

const Vector3 Origin{0.0f, 0.0f, 0.0f};
const Vector3 AlongX{1.0f, 0.0f, 0.0f};

DualQuaternion boxAt(const Vector3& center, float angleAboutZ = 0.0f) {
    return DualQuaternion::fromRotationTranslation(glm::angleAxis(angleAboutZ, Vector3{0.0f, 0.0f, 1.0f}), center);
}

}

TEST(Intersection, RaySphere) {
    const struct { Vector3 origin; Vector3 center; float radius; bool hit; float t; } cases[]{
        {Origin, {2.0f, 0.5f, 0.0f}, 1.0f, true, 1.1339746f},
        {Origin, {10.0f, 0.0f, 0.0f}, 1.0f, true, 9.0f},
        /* Grazing: the discriminant is zero */
        {Origin, {5.0f, 1.0f, 0.0f}, 1.0f, true, 5.0f},
        {Origin, {5.0f, 1.5f, 0.0f}, 1.0f, false, 0.0f},
        /* Behind the ray, and around its origin */
        {Origin, {-5.0f, 0.0f, 0.0f}, 1.0f, false, 0.0f},
        {Origin, {0.5f, 0.0f, 0.0f}, 1.0f, false, 0.0f},
    };
    for(const auto& c: cases) {
        float t = -1.0f;
        EXPECT_EQ(Intersection::raySphere(c.origin, AlongX, c.center, c.radius, t), c.hit) << c.center.x << c.center.y;
        EXPECT_NEAR(t, c.hit ? c.t : -1.0f, 1.0e-5f);
    }
}

TEST(Intersection, LineAABB) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct { Vector3 origin; Vector3 direction; Vector3 extents; bool hit; float t; } cases[]{
        {{-5.0f, 0.0f, 0.0f}, AlongX, {1.0f, 1.0f, 1.0f}, true, 4.0f},
        {{-5.0f, 0.5f, -0.5f}, AlongX, {1.0f, 1.0f, 1.0f}, true, 4.0f},
        {{-5.0f, 2.0f, 0.0f}, AlongX, {1.0f, 1.0f, 1.0f}, false, 0.0f},
        /* Behind, and from inside */
        {{5.0f, 0.0f, 0.0f}, AlongX, {1.0f, 1.0f, 1.0f}, false, 0.0f},
        {{0.5f, 0.0f, 0.0f}, AlongX, {1.0f, 1.0f, 1.0f}, false, 0.0f},
        /* Diagonal, entering through the y face last */
        {{-3.0f, -4.0f, 0.0f}, glm::normalize(Vector3{1.0f, 1.0f, 0.0f}), {1.0f, 1.0f, 1.0f}, true, 3.0f*std::sqrt(2.0f)},
        /* Running along a face plane: that axis puts no limit on the hit */
        {{-5.0f, 1.0f, 0.0f}, AlongX, {1.0f, 1.0f, 1.0f}, true, 4.0f},
        {{-5.0f, -1.0f, 0.0f}, AlongX, {1.0f, 1.0f, 1.0f}, true, 4.0f},
        /* Not a number anywhere in the origin is no hit */
        {{nan, 0.0f, 0.0f}, AlongX, {1.0f, 1.0f, 1.0f}, false, 0.0f},
    };
    for(const auto& c: cases) {
        float t = -1.0f;
        EXPECT_EQ(Intersection::lineAABB(c.origin, c.direction, c.extents, t), c.hit) << c.origin.x << " " << c.origin.y;
        if(c.hit) EXPECT_NEAR(t, c.t, 1.0e-5f);
        else EXPECT_EQ(t, -1.0f);
    }
}

TEST(Intersection, SphereAndAxisAlignedOverlaps) {
    /* Touching spheres do not overlap */
    EXPECT_FALSE(Intersection::sphereSphere(Origin, 1.0f, {2.0f, 0.0f, 0.0f}, 1.0f));
    EXPECT_TRUE(Intersection::sphereSphere(Origin, 1.0f, {1.99f, 0.0f, 0.0f}, 1.0f));

    /* A sphere touching a box does */
    EXPECT_TRUE(Intersection::sphereAABB(Origin, 1.0f, {2.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}));
    EXPECT_FALSE(Intersection::sphereAABB(Origin, 1.0f, {2.01f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}));
    /* Near a corner the distance to the corner counts, not the per-axis gaps */
    EXPECT_FALSE(Intersection::sphereAABB(Origin, 1.0f, {1.8f, 1.8f, 0.0f}, {1.0f, 1.0f, 1.0f}));
    EXPECT_TRUE(Intersection::sphereAABB(Origin, 1.0f, {1.6f, 1.6f, 0.0f}, {1.0f, 1.0f, 1.0f}));

    /* Boxes sharing a face do not */
    EXPECT_FALSE(Intersection::aabbAABB(Origin, {1.0f, 1.0f, 1.0f}, {2.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}));
    EXPECT_TRUE(Intersection::aabbAABB(Origin, {1.0f, 1.0f, 1.0f}, {1.99f, 1.5f, -1.5f}, {1.0f, 1.0f, 1.0f}));
    EXPECT_FALSE(Intersection::aabbAABB(Origin, {1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 2.5f}, {1.0f, 1.0f, 1.0f}));
}

TEST(Intersection, SphereBoxUsesTheBoxFrame) {
    const Vector3 extents{1.0f, 2.0f, 3.0f};
    /* Touching the unrotated +X face */
    EXPECT_TRUE(Intersection::sphereBox({2.0f, 0.0f, 0.0f}, 1.0f, boxAt(Origin), extents));
    EXPECT_FALSE(Intersection::sphereBox({2.01f, 0.0f, 0.0f}, 1.0f, boxAt(Origin), extents));
    /* Turned by 90° about Z its long y extent lies along x */
    const float quarter = 3.1415927f/2.0f;
    EXPECT_TRUE(Intersection::sphereBox({2.9f, 0.0f, 0.0f}, 1.0f, boxAt(Origin, quarter), extents));
    EXPECT_FALSE(Intersection::sphereBox({2.9f, 0.0f, 0.0f}, 1.0f, boxAt(Origin), extents));
    /* Moved along */
    EXPECT_TRUE(Intersection::sphereBox({12.0f, 0.0f, 0.0f}, 1.5f, boxAt({10.0f, 0.0f, 0.0f}), extents));
}

TEST(Intersection, IntervalOfATransformedBox) {
    const Range1D x = Intersection::interval(boxAt({5.0f, 0.0f, 0.0f}), {1.0f, 2.0f, 3.0f}, AlongX);
    EXPECT_NEAR(x.min(), 4.0f, 1.0e-6f);
    EXPECT_NEAR(x.max(), 6.0f, 1.0e-6f);
    /* 90° about Z: the y extent now lies along x */
    const Range1D turned = Intersection::interval(boxAt({5.0f, 0.0f, 0.0f}, 3.1415927f/2.0f), {1.0f, 2.0f, 3.0f}, AlongX);
    EXPECT_NEAR(turned.min(), 3.0f, 1.0e-5f);
    EXPECT_NEAR(turned.max(), 7.0f, 1.0e-5f);
    /* A zero axis gives the empty interval at 0 */
    const Range1D zero = Intersection::interval(boxAt({5.0f, 1.0f, 2.0f}, 0.3f), {1.0f, 2.0f, 3.0f}, Vector3{0.0f});
    EXPECT_EQ(zero.min(), 0.0f);
    EXPECT_EQ(zero.max(), 0.0f);
}

TEST(Intersection, BoxBoxSeparatingAxes) {
    const Vector3 unit{1.0f, 1.0f, 1.0f};
    const struct { DualQuaternion a, b; bool overlap; const char* what; } cases[]{
        {boxAt(Origin), boxAt({2.0001f, 0.0f, 0.0f}), false, "apart"},
        {boxAt(Origin), boxAt({1.99f, 0.0f, 0.0f}), true, "overlapping"},
        {boxAt(Origin), boxAt({2.0f, 0.0f, 0.0f}), true, "touching"},
        /* Turned by 45° the corner of b reaches √2 toward a */
        {boxAt(Origin), boxAt({2.3f, 0.0f, 0.0f}, 3.1415927f/4.0f), true, "corner in"},
        {boxAt(Origin), boxAt({2.5f, 0.0f, 0.0f}, 3.1415927f/4.0f), false, "corner out"},
        /* Turned together: apart along their common diagonal axis, though their world-axis
           bounds overlap */
        {boxAt(Origin, 3.1415927f/4.0f), boxAt({2.0f, 2.0f, 0.0f}, 3.1415927f/4.0f), false, "diagonal"},
    };
    for(const auto& c: cases) {
        EXPECT_EQ(Intersection::boxBox(c.a, unit, c.b, unit), c.overlap) << c.what;
        EXPECT_EQ(Intersection::boxBox(c.b, unit, c.a, unit), c.overlap) << c.what;
    }

    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(Intersection::boxBox(boxAt(Origin), unit, boxAt({nan, 0.0f, 0.0f}), unit));
}
