/* The viewport's frame around the scene in headless frames: gizmo drags and their change groups,
   the toolbar, the menus and physics play */

#include <algorithm>
#include <cmath>
#include <set>

#include <gmock/gmock.h>

#include "StageViewFrameFixture.h"
#include "LumaraEditor/ApplicationEvents.h"
#include "LumaraEngine/Renderer/WebGL2Renderer.h"

using namespace LumaraEngine;

namespace {

// A and B as in the two-cube project, C a child of A, a box collider on B, physics switchable.
std::string editingProject(bool physics, std::string_view aRotation = "[0.0, 0.0, 0.0, 1.0]") {
    // Doubled braces are literal ones for format(). The two single pairs take the physics switch
    // and then A's rotation, which is pasted in as JSON text in the order x, y, z, w.
    return format(R"({{
    "settings": {{
        "project": {{"name": "Stage", "version": [1, 1, 0]}},
        "rendering": {{"clearColor": [0.1, 0.2, 0.3, 1.0]}},
        "editor": {{"camera": {{"near": 0.1, "far": 100.0}}}},
        "physx": {{"enable": {}}}
    }},
    "meshes": {{"cube": {{"link": {{"name": "PrimitiveCube", "file": "default"}}}}}},
    "pipelines": {{"phong": {{"link": {{"name": "Phong Opaque", "file": "default"}}}}}},
    "materials": {{"red": {{"name": "Red", "pipeline": "phong", "Phong": {{"diffuseColor": [1.0, 0.0, 0.0, 1.0]}}}}}},
    "objects": {{
        "a": {{"name": "A", "translation": [-1.0, 0.0, 0.0], "rotation": {}, "scaling": [0.5, 0.5, 0.5],
              "components": [{{"type": "mesh", "mesh": {{"mesh": "cube", "material": "red"}}}}]}},
        "b": {{"name": "B", "translation": [1.0, 0.0, 0.0], "scaling": [0.5, 0.5, 0.5],
              "components": [{{"type": "mesh", "mesh": {{"mesh": "cube", "material": "red"}}}},
                             {{"type": "collision", "collision": {{"collider": "box", "box": {{"extents": [1.0, 1.0, 1.0]}}}}}}]}},
        "c": {{"name": "C", "parent": "a", "translation": [0.0, 2.0, 0.0],
              "components": [{{"type": "mesh", "mesh": {{"mesh": "cube", "material": "red"}}}}]}}
    }}
}})", physics ? "true" : "false", aRotation);
}

// A dynamic unit box 3 m above a static plane at the origin.
constexpr const char* FallingBoxProject = R"({
    "settings": {
        "project": {"name": "Stage", "version": [1, 1, 0]},
        "editor": {"camera": {"near": 0.1, "far": 100.0}},
        "physx": {"enable": true}
    },
    "meshes": {"cube": {"link": {"name": "PrimitiveCube", "file": "default"}}},
    "pipelines": {"phong": {"link": {"name": "Phong Opaque", "file": "default"}}},
    "materials": {"red": {"name": "Red", "pipeline": "phong", "Phong": {"diffuseColor": [1.0, 0.0, 0.0, 1.0]}}},
    "objects": {
        "floor": {"name": "Floor", "components": [{"type": "physx", "physx": {"shape": "plane", "static": true}}]},
        "box": {"name": "Box", "translation": [0.0, 3.0, 0.0], "scaling": [0.5, 0.5, 0.5],
                "components": [{"type": "mesh", "mesh": {"mesh": "cube", "material": "red"}},
                               {"type": "physx", "physx": {"shape": "box", "box": {"extents": [0.5, 0.5, 0.5]}}}]}
    }
})";

struct StageViewEditing: StageViewFrameFixture {
    // Read from the project data rather than the scene graph, so that tests can compare the two
    // and notice when only one of them changed.
    Vector3 translation(std::string_view key) {
        return editor->_editorData.projectFile.sections().objects[key]["translation"].asVector3();
    }
    Vector3 scaling(std::string_view key) {
        return editor->_editorData.projectFile.sections().objects[key]["scaling"].asVector3();
    }
    // Drags the handle of `axis` of a gizmo at `origin` outwards by `pixels` along its screen direction.
    void dragAxis(const Vector3& origin, const Vector3& axis, float pixels) {
        // The direction is normalised on the screen, so `pixels` is the length of the drag however
        // short the axis appears. A handle 30 right of and 40 below the centre is 50 away; a drag
        // by 40 then moves it 24 right and 32 down. The axis must not point straight along the
        // view, where the length would be 0.
        const ImVec2 from = axisHandle(origin, axis), centre = screen(origin);
        const float dx = from.x - centre.x, dy = from.y - centre.y, length = std::sqrt(dx*dx + dy*dy);
        drag(from, {from.x + dx/length*pixels, from.y + dy/length*pixels});
    }
    // The groups of the applied changes from position `first` on.
    std::set<std::int32_t> groupsSince(std::size_t first) {
        std::set<std::int32_t> groups;
        // lastChangeIndex() is the position of the last applied change, so adding 1 gives the
        // number applied. Changes that were undone but can still be redone lie behind it and are
        // left out.
        for(std::size_t i = first; i < std::size_t(changes().lastChangeIndex() + 1); ++i)
            groups.insert(changes().changes()[i].group);
        return groups;
    }
    // The ID of an item of the toolbar window (inside the ID scopes of `path`).
    static ImGuiID toolbarItem(std::initializer_list<std::string_view> path) {
        // The toolbar is a window of its own, so its items are hashed from its ID and not from the
        // view's.
        return Harness::id(path, Harness::windowId("##toolbar"));
    }
    // Opens the viewport's menu `menu` and clicks its item `item`.
    void chooseMenuItem(std::string_view menu, std::string_view item) {
        // The menu bar's entries are scoped by "##menubar" in the view's window, whereas an open
        // menu is a separate ImGui window, named by its depth: "##Menu_00" is the first level.
        harness.click(harness.itemCenter(Harness::id({"##menubar", menu}, Harness::windowId("Stage View"))));
        harness.click(harness.itemCenter(Harness::id({item}, Harness::windowId("##Menu_00"))));
        // One more frame, so that the choice has taken effect before the test looks at it.
        harness.frame();
    }
};

TEST_F(StageViewEditing, TranslationDragIsOneUndoStepPerDrag) {
    load(editingProject(false));
    select({"a"});
    framesUntilPickable();
    // The number of applied changes, used below as the position of the first change a drag adds.
    const std::size_t before = std::size_t(changes().lastChangeIndex() + 1);

    dragAxis({-1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 40.0f);
    const Vector3 first = translation("a");
    // A starts at x = -1, so it has to have moved by more than 0.1.
    EXPECT_GT(first.x, -0.9f);
    EXPECT_FLOAT_EQ(first.y, 0.0f);
    EXPECT_FLOAT_EQ(first.z, 0.0f);
    /* One group, one change per path; the scene graph moved with it */
    EXPECT_EQ(groupsSince(before).size(), 1u);
    // Three changes for the whole drag. If every frame added its own, the number would grow with
    // the length of the drag.
    EXPECT_EQ(std::size_t(changes().lastChangeIndex() + 1) - before, 3u);
    EXPECT_NEAR(scene().sceneGraph.localTransformation(object("a")).translation().x, first.x, 1.0e-4f);

    // The gizmo has moved along with A, so the second drag must grab the handle at the new
    // position.
    dragAxis(first, {1.0f, 0.0f, 0.0f}, 30.0f);
    EXPECT_GT(translation("a").x, first.x + 0.05f);
    // Counted from the same position as before: the first drag's group and a second one, not one
    // group continued.
    EXPECT_EQ(groupsSince(before).size(), 2u);

    // Each undo takes back one complete drag: first to where the first drag ended, then to the
    // start.
    changes().undoLast();
    EXPECT_NEAR(translation("a").x, first.x, 1.0e-5f);
    changes().undoLast();
    EXPECT_FLOAT_EQ(translation("a").x, -1.0f);
}

TEST_F(StageViewEditing, GizmoMovesSelectedParentsFromTheCentroid) {
    load(editingProject(false));
    /* C moves with its parent A; the gizmo sits between A and B */
    select({"a", "b", "c"});
    framesUntilPickable();
    const Vector3 childBefore = translation("c");
    // A and B are at x = -1 and 1, which puts the gizmo at 0. Counting C, whose world x is A's,
    // would give (-1 + 1 - 1)/3 = -1/3, and the drag would miss the handle.
    dragAxis({0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 40.0f);
    // A began at x = -1, so adding 1 gives the distance moved.
    const float moved = translation("a").x + 1.0f;
    EXPECT_GT(moved, 0.05f);
    EXPECT_NEAR(translation("b").x - 1.0f, moved, 1.0e-4f);
    EXPECT_EQ(translation("a").y, 0.0f);
    // C's translation is relative to A. Moving it as well would shift it twice in the world.
    EXPECT_EQ(translation("c"), childBefore);
    /* The child still follows in the world */
    scene().sceneGraph.computeAbsoluteTransformations();
    // C has no x offset from A, so its world x is A's: -1 plus the distance moved.
    EXPECT_NEAR(scene().sceneGraph.absoluteTransformation(object("c")).translation().x, -1.0f + moved, 1.0e-3f);
}

TEST_F(StageViewEditing, GizmoAxesFollowTheSpace) {
    /* A turned by 90° about Y: its local X is the world's −Z */
    const struct {
        const char* name;
        int mode;
        Vector3 axis;
    } cases[]{
        {"world", ImGuizmo::World, {1.0f, 0.0f, 0.0f}},
        {"local", ImGuizmo::Local, {0.0f, 0.0f, -1.0f}},
    };
    // 0.70710678 is both the sine and the cosine of 45°, half the angle, which makes this
    // quaternion a turn by 90° about Y.
    load(editingProject(false, "[0.0, 0.70710678, 0.0, 0.70710678]"));
    select({"a"});
    framesUntilPickable();
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        // The type only shows in the next frame, which has to be drawn before the handle can be
        // grabbed.
        view->setGizmoType(ImGuizmo::Translate, c.mode);
        harness.frame();
        dragAxis({-1.0f, 0.0f, 0.0f}, c.axis, 40.0f);
        const Vector3 moved = translation("a") - Vector3{-1.0f, 0.0f, 0.0f};
        EXPECT_GT(glm::dot(moved, c.axis), 0.05f);
        // What is left after taking away the part along the axis must vanish. A move of (0, 0,
        // -0.3) along (0, 0, -1) has a dot product of 0.3 and leaves nothing, while any sideways
        // drift would remain.
        EXPECT_NEAR(glm::length(moved - c.axis*glm::dot(moved, c.axis)), 0.0f, 1.0e-4f);
        // Puts A back at x = -1, where the next case expects the gizmo; the frames let the gizmo
        // follow.
        changes().undoLast();
        harness.frame(2);
    }
}

TEST_F(StageViewEditing, CtrlSnapsAndPresetsSetTheStep) {
    load(editingProject(false));
    select({"a"});
    framesUntilPickable();
    // Ctrl stays down for the whole drag and snaps it although the snap switch is off.
    harness.setModifiers(Harness::Ctrl);
    dragAxis({-1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 50.0f);
    harness.setModifiers(0);
    const float moved = translation("a").x + 1.0f;
    EXPECT_GE(moved, 0.5f);
    // std::remainder measures to the nearest multiple of the step, so a move of 0.999999 gives
    // nearly 0. With std::fmod it would give nearly 0.5 and fail.
    EXPECT_NEAR(std::remainder(moved, 0.5f), 0.0f, 1.0e-5f);

    /* The translation preset 2 through the toolbar's combo */
    harness.click(harness.itemCenter(toolbarItem({"##snapTrans"})));
    const ImGuiID combo = toolbarItem({"##snapTrans"});
    static_cast<void>(combo);
    // The open list is a separate ImGui window, so the entry "2" is looked up there and not in the
    // toolbar.
    harness.click(harness.itemCenter(Harness::id({"2"}, Harness::windowId("##Combo_00"))));
    // One preset sets the step of all three axes.
    EXPECT_EQ(view->_translationSnap, (Vector3{2.0f, 2.0f, 2.0f}));
    /* And the snap switch */
    EXPECT_FALSE(view->_snapTranslationEnabled);
    // The button shares the ID scope "##snapTrans" with the combo. Snapping by Ctrl has left the
    // switch off, so this click turns it on.
    harness.click(harness.itemCenter(toolbarItem({"##snapTrans", "\xef\xa1\x8c"})));
    EXPECT_TRUE(view->_snapTranslationEnabled);
}

TEST_F(StageViewEditing, ScaleDragMultipliesTheDraggedAxis) {
    load(editingProject(false));
    select({"a"});
    view->setGizmoType(ImGuizmo::Scale, ImGuizmo::Local);
    framesUntilPickable();
    dragAxis({-1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 40.0f);
    const Vector3 s = scaling("a");
    // The scaling starts at 0.5 on each axis; only the dragged one may grow.
    EXPECT_GT(s.x, 0.55f);
    EXPECT_FLOAT_EQ(s.y, 0.5f);
    EXPECT_FLOAT_EQ(s.z, 0.5f);
    // The scene graph keeps scaling apart from the rotation and translation, so it is checked
    // through its own accessor.
    EXPECT_NEAR(scene().sceneGraph.localScaling(object("a")).x, s.x, 1.0e-5f);
}

TEST_F(StageViewEditing, RotationDragAlongTheRingTurnsByTheDraggedAngle) {
    load(editingProject(false));
    select({"a"});
    view->setGizmoType(ImGuizmo::Rotate, ImGuizmo::World);
    framesUntilPickable();
    /* The ring about Y has the axis length as radius; its point at angle t is
       (−sin t, 0, −cos t)·L around the gizmo, and going from t0 to t1 turns by t1 − t0 about Y */
    const Vector3 origin{-1.0f, 0.0f, 0.0f};
    // The clip-space w of the gizmo's origin, which a perspective projection divides by: the
    // farther away, the smaller a length appears.
    const float w = (view->viewProjection()*Vector4{origin, 1.0f}).w;
    const float rectHeight = float(view->_viewportSize.y);
    // Turns the axis length from pixels into world units. A length r at this w covers r·P/w·H/2
    // pixels, with P the projection's [1][1] and H the height, so r = pixels·2·w/(P·H). With 100
    // pixels, w = 5, P = 2 and H = 600 that is 1000/1200, about 0.83.
    const float radius = ImGuizmo::AxisScreenLength(rectHeight)*2.0f*w/
        (view->_cameraViews.projectionMatrix(view->cameraView())[1][1]*rectHeight);
    const auto ring = [&](float degrees) {
        const float t = glm::radians(degrees);
        return screen(origin + Vector3{-std::sin(t), 0.0f, -std::cos(t)}*radius);
    };
    const std::size_t before = std::size_t(changes().lastChangeIndex() + 1);
    // The frame before the press lets the gizmo notice that the mouse is over the ring; the press
    // then grabs it.
    harness.mouseMove(ring(-60.0f));
    harness.frame();
    harness.mouseDown();
    harness.frame();
    // Nine steps of 5° along the ring. From the press at -60° to the last point at -15° they add
    // up to the 45° expected below. Following the ring matters, because a straight line would
    // leave it.
    for(float degrees = -55.0f; degrees <= -15.0f; degrees += 5.0f) {
        harness.mouseMove(ring(degrees));
        harness.frame();
    }
    harness.mouseUp();
    harness.frame(2);

    const Quaternion expected = glm::angleAxis(glm::radians(45.0f), Vector3{0.0f, 1.0f, 0.0f});
    const Quaternion stored = editor->_editorData.projectFile.sections().objects["a"]["rotation"].asQuaternion();
    // A quaternion and its negative are the same rotation, so the sign of the dot product is
    // dropped; 1 means equal.
    EXPECT_NEAR(std::abs(glm::dot(stored, expected)), 1.0f, 1.0e-4f) << stored.x << " " << stored.y << " " << stored.z << " " << stored.w;
    /* It turned in place, as one undo step, and the scene graph turned with it */
    EXPECT_NEAR(glm::length(translation("a") - origin), 0.0f, 1.0e-4f);
    // The nine moves between press and release share one group.
    EXPECT_EQ(groupsSince(before).size(), 1u);
    EXPECT_NEAR(std::abs(glm::dot(scene().sceneGraph.localTransformation(object("a")).rotation(), expected)), 1.0f, 1.0e-4f);
    changes().undoLast();
    // The identity rotation has a w of 1 or -1.
    EXPECT_NEAR(std::abs(editor->_editorData.projectFile.sections().objects["a"]["rotation"].asQuaternion().w), 1.0f, 1.0e-6f);
}

TEST_F(StageViewEditing, GizmoIsHiddenWhileOnlySimulatedBodiesAreSelected) {
    load(FallingBoxProject);
    framesUntilPickable();
    /* The box's X handle, hovered: the gizmo is there unless physics play moves the box */
    const struct {
        const char* name;
        bool simulate;
        std::initializer_list<std::string_view> selection;
        // Where the gizmo is expected or, when hidden, would be. With the box and the floor
        // selected during play only the static floor counts, so it is at the origin and not
        // halfway between them at y = 1.5.
        Vector3 gizmo;
        bool shown;
    } cases[]{
        {"not simulating", false, {"box"}, {0.0f, 3.0f, 0.0f}, true},
        {"simulating", true, {"box"}, {0.0f, 3.0f, 0.0f}, false},
        {"simulating, a static body", true, {"floor"}, {0.0f, 0.0f, 0.0f}, true},
        {"simulating, with a static body", true, {"box", "floor"}, {0.0f, 0.0f, 0.0f}, true},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        // Sets only the flag and does not go through setSimulatePhysics(), so the box stays at y =
        // 3, where its handle is looked for.
        editor->_editorState.simulatePhysics = c.simulate;
        select(c.selection);
        // Parks the mouse in the corner first, so that a hover left from the case before can't
        // pass for this one's.
        harness.mouseMove({0.0f, 0.0f});
        harness.frame(2);
        harness.mouseMove(axisHandle(c.gizmo, {1.0f, 0.0f, 0.0f}));
        harness.frame();
        EXPECT_EQ(ImGuizmo::IsOver(), c.shown);
    }
    editor->_editorState.simulatePhysics = false;
}

TEST_F(StageViewEditing, ToolbarButtonsSetTheGizmoAndKeepTheSelection) {
    load(editingProject(true));
    select({"a"});
    framesUntilPickable();
    const struct {
        // The buttons are labelled with icon glyphs, and the same bytes serve as their IDs.
        const char* glyph;
        const char* tooltip;
        int operation, mode;
    } cases[]{
        {"\xef\x8b\xb1", "Rotation Gizmo (R)", ImGuizmo::Rotate, ImGuizmo::World},
        {"\xef\x8c\x9e", "Scaling Gizmo (S)\n(Only local space)", ImGuizmo::Scale, ImGuizmo::Local},
        {"\xef\x82\xb2", "Translation Gizmo (G)", ImGuizmo::Translate, ImGuizmo::Local},
    };
    // The order of the cases matters for the mode: scaling switches from world to local space, and
    // translation after it is expected to keep local space.
    for(const auto& c: cases) {
        SCOPED_TRACE(c.tooltip);
        const ImVec2 button = harness.itemCenter(toolbarItem({c.glyph}));
        harness.mouseMove(button);
        harness.frame(2);
        EXPECT_THAT(harness.text(), testing::HasSubstr(c.tooltip));
        harness.click(button);
        EXPECT_EQ(view->_gizmoOperation, c.operation);
        EXPECT_EQ(view->_gizmoMode, c.mode);
        // A click on the toolbar must not reach the scene below, where it would change the
        // selection.
        EXPECT_TRUE(editor->_editorData.isSelected(object("a")));
    }

    /* The space button toggles the space, and is disabled while scaling */
    const ImGuiID space = toolbarItem({"##space", "\xef\x86\xb2"});
    // The last case left the gizmo in local space, so one click leads to world space.
    harness.click(harness.itemCenter(space));
    EXPECT_EQ(view->_gizmoMode, ImGuizmo::World);
    view->setGizmoType(ImGuizmo::Scale, ImGuizmo::Local);
    // Scaling works in local space only, so this click must change nothing.
    harness.click(harness.itemCenter(space));
    EXPECT_EQ(view->_gizmoMode, ImGuizmo::Local);

    /* The other tooltips */
    for(const auto& [item, text]: std::initializer_list<std::pair<ImGuiID, const char*>>{
        {space, "Toggle between World and Local Space\n(G-G or R-R)"},
        {toolbarItem({"##snapTrans", "\xef\xa1\x8c"}), "Snap translation (Hold Ctrl)"},
        {toolbarItem({"##snapRot", "\xef\x95\xa8"}), "Snap rotation (Hold Ctrl)"},
        {toolbarItem({"##snapScale", "\xef\xa1\x93"}), "Snap scaling (Hold Ctrl)"},
        {toolbarItem({"##simulate", "\xef\x90\xb6"}), "Simulate PhysX (Alt + s)"},
        {toolbarItem({"##cameraSpeed"}), "Camera fly speed"}})
    {
        SCOPED_TRACE(text);
        // The gizmo is still set to scaling here, so the space button has to show its tooltip
        // while it is disabled.
        harness.mouseMove(harness.itemCenter(item));
        harness.frame(2);
        EXPECT_THAT(harness.text(), testing::HasSubstr(text));
    }
}

TEST_F(StageViewEditing, ToolbarToolsStayInsideTheViewAndNeverOverlap) {
    load(editingProject(true));
    framesUntilPickable();
    // Physics is enabled in this project because the play button is missing otherwise. The space
    // button's label, and with it its ID, depends on the current space: this glyph is the one for
    // world space, unlike the one used for local space in the test above.
    const std::pair<const char*, ImGuiID> tools[]{
        {"translation gizmo", toolbarItem({"\xef\x82\xb2"})}, {"rotation gizmo", toolbarItem({"\xef\x8b\xb1"})},
        {"scaling gizmo", toolbarItem({"\xef\x8c\x9e"})}, {"world space", toolbarItem({"##space", "\xef\x9e\xa2"})},
        {"translation snap", toolbarItem({"##snapTrans", "\xef\xa1\x8c"})}, {"translation step", toolbarItem({"##snapTrans"})},
        {"rotation snap", toolbarItem({"##snapRot", "\xef\x95\xa8"})}, {"rotation step", toolbarItem({"##snapRot"})},
        {"scaling snap", toolbarItem({"##snapScale", "\xef\xa1\x93"})}, {"scaling step", toolbarItem({"##snapScale"})},
        {"physics play", toolbarItem({"##simulate", "\xef\x90\xb6"})}, {"fly speed", toolbarItem({"##cameraSpeed"})}};
    /* From a wide view down to one far narrower than the tools in a row */
    for(const float width: {1920.0f, 1080.0f, 640.0f, 580.0f, 400.0f, 300.0f, 240.0f}) {
        SCOPED_TRACE(width);
        windowWidth = width;
        // Several frames, as the toolbar needs to settle after a change of width before its items
        // are measured.
        harness.frame(3);
        const ImGuiWindow* window = ImGui::FindWindowByName(view->title());
        const ImGuiWindow* toolbar = ImGui::FindWindowByName("##toolbar");
        ASSERT_TRUE(window && toolbar);
        // Makes sure the new width was taken; the checks below would otherwise repeat those for
        // the previous one.
        ASSERT_EQ(window->Size.x, width);
        std::vector<ImRect> rects;
        for(const auto& [label, item]: tools) {
            const std::optional<ImRect> rect = harness.itemRect(item);
            // Fatal, which also keeps rects in step with tools, so that the index below names the
            // right tool.
            ASSERT_TRUE(rect) << label;
            EXPECT_TRUE(toolbar->Rect().Contains(*rect)) << label << " is cut off by the toolbar's edge";
            EXPECT_LE(rect->Max.x, window->Pos.x + window->Size.x) << label << " leaves the view";
            // Compares each tool with those before it, so the 12 tools give 66 pairs at each
            // width.
            for(std::size_t i = 0; i != rects.size(); ++i)
                EXPECT_FALSE(rect->Overlaps(rects[i])) << label << " overlaps " << tools[i].first;
            rects.push_back(*rect);
        }
    }
}

TEST_F(StageViewEditing, ClickOnTheGizmoKeepsTheSelection) {
    load(editingProject(false));
    select({"a"});
    framesUntilPickable();
    // The gizmo learns of the mouse through ImGui's frames, the view's picking through its event
    // handlers. So the mouse is moved and drawn first, and the handlers called afterwards, when
    // the view can know whether a handle is hovered.
    const auto clickAt = [&](ImVec2 position) {
        harness.mouseMove(position);
        harness.frame(2);
        MouseEvent press{MouseEvent::Left, {int(position.x), int(position.y)}, 0};
        view->mousePressEvent(press);
        MouseEvent release{MouseEvent::Left, {int(position.x), int(position.y)}, 0};
        view->mouseReleaseEvent(release);
        harness.frame();
    };
    /* On a handle (the Y axis, over empty space) the click is the gizmo's; elsewhere it selects
       (here: nothing) */
    clickAt(axisHandle({-1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}));
    EXPECT_TRUE(editor->_editorData.isSelected(object("a")));
    EXPECT_FALSE(editor->_editorData.isSelected(object("b")));
    clickAt({DisplayWidth - 60.0f, DisplayHeight - 40.0f});
    // Also shows that clickAt() does reach the selection, without which the first click would
    // prove nothing.
    EXPECT_FALSE(editor->_editorData.selectedFlags.any());
}

TEST_F(StageViewEditing, DebugMenuSwitches) {
    load(editingProject(false));
    framesUntilPickable();
    EditorState& state = editor->_editorState;
    WebGL2Renderer& r = *view->_renderer;

    /* Colliders are in their batch until "Collision Shapes" goes off */
    ASSERT_NE(r.colliderBatch(), 0u);
    // B carries the only collider in the project.
    EXPECT_EQ(r.batch(r.colliderBatch())._meshBatch.meshCount(), 1u);
    chooseMenuItem("Debug", "Collision Shapes");
    EXPECT_FALSE(state.visualizeCollision);
    EXPECT_EQ(r.batch(r.colliderBatch())._meshBatch.meshCount(), 0u);
    // The batch itself stays, but with the collider gone nothing may be left to draw in it.
    EXPECT_EQ(r.batch(r.colliderBatch())._drawRanges.size(), 0u);

    const struct {
        const char* item;
        bool* flag;
    } switches[]{
        {"Objects", &state.visualizeObjects},
        {"Overdraw", &state.visualizeOverdraw},
        {"PhysX Shapes", &state.visualizePhysics},
    };
    for(const auto& s: switches) {
        SCOPED_TRACE(s.item);
        // Compared with the state before the click, so the test does not depend on which switches
        // are on by default.
        const bool before = *s.flag;
        chooseMenuItem("Debug", s.item);
        EXPECT_EQ(*s.flag, !before);
    }

    /* Freezing stores the view-projection and a copy of the shadows; releasing drops them */
    const Matrix4 frozen = view->viewProjection();
    chooseMenuItem("Debug", "Freeze Culling Frustum");
    EXPECT_TRUE(state.freezeCulling);
    EXPECT_EQ(view->_frozenViewProjection, frozen);
    ASSERT_TRUE(view->_frozenShadows);
    // Moves the camera, so that a matrix still following it would differ from the frozen one.
    view->_cameraScene.localTransformation(view->_cameraObject) = DualQuaternion::translation({-6.0f, 6.0f, 6.0f});
    harness.frame();
    EXPECT_EQ(view->_frozenViewProjection, frozen);
    chooseMenuItem("Debug", "Freeze Culling Frustum");
    EXPECT_FALSE(state.freezeCulling);
    EXPECT_FALSE(view->_frozenShadows);

    /* Render types */
    for(const auto& [item, type]: std::initializer_list<std::pair<const char*, int>>{
        {"Object ID", StageView::ObjectId}, {"Mesh Visualization", StageView::MeshVisualization}, {"Shaded", StageView::Shaded}})
    {
        // Shaded comes last, so the view leaves the loop in that type.
        chooseMenuItem("Render Type", item);
        EXPECT_EQ(view->_renderType, type);
    }

    /* The texture overlay's statistics */
    chooseMenuItem("Debug", "Texture Atlasses");
    ASSERT_TRUE(r.debugOverlay);
    harness.frame();
    // The project has no textures, so the tile counts are 0. Only the label of the cache capacity
    // is checked, not its value.
    for(const char* line: {"tiles to add:\t\t\t0", "tiles active:\t\t\t0", "tiles locked:\t\t\t0", "tiles to remove:\t\t0",
        "tiles to upload:\t\t0", "cache capacity:\t\t", "compact list size:\t0"})
        EXPECT_THAT(harness.text(), testing::HasSubstr(line));
}

TEST_F(StageViewEditing, PhysicsControlsNeedPhysicsEnabled) {
    load(editingProject(false));
    framesUntilPickable();
    /* No toolbar button, and a disabled menu entry that says why */
    EXPECT_FALSE(harness.itemRect(toolbarItem({"##simulate", "\xef\x90\xb6"})));
    harness.click(harness.itemCenter(Harness::id({"##menubar", "Debug"}, Harness::windowId("Stage View"))));
    // The menu is open, yet there is no item with this ID: the entry is there only as text, as the
    // next check shows.
    EXPECT_FALSE(harness.itemRect(Harness::id({"Simulate PhysX"}, Harness::windowId("##Menu_00"))));
    EXPECT_THAT(harness.text(), testing::HasSubstr("Simulate PhysX"));
    /* The text below "PhysX Shapes" says why when hovered */
    const ImRect shapes = *harness.itemRect(Harness::id({"PhysX Shapes"}, Harness::windowId("##Menu_00")));
    // The text has no ID to look up, so its place is worked out from the entry above. If that one
    // reaches from y = 100 to 120, the mouse goes to 120 + 10 + 2 = 132, inside the next row.
    harness.mouseMove({shapes.Min.x + 10.0f, shapes.Max.y + 0.5f*shapes.GetHeight() + 2.0f});
    harness.frame(2);
    EXPECT_THAT(harness.text(), testing::HasSubstr("PhysX must be enabled in the Project Config to run simulations"));
    /* Alt+S with the view's window focused does nothing either */
    view->focused = true;
    KeyEvent altS{83, ModifierAlt, false};
    // The view has the focus, so a key press that does nothing can only be due to physics being
    // disabled.
    view->keyPressEvent(altS);
    EXPECT_FALSE(editor->_editorState.simulatePhysics);
}

TEST_F(StageViewEditing, PhysicsPlayDropsTheBoxAndStoppingPutsItBack) {
    load(FallingBoxProject);
    framesUntilPickable();
    const Data::Id box = object("box");
    TestSupport::CapturedOutput captured;

    /* The menu item starts it */
    chooseMenuItem("Debug", "Simulate PhysX");
    EXPECT_TRUE(editor->_editorState.simulatePhysics);
    EXPECT_THAT(captured.debug(), testing::HasSubstr("Started simulating physics\n"));

    /* Two seconds in steps of 1/60 s: the box rests on the plane */
    harness.setDraw([this] { view->drawScene(); });
    for(int i = 0; i != 120; ++i) {
        // Set by hand before every frame, so that the 120 frames make up 2 s of simulated time
        // however fast the test runs.
        view->_deltaTime = 1.0/60.0;
        harness.frame();
    }
    // The box reaches 0.5 to each side of its centre, so at rest on the plane at y = 0 the centre
    // is at 0.5.
    EXPECT_NEAR(scene().sceneGraph.absoluteTransformation(box).translation().y, 0.5f, 0.05f);

    /* Alt+S stops it */
    view->focused = true;
    KeyEvent altS{83, ModifierAlt, false};
    view->keyPressEvent(altS);
    // No frame runs after the key press, so the absolute transformations have to be derived anew
    // from the restored local ones.
    scene().sceneGraph.computeAbsoluteTransformations();
    EXPECT_THAT(captured.debug(), testing::HasSubstr("Stopped simulating physics\n"));
    EXPECT_FALSE(editor->_editorState.simulatePhysics);
    EXPECT_NEAR(scene().sceneGraph.absoluteTransformation(box).translation().y, 3.0f, 1.0e-5f);
    /* Every body re-applied from its record and at its object, at rest */
    const auto& physx = scene().physxManager;
    // The index runs over the active components and gives the object directly, whereas the body is
    // looked up by the component's ID.
    for(unsigned short i = 0; i != physx.numActiveComponents(); ++i) {
        const Data::Id component = physx.toId(i);
        EXPECT_TRUE(physx.body(component).active);
        EXPECT_NEAR(physx.body(component).transformation.translation().y,
            scene().sceneGraph.absoluteTransformation(physx.object(i)).translation().y, 1.0e-5f);
    }
}

}

namespace {

// Resolved pixels of the last frame within `tolerance` of `color` in every channel.
std::size_t countPixels(StageView& view, const Vector3ub& color, int tolerance = 2) {
    // Reads the framebuffer as the last frame left it, so a frame has to be drawn first.
    view._framebuffer.mapForRead(GL::Framebuffer::ColorAttachment{0});
    const Image2D image = view._framebuffer.read(Range2Di{{0, 0}, view._framebuffer.viewport().size()}, PixelFormat::RGBA8Unorm);
    std::size_t count = 0;
    for(std::size_t i = 0; i + 3 < image.data().size(); i += 4) {
        bool match = true;
        // Compares red, green and blue and ignores alpha. The bytes go through an unsigned type
        // first, since as signed ones values above 127 would turn negative.
        for(int c = 0; c != 3; ++c)
            match = match && std::abs(int(std::uint8_t(image.data()[i + std::size_t(c)])) - int(color[c])) <= tolerance;
        count += match;
    }
    return count;
}

TEST_F(StageViewEditing, PhysicsShapesShowTheBodiesOutlines) {
    load(FallingBoxProject);
    /* The dynamic box's outline in orange, the plane's grid in green */
    const Vector3ub dynamic{255, 153, 25}, fixed{77, 217, 77};
    // The pass with the shapes switched off shows that nothing else in the scene has these
    // colours.
    for(const bool on: {true, false}) {
        SCOPED_TRACE(on);
        editor->_editorState.visualizePhysics = on;
        frame();
        EXPECT_EQ(countPixels(*view, dynamic) > 0, on);
        EXPECT_EQ(countPixels(*view, fixed) > 0, on);
    }
}

TEST_F(StageViewEditing, FrozenShadowSlicesShowWhileFrozen) {
    // The quaternion turns the sun by -45° about X: 0.38268343 is the sine of 22.5°, half the
    // angle. Its two cascades are the slices looked for below.
    load(R"({
        "settings": {"project": {"name": "Stage", "version": [1, 1, 0]}, "editor": {"camera": {"near": 0.1, "far": 20.0}}},
        "objects": {"sun": {"name": "Sun", "rotation": [-0.38268343, 0.0, 0.0, 0.9238795],
            "components": [{"type": "light", "light": {"type": "sun", "color": [1.0, 0.0, 0.0], "shadows": true,
                "cascadeCount": 2, "shadowRange": 20.0}}]}}
    })");
    // Drawn before freezing, so that there are shadows of this light to copy.
    frame();
    view->setFreezeCulling(true);
    ASSERT_TRUE(view->_frozenShadows);
    // One slice for each of the two cascades.
    ASSERT_GE(view->_frozenShadows->shadowCount, 2u);
    // The end of the range minus its start is the number of lights, here just the sun.
    EXPECT_EQ(view->_frozenLightRange[1] - view->_frozenLightRange[0], 1);
    /* Seen from further back, the slices' light boxes are yellow */
    view->_cameraScene.localTransformation(view->_cameraObject) = DualQuaternion::translation({-12.0f, 12.0f, 12.0f});
    frame();
    EXPECT_GT(countPixels(*view, {255, 255, 0}), 0u);
    /* Without the slice copy only the frozen frustum (cyan) remains */
    view->_frozenShadows.reset();
    frame();
    // With the copy gone the yellow has to disappear, which shows that it came from the slices and
    // not from the frustum's lines.
    EXPECT_EQ(countPixels(*view, {255, 255, 0}), 0u);
    EXPECT_GT(countPixels(*view, {0, 255, 255}), 0u);
}

}

namespace {

TEST_F(StageViewEditing, DisablingPhysicsStopsPlayAndRestoresTheScene) {
    load(FallingBoxProject);
    framesUntilPickable();
    const Data::Id box = object("box");
    view->setSimulatePhysics(true);
    harness.setDraw([this] { view->drawScene(); });
    // Half a second of simulated time, enough to be clearly falling.
    for(int i = 0; i != 30; ++i) {
        view->_deltaTime = 1.0/60.0;
        harness.frame();
    }
    // Fatal, because if the box had not moved, finding it at its old height at the end would prove
    // nothing.
    ASSERT_LT(scene().sceneGraph.absoluteTransformation(box).translation().y, 2.9f);

    /* The reload after the project stops enabling physics ends play as stopping does */
    TestSupport::CapturedOutput captured;
    // The setting changes first, then the editor updates, and only then does the view reload and
    // find physics disabled while play is still on.
    ASSERT_TRUE(changes().pushChange("/settings/physx/enable", rapidjson::Value{false}, false));
    editor->update();
    view->reloadRuntime();
    EXPECT_FALSE(editor->_editorState.simulatePhysics);
    EXPECT_THAT(captured.debug(), testing::HasSubstr("Stopped simulating physics\n"));
    // The reload puts back local transformations; the absolute one read below follows only after
    // this.
    scene().sceneGraph.computeAbsoluteTransformations();
    EXPECT_NEAR(scene().sceneGraph.absoluteTransformation(box).translation().y, 3.0f, 1.0e-5f);
}

}
