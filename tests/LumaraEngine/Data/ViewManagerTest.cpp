/*
 * Checks how ViewManager stores the data of its views, derives view transformations from a scene
 * graph, and builds culling matrices for one or two eyes. The fixture registers a manager with
 * room for two views. Tests add an object with a view, set its fields through the returned id, and
 * then update. That update first computes the graph's absolute transformations, which the views
 * then invert. Later tests check that the data of a view stays together when slots are swapped,
 * the storage grows or another graph is appended.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "Base/Math.h"
#include "LumaraEngine/ArrayAllocator.h"
#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "LumaraEngine/Data/ViewManager.h"
#include "TestBytes.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using namespace LumaraEngine::Data;
using LumaraEngine::Data::Test::Bytes;
using LumaraEngine::Data::Test::bytesOf;

namespace {

using Graph = DynamicSceneGraph<unsigned short>;
using Views = ViewManager<unsigned short>;
constexpr Id Root{0};
const float Pi = 3.1415927f;

// Compares each component on its own, with the tolerance itself still accepted. It suits results
// that went through a rotation, where exact equality would fail on rounding.
bool near(const Vector3& a, const Vector3& b, float tolerance = 1.0e-5f) {
    return glm::all(glm::lessThanEqual(glm::abs(a - b), Vector3{tolerance}));
}

/* Row i of the mathematical matrix */
Vector4 row(const Matrix4& m, int i) { return {m[0][i], m[1][i], m[2][i], m[3][i]}; }
/* A frustum plane scaled to a unit normal, so planes of different matrices compare */
Vector4 normalizedPlane(const Vector4& plane) { return plane/glm::length(Vector3{plane}); }
// A point is right of the left plane when -w <= x in clip space, that is w + x >= 0, so the plane
// is the sum of rows 3 and 0.
Vector4 leftPlane(const Matrix4& m) { return normalizedPlane(row(m, 3) + row(m, 0)); }
// The same for x <= w, which gives w - x >= 0 and so a difference of rows.
Vector4 rightPlane(const Matrix4& m) { return normalizedPlane(row(m, 3) - row(m, 0)); }

// Asks whether two planes are nearly equal; it has nothing to do with the near clipping plane. The
// sign counts, so the same plane facing the other way does not match.
bool nearPlane(const Vector4& a, const Vector4& b, float tolerance = 1.0e-4f) {
    return glm::all(glm::lessThanEqual(glm::abs(a - b), Vector4{tolerance}));
}

/* An off-center perspective projection from the tangents of its four edges */
Matrix4 frustum(float leftTan, float rightTan, float bottomTan, float topTan, float near, float far) {
    Matrix4 m{0.0f};
    // Scale and offset map the edge tangents to -1 and 1. With -1.2 and 0.9 the scale is 2/2.1 =
    // 0.952 and [2][0] is -0.3/2.1 = -0.143. A point on the left edge at distance d then gets x =
    // -1.143d + 0.143d = -d against w = d.
    m[0][0] = 2.0f/(rightTan - leftTan);
    m[1][1] = 2.0f/(topTan - bottomTan);
    m[2][0] = (rightTan + leftTan)/(rightTan - leftTan);
    m[2][1] = (topTan + bottomTan)/(topTan - bottomTan);
    // Together with [3][2] this puts depth -1 on the near plane and 1 on the far plane. For 0.1
    // and 50 the values are -1.004 and -0.2004, so z = -0.1 gives 0.1004 - 0.2004 = -0.1 against w
    // = 0.1.
    m[2][2] = (far + near)/(near - far);
    m[2][3] = -1.0f;
    m[3][2] = 2.0f*far*near/(near - far);
    return m;
}

/* Two views on objects in a graph; construction output is swallowed */
struct ViewFixture: ::testing::Test {
    Debug quiet{nullptr};
    Graph graph{8, 1, 8};
    Views views{2};

    ViewFixture() { graph.setComponentManager(0, "view", &views); }

    // The object is marked dirty because its transformation is written through a reference. The
    // view itself does not follow the object until update() has run.
    Id addView(const DualQuaternion& transformation) {
        const Id object = graph.addObject(Root);
        graph.localTransformation(object) = transformation;
        graph.setDirty(object);
        const Id view = views.addComponent(object);
        views.activate(view);
        return view;
    }

    // The order matters: the views read the world transformations that the graph has stored, so
    // these have to be computed first.
    void update() {
        graph.computeAbsoluteTransformations();
        views.update(0.0);
    }
};

using ViewManagerTest = ViewFixture;

}

TEST_F(ViewManagerTest, StoredBytes) {
    const Id first = addView({});
    views.projectionMatrix(first) = Math::perspectiveProjection(Pi/2.0f, 1.0f, 0.01f, 100.0f);
    views.viewport(first) = {0, 0, 640, 480};
    views.near(first) = 0.01f;
    views.far(first) = 100.0f;
    views.fov(first) = 90.0f;

    Bytes expected;
    // The leading part is 4 + 4*2 + 6*2 = 24 bytes. Each view then takes 92: 64 for the matrix, 16
    // for the viewport and 12 for near, far and field of view.
    expected.u32(24 + 2*92).u16(2).u16(1).u16(1).u16(0)
        .u16(0).u16(0)
        .u16(0).u16(0)
        .u16(1).u16(0);
    const Matrix4& p = views.projectionMatrix(first);
    for(int c = 0; c != 4; ++c) for(int r = 0; r != 4; ++r) expected.f32(p[c][r]);
    // Data is grouped by field, not by view: both matrices come first, then both viewports, then
    // both near, far and field of view triples. The second slot is unused and stays zero.
    expected.zeros(64);
    expected.u32(0).u32(0).u32(640).u32(480).zeros(16);
    expected.f32(0.01f).f32(100.0f).f32(90.0f).zeros(12);
    EXPECT_EQ(bytesOf(views.data()), expected.str());
    /* Column-major: [2][3] is the 12th float of the matrix */
    float m23;
    // Column 2, row 3 is float 2*4 + 3 = 11 counting from 0, after the 24 leading bytes.
    std::memcpy(&m23, views.data().data() + 24 + 11*4, 4);
    EXPECT_EQ(m23, -1.0f);

    // The new manager takes over the array it is given, so it gets a copy while `views` keeps its
    // own block.
    Array<char> copy = ArrayAllocator<char>::allocate(views.data().size());
    std::memcpy(copy.data(), views.data().data(), copy.size());
    Views adopted{std::move(copy)};
    EXPECT_EQ(adopted.viewport((unsigned short)0), (Vector4i{0, 0, 640, 480}));
    EXPECT_EQ(adopted.fov((unsigned short)0), 90.0f);
    // View transformations and framebuffers are not part of the stored bytes, so a manager made
    // from them starts with identity and null.
    EXPECT_EQ(adopted.viewTransform((unsigned short)1), DualQuaternion{});
    EXPECT_EQ(adopted.targetFramebuffer((unsigned short)1), nullptr);
}

TEST_F(ViewManagerTest, UpdateInvertsTheObjectTransformation) {
    const Id view = addView(DualQuaternion::translation({0.0f, 1.7f, 5.0f}));
    const Id turned = addView(DualQuaternion::fromRotationTranslation(glm::angleAxis(0.7f, Vector3{0.0f, 1.0f, 0.0f}), {1.0f, 2.0f, 3.0f}));
    update();
    // Without a rotation the inverse is just the negated translation, so exact equality holds
    // here. The turned view below needs a tolerance.
    EXPECT_EQ(views.viewTransform(view), DualQuaternion::translation({0.0f, -1.7f, -5.0f}));
    /* The camera's position maps to the origin, its −Z axis to −Z */
    EXPECT_TRUE(near(views.viewTransform(turned).transformPoint({1.0f, 2.0f, 3.0f}), Vector3{0.0f}));
    // The direction in which the turned object looks, in world space.
    const Vector3 forward = glm::angleAxis(0.7f, Vector3{0.0f, 1.0f, 0.0f})*Vector3{0.0f, 0.0f, -1.0f};
    EXPECT_TRUE(near(views.viewTransform(turned).transformVector(forward), {0.0f, 0.0f, -1.0f}));

    /* The stored world transformation is read, not brought up to date */
    graph.localTransformation(views.object(view)) = DualQuaternion::translation({9.0f, 0.0f, 0.0f});
    // Calls the manager's update directly and not the fixture's, so the graph does not recompute
    // and the view keeps the old position.
    graph.setDirty(views.object(view));
    views.update(0.0);
    EXPECT_EQ(views.viewTransform(view), DualQuaternion::translation({0.0f, -1.7f, -5.0f}));

    /* View-projection: projection after the view transformation */
    views.projectionMatrix(view) = Math::perspectiveProjection(Pi/2.0f, 1.0f, 0.1f, 100.0f);
    EXPECT_EQ(views.viewProjectionMatrix(view), views.projectionMatrix(view)*views.viewTransform(view).toMatrix());
    EXPECT_EQ(views.cullingMatrix(view), views.viewProjectionMatrix(view));
}

TEST_F(ViewManagerTest, FovFromProjectionMatrix) {
    EXPECT_NEAR(Views::fovFromProjectionMatrix(Math::perspectiveProjection(Pi/2.0f, 1.0f, 0.01f, 100.0f)), 90.0f, 1.0e-4f);
    // The angle passed in comes back in degrees, and the aspect ratio of 1.5 does not affect it.
    EXPECT_NEAR(Views::fovFromProjectionMatrix(Math::perspectiveProjection(Pi/3.0f, 1.5f, 0.01f, 100.0f)), 60.0f, 1.0e-4f);
    LUMARA_EXPECT_ABORT(Views::fovFromProjectionMatrix(Math::orthographicProjection(Vector3{-1.0f}, Vector3{1.0f})),
        "ViewManager::fovFromProjectionMatrix(): expected a perspective projection matrix");
    Matrix4 almost = Math::perspectiveProjection(Pi/2.0f, 1.0f, 0.01f, 100.0f);
    // A perspective matrix has -1 here and an orthographic one 0. A tiny value close to 0 has to
    // be refused too, so comparing with exactly 0 would not be enough.
    almost[2][3] = 5.0e-6f;
    LUMARA_EXPECT_ABORT(Views::fovFromProjectionMatrix(almost),
        "ViewManager::fovFromProjectionMatrix(): expected a perspective projection matrix");
}

TEST_F(ViewManagerTest, StereoCullingMatrixContainsBothEyes) {
    // The eyes are 0.064 apart. With a 90 degree field of view the edge tangent is 1, so one
    // frustum holding both starts half that distance, 0.032, behind them.
    const Id left = addView(DualQuaternion::translation({-0.032f, 1.6f, 0.0f}));
    const Id right = addView(DualQuaternion::translation({0.032f, 1.6f, 0.0f}));
    views.projectionMatrix(left) = Math::perspectiveProjection(Pi/2.0f, 1.0f, 0.1f, 100.0f);
    views.projectionMatrix(right) = views.projectionMatrix(left);
    update();

    const Matrix4 combined = views.cullingMatrix(left, right);
    /* Undo the combined view (the left eye moved right by 0.032 and back by 0.032) to read the
       projection's clip distances */
    const Matrix4 view = (DualQuaternion::translation({-0.032f, 0.0f, -0.032f})*views.viewTransform(left)).toMatrix();
    // The combined matrix is projection times view, so multiplying by the inverse view on the
    // right leaves the projection.
    const Matrix4 projection = combined*glm::inverse(view);
    // For this kind of projection, [3][2]/([2][2] - 1) is the near distance and [3][2]/([2][2] +
    // 1) the far one. Moving back by 0.032 turns 0.1 into 0.132 and 100 into 100.032.
    EXPECT_NEAR(projection[3][2]/(projection[2][2] - 1.0f), 0.132f, 1.0e-4f);
    // The tolerance is wider because [2][2] + 1 is only about -0.0026, and taking a small
    // difference of nearly equal floats loses digits.
    EXPECT_NEAR(projection[3][2]/(projection[2][2] + 1.0f), 100.032f, 2.0e-2f);
    EXPECT_NEAR(projection[2][0], 0.0f, 1.0e-5f);

    /* Its side planes are the outer planes of the two eyes */
    EXPECT_TRUE(nearPlane(leftPlane(combined), leftPlane(views.viewProjectionMatrix(left))));
    EXPECT_TRUE(nearPlane(rightPlane(combined), rightPlane(views.viewProjectionMatrix(right))));
}

TEST_F(ViewManagerTest, AsymmetricEyesUseOuterPlanesAndTheWiderTopAndBottom) {
    const Id left = addView(DualQuaternion::translation({-0.03f, 0.0f, 0.0f}));
    const Id right = addView(DualQuaternion::translation({0.03f, 0.0f, 0.0f}));
    // Each eye sees further outwards, 1.2, than inwards, 0.9. The heights differ as well, so the
    // combined frustum needs the bottom of this eye, -1.1, and the top of the other, 1.0.
    views.projectionMatrix(left) = frustum(-1.2f, 0.9f, -1.1f, 0.8f, 0.1f, 50.0f);
    views.projectionMatrix(right) = frustum(-0.9f, 1.2f, -0.7f, 1.0f, 0.1f, 50.0f);
    update();

    const Matrix4 combined = views.cullingMatrix(left, right);
    EXPECT_TRUE(nearPlane(leftPlane(combined), leftPlane(views.viewProjectionMatrix(left))));
    EXPECT_TRUE(nearPlane(rightPlane(combined), rightPlane(views.viewProjectionMatrix(right))));

    /* Every corner of both eyes' frusta between their near and far planes lies inside */
    const auto inside = [&](const Vector3& p) {
        const Vector4 clip = combined*Vector4{p, 1.0f};
        const float tolerance = 1.0e-3f*std::abs(clip.w);
        return std::abs(clip.x) <= clip.w + tolerance && std::abs(clip.y) <= clip.w + tolerance;
    };
    // Repeats the tangents and eye positions set above, so both places have to change together.
    const struct { Id view; float l, r, b, t; float x; } eyes[]{
        {left, -1.2f, 0.9f, -1.1f, 0.8f, -0.03f}, {right, -0.9f, 1.2f, -0.7f, 1.0f, 0.03f}};
    // A corner lies at the eye's x plus tangent times distance. The left eye's lower left corner
    // at distance 10 is (-0.03 - 12, -11, -10).
    for(const auto& eye: eyes) for(float d: {0.5f, 10.0f, 49.0f}) {
        for(float h: {eye.l, eye.r}) for(float v: {eye.b, eye.t})
            EXPECT_TRUE(inside({eye.x + h*d, v*d, -d})) << d << " " << h << " " << v;
    }
    /* The bottom of the left eye and the top of the right one bound it */
    EXPECT_FALSE(inside({0.0f, -1.2f*10.0f, -10.0f}));
    // At distance 10 the right eye's top edge is at 10, so 11 lies outside. Using the bottom's 1.1
    // for the top as well would let this point in.
    EXPECT_FALSE(inside({0.0f, 1.1f*10.0f, -10.0f}));
}

TEST_F(ViewManagerTest, SlotsStartEmptyAndSwapWhole) {
    EXPECT_EQ(views.viewTransform((unsigned short)0), DualQuaternion{});
    EXPECT_EQ(views.targetFramebuffer((unsigned short)1), nullptr);

    const Id a = addView(DualQuaternion::translation({1.0f, 0.0f, 0.0f}));
    const Id b = addView(DualQuaternion::translation({2.0f, 0.0f, 0.0f}));
    update();
    // The address serves as a recognizable value to compare; the test does not access anything
    // through it.
    auto* framebuffer = reinterpret_cast<GL::Framebuffer*>(std::uintptr_t(0x1000));
    views.targetFramebuffer(a) = framebuffer;
    views.viewport(a) = {1, 2, 3, 4};
    views.near(a) = 0.5f;
    views.projectionMatrix(a) = Matrix4{2.0f};

    // Swapping works on slots, while ids keep naming the same view: `a` now resolves to slot 1 and
    // still finds its own values, including the transformation and framebuffer held outside the
    // stored bytes.
    views.swap(0, 1);
    EXPECT_EQ(views.toIndex(a), 1);
    EXPECT_EQ(views.targetFramebuffer(a), framebuffer);
    EXPECT_EQ(views.viewport(a), (Vector4i{1, 2, 3, 4}));
    EXPECT_EQ(views.near(a), 0.5f);
    EXPECT_EQ(views.projectionMatrix(a), Matrix4{2.0f});
    EXPECT_EQ(views.viewTransform(a), DualQuaternion::translation({-1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(views.targetFramebuffer(b), nullptr);
    EXPECT_EQ(views.viewTransform(b), DualQuaternion::translation({-2.0f, 0.0f, 0.0f}));

    /* Growing adds identity transformations and null framebuffers, keeping the old ones */
    {
        Debug quietWarnings{nullptr};
        Warning noWarnings{nullptr};
        addView({});
    }
    // The third view did not fit into two slots, and growing added 32, which makes slot 33 the
    // last one.
    EXPECT_EQ(views.capacity(), 34);
    EXPECT_EQ(views.targetFramebuffer(a), framebuffer);
    EXPECT_EQ(views.viewport(a), (Vector4i{1, 2, 3, 4}));
    EXPECT_EQ(views.viewTransform((unsigned short)33), DualQuaternion{});
    EXPECT_EQ(views.targetFramebuffer((unsigned short)33), nullptr);
}

TEST_F(ViewManagerTest, AppendKeepsTheViewData) {
    const Id own = addView({});
    views.fov(own) = 70.0f;

    // A second graph with its own manager under the same type number, 0, so that appending can
    // match the two.
    Graph other{4, 1, 4};
    Views otherViews{1};
    other.setComponentManager(0, "view", &otherViews);
    const Id object = other.addObject(Root);
    const Id source = otherViews.addComponent(object);
    otherViews.projectionMatrix(source) = Matrix4{3.0f};
    otherViews.viewport(source) = {0, 0, 320, 200};
    otherViews.near(source) = 0.2f;
    otherViews.far(source) = 40.0f;
    otherViews.fov(source) = 80.0f;
    otherViews.viewTransform(source) = DualQuaternion::translation({0.0f, 0.0f, -2.0f});
    otherViews.targetFramebuffer(source) = reinterpret_cast<GL::Framebuffer*>(std::uintptr_t(0x2000));

    graph.append(other);
    // Stops the test if the view did not arrive, as the checks below read slot 1.
    ASSERT_EQ(views.size(), 2);
    EXPECT_EQ(views.fov(own), 70.0f);
    // The existing view holds slot 0, so the appended one is found by slot number. The source id
    // belongs to the other graph.
    const unsigned short appended = 1;
    EXPECT_EQ(views.projectionMatrix(appended), Matrix4{3.0f});
    EXPECT_EQ(views.viewport(appended), (Vector4i{0, 0, 320, 200}));
    EXPECT_EQ(views.near(appended), 0.2f);
    EXPECT_EQ(views.far(appended), 40.0f);
    EXPECT_EQ(views.fov(appended), 80.0f);
    // Set by hand above, and no update ran in between, so this shows that the value itself was
    // carried over.
    EXPECT_EQ(views.viewTransform(appended), DualQuaternion::translation({0.0f, 0.0f, -2.0f}));
    /* The other scene's framebuffer is not this scene's */
    EXPECT_EQ(views.targetFramebuffer(appended), nullptr);
}

TEST(ViewManager, CreatedEmptyGrowsOnDemand) {
    Debug quiet{nullptr};
    Warning quietWarnings{nullptr};
    Graph graph{4, 1, 4};
    Views views{0};
    graph.setComponentManager(0, "view", &views);
    const Id object = graph.addObject(Root);
    graph.localTransformation(object) = DualQuaternion::translation({0.0f, 0.0f, 3.0f});
    graph.setDirty(object);
    const Id view = views.addComponent(object);
    views.activate(view);
    // Growing from nothing also adds 32 slots, at 92 bytes of view data each.
    EXPECT_EQ(views.data().size(), Views::dataSize(32) + 92u*32);
    graph.computeAbsoluteTransformations();
    views.update(0.0);
    EXPECT_EQ(views.viewTransform(view), DualQuaternion::translation({0.0f, 0.0f, -3.0f}));
    EXPECT_EQ(views.targetFramebuffer(view), nullptr);
}
