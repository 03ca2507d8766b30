/* The viewport's input: the window's key, button, motion and scroll events. Every view gets every
   event, so each handler checks the window focus, the hover state and the camera mode itself;
   releases that end a camera mode count wherever the cursor is. */

#include "LumaraEditor/Views/StageView/StageView.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "Base/Assert.h"
#include "Base/Format.h"
#include "LumaraEditor/ApplicationEvents.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/LumaraEditorApplication.h"
#include "LumaraEditor/SceneEditing.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEditor/Widgets/Gizmo.h"

namespace LumaraEngine {

namespace {

/* GLFW key codes */
enum Key: int {
    // setGizmoType() takes these enum values as plain ints, and the key codes are compared with
    // the int that event.key() returns, so the numbers must match GLFW's.
    KeyB = 66, KeyC = 67, KeyD = 68, KeyE = 69, KeyF = 70, KeyG = 71, KeyQ = 81, KeyR = 82, KeyS = 83,
    KeyV = 86, KeyW = 87, KeyA = 65,
    KeyEscape = 256, KeyDelete = 261, KeyPad1 = 321, KeyPad3 = 323, KeyPad7 = 327,
};

enum GizmoOperation: int { Translate = 0, Rotate = 1, Scale = 2 };
// The values must stay 0 and 1, because keyPressEvent() flips the mode with 1 - _gizmoMode.
enum GizmoMode: int { Local = 0, World = 1 };

// The contribution of a fly key to the fly direction; zero for other keys.
Vector3 flyDirection(const int key) {
    // Opposite keys cancel out: A and D together give {-1, 0, 0} + {1, 0, 0} = 0. The press adds
    // this vector and the release subtracts it, so the result may depend on nothing but the key.
    switch(key) {
        case KeyA: return {-1.0f, 0.0f, 0.0f};
        case KeyD: return {1.0f, 0.0f, 0.0f};
        case KeyE: return {0.0f, -1.0f, 0.0f};
        case KeyQ: return {0.0f, 1.0f, 0.0f};
        case KeyW: return {0.0f, 0.0f, -1.0f};
        case KeyS: return {0.0f, 0.0f, 1.0f};
        default: return Vector3{0.0f};
    }
}

// Pastes or duplicates through `operation`, then compiles the new objects and makes them the
// selection.
template<class F> void addAndSelect(LumaraEditor& editor, F&& operation) {
    const StringArray keys = operation();
    editor._assetCompiler->compileObjects(StringIterable{keys}, true);
    selectObjects(editor, keys, false, true);
}

// A string_view must not be built from a null pointer, so a null clipboard becomes an empty view.
// The text belongs to ImGui, which is why the paste shortcut copies it into a string first.
std::string_view clipboardText() {
    const char* text = ImGui::GetClipboardText();
    return text ? std::string_view{text} : std::string_view{};
}

}

void StageView::setGizmoType(const int operation, const int mode) {
    /* Off and on again drops a drag in progress */
    ImGuizmo::Enable(false);
    ImGuizmo::Enable(true);
    _gizmoOperation = operation;
    _gizmoMode = mode;
}

// Starting only sets the flag, while stopping also has to undo what the simulation moved. Alt + S,
// the menu item and the end of reloadRuntime() all come through here.
void StageView::setSimulatePhysics(const bool on) {
    _editor->_editorState.simulatePhysics = on;
    Debug{} << (on ? "Started simulating physics" : "Stopped simulating physics");
    if(on) return;

    /* The records put every simulated object back; the bodies follow their objects at rest */
    _editor->_assetCompiler->compileObjects(true);
    auto& physx = mainScene().physxManager;
    for(unsigned short i = 0; i < physx.numActiveComponents(); ++i) physx.doActivate(i);
    physx.doFalseUpdate();
}

// The fly direction is updated before the focus check because keyReleaseEvent() subtracts without
// one; gating only the press would unbalance the sum. After that come the keys that need the
// focus, then the shortcuts that ignore key repeat.
void StageView::keyPressEvent(KeyEvent& event) {
    const int key = event.key();
    const int modifiers = event.modifiers();

    /* F focuses wherever the focus is, unless a widget takes the keys */
    if(key == KeyF && ImGui::GetActiveID() == 0) focus(editorData->selectedFlags);

    // A held key sends repeats but only one release. Counting W three times would give {0, 0, -3},
    // and the release would leave {0, 0, -2} behind.
    if(!event.isRepeated()) _flyDirection += flyDirection(key);

    if(!focused) return;

    // While flying, the letters steer, so S does not also switch the gizmo to scaling. Shift
    // doubles the velocity factor.
    if(_cameraMode == 1) {
        updateFlyVelocity(modifiers & ModifierShift ? 2.0f : 1.0f);
    } else if(_cameraMode == 0 && !(modifiers & (ModifierCtrl | ModifierAlt))) switch(key) {
        case KeyB: _boxSelectMode = true; break;
        // Coming from another operation, G starts in World. Pressed again it finds Translate
        // active and flips 1 - 1 = 0 to Local, then 1 - 0 = 1 back to World. R works the same way,
        // S stays with Local.
        case KeyG: setGizmoType(Translate, _gizmoOperation == Translate ? 1 - _gizmoMode : World); break;
        case KeyR: setGizmoType(Rotate, _gizmoOperation == Rotate ? 1 - _gizmoMode : World); break;
        case KeyS: setGizmoType(Scale, Local); break;
        // Both flags have to go: with _boxSelecting left on, the next left release would still
        // select a box.
        case KeyEscape: _boxSelectMode = _boxSelecting = false; break;
        case KeyDelete: deleteSelectedObjects(*_editor); break;
        case KeyPad1: editorData->cameraPitch = 0.0f; editorData->cameraYaw = 0.0f; break;
        case KeyPad3: editorData->cameraPitch = 0.0f; editorData->cameraYaw = -90.0f; break;
        case KeyPad7: editorData->cameraPitch = -90.0f; editorData->cameraYaw = 0.0f; break;
        default: break;
    }

    // A held shortcut would otherwise paste or duplicate again with each repeat.
    if(event.isRepeated()) return;
    LumaraEditor& editor = *_editor;
    // Compared as whole values, not bit by bit, so Cmd + Alt + C matches neither shortcut and
    // returns below.
    const bool shortcut = modifiers == ModifierCmd, shiftShortcut = modifiers == (ModifierCmd | ModifierShift);
    if(modifiers == ModifierAlt && key == KeyS) {
        if(editorData->projectFile["settings/physx/enable"].asBool())
            setSimulatePhysics(!editor._editorState.simulatePhysics);
    } else if(!shortcut && !shiftShortcut) {
        return;
    } else if(key == KeyC) {
        // Shift picks the second function of each pair, here and for D and V.
        const std::string text = shortcut ? copySelectedTrees(editor) : copySelected(editor);
        ImGui::SetClipboardText(text.c_str());
    } else if(key == KeyD) {
        addAndSelect(editor, [&] { return shortcut ? duplicateTrees(editor) : duplicate(editor); });
    } else if(key == KeyV) {
        const std::string text{clipboardText()};
        addAndSelect(editor, [&] { return shortcut ? pasteChild(editor, text) : paste(editor, text); });
    }
}

void StageView::keyReleaseEvent(KeyEvent& event) {
    // No focus check here: a key pressed in this view and released in another would otherwise stay
    // in the sum.
    _flyDirection -= flyDirection(event.key());
    if(focused && _cameraMode == 1) updateFlyVelocity(1.0f);
}

// Camera mode 0 is idle, 1 is flying with the right button, and 2 is orbit, pan or zoom with the
// middle one. Right and middle start a mode only from 0, and only the button that started it ends
// it, so two modes never mix.
void StageView::mousePressEvent(MouseEvent& event) {
    if(!_hovered) return;
    const int button = event.button();
    if(button == MouseEvent::Right && _cameraMode == 0) {
        _cameraMode = 1;
        _flyCursorPosition = event.position();
        ImGui::SetWindowFocus(title());
        // Keys may be down before the button is. Without this the camera would stand still until
        // the next key event; opposite keys that sum to zero are skipped.
        if(glm::dot(_flyDirection, _flyDirection) >= 1e-5f) updateFlyVelocity(1.0f);
        /* Drawing turns the cursor's distance from the window centre into a look */
        ImGuiWindow* window = ImGui::FindWindowByName(title());
        LUMARA_INTERNAL_ASSERT(window);
        // Starting from the centre makes the first look zero; otherwise the camera would turn by
        // the distance between the click and the centre.
        const Vector2i centre{int(window->Pos.x) + int(window->Size.x)/2, int(window->Pos.y) + int(window->Size.y)/2};
        if(application && application->window())
            glfwSetCursorPos(application->window(), double(centre.x), double(centre.y));
    } else if(button == MouseEvent::Middle && _cameraMode == 0) {
        _cameraMode = 2;
        ImGui::SetWindowFocus(title());
    } else if(button == MouseEvent::Left && _cameraMode != 1) {
        if(_boxSelectMode) {
            _boxSelecting = true;
            const ImVec2 mouse = ImGui::GetMousePos();
            // Kept relative to the viewport and unscaled; the release converts both corners to
            // framebuffer pixels together.
            _boxStart = {int(mouse.x) - _viewportPosition.x, int(mouse.y) - _viewportPosition.y};
        } else if(event.modifiers() == (ModifierCmd | ModifierShift)) {
            snapSelectionOntoObject();
        }
    }
}

// Gives the first selected object the absolute position and rotation of the object under the
// cursor but keeps its own absolute scale. Nothing happens without a selection, with an id the
// graph no longer knows, or over empty space.
void StageView::snapSelectionOntoObject() {
    const BitSetView selection = editorData->selectedFlags;
    auto& graph = mainScene().sceneGraph;
    std::size_t selected = 0;
    while(selected < selection.size() && !selection[selected]) ++selected;
    if(selected >= selection.size() || !graph.isValid(Data::Id(selected))) return;
    const std::vector<Data::Id> under = objectsInRange(mouseRange());
    if(under.empty()) return;

    // Absolute transformations are computed values, so they are brought up to date before the
    // three reads below.
    graph.computeAbsoluteTransformations();
    const Data::Id s{std::uint16_t(selected)};
    const DualQuaternion& target = graph.absoluteTransformation(under.front());
    // A dual quaternion holds only rotation and translation, so the scale is applied separately.
    const Matrix4 targetMatrix = glm::scale(target.toMatrix(), graph.absoluteScaling(s));
    const Matrix4 parent = graph.absoluteTransformationAsMatrix(graph.parentIndex(s));
    const std::string_view key = mainScene().idManager.nameOf(s);
    // The record stores a local transformation. Since absolute = parent*local, the parent is taken
    // out with its inverse: under a parent at x = 2, a target at x = 5 becomes x = 3.
    _editor->_changeManager->pushTransformChange(RapidJsonUtils::childPointer("/objects", key), glm::inverse(parent)*targetMatrix, true);
}

void StageView::mouseReleaseEvent(MouseEvent& event) {
    const int button = event.button();
    if(button == MouseEvent::Middle && _cameraMode == 2) {
        _cameraMode = 0;
    } else if(button == MouseEvent::Right && _cameraMode == 1) {
        _cameraMode = 0;
        // Only the velocity is cleared. _flyDirection keeps the keys still held, as their releases
        // will subtract them later.
        _cameraVelocity = Vector3{0.0f};
        if(application && application->window()) {
            // The mode changes before the position is set, because GLFW moves the cursor itself
            // when it leaves the disabled mode.
            glfwSetInputMode(application->window(), GLFW_CURSOR, GLFW_CURSOR_NORMAL);
            glfwSetCursorPos(application->window(), double(_flyCursorPosition.x), double(_flyCursorPosition.y));
        }
    } else if(button == MouseEvent::Left && _boxSelecting) {
        /* Box edges in framebuffer pixels, rows from the bottom */
        const Vector2 scale = framebufferScale();
        const float height = float(_framebuffer.viewport().sizeY());
        const ImVec2 mouse = ImGui::GetMousePos();
        // With a height of 600 and a scale of 2, a start 100 below the viewport's top becomes row
        // 600 - 200 = 400.
        const Vector2i start{int(float(_boxStart.x)*scale.x), int(height - float(_boxStart.y)*scale.y)};
        const Vector2i end{int(float(int(mouse.x) - _viewportPosition.x)*scale.x),
            int(height - float(int(mouse.y) - _viewportPosition.y)*scale.y)};
        // The drag may run in any direction, so min and max sort the corners. A box without area
        // finds nothing and, without Shift or a waiting object picker, clears the selection.
        selectObjectsInBox(Range2Di{glm::min(start, end), glm::max(start, end)}, event.modifiers() & ModifierShift, false);
        _boxSelectMode = _boxSelecting = false;
    } else if(button == MouseEvent::Left) {
        /* The hover is the last frame's, maybe at another place: the cursor may have left the
           viewport and clicked another view since. The next frame tests it where the click was */
        _pendingClick = event.modifiers();
    }
}

void StageView::mouseMoveEvent(MouseMoveEvent& event) {
    if(!_hovered || _cameraMode != 2) return;
    const Vector2 scale = framebufferScale();
    const Vector2 motion{event.relativePosition()};
    const Preferences& preferences = _editor->_preferences;
    DualQuaternion& camera = _cameraScene.localTransformation(_cameraObject);

    // Whole values again: Shift + Ctrl falls to the default and returns before the camera is
    // marked dirty.
    switch(event.modifiers()) {
        case 0: {
            /* Orbit: the pivot in front of the camera stays where it is */
            const Vector2 d = motion*preferences.mouseLookSensitivity/scale;
            const Vector3 pivot{0.0f, 0.0f, -_orbitDistance};
            const Vector3 before = camera.transformPoint(pivot);
            // Pitch stops at straight up and down, so -85 with d.y = 10 ends at -90, not -95. Yaw
            // wraps and keeps its sign: -350 with d.x = 20 gives -370, then -10.
            editorData->cameraPitch = std::clamp(editorData->cameraPitch - d.y, -90.0f, 90.0f);
            editorData->cameraYaw = std::fmod(editorData->cameraYaw - d.x, 360.0f);
            // Two assignments are needed: the second measures where the pivot lands under the new
            // rotation, then shifts the camera by the difference.
            camera = DualQuaternion::fromRotationTranslation(cameraRotation(), camera.translation());
            camera = DualQuaternion::fromRotationTranslation(camera.rotation(),
                camera.translation() + before - camera.transformPoint(pivot));
            break;
        }
        case ModifierShift: {
            const Vector2 d = motion*preferences.mousePanSensitivity/scale;
            // The offset is along the camera's own axes. X is negated so that the scene follows
            // the cursor; Y is not, because window rows grow downwards.
            camera = DualQuaternion::fromRotationTranslation(camera.rotation(),
                camera.translation() + camera.rotation()*Vector3{-d.x, d.y, 0.0f});
            break;
        }
        case ModifierCtrl: {
            const float dz = motion.y*preferences.mouseLookSensitivity/scale.y;
            // The step grows with the distance: at 10 with dz = 20 the result is 10 + 0.01*10*20 =
            // 12.
            setOrbitDistance(_orbitDistance + 0.01f*_orbitDistance*dz);
            break;
        }
        default:
            return;
    }
    _cameraScene.setDirty(_cameraObject);
}

void StageView::mouseScrollEvent(MouseScrollEvent& event) {
    const float dy = event.offset().y;
    if(_cameraMode == 1) {
        // The velocity is recomputed at once so that keys already held use the new speed.
        _flySpeed = std::clamp(_flySpeed + 0.1f*dy, _flySpeedMin, _flySpeedMax);
        updateFlyVelocity(1.0f);
    } else if(_hovered) {
        /* Each step up brings the camera 10 % of the distance closer */
        setOrbitDistance(_orbitDistance + dy*(-0.1f*_orbitDistance));
    }
}

}
