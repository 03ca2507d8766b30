/*
 * Checks the conversion of Euler angles in degrees to a quaternion and back, and the clamp that
 * keeps scale factors off zero. Angles and rotations are compared within tolerances, clamped
 * scales exactly. Where angles are ambiguous, the test compares the rotations they produce.
 */
#include <gtest/gtest.h>

#include "Base/Format.h"
#include "LumaraEditor/Views/InspectorView/TransformFields.h"

using namespace LumaraEngine;

TEST(TransformFields, EulerAnglesRoundTripThroughTheRotation) {
    const struct {
        Vector3 angles;
        Quaternion rotation; // w, x, y, z
    } cases[]{
        {{30.0f, 40.0f, 50.0f}, {0.8600f, 0.0808f, 0.4022f, 0.3034f}},
        {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}},
        {{90.0f, 0.0f, 0.0f}, {0.7071f, 0.7071f, 0.0f, 0.0f}},
        {{0.0f, 0.0f, -45.0f}, {0.9239f, 0.0f, 0.0f, -0.3827f}},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(format("{} {} {}", c.angles.x, c.angles.y, c.angles.z));
        const Quaternion rotation = rotationFromEulerDegrees(c.angles);
        // A quaternion holds half angles: 90 degrees about X gives cos 45 = sin 45 = 0.7071.
        for(int i = 0; i != 4; ++i) EXPECT_NEAR(rotation[i], c.rotation[i], 0.0001f) << i;
        const Vector3 angles = eulerAnglesDegrees(rotation);
        for(int i = 0; i != 3; ++i) EXPECT_NEAR(angles[i], c.angles[i], 0.001f) << i;
    }
}

TEST(TransformFields, GimbalLockPutsTheRotationIntoZ) {
    const Vector3 angles = eulerAnglesDegrees(rotationFromEulerDegrees({20.0f, 90.0f, 10.0f}));
    // At 90 degrees about Y only X minus Z matters, so 20 and 10 come back as 0 and -10.
    EXPECT_FLOAT_EQ(angles.x, 0.0f);
    EXPECT_NEAR(angles.y, 90.0f, 0.05f);
    /* The same rotation again */
    const Quaternion back = rotationFromEulerDegrees(angles), original = rotationFromEulerDegrees({20.0f, 90.0f, 10.0f});
    // A quaternion and its negation are the same rotation, hence the absolute value.
    EXPECT_NEAR(std::abs(glm::dot(back, original)), 1.0f, 0.0001f);
}

TEST(TransformFields, ScalingKeepsAwayFromZero) {
    const struct {
        float in, out;
    } cases[]{{0.0f, 0.001f}, {-0.0f, 0.001f}, {0.0005f, 0.001f}, {-0.0005f, -0.001f}, {0.001f, 0.001f},
              {-0.001f, -0.001f}, {0.002f, 0.002f}, {-3.0f, -3.0f}};
    for(const auto& c: cases) {
        SCOPED_TRACE(c.in);
        // Negative zero counts as positive, while -0.0005 keeps its sign and becomes -0.001.
        EXPECT_EQ(clampScaling({c.in, 1.0f, c.in}), (Vector3{c.out, 1.0f, c.out}));
    }
}
