#include "LumaraEditor/EditorView.h"

#include <cstdlib>
#include <cstring>

#include <imgui.h>
#include <imgui_internal.h>

#include "Base/Debug.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/LumaraEditorApplication.h"

namespace LumaraEngine {

void EditorView::load(std::span<char> state) {
    if(!state.data()) return;
    if(state.size() != sizeof(ViewState)) {
        Error{} << "EditorView::load(): expected a view state of" << sizeof(ViewState) << "bytes, got"
            << state.size() << Debug::nospace << ", not loading" << plugin();
        return;
    }
    ViewState viewState;
    std::memcpy(&viewState, state.data(), sizeof(ViewState));
    init(viewState.context, viewState.editorData, viewState.application);
}

std::vector<char> EditorView::unload(bool final) {
    if(final) return {};
    const ViewState viewState{ImGui::GetCurrentContext(), editorData, application};
    std::vector<char> state(sizeof(ViewState));
    std::memcpy(state.data(), &viewState, sizeof(ViewState));
    deinit();
    return state;
}

void EditorView::init(ImGuiContext* context, EditorData* data, LumaraEditorApplication* app) {
    Debug{} << "Initializing View:" << plugin();
    if(!context) {
        Error{} << "EditorView::init(): ImGuiContext was nullptr";
        std::abort();
    }
    if(!data) {
        Error{} << "EditorView::init(): EditorData was nullptr";
        std::abort();
    }
    if(!app) {
        Error{} << "EditorView::init(): LumaraEditor was nullptr";
        std::abort();
    }
    ImGui::SetCurrentContext(context);
    editorData = data;
    application = app;
    viewId = std::int32_t(editor()._editorState.registerView(title()));
}

bool& EditorView::open() {
    return editor()._editorState.isViewOpen(std::uint64_t(viewId));
}

LumaraEditor& EditorView::editor() {
    return *application->_editor;
}

Ui& EditorView::ui() {
    return *application->_ui;
}

void EditorView::beginWindow(int flags) {
    /* First-use placement without docking: the viewport in the middle, the hierarchy on the left,
       the inspector on the right, the other panels along the bottom */
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 size = viewport->WorkSize;
    const ImVec2 origin = viewport->WorkPos;
    const std::string_view name = plugin();
    const float side = size.x*0.2f, bottom = size.y*0.3f;
    ImVec2 position, extent;
    if(name == "HierarchyView") {
        position = origin;
        extent = {side, size.y - bottom};
    } else if(name == "InspectorView" || name == "SettingsView" || name == "ProjectConfigView") {
        position = {origin.x + size.x - side, origin.y};
        extent = {side, size.y - bottom};
    } else if(name == "StageView" || name == "WorkspaceFrame") {
        position = {origin.x + side, origin.y};
        extent = {size.x - 2.0f*side, size.y - bottom};
    } else {
        position = {origin.x, origin.y + size.y - bottom};
        extent = {size.x, bottom};
    }
    ImGui::SetNextWindowPos(position, ImGuiCond_FirstUseEver);
    /* A first-use size the view asked for itself stays */
    if(!(ImGui::GetCurrentContext()->NextWindowData.Flags & ImGuiNextWindowDataFlags_HasSize))
        ImGui::SetNextWindowSize(extent, ImGuiCond_FirstUseEver);

    visible = ImGui::Begin(title(), &open(), flags);
    focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows);
}

}
