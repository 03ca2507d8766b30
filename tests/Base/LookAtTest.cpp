#include <cmath>
#include <limits>

#include "Base/Math.h"
#include "MeshTestSupport.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

const Vector3 Up{0.0f, 1.0f, 0.0f};

/* Where a rotation takes the local −Z (the looking direction) and +Y axes */
Vector3 forwardOf(const Quaternion& q) { return q*Vector3{0.0f, 0.0f, -1.0f}; }
Vector3 upOf(const Quaternion& q) { return q*Vector3{0.0f, 1.0f, 0.0f}; }

}

TEST(LookAt, LookRotationTurnsMinusZTowardTheDirection) {
    const struct { Vector3 direction; Vector3 expectedUp; } cases[]{
        {{0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f}},
        {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        {{0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}},
        {{-1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        /* Along ±up: the fallback right axis is −Z for down, −Z for up as well */
        {{0.0f, -1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}},
        {{0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
    };
    for(const auto& c: cases) {
        const Quaternion q = Math::lookRotation(c.direction, Up);
        LUMARA_EXPECT_FUZZY(glm::dot(q, q), 1.0f);
        LUMARA_EXPECT_FUZZY(forwardOf(q), c.direction);
        LUMARA_EXPECT_FUZZY(upOf(q), c.expectedUp);
    }

    /* Straight ahead is no rotation at all */
    LUMARA_EXPECT_FUZZY(Math::lookRotation({0.0f, 0.0f, -1.0f}, Up), (Quaternion{1.0f, 0.0f, 0.0f, 0.0f}));
}

TEST(LookAt, LookRotationKeepsUpAsCloseAsPossible) {
    const Vector3 direction = glm::normalize(Vector3{1.0f, 2.0f, -3.0f});
    const Quaternion q = Math::lookRotation(direction, Up);
    LUMARA_EXPECT_FUZZY(forwardOf(q), direction);
    /* The rotated up lies in the plane of direction and world up, on world up's side */
    const Vector3 up = upOf(q);
    EXPECT_NEAR(glm::dot(up, direction), 0.0f, 1.0e-6f);
    EXPECT_NEAR(glm::dot(up, glm::cross(direction, Up)), 0.0f, 1.0e-6f);
    EXPECT_GT(up.y, 0.0f);
    /* Right stays horizontal */
    EXPECT_NEAR((q*Vector3{1.0f, 0.0f, 0.0f}).y, 0.0f, 1.0e-6f);
}

TEST(LookAt, QuaternionFromRotationMatrixCoversEveryBranch) {
    /* Positive trace, then a largest diagonal element on each axis */
    const Quaternion rotations[]{
        glm::angleAxis(0.3f, glm::normalize(Vector3{1.0f, 1.0f, 0.0f})),
        glm::angleAxis(3.0f, Vector3{1.0f, 0.0f, 0.0f}),
        glm::angleAxis(3.0f, Vector3{0.0f, 1.0f, 0.0f}),
        glm::angleAxis(3.0f, Vector3{0.0f, 0.0f, 1.0f}),
        glm::angleAxis(3.1415927f, glm::normalize(Vector3{1.0f, 2.0f, 3.0f})),
    };
    for(const Quaternion& rotation: rotations) {
        Quaternion q = Math::quaternionFromRotationMatrix(glm::mat3_cast(rotation));
        /* q and −q are the same rotation */
        if(glm::dot(q, rotation) < 0.0f) q = -q;
        LUMARA_EXPECT_FUZZY(q, rotation);
    }
}

TEST(LookAt, LookAtPlacesTheEye) {
    const Vector3 eye{1.0f, 2.0f, 3.0f};

    /* Target on the eye: the pure translation */
    EXPECT_EQ(Math::lookAt(eye, eye, Up), DualQuaternion::translation(eye));
    EXPECT_EQ(Math::lookAt(eye, eye + Vector3{0.001f, 0.0f, 0.0f}, Up), DualQuaternion::translation(eye));

    const DualQuaternion ahead = Math::lookAt(eye, {1.0f, 2.0f, -7.0f}, Up);
    LUMARA_EXPECT_FUZZY(ahead.rotation(), (Quaternion{1.0f, 0.0f, 0.0f, 0.0f}));
    LUMARA_EXPECT_FUZZY(ahead.translation(), eye);

    /* Looking at a target: the eye-space −Z axis reaches it */
    const Vector3 target{4.0f, -2.0f, 3.0f};
    const DualQuaternion at = Math::lookAt(eye, target, Up);
    EXPECT_TRUE(at.isNormalized());
    LUMARA_EXPECT_FUZZY(at.translation(), eye);
    LUMARA_EXPECT_FUZZY(at.transformPoint({0.0f, 0.0f, -5.0f}), target);
    /* Its inverse takes the target onto the −Z axis in front of the eye */
    LUMARA_EXPECT_FUZZY(at.invertedNormalized().transformPoint(target), (Vector3{0.0f, 0.0f, -5.0f}));
}

TEST(LookAt, NonUnitInputAborts) {
    EXPECT_DEATH(Math::lookRotation({0.0f, 0.0f, -2.0f}, Up),
        ::testing::HasSubstr("lookRotation(): Expected target direction to be normalized Vector(0, 0, -2)\n"));
    EXPECT_DEATH(Math::lookRotation({0.0f, 0.0f, -1.0f}, {0.0f, 0.5f, 0.0f}),
        ::testing::HasSubstr("lookRotation(): Expected up direction to be normalized Vector(0, 0.5, 0)\n"));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_DEATH(Math::lookAt({0.0f, 0.0f, 0.0f}, {nan, 1.0f, 0.0f}, Up),
        ::testing::HasSubstr("lookAt(): target direction not normalized"));
    const float infinity = std::numeric_limits<float>::infinity();
    EXPECT_DEATH(Math::lookAt({0.0f, 0.0f, 0.0f}, {infinity, 1.0f, 0.0f}, Up),
        ::testing::HasSubstr("lookAt(): target direction not normalized"));
}

TEST(Projection, PerspectiveWithHorizontalFieldOfView) {
    const float pi = 3.1415927f;
    const Matrix4 p = Math::perspectiveProjection(60.0f*pi/180.0f, 1.0f, 0.1f, 20.0f);
    EXPECT_NEAR(p[0][0], 1.7320508f, 1.0e-5f);
    EXPECT_NEAR(p[1][1], 1.7320508f, 1.0e-5f);
    EXPECT_NEAR(p[2][2], -1.0100503f, 1.0e-6f);
    EXPECT_NEAR(p[3][2], -0.2010050f, 1.0e-6f);
    EXPECT_EQ(p[2][3], -1.0f);
    EXPECT_EQ(p[3][3], 0.0f);
    EXPECT_EQ(p[0][1], 0.0f);
    EXPECT_EQ(p[2][0], 0.0f);

    /* Near and far planes land on −1 and 1 */
    const Vector4 nearPoint = p*Vector4{0.0f, 0.0f, -0.1f, 1.0f};
    const Vector4 farPoint = p*Vector4{0.0f, 0.0f, -20.0f, 1.0f};
    EXPECT_NEAR(nearPoint.z/nearPoint.w, -1.0f, 1.0e-5f);
    EXPECT_NEAR(farPoint.z/farPoint.w, 1.0f, 1.0e-5f);

    /* The aspect ratio scales y: the field of view is horizontal */
    const Matrix4 wide = Math::perspectiveProjection(pi/2.0f, 2.0f, 0.1f, 20.0f);
    EXPECT_NEAR(wide[0][0], 1.0f, 1.0e-6f);
    EXPECT_NEAR(wide[1][1], 2.0f, 1.0e-6f);

    const Matrix4 infinite = Math::perspectiveProjection(pi/2.0f, 1.0f, 0.5f, std::numeric_limits<float>::infinity());
    EXPECT_EQ(infinite[2][2], -1.0f);
    EXPECT_EQ(infinite[3][2], -1.0f);
    EXPECT_EQ(infinite[2][3], -1.0f);
}

TEST(Projection, OrthographicOfALightSpaceBox) {
    const Vector3 min{-1.0f, -2.0f, -10.0f};
    const Vector3 max{3.0f, 4.0f, 5.0f};
    const Matrix4 o = Math::orthographicProjection(min, max);
    /* max.z is nearest to the eye (−1), min.z farthest (+1) */
    LUMARA_EXPECT_FUZZY((Vector3{o*Vector4{min.x, min.y, max.z, 1.0f}}), (Vector3{-1.0f, -1.0f, -1.0f}));
    LUMARA_EXPECT_FUZZY((Vector3{o*Vector4{max.x, max.y, min.z, 1.0f}}), (Vector3{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(o[3][3], 1.0f);
    EXPECT_EQ(o[2][3], 0.0f);
    EXPECT_EQ(o[1][0], 0.0f);
}
