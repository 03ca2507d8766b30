/* The viewport's frame: the frame clock, the runtime reload, the window and the scene image */

#include "LumaraEditor/Views/StageView/StageView.h"

#include <cstdint>

#include <imgui.h>
#include <imgui_internal.h>

#include "Base/Assert.h"
#include "LumaraEditor/Data/EditorData.h"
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

    /* 4. The window, without margins around the image */
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
    ImGui::SetNextWindowPos({ImGui::GetContentRegionAvail().x - 500.0f, ImGui::GetIO().DisplaySize.y - 300.0f},
        ImGuiCond_FirstUseEver);
    beginWindow(ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleVar();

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

    /* 14. */
    ImGui::End();
}

}
