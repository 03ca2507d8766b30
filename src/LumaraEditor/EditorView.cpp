#include "LumaraEditor/EditorView.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "Base/Debug.h"
#include "LumaraEditor/HotReload/HotReload.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/LumaraEditorApplication.h"
#include "LumaraEditor/ViewLayout.h"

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
    /* The work area of this frame: the menu bar and the status line drawn before the views count
       already (the viewport's work rectangle follows them only in the next frame) */
    const ImRect work = static_cast<ImGuiViewportP*>(ImGui::GetMainViewport())->GetBuildWorkRect();
    std::vector<std::string_view> openPlugins;
    if(application && application->_moduleHost)
        for(AbstractModule* module: application->_moduleHost->modules())
            if(module && module->moduleType() == 1 && static_cast<EditorView*>(module)->open())
                openPlugins.push_back(module->plugin());
    const ViewTile tile = viewTile(plugin(), openPlugins, work.Min, work.Max);

    /* A window the user has not moved or resized since it was placed follows the tiling: when
       the application window resizes and when views of its region open or close */
    const ImGuiWindow* window = ImGui::FindWindowByName(title());
    const bool untouched = !window || ViewTile{window->Pos, window->SizeFull} == _tile;
    if(untouched && (!window || tile != _tile)) {
        ImGui::SetNextWindowPos(tile.position);
        ImGui::SetNextWindowSize(tile.size);
        _tile = tile;
    }

    visible = ImGui::Begin(title(), &open(), flags);
    focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows);
}

}
