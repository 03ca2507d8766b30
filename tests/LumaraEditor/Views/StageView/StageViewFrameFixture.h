#pragma once
// The viewport's whole frame (`StageView::draw`: menus, image, gizmo, drops) in headless frames:
// the view's window placed below a drag source drawn in the harness's window, the editor's update
// after each frame (so the change handlers' recompiles land), and the conversions between world
// positions, framebuffer pixels and screen positions that the gizmo and drop tests need.

#include <string>

#include "StageViewFixture.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEditor/Widgets/Gizmo.h"

namespace LumaraEngine {

struct StageViewFrameFixture: StageViewFixture {
    using Harness = TestSupport::ImGuiHarness;
    static constexpr float DisplayWidth = 640.0f, DisplayHeight = 480.0f;
    // Where the view's window begins; the drag source sits above it.
    static constexpr float WindowTop = 40.0f;

    StageViewFrameFixture(): StageViewFixture{{DisplayWidth, DisplayHeight}} {
        harness.setDraw([this] {
            ImGui::Button("drag-source");
            if(!dragType.empty() && ImGui::BeginDragDropSource()) {
                ImGui::SetDragDropPayload(dragType.c_str(), dragPayload.data(), dragPayload.size());
                ImGui::EndDragDropSource();
            }
            view->draw();
            ImGui::SetWindowPos(view->title(), {0.0f, WindowTop});
            ImGui::SetWindowSize(view->title(), {windowWidth, DisplayHeight - WindowTop});
            editor->update();
        });
    }

    ChangeManager& changes() { return *editor->_changeManager; }

    // Frames of draw() until the component-id program has linked (its compile is asynchronous)
    // and the window has settled at its place, at most a minute's worth.
    void framesUntilPickable() {
        for(int i = 0; i != 600; ++i) {
            harness.frame();
            if(i > 2 && view->_componentId && view->_componentId->asyncCompile(false)) break;
        }
        harness.frame(2);
    }

    // Selects exactly the objects of these record keys.
    void select(std::initializer_list<std::string_view> keys) {
        for(std::uint32_t& word: editor->_editorData.selectedFlags.words()) word = 0;
        for(const std::string_view key: keys) editor->_editorData.selectObject(object(std::string{key}), true);
    }

    // The screen position that shows a world position in the last frame.
    ImVec2 screen(const Vector3& world) {
        const Vector4 clip = view->viewProjection()*Vector4{world, 1.0f};
        const Vector2 ndc{clip.x/clip.w, clip.y/clip.w};
        return {float(view->_viewportPosition.x) + (ndc.x*0.5f + 0.5f)*float(view->_viewportSize.x),
            float(view->_viewportPosition.y) + (0.5f - ndc.y*0.5f)*float(view->_viewportSize.y)};
    }

    // A point on the gizmo's axis handle along `axis` (unit, world) for a gizmo at `origin`: 85 %
    // of the way out, beyond the plane handles.
    ImVec2 axisHandle(const Vector3& origin, const Vector3& axis) {
        const float w = (view->viewProjection()*Vector4{origin, 1.0f}).w;
        const float rectHeight = float(view->_viewportSize.y);
        const float length = ImGuizmo::AxisScreenLength(rectHeight)*2.0f*w/
            (view->_cameraViews.projectionMatrix(view->cameraView())[1][1]*rectHeight);
        const ImVec2 from = screen(origin), to = screen(origin + axis*length);
        return {from.x + 0.85f*(to.x - from.x), from.y + 0.85f*(to.y - from.y)};
    }

    // Presses the left button at `from`, moves to `to` in `steps` frames and releases it.
    void drag(ImVec2 from, ImVec2 to, int steps = 10) {
        harness.mouseMove(from);
        harness.frame();
        harness.mouseDown();
        harness.frame();
        for(int i = 1; i <= steps; ++i) {
            const float t = float(i)/float(steps);
            harness.mouseMove({from.x + t*(to.x - from.x), from.y + t*(to.y - from.y)});
            harness.frame();
        }
        harness.mouseUp();
        harness.frame(2);
    }

    // The effective value at `path` of the project as compact JSON.
    std::string json(std::string_view path) {
        const RecordAccess access = editor->_editorData.projectFile[path];
        if(!access.exists()) return "missing";
        return RapidJsonUtils::jsonToString(*access.readValue()).value_or("unprintable");
    }

    std::string dragType, dragPayload;
    // The view window's width, the display's unless a test narrows or widens it.
    float windowWidth = DisplayWidth;
};

}
