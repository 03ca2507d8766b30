/* The viewport's input on the EGL context: selection by click and box through the id attachment,
   the object pick, camera navigation and the keyboard shortcuts, with events handed to the view
   as the window application hands them and ImGui's mouse, active widget and clipboard from the
   headless harness */

#include <cmath>

#include "StageViewFixture.h"
#include "LumaraEditor/ApplicationEvents.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/SceneEditing.h"
#include "LumaraEditor/Ui.h"

using namespace LumaraEngine;

namespace {

using Harness = TestSupport::ImGuiHarness;

enum: int { KeyB = 66, KeyC = 67, KeyD = 68, KeyF = 70, KeyG = 71, KeyR = 82, KeyS = 83, KeyV = 86, KeyW = 87,
    KeyEscape = 256, KeyDelete = 261, KeyPad1 = 321, KeyPad3 = 323, KeyPad7 = 327 };

struct StageViewInput: StageViewFixture {
    // The project loaded, the view bound to a widget kit, its window focused and one frame drawn.
    void loadView(const std::string& text = TwoCubesProject) {
        load(text);
        ui = std::make_unique<Ui>(editor->_editorData.projectFile, *editor->_changeManager, *thumbnails, *editor);
        view->_ui = ui.get();
        view->focused = view->visible = true;
        framesUntilPickable();
    }

    ~StageViewInput() override {
        view.reset();
        ui.reset();
    }

    void press(int key, int modifiers = 0) {
        KeyEvent event{key, modifiers, false};
        view->keyPressEvent(event);
    }
    void release(int key, int modifiers = 0) {
        KeyEvent event{key, modifiers, false};
        view->keyReleaseEvent(event);
    }

    // The window position whose pick rectangle is framebuffer pixel `p` (the image at the origin,
    // one pixel per unit).
    ImVec2 mouseAt(const Vector2i& p) {
        return {float(p.x), float(view->_framebuffer.viewport().sizeY() - 1 - p.y)};
    }
    // The cursor over `world`, one frame, then a left click with the modifiers there and the
    // frame that picks.
    void click(const Vector3& world, int modifiers = 0) { clickAt(mouseAt(project(world)), modifiers); }
    void clickAt(const ImVec2& position, int modifiers = 0) {
        pressAt(position, modifiers);
        MouseEvent releaseEvent{MouseEvent::Left, {int(position.x), int(position.y)}, modifiers};
        view->mouseReleaseEvent(releaseEvent);
        frame();
    }
    // The cursor at `position`, one frame, then a left press there.
    void pressAt(const ImVec2& position, int modifiers) {
        harness.mouseMove(position);
        frame();
        MouseEvent pressEvent{MouseEvent::Left, {int(position.x), int(position.y)}, modifiers};
        view->mousePressEvent(pressEvent);
    }
    // Box mode, then a left drag from `from` to `to`.
    void box(const ImVec2& from, const ImVec2& to, int modifiers = 0) {
        press(KeyB);
        harness.mouseMove(from);
        frame();
        MouseEvent pressEvent{MouseEvent::Left, {int(from.x), int(from.y)}, modifiers};
        view->mousePressEvent(pressEvent);
        harness.mouseMove(to);
        frame();
        MouseEvent releaseEvent{MouseEvent::Left, {int(to.x), int(to.y)}, modifiers};
        view->mouseReleaseEvent(releaseEvent);
    }
    // A move of `motion` while orbiting over the viewport.
    void drag(const Vector2i& motion, int modifiers) {
        MouseMoveEvent event{{0, 0}, motion, 4, modifiers};
        view->mouseMoveEvent(event);
    }
    void scroll(float amount) {
        MouseScrollEvent event{{0.0f, amount}, {0, 0}, 0};
        view->mouseScrollEvent(event);
    }

    // The selected object keys, in pre-order.
    std::vector<std::string> selection() { return selectedObjectKeys(*editor).toVector(); }
    void selectOnly(StringIterable keys) { selectObjects(*editor, keys, false, true); }

    Vector3 cameraPosition() { return view->_cameraScene.localTransformation(view->_cameraObject).translation(); }
    // The point the camera orbits about.
    Vector3 pivot() {
        return view->_cameraScene.localTransformation(view->_cameraObject).transformPoint({0.0f, 0.0f, -view->_orbitDistance});
    }

    std::unique_ptr<Ui> ui;
};

void expectNear(const Vector3& actual, const Vector3& expected, float epsilon = 1e-3f) {
    for(int i = 0; i != 3; ++i) EXPECT_NEAR(actual[i], expected[i], epsilon) << i;
}

TEST_F(StageViewInput, ClicksAndBoxesSelect) {
    loadView();
    const ImVec2 empty{2.0f, 2.0f};
    const Vector2i size = view->_framebuffer.viewport().size();
    const ImVec2 topLeft{0.0f, 0.0f}, bottomRight{float(size.x - 1), float(size.y - 1)};
    struct Step { const char* name; std::function<void()> input; std::vector<std::string> selected; };
    const Step steps[]{
        {"click on A", [&] { click({-1.0f, 0.0f, 0.0f}); }, {"a"}},
        {"Shift click on B adds it", [&] { click({1.0f, 0.0f, 0.0f}, ModifierShift); }, {"a", "b"}},
        {"Shift click on A removes it", [&] { click({-1.0f, 0.0f, 0.0f}, ModifierShift); }, {"b"}},
        {"Ctrl click on A replaces", [&] { click({-1.0f, 0.0f, 0.0f}, ModifierCtrl); }, {"a"}},
        {"Shift click on nothing keeps", [&] { clickAt(empty, ModifierShift); }, {"a"}},
        {"click on nothing clears", [&] { clickAt(empty); }, {}},
        {"box over both", [&] { box(topLeft, bottomRight); }, {"a", "b"}},
        {"Shift box over both never deselects", [&] { box(bottomRight, topLeft, ModifierShift); }, {"a", "b"}},
        {"box over nothing replaces", [&] { box(topLeft, empty); }, {}},
    };
    for(const Step& step: steps) {
        SCOPED_TRACE(step.name);
        step.input();
        EXPECT_EQ(selection(), step.selected);
        EXPECT_FALSE(view->_boxSelectMode || view->_boxSelecting);
        /* The root is never selected */
        EXPECT_FALSE(editor->_editorData.isSelected(std::uint16_t(0)));
    }
}

TEST_F(StageViewInput, ClickElsewhereAfterLeavingTheViewportKeepsTheSelection) {
    loadView();
    click({-1.0f, 0.0f, 0.0f});
    ASSERT_EQ(selection(), std::vector<std::string>{"a"});
    /* Over the viewport in the last frame; then, before the next, the cursor leaves for another
       view and clicks there */
    const Vector2i size = view->_framebuffer.viewport().size();
    const ImVec2 elsewhere{float(size.x + 40), 10.0f};
    harness.mouseMove(elsewhere);
    /* As the window application hands ImGui the cursor: at once */
    ImGui::GetIO().MousePos = elsewhere;
    MouseEvent press{MouseEvent::Left, {int(elsewhere.x), int(elsewhere.y)}, 0};
    MouseEvent release{MouseEvent::Left, {int(elsewhere.x), int(elsewhere.y)}, 0};
    view->mousePressEvent(press);
    view->mouseReleaseEvent(release);
    frame();
    EXPECT_EQ(selection(), std::vector<std::string>{"a"});
}

TEST_F(StageViewInput, ClicksAnswerAWaitingObjectPick) {
    loadView();
    selectOnly({"a"});
    ui->_objectPickId = 42;

    /* Over nothing: no pick, the picker keeps waiting */
    clickAt({2.0f, 2.0f});
    EXPECT_EQ(ui->_pickedObject.data(), nullptr);
    EXPECT_EQ(ui->_objectPickId, 42u);

    click({1.0f, 0.0f, 0.0f});
    EXPECT_EQ(ui->_pickedObject, "b");
    EXPECT_EQ(selection(), std::vector<std::string>{"a"});
}

TEST_F(StageViewInput, CtrlShiftClickSnapsTheSelectionOntoAnObject) {
    loadView();
    const auto before = editor->_changeManager->changes().size();
    const ImVec2 overB = mouseAt(project({1.0f, 0.0f, 0.0f}));
    /* Nothing selected, or nothing under the cursor: nothing happens */
    pressAt(overB, ModifierCtrl | ModifierShift);
    selectOnly({"lamp"});
    pressAt({2.0f, 2.0f}, ModifierCtrl | ModifierShift);
    EXPECT_EQ(editor->_changeManager->changes().size(), before);

    pressAt(overB, ModifierCtrl | ModifierShift);
    const RecordAccess lamp = editor->_editorData.projectFile["objects/lamp"];
    expectNear(lamp["translation"].asVector3(), {1.0f, 0.0f, 0.0f});
    /* The lamp keeps its own scaling, not B's */
    expectNear(lamp["scaling"].asVector3(), {1.0f, 1.0f, 1.0f});
}

TEST_F(StageViewInput, FlyKeysAndScrollSetTheVelocity) {
    loadView();
    view->_hovered = true;
    MouseEvent right{MouseEvent::Right, {10, 10}, 0};
    /* Fly mode finds the view's window by its title */
    harness.setDraw([this] { ImGui::Begin(view->title()); ImGui::End(); });
    harness.frame();
    view->mousePressEvent(right);
    ASSERT_EQ(view->_cameraMode, 1);

    struct Step { const char* name; std::function<void()> input; Vector3 velocity; };
    const Step steps[]{
        {"W", [&] { press(KeyW); }, {0.0f, 0.0f, -3.0f}},
        {"W and S", [&] { press(KeyS); }, {0.0f, 0.0f, 0.0f}},
        {"S released", [&] { release(KeyS); }, {0.0f, 0.0f, -3.0f}},
        {"W again with Shift", [&] { release(KeyW); press(KeyW, ModifierShift); }, {0.0f, 0.0f, -6.0f}},
        {"scroll far down stops at the minimum", [&] { scroll(-1000.0f); }, {0.0f, 0.0f, -0.1f}},
        {"scroll far up stops at the maximum", [&] { scroll(5000.0f); }, {0.0f, 0.0f, -100.0f}},
        {"all released", [&] { release(KeyW); }, {0.0f, 0.0f, 0.0f}},
    };
    for(const Step& step: steps) {
        SCOPED_TRACE(step.name);
        step.input();
        expectNear(view->_cameraVelocity, step.velocity);
    }

    press(KeyW);
    view->mouseReleaseEvent(right);
    EXPECT_EQ(view->_cameraMode, 0);
    expectNear(view->_cameraVelocity, Vector3{0.0f});
}

TEST_F(StageViewInput, OrbitPanDollyAndZoomKeepTheirLimits) {
    loadView();
    view->_hovered = true;
    MouseEvent middle{MouseEvent::Middle, {10, 10}, 0};
    view->mousePressEvent(middle);
    ASSERT_EQ(view->_cameraMode, 2);
    EditorData& data = editor->_editorData;
    const float near = view->_cameraViews.near(view->_cameraView), far = view->_cameraViews.far(view->_cameraView);

    struct Step { const char* name; Vector2i motion; int modifiers; float pitch, yaw; bool pivotStays; };
    const Step steps[]{
        {"orbit down stops at -90", {0, 1000}, 0, -90.0f, -45.0f, true},
        {"orbit up stops at 90", {0, -1000}, 0, 90.0f, -45.0f, true},
        {"yaw wraps keeping its sign", {400, 0}, 0, 90.0f, std::fmod(-45.0f - 400.0f, 360.0f), true},
        {"yaw wraps the other way", {-800, 0}, 0, 90.0f, std::fmod(std::fmod(-45.0f - 400.0f, 360.0f) + 800.0f, 360.0f), true},
        {"pan moves the pivot", {10, 10}, ModifierShift, 90.0f, std::fmod(std::fmod(-45.0f - 400.0f, 360.0f) + 800.0f, 360.0f), false},
        {"Alt does nothing", {10, 10}, ModifierAlt, 90.0f, std::fmod(std::fmod(-45.0f - 400.0f, 360.0f) + 800.0f, 360.0f), true},
    };
    for(const Step& step: steps) {
        SCOPED_TRACE(step.name);
        const Vector3 before = pivot(), position = cameraPosition();
        drag(step.motion, step.modifiers);
        EXPECT_FLOAT_EQ(data.cameraPitch, step.pitch);
        EXPECT_NEAR(data.cameraYaw, step.yaw, 1e-3f);
        if(step.pivotStays) expectNear(pivot(), before);
        /* Panning moves the camera in its own plane, the motion times the sensitivity, with the
           screen's y axis down */
        else expectNear(cameraPosition() - position, view->cameraRotation()*
            Vector3{-float(step.motion.x), float(step.motion.y), 0.0f}*editor->_preferences.mousePanSensitivity, 1e-4f);
    }

    /* Dolly (Ctrl) and zoom (scroll) between near and far, the pivot fixed */
    struct Distance { const char* name; std::function<void()> input; float distance; };
    const Distance distances[]{
        {"dolly far out", [&] { drag({0, 100000}, ModifierCtrl); }, far},
        {"dolly far in", [&] { drag({0, -100000}, ModifierCtrl); }, near},
        {"zoom out", [&] { scroll(-100000.0f); }, far},
        {"zoom in", [&] { scroll(1000.0f); }, near},
    };
    for(const Distance& step: distances) {
        SCOPED_TRACE(step.name);
        const Vector3 before = pivot();
        step.input();
        EXPECT_FLOAT_EQ(view->_orbitDistance, step.distance);
        expectNear(pivot(), before, 1e-2f);
        expectNear(cameraPosition(), before + view->cameraRotation()*Vector3{0.0f, 0.0f, step.distance}, 1e-2f);
    }

    /* Outside the viewport nothing moves; the release ends orbiting wherever it is */
    view->_hovered = false;
    const Vector3 position = cameraPosition();
    drag({50, 50}, 0);
    scroll(1.0f);
    expectNear(cameraPosition(), position);
    view->mouseReleaseEvent(middle);
    EXPECT_EQ(view->_cameraMode, 0);
}

TEST_F(StageViewInput, FocusFramesTheSelection) {
    std::string text = TwoCubesProject;
    text.replace(text.find("\"objects\": {") + 12, 0, R"(
        "empty": {"name": "Empty", "translation": [1.0, 2.0, 3.0]},
        "other": {"name": "Other", "translation": [3.0, 2.0, 3.0]},
        "group": {"name": "Group", "translation": [0.0, 0.0, -10.0]},
        "child": {"name": "Child", "parent": "group", "translation": [2.0, 0.0, 0.0],
                  "components": [{"type": "mesh", "mesh": {"mesh": "cube", "material": "red"}}]},)");
    loadView(text);
    const Quaternion rotation = view->cameraRotation();
    const Vector3 forward = rotation*Vector3{0.0f, 0.0f, -1.0f};

    /* Meshless objects: 3.0 in front of the camera, the mean position as pivot */
    selectOnly({"empty", "other"});
    press(KeyF);
    EXPECT_FLOAT_EQ(view->_orbitDistance, 3.0f);
    expectNear(cameraPosition() + forward*3.0f, {2.0f, 2.0f, 3.0f});
    EXPECT_NEAR(std::abs(glm::dot(view->_cameraScene.localTransformation(view->_cameraObject).rotation(), rotation)), 1.0f, 1e-6f);

    /* A meshless parent is framed by its child's sphere: the unit cube's, of radius √3, fills 80 %
       of the field of view, the vertical one as the viewport is wider than high */
    selectOnly({"group"});
    press(KeyF);
    const BoundingSphere sphere = view->getObjectAbsoluteBoundingSphere(scene().sceneGraph.toIndex(object("child")));
    EXPECT_NEAR(sphere.radius, std::sqrt(3.0f), 1e-4f);
    expectNear(sphere.center, {2.0f, 0.0f, -10.0f});
    const Vector4i viewport = view->_cameraViews.viewport(view->_cameraView);
    ASSERT_GT(viewport.z, viewport.w);
    const float fov = 2.0f*std::atan(std::tan(glm::radians(view->_cameraViews.fov(view->_cameraView))*0.4f)*float(viewport.w)/float(viewport.z));
    EXPECT_NEAR(view->_orbitDistance, std::sqrt(3.0f)/std::tan(fov/2.0f), 1e-3f);
    expectNear(cameraPosition() + forward*view->_orbitDistance, {0.0f, 0.0f, -10.0f});

    /* Nothing selected: the camera stays */
    selectOnly(StringIterable{});
    const Vector3 position = cameraPosition();
    const float distance = view->_orbitDistance;
    press(KeyF);
    expectNear(cameraPosition(), position);
    EXPECT_EQ(view->_orbitDistance, distance);
    EXPECT_FALSE(std::isnan(cameraPosition().x));
}

TEST_F(StageViewInput, FocusWaitsWhileAWidgetIsActive) {
    loadView();
    selectOnly({"b"});
    char text[16] = "";
    harness.setDraw([&] { ImGui::InputText("field", text, sizeof(text)); });
    harness.click(harness.itemCenter(Harness::id({"field"})));
    ASSERT_NE(ImGui::GetActiveID(), 0u);
    const Vector3 position = cameraPosition();
    press(KeyF);
    expectNear(cameraPosition(), position);

    /* Without the active field the same key focuses, whatever window has the focus */
    harness.click({150.0f, 110.0f});
    ASSERT_EQ(ImGui::GetActiveID(), 0u);
    view->focused = false;
    press(KeyF);
    expectNear(cameraPosition() + view->cameraRotation()*Vector3{0.0f, 0.0f, -view->_orbitDistance}, {1.0f, 0.0f, 0.0f});
}

TEST_F(StageViewInput, ViewKeysGizmoKeysAndBoxMode) {
    loadView();
    EditorData& data = editor->_editorData;
    struct Step { const char* name; int key; int operation, mode; float pitch, yaw; };
    const Step steps[]{
        {"R: rotate in world space", KeyR, 1, 1, -25.0f, -45.0f},
        {"R again: local", KeyR, 1, 0, -25.0f, -45.0f},
        {"G: translate in world space", KeyG, 0, 1, -25.0f, -45.0f},
        {"G again: local", KeyG, 0, 0, -25.0f, -45.0f},
        {"G a third time: world", KeyG, 0, 1, -25.0f, -45.0f},
        {"S: scale in local space", KeyS, 2, 0, -25.0f, -45.0f},
        {"keypad 1", KeyPad1, 2, 0, 0.0f, 0.0f},
        {"keypad 3", KeyPad3, 2, 0, 0.0f, -90.0f},
        {"keypad 7", KeyPad7, 2, 0, -90.0f, 0.0f},
    };
    for(const Step& step: steps) {
        SCOPED_TRACE(step.name);
        press(step.key);
        release(step.key);
        EXPECT_EQ(view->_gizmoOperation, step.operation);
        EXPECT_EQ(view->_gizmoMode, step.mode);
        EXPECT_EQ(data.cameraPitch, step.pitch);
        EXPECT_EQ(data.cameraYaw, step.yaw);
    }

    press(KeyB);
    EXPECT_TRUE(view->_boxSelectMode);
    view->_boxSelecting = true;
    press(KeyEscape);
    EXPECT_FALSE(view->_boxSelectMode || view->_boxSelecting);

    /* Ctrl or Alt, or a window without focus: none of these keys act */
    press(KeyB, ModifierCtrl);
    press(KeyPad1, ModifierAlt);
    view->focused = false;
    press(KeyG);
    press(KeyB);
    EXPECT_FALSE(view->_boxSelectMode);
    EXPECT_EQ(view->_gizmoOperation, 2);
    EXPECT_EQ(data.cameraPitch, -90.0f);
}

TEST_F(StageViewInput, ShortcutsCopyPasteDuplicateAndDelete) {
    loadView();
    selectOnly({"a"});

    /* Cmd is Ctrl on this platform; Super+C is the desktop's */
    ImGui::SetClipboardText("");
    press(KeyC, ModifierSuper);
    EXPECT_EQ(std::string{ImGui::GetClipboardText()}, "");

    /* Ctrl+C: the trees; Ctrl+Shift+C: the objects alone */
    press(KeyC, ModifierCtrl);
    EXPECT_EQ(std::string{ImGui::GetClipboardText()}, copySelectedTrees(*editor));
    ImGui::SetClipboardText("");
    press(KeyC, ModifierCtrl | ModifierShift);
    EXPECT_EQ(std::string{ImGui::GetClipboardText()}, copySelected(*editor));

    /* Ctrl+D: copies, compiled and selected */
    press(KeyD, ModifierCtrl);
    std::vector<std::string> copies = selection();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_NE(copies[0], "a");
    EXPECT_NE(std::uint16_t(object(copies[0])), 0);
    EXPECT_EQ(editor->_editorData.projectFile[format("objects/{}/name", copies[0])].asString(), "A");

    /* Ctrl+Shift+V: pasted as siblings of the copy, at the root; Ctrl+V as its children */
    ImGui::SetClipboardText(R"({"objects":{"x":{"name":"X"}}})");
    struct Paste { const char* name; int modifiers; bool child; };
    for(const Paste& paste: {Paste{"siblings", ModifierCtrl | ModifierShift, false}, Paste{"children", ModifierCtrl, true}}) {
        SCOPED_TRACE(paste.name);
        const std::string first = selection().front();
        press(KeyV, paste.modifiers);
        const std::vector<std::string> pasted = selection();
        ASSERT_EQ(pasted.size(), 1u);
        EXPECT_NE(std::uint16_t(object(pasted[0])), 0);
        EXPECT_EQ(editor->_editorData.projectFile[format("objects/{}/parent", pasted[0])].asString(),
            paste.child ? first : "");
    }

    /* A repeated press copies nothing */
    ImGui::SetClipboardText("");
    KeyEvent repeated{KeyC, ModifierCtrl, true};
    view->keyPressEvent(repeated);
    EXPECT_EQ(std::string{ImGui::GetClipboardText()}, "");

    /* Delete removes the selection */
    const std::string last = selection().front();
    press(KeyDelete);
    EXPECT_FALSE(objectExists(*editor, last));
}

TEST_F(StageViewInput, AltSTogglesPhysicsOnlyWhenEnabled) {
    struct Case { const char* name; const char* enable; bool simulating; };
    for(const Case& c: {Case{"disabled", "false", false}, Case{"enabled", "true", true}}) {
        SCOPED_TRACE(c.name);
        std::string text = TwoCubesProject;
        text.replace(text.find("\"settings\": {") + 13, 0, std::string{"\"physx\": {\"enable\": "} + c.enable + "},");
        loadView(text);
        TestSupport::CapturedOutput output;
        press(KeyS, ModifierAlt);
        EXPECT_EQ(editor->_editorState.simulatePhysics, c.simulating);
        EXPECT_EQ(output.debug(), c.simulating ? "Started simulating physics\n" : "");
        press(KeyS, ModifierAlt);
        EXPECT_FALSE(editor->_editorState.simulatePhysics);
        /* Alt with another key, or Alt+S with more modifiers, does not toggle */
        press(KeyS, ModifierAlt | ModifierShift);
        EXPECT_FALSE(editor->_editorState.simulatePhysics);
    }
}

}
