/* The viewport's frame: the frame clock, the runtime reload, the window with its menus, the scene
   image, box-selection feedback, gizmo editing and drops */

#include "LumaraEditor/Views/StageView/StageView.h"

#include <cstdint>

#include <imgui.h>
#include <imgui_internal.h>

#include "Base/Assert.h"
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/LumaraEditorApplication.h"
#include "LumaraEditor/Shaders/ComponentId.h"
#include "LumaraEditor/Widgets/Gizmo.h"
#include "LumaraEngine/Renderer/WebGL2Renderer.h"
#include "LumaraEngine/Time.h"

namespace LumaraEngine {

void StageView::draw() {
    /* 1. The frame clock, in seconds since init */
    const float t = float((double(now()) - _startTime)/1.0e6);
    _deltaTime = double(t) - _frameTime;
    _frameTime = t;

    /* 2. The renderer follows the compiled data; the rebuild does not count as frame time */
    if(sceneData()._revision != _runtimeRevision) {
        reloadRuntime();
        _frameTime = float((double(now()) - _startTime)/1.0e6);
    }

    /* 3. */
    ImGuizmo::BeginFrame();

    /* 4. The window, without margins around the image; the gizmo draws into it */
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
    const int flags = ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoScrollbar;
    if(application) beginWindow(flags);
    else {
        /* Without the window application (tests, benchmarks) there is no open flag to show */
        visible = ImGui::Begin(title(), nullptr, flags);
        focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows);
    }
    ImGui::PopStyleVar();
    ImGuizmo::SetDrawlist();

    /* 5. */
    if(focused) ImGui::ClearActiveID();

    /* 6.–7. */
    menuBar();
    if(_renderer->debugOverlay) textureOverlay();

    /* 8. The scene, then the window's own framebuffer again */
    if(visible) {
        drawScene();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    /* 9. The image, flipped upright */
    GL::Texture2D* image = nullptr;
    switch(_renderType) {
        case Shaded:
        case MeshVisualization: image = &_colorTexture; break;
        case ObjectId: image = &_objectIdTexture; break;
        default: LUMARA_ASSERT_UNREACHABLE("Reached unreachable code at src/LumaraEditor/Views/StageView:" << __LINE__);
    }
    if(image->isCreated())
        ImGui::Image(ImTextureID(std::intptr_t(image->id())), {float(_viewportSize.x), float(_viewportSize.y)},
            {0.0f, 1.0f}, {1.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f});

    /* 10. Where the image lies on screen */
    const ImVec2 position = ImGui::GetWindowPos(), contentMin = ImGui::GetWindowContentRegionMin();
    _viewportPosition = {int(position.x + contentMin.x), int(position.y + contentMin.y)};

    /* 11. Box selection: the crosshair, and the rectangle while dragging */
    if(_boxSelectMode) {
        if(application && application->window()) {
            static GLFWcursor* crosshair = glfwCreateStandardCursor(GLFW_CROSSHAIR_CURSOR);
            glfwSetCursor(application->window(), crosshair);
        }
        ImGui::SetMouseCursor(ImGuiMouseCursor_COUNT);
        if(_boxSelecting) {
            const ImVec2 mouse = ImGui::GetMousePos();
            ImGui::GetForegroundDrawList()->AddRect({float(int(mouse.x)), float(int(mouse.y))},
                {float(_viewportPosition.x + _boxStart.x), float(_viewportPosition.y + _boxStart.y)},
                IM_COL32(255, 0, 153, 204), 0.0f, 0, 1.0f);
        }
    }

    /* 12.–13. */
    if(editorData->selectedFlags.any() && !_boxSelectMode) editGizmo();
    dropTargets();

    /* 14. What moves by itself needs the next frame as well */
    if(application && movesByItself()) application->redraw();

    /* 15. */
    ImGui::End();
}

bool StageView::movesByItself() {
    if(_cameraMode != 0 || glm::dot(_cameraVelocity, _cameraVelocity) > 0.0f) return true;
    /* The pick program compiles in the driver's threads and is asked in each frame */
    if(_componentId && !_componentId->asyncCompile(false)) return true;
    /* Streamed textures get the tiles their last feedback asked for a few per frame; without the
       frames they would stay coarse until the next input */
    if(_renderer && _renderer->cachingStreamedTiles()) return true;
    const auto& animations = mainScene().animationManager;
    for(unsigned short i = 0; i < animations.numActiveComponents(); ++i)
        if(animations.isPlaying(i)) return true;
    return false;
}

}
