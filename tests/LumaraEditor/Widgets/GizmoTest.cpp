/*
 * Drives ImGuizmo through a headless ImGui frame loop with simulated mouse input and compares the
 * matrix it produces with values worked out from the camera alone. The fixture's draw callback
 * passes the shared matrix, camera, operation, mode and snap to Manipulate on each frame and
 * records what came back. Tests set those fields first, turn world points into pixels with
 * project, drag between them, and get the expected movement from onPlane. A changed field or mouse
 * position has no effect until the next harness.frame().
 */
#include <cmath>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include "ImGuiHarness.h"
#include "LumaraEditor/Widgets/Gizmo.h"

using LumaraEngine::TestSupport::ImGuiHarness;

namespace {

// Serves as the harness's display size, the gizmo's rectangle and the base of the pixel arithmetic
// below, which agree only while all three use the same value.
const ImVec2 Display{1024.0f, 768.0f};
constexpr float FieldOfView = 60.0f;

// glm indexes the column first, so a mismatch reported in column 3 concerns the translation.
void expectMatrixNear(const glm::mat4& actual, const glm::mat4& expected, float tolerance) {
    for(int c = 0; c != 4; ++c) for(int r = 0; r != 4; ++r)
        EXPECT_NEAR(actual[c][r], expected[c][r], tolerance) << "column " << c << " row " << r;
}

/* A headless frame loop drawing the gizmo of `matrix` for a camera at `eye` looking at the origin,
   checking on every frame that the delta leads from the previous matrix to the new one */
struct GizmoTest: testing::Test {
    // The camera and projection have to be in place before a test runs its first frame, because
    // the draw callback reads them there.
    GizmoTest() {
        setCamera({0.0f, 0.0f, 10.0f});
        projection = glm::perspective(glm::radians(FieldOfView), Display.x/Display.y, 0.1f, 100.0f);
        ImGuizmo::Enable(true);
        harness.setDraw([this] {
            ImGuizmo::BeginFrame();
            ImGuizmo::SetDrawlist();
            ImGuizmo::SetRect(0.0f, 0.0f, Display.x, Display.y);
            // Manipulate edits the matrix in place, so the old value has to be copied before the
            // call to check the delta against.
            const glm::mat4 previous = matrix;
            // Left without a value on purpose of the check below: on a frame without a change,
            // Manipulate itself has to write the identity here.
            glm::mat4 delta;
            changed = ImGuizmo::Manipulate(glm::value_ptr(view), glm::value_ptr(projection), operation, mode,
                glm::value_ptr(matrix), glm::value_ptr(delta), snap.empty() ? nullptr : snap.data());
            if(changed) {
                ++changes;
                // A scale acts along the object's own axes, so its delta multiplies from the
                // right; translation and rotation deltas are in world space and multiply from the
                // left.
                expectMatrixNear(operation == ImGuizmo::Scale ? previous*delta : delta*previous, matrix, 1.0e-4f);
            } else {
                // Compared exactly: an idle frame must not even introduce rounding, which would
                // add up over many frames.
                EXPECT_EQ(matrix, previous);
                EXPECT_EQ(delta, glm::mat4{1.0f});
            }
            drawList = ImGui::GetWindowDrawList();
        });
    }
    // This body runs before the harness member is destroyed, so the gizmo is reset while the
    // harness still exists.
    ~GizmoTest() override {
        /* The gizmo's drag state outlives the harness's context otherwise */
        ImGuizmo::Enable(false);
        // The enabled flag is global as well, so it is put back after the reset.
        ImGuizmo::Enable(true);
    }

    // Sets eye and view together, since axisLength reads the one and project the other. The eye
    // must not lie on the Y axis, where the view direction would be parallel to the up vector and
    // lookAt has no valid result.
    void setCamera(const glm::vec3& newEye) {
        eye = newEye;
        view = glm::lookAt(eye, glm::vec3{0.0f}, glm::vec3{0.0f, 1.0f, 0.0f});
    }

    /* World length of the gizmo's axes at the origin, seen from straight ahead */
    float axisLength() const {
        // At distance d the view is 2*d*tan(fov/2) units high across Display.y pixels. From 10
        // units with 60 degrees that is about 11.55 units over 768 pixels, so a pixel covers about
        // 0.015 units at the origin.
        return ImGuizmo::AxisScreenLength(Display.y)*2.0f*glm::length(eye)*std::tan(glm::radians(FieldOfView)/2.0f)/Display.y;
    }

    /* The pixel of a world point; ImGui floors mouse positions to whole pixels */
    ImVec2 project(const glm::vec3& point) const {
        // Divides by w to get coordinates from -1 to 1 and flips y, because pixels count
        // downwards. For the camera at (0, 0, 10) the world origin lands on (512, 384).
        const glm::vec4 clip = projection*view*glm::vec4{point, 1.0f};
        return ImFloor(ImVec2{(clip.x/clip.w*0.5f + 0.5f)*Display.x, (0.5f - clip.y/clip.w*0.5f)*Display.y});
    }

    /* Where the mouse ray at `mouse` meets the plane through the origin with normal `normal` */
    glm::vec3 onPlane(const ImVec2& mouse, const glm::vec3& normal) const {
        // Undoes project: the pixel is taken back to a point on the near and one on the far plane,
        // and the line through them is cut with the plane dot(normal, p) = 0. The ray must not run
        // parallel to that plane, or the division is by zero.
        const glm::mat4 inverse = glm::inverse(projection*view);
        const float x = mouse.x/Display.x*2.0f - 1.0f, y = 1.0f - mouse.y/Display.y*2.0f;
        const glm::vec4 near = inverse*glm::vec4{x, y, -1.0f, 1.0f}, far = inverse*glm::vec4{x, y, 1.0f, 1.0f};
        const glm::vec3 origin = glm::vec3{near}/near.w, direction = glm::vec3{far}/far.w - origin;
        return origin - direction*(glm::dot(normal, origin)/glm::dot(normal, direction));
    }

    /* Moves to `at` for a frame, then presses for a frame */
    void press(const ImVec2& at) {
        harness.mouseMove(at);
        // A frame with the mouse in place and the button still up lets the gizmo find the handle
        // under it before the press arrives.
        harness.frame();
        harness.mouseDown();
        harness.frame();
    }

    /* Presses at `from`, moves through `path` a frame per point, releases */
    void drag(const ImVec2& from, std::initializer_list<ImVec2> path) {
        press(from);
        // The path leaves out the starting point, so the number of points is the number of frames
        // in which the mouse moves with the button held.
        for(const ImVec2& to: path) {
            harness.mouseMove(to);
            harness.frame();
        }
        harness.mouseUp();
        harness.frame();
    }

    // Counts exact matches, alpha included, so the transparent fringe vertices ImGui adds for
    // anti-aliasing are left out. Reads the list recorded by the last frame, so at least one frame
    // has to be drawn first.
    int verticesOfColor(ImU32 color) const {
        int count = 0;
        for(const ImDrawVert& vertex: drawList->VtxBuffer) if(vertex.col == color) ++count;
        return count;
    }

    ImGuiHarness harness{Display};
    glm::vec3 eye;
    glm::mat4 view, projection;
    glm::mat4 matrix{1.0f};
    ImGuizmo::Operation operation = ImGuizmo::Translate;
    ImGuizmo::Mode mode = ImGuizmo::World;
    // Empty means no snapping, as Manipulate then gets a null pointer. The tests give three steps
    // for translation and scale and a single angle in degrees for rotation.
    std::vector<float> snap;
    bool changed = false;
    // Counts the frames that reported a change; it keeps growing until a test sets it back to 0.
    int changes = 0;
    ImDrawList* drawList = nullptr;
};

}

TEST_F(GizmoTest, TranslationHandlesMoveAlongTheirAxesByTheRayPlaneAmount) {
    struct Case {
        const char* name;
        glm::vec3 eye;
        glm::vec3 handle;           /* in axis lengths */
        ImVec2 move;
        glm::vec3 moves;            /* the components that may change */
        glm::vec3 dragPlane;        /* the plane the mouse is followed in */
    };
    // Each eye is 10 units from the origin, (0, 6, 8) and (0, 8, 6) included, so axisLength is the
    // same in all cases. For the arrows dragPlane faces the camera: its normal (0, 0.6, 0.8) is
    // the eye (0, 6, 8) divided by 10. For the plane handles it is the handle's own plane.
    const Case cases[]{
        {"X arrow", {0.0f, 0.0f, 10.0f}, {0.6f, 0.0f, 0.0f}, {100.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
        {"X arrow, mouse off the axis", {0.0f, 0.0f, 10.0f}, {0.6f, 0.0f, 0.0f}, {100.0f, 40.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
        {"X arrow from above", {0.0f, 6.0f, 8.0f}, {0.6f, 0.0f, 0.0f}, {-70.0f, 25.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.6f, 0.8f}},
        {"Y arrow", {0.0f, 0.0f, 10.0f}, {0.0f, 0.7f, 0.0f}, {10.0f, -80.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
        {"XY plane", {0.0f, 0.0f, 10.0f}, {0.375f, 0.375f, 0.0f}, {60.0f, -30.0f}, {1.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
        {"XZ plane", {0.0f, 8.0f, 6.0f}, {0.375f, 0.0f, 0.375f}, {-40.0f, 50.0f}, {1.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        setCamera(c.eye);
        matrix = glm::mat4{1.0f};
        changes = 0;
        const ImVec2 from = project(c.handle*axisLength());
        const ImVec2 to = from + c.move;
        drag(from, {from + c.move*0.5f, to});
        // One change for each of the two moves; the press and release frames must add none.
        EXPECT_EQ(changes, 2);
        // The mask drops movement the handle does not allow. With the mouse off the axis, the 40
        // pixels downwards vanish and only the 100 to the right count, about 1.5 units.
        const glm::vec3 expected = (onPlane(to, c.dragPlane) - onPlane(from, c.dragPlane))*c.moves;
        for(int i = 0; i != 3; ++i) EXPECT_NEAR(matrix[3][i], expected[i], 1.0e-4f) << "component " << i;
        // Guards the case itself: with an expected move near zero, a handle that was missed would
        // pass too.
        EXPECT_GT(glm::length(expected), 0.1f);
        /* Nothing but the translation changed */
        EXPECT_EQ(glm::mat3{matrix}, glm::mat3{1.0f});
        EXPECT_FALSE(ImGuizmo::IsUsing());
    }
}

TEST_F(GizmoTest, TranslationSnapsTheMoveToTheSteps) {
    snap = {2.0f, 2.0f, 2.0f};
    // At about 0.015 units per pixel the raw moves are roughly 0.56, 1.50, 2.45 and -1.80, which
    // round to 0, 2, 2 and -2.
    for(float move: {37.0f, 100.0f, 163.0f, -120.0f}) {
        SCOPED_TRACE(move);
        matrix = glm::mat4{1.0f};
        const ImVec2 from = project({0.6f*axisLength(), 0.0f, 0.0f});
        drag(from, {from + ImVec2{move, 0.0f}});
        const float raw = onPlane(from + ImVec2{move, 0.0f}, {0.0f, 0.0f, 1.0f}).x - onPlane(from, {0.0f, 0.0f, 1.0f}).x;
        EXPECT_EQ(std::fmod(matrix[3][0], 2.0f), 0.0f);
        // Rounding to the nearest multiple of 2 is off by at most half a step.
        EXPECT_LE(std::abs(matrix[3][0] - raw), 1.0f);
        EXPECT_EQ(matrix[3][1], 0.0f);
        EXPECT_EQ(matrix[3][2], 0.0f);
    }
    // Looks at the last move, -120 pixels, which has to reach a step; a matrix that stayed at 0
    // would meet the multiple-of-2 check as well.
    EXPECT_NE(matrix[3][0], 0.0f);
}

TEST_F(GizmoTest, RingDragRotatesAboutTheWorldOrTheObjectsOwnAxis) {
    operation = ImGuizmo::Rotate;
    // Tilted about X so that the object's Z axis differs from the world's and the two modes give
    // different results, and moved off the origin so that a turn about the wrong centre shows.
    const glm::mat4 tilted = glm::translate(glm::mat4{1.0f}, {0.5f, -0.25f, 0.0f})*
        glm::rotate(glm::mat4{1.0f}, glm::radians(30.0f), {1.0f, 0.0f, 0.0f});
    const glm::mat4 quarterTurnZ = glm::rotate(glm::mat4{1.0f}, glm::radians(90.0f), {0.0f, 0.0f, 1.0f});
    struct Case {
        const char* name;
        ImGuizmo::Mode mode;
        std::vector<float> snap;
        float from, to;             /* angles on the ring, degrees */
        glm::mat4 expected;
    };
    // In world mode the turn goes between the translation and the object's rotation, so the object
    // turns about its own position. In local mode it is multiplied from the right. The snapped
    // case drags 128 - 45 = 83 degrees, which rounds to 90 in steps of 30.
    const Case cases[]{
        {"world", ImGuizmo::World, {}, 45.0f, 135.0f,
            glm::translate(glm::mat4{1.0f}, glm::vec3{tilted[3]})*quarterTurnZ*glm::mat4{glm::mat3{tilted}}},
        {"local", ImGuizmo::Local, {}, 45.0f, 135.0f, tilted*quarterTurnZ},
        {"local, snapped to 30 degrees", ImGuizmo::Local, {30.0f}, 45.0f, 128.0f, tilted*quarterTurnZ},
        {"world, back by a quarter", ImGuizmo::World, {}, 135.0f, 45.0f,
            glm::translate(glm::mat4{1.0f}, glm::vec3{tilted[3]})*glm::inverse(quarterTurnZ)*glm::mat4{glm::mat3{tilted}}},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        mode = c.mode;
        snap = c.snap;
        matrix = tilted;
        /* Points of the Z ring in its own plane */
        const glm::vec3 origin{tilted[3]};
        // u and v span the ring's plane. The first two columns of tilted can serve directly
        // because it has no scale, so they have unit length.
        const glm::vec3 u = c.mode == ImGuizmo::Local ? glm::vec3{tilted[0]} : glm::vec3{1.0f, 0.0f, 0.0f};
        const glm::vec3 v = c.mode == ImGuizmo::Local ? glm::vec3{tilted[1]} : glm::vec3{0.0f, 1.0f, 0.0f};
        /* The origin lies in the plane z = 0 like the world's, so at the same depth */
        const float length = axisLength();
        const auto ring = [&](float degrees) {
            const float a = glm::radians(degrees);
            // project floors to whole pixels, so the dragged angle is slightly off the nominal
            // one. The tolerance below allows for it: 0.0088 is just above the sine of half a
            // degree.
            return project(origin + (u*std::cos(a) + v*std::sin(a))*length);
        };
        // The middle point splits the turn into two steps, in the first case 45 to 90 and 90 to
        // 135 degrees.
        drag(ring(c.from), {ring((c.from + c.to)/2.0f), ring(c.to)});
        /* ±0.5° */
        expectMatrixNear(matrix, c.expected, 0.0088f);
    }
}

TEST_F(GizmoTest, ScaleHandlesScaleAlongTheObjectsOwnAxes) {
    operation = ImGuizmo::Scale;
    // An uneven start shows that the factors multiply the existing scale: a uniform factor of 2
    // has to turn (2, 1, 1) into (4, 2, 2).
    const glm::mat4 start = glm::scale(glm::mat4{1.0f}, {2.0f, 1.0f, 1.0f});
    struct Case {
        const char* name;
        glm::vec3 handle;       /* in axis lengths of the unscaled axes */
        ImVec2 move;
        std::vector<float> snap;
        glm::vec3 expected;     /* the factors; 0 where the ray-plane ratio is expected */
    };
    // The uniform handle grows with the distance dragged, measured in axis lengths: one full
    // length to the right adds 1 to the factor.
    const Case cases[]{
        {"Y", {0.0f, 0.8f, 0.0f}, {0.0f, -50.0f}, {}, {1.0f, 0.0f, 1.0f}},
        {"Y, snapped to 0.5", {0.0f, 0.8f, 0.0f}, {0.0f, -50.0f}, {0.5f, 0.5f, 0.5f}, {1.0f, 1.5f, 1.0f}},
        {"uniform", {0.0f, 0.0f, 0.0f}, {115.0f, 0.0f}, {}, glm::vec3{1.0f + 115.0f/ImGuizmo::AxisScreenLength(Display.y)}},
        {"uniform, snapped to 0.5", {0.0f, 0.0f, 0.0f}, {100.0f, -20.0f}, {0.5f, 0.5f, 0.5f}, {2.0f, 2.0f, 2.0f}},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        snap = c.snap;
        matrix = start;
        const ImVec2 from = project(c.handle*axisLength());
        drag(from, {from + c.move});
        glm::vec3 expected = c.expected;
        // The object sits at the origin, so the height on the plane z = 0 is the distance from its
        // centre, and the factor is the height at release over the height at the press.
        if(expected.y == 0.0f)
            expected.y = onPlane(from + c.move, {0.0f, 0.0f, 1.0f}).y/onPlane(from, {0.0f, 0.0f, 1.0f}).y;
        // Makes sure that the case asks for a visible scale, since a factor near 1 would also
        // match a handle that did nothing.
        EXPECT_GT(expected.y, 1.1f);
        expectMatrixNear(matrix, start*glm::scale(glm::mat4{1.0f}, expected), 1.0e-4f);
    }
}

TEST_F(GizmoTest, IsOverAHandleAndNotBesideIt) {
    const float length = axisLength();
    struct Case {
        const char* name;
        ImGuizmo::Operation operation;
        ImVec2 mouse;
        bool over;
    };
    const ImVec2 xTip = project({length, 0.0f, 0.0f});
    // The positions are pixels for the fixture's starting camera, so the camera must not change in
    // the loop. HitTolerance - 1 pixels is just within reach of a handle, and 30 pixels is taken
    // to be clear of it.
    const Case cases[]{
        {"on the X arrow", ImGuizmo::Translate, project({0.6f*length, 0.0f, 0.0f}), true},
        {"next to the X arrow", ImGuizmo::Translate, project({0.6f*length, 0.0f, 0.0f}) + ImVec2{0.0f, ImGuizmo::HitTolerance - 1.0f}, true},
        {"30 px beside the X arrow", ImGuizmo::Translate, project({0.6f*length, 0.0f, 0.0f}) + ImVec2{0.0f, 30.0f}, false},
        {"30 px past the X arrow", ImGuizmo::Translate, xTip + ImVec2{30.0f, 0.0f}, false},
        {"on the XY plane", ImGuizmo::Translate, project({0.4f*length, 0.4f*length, 0.0f}), true},
        {"on the Z ring", ImGuizmo::Rotate, project({0.0f, -length, 0.0f}), true},
        {"30 px inside the Z ring", ImGuizmo::Rotate, project({0.0f, -length, 0.0f}) - ImVec2{0.0f, 30.0f}, false},
        {"on the view ring", ImGuizmo::Rotate, project({-ImGuizmo::ViewRingScale*length, 0.0f, 0.0f}), true},
        {"on the uniform centre", ImGuizmo::Scale, project({0.0f, 0.0f, 0.0f}), true},
        {"on the Y scale handle", ImGuizmo::Scale, project({0.0f, length, 0.0f}), true},
    };
    /* The window is hovered from its second frame on */
    harness.frame();
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        operation = c.operation;
        harness.mouseMove(c.mouse);
        harness.frame();
        EXPECT_EQ(ImGuizmo::IsOver(), c.over);
        /* The handle under the mouse is drawn highlighted */
        EXPECT_EQ(verticesOfColor(ImGuizmo::ColorHighlight) > 0, c.over);
    }
}

TEST_F(GizmoTest, DrawsTheAxesInTheirColours) {
    struct Case {
        const char* name;
        ImGuizmo::Operation operation;
        glm::vec3 eye;
        bool x, y, z;
    };
    const Case cases[]{
        /* Seen along Z the X and Y rings are hidden; translation shows X and Y arrows and the blue XY
           plane */
        {"translation along Z", ImGuizmo::Translate, {0.0f, 0.0f, 10.0f}, true, true, true},
        {"translation, oblique", ImGuizmo::Translate, {4.0f, 5.0f, 6.0f}, true, true, true},
        {"rotation along Z", ImGuizmo::Rotate, {0.0f, 0.0f, 10.0f}, false, false, true},
        {"rotation, oblique", ImGuizmo::Rotate, {4.0f, 5.0f, 6.0f}, true, true, true},
        {"scaling, oblique", ImGuizmo::Scale, {4.0f, 5.0f, 6.0f}, true, true, true},
    };
    // Keeps the mouse in the corner, away from the gizmo: a hovered handle takes the highlight
    // colour and its axis colour could be missing.
    harness.mouseMove({0.0f, 0.0f});
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        operation = c.operation;
        setCamera(c.eye);
        harness.frame();
        EXPECT_EQ(verticesOfColor(ImGuizmo::ColorX) > 0, c.x);
        EXPECT_EQ(verticesOfColor(ImGuizmo::ColorY) > 0, c.y);
        EXPECT_EQ(verticesOfColor(ImGuizmo::ColorZ) > 0, c.z);
        EXPECT_EQ(verticesOfColor(ImGuizmo::ColorHighlight), 0);
    }
}

TEST_F(GizmoTest, DisablingEndsTheDragAndTheNextFrameChangesNothing) {
    const ImVec2 from = project({0.6f*axisLength(), 0.0f, 0.0f});
    press(from);
    EXPECT_TRUE(ImGuizmo::IsUsing());
    harness.mouseMove(from + ImVec2{50.0f, 0.0f});
    harness.frame();
    EXPECT_TRUE(changed);
    // The first 50 pixels have moved the object; disabling must keep that part and not take the
    // matrix back to the start.
    const glm::mat4 moved = matrix;

    ImGuizmo::Enable(false);
    EXPECT_FALSE(ImGuizmo::IsUsing());
    // No frame runs between the two calls, so the drag has to end in Enable itself.
    ImGuizmo::Enable(true);
    changes = 0;
    /* The button is still held: the gizmo waits for a new click */
    harness.mouseMove(from + ImVec2{120.0f, 0.0f});
    harness.frame(2);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(ImGuizmo::IsUsing());
    EXPECT_EQ(matrix, moved);
    harness.mouseUp();
    harness.frame();
}

TEST_F(GizmoTest, ReleasingTheButtonEndsTheDragEvenWithoutTheGizmo) {
    const ImVec2 from = project({0.6f*axisLength(), 0.0f, 0.0f});
    press(from);
    // Stops here if the press missed the handle, as the checks after the release would then hold
    // without showing anything.
    ASSERT_TRUE(ImGuizmo::IsUsing());
    /* The selection went away: frames without Manipulate */
    harness.setDraw([] { ImGuizmo::BeginFrame(); });
    harness.mouseUp();
    harness.frame();
    EXPECT_FALSE(ImGuizmo::IsUsing());
    EXPECT_FALSE(ImGuizmo::IsOver());
}

TEST_F(GizmoTest, OrthographicCameraMovesByThePixelSize) {
    /* 20 units across 1024 pixels: every pixel of the image is the same size, wherever the gizmo
       is */
    ImGuizmo::SetOrthographic(true);
    // 10*768/1024 = 7.5, so the view is 20 by 15 units and a pixel covers 20/1024 = 15/768 units
    // in both directions.
    const float halfHeight = 10.0f*Display.y/Display.x;
    projection = glm::ortho(-10.0f, 10.0f, -halfHeight, halfHeight, 0.1f, 100.0f);
    setCamera({0.0f, 0.0f, 10.0f});
    // Off the centre on purpose of the scale check: a calculation that still used perspective
    // would give another distance here.
    matrix = glm::translate(glm::mat4{1.0f}, {3.0f, -2.0f, 0.0f});
    // Takes the place of axisLength, which depends on the eye's distance; that distance has no
    // effect on sizes in this projection.
    const float length = ImGuizmo::AxisScreenLength(Display.y)*2.0f*halfHeight/Display.y;
    const ImVec2 from = project({3.0f + 0.6f*length, -2.0f, 0.0f});
    drag(from, {from + ImVec2{100.0f, 0.0f}});
    // 100 pixels are 100*20/1024 = 1.953 units, so x goes from 3 to about 4.953.
    EXPECT_NEAR(matrix[3][0], 3.0f + 100.0f*20.0f/Display.x, 1.0e-4f);
    EXPECT_EQ(matrix[3][1], -2.0f);
    EXPECT_EQ(matrix[3][2], 0.0f);
}
