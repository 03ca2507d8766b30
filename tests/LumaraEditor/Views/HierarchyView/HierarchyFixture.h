#pragma once
// The set-up of the hierarchy view's tests: the widget kit's headless frames and editor, the
// project's objects compiled into the main scene and kept in step by the project's change
// handlers, and a `HierarchyView` bound to them whose content each frame draws after the editor's
// update, behind the drag source of the widget kit's fixture.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Data/EditorSceneData.h"
#include "LumaraEditor/Data/Scene.h"
#include "LumaraEditor/HotReload/HotReload.h"
#include "LumaraEditor/Tools/ChangeHandlers.h"
#include "LumaraEditor/UiFixture.h"
#include "LumaraEditor/Views/HierarchyView/HierarchyView.h"

namespace LumaraEngine {

struct HierarchyFixture: UiFixture {
    using Harness = TestSupport::ImGuiHarness;

    HierarchyFixture() {
        moduleHost = std::make_unique<HotReload>(std::span<const std::string_view>{}, modules.path().string());
        view = std::make_unique<HierarchyView>(*moduleHost, "HierarchyView");
        if(ui) view->bind(*editor, *ui);
        /* The text log of the frames must not open tree nodes by itself */
        imgui.context()->LogDepthToExpandDefault = 0;
        draw([this] {
            editor->update();
            dragSource();
            view->drawContent();
        });
    }

    ~HierarchyFixture() override { view.reset(); }

    // Loads the project, compiles it into the main scene and registers the change handlers.
    void open(const std::string& json) {
        load(json);
        TestSupport::CapturedOutput quiet;
        editor->_editorData.sceneData = std::make_unique<EditorSceneData>();
        editor->_assetCompiler->reset(editor->_editorData);
        editor->_assetCompiler->compileAll();
        registerChangeHandlers(*editor);
    }

    Scene& scene() { return editor->_editorData.sceneData->main(); }
    std::uint16_t object(std::string_view key) { return editor->_assetCompiler->objectInstance(key); }

    // Selects exactly the objects of these record keys ("" is the root).
    void select(const std::vector<std::string_view>& keys) {
        for(std::uint32_t& word: editor->_editorData.selectedFlags.words()) word = 0;
        for(const std::string_view key: keys) editor->_editorData.selectObject(object(key), true);
    }

    // The record keys of the selected objects, sorted ("" for the root).
    std::vector<std::string> selection() {
        std::vector<std::string> keys;
        const auto& ids = scene().idManager;
        for(std::uint16_t id = 0; id != scene().sceneGraph.capacity(); ++id)
            if(scene().sceneGraph.isValid(Data::Id{id}) && editor->_editorData.isSelected(id))
                keys.emplace_back(ids.nameOf(Data::Id{id}));
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    // The ID of the row of the object `key`: the root row, then the keys of the object's
    // ancestors, as the tree nests them.
    ImGuiID row(std::string_view key) {
        if(key.empty()) return id({"root"});
        std::vector<std::string> path{std::string{key}};
        const auto& graph = scene().sceneGraph;
        for(Data::Id at = graph.parent(Data::Id{object(key)}); at != Data::Id{0}; at = graph.parent(at))
            path.emplace(path.begin(), scene().idManager.nameOf(at));
        /* Levels below the deepest ImGui level share its ID scope */
        if(path.size() >= HierarchyView::MaxTreeLevels)
            path.erase(path.begin() + HierarchyView::MaxTreeLevels - 1, path.end() - 1);
        ImGuiID seed = id({"root"});
        for(const std::string& component: path) seed = Harness::id({component}, seed);
        return seed;
    }

    // Opens the rows of these objects (the window must have been drawn).
    void expand(std::initializer_list<std::string_view> keys) {
        for(const std::string_view key: keys) ImGui::FindWindowByName("Test")->StateStorage.SetInt(row(key), 1);
        imgui.frame();
    }

    // Clicks the middle of the row of `key` with `button` while holding `modifiers`.
    void clickRow(std::string_view key, int modifiers = 0, ImGuiMouseButton button = ImGuiMouseButton_Left) {
        const ImVec2 center = imgui.itemCenter(row(key));
        imgui.setModifiers(modifiers);
        imgui.click(center, button);
        imgui.setModifiers(0);
        imgui.frame();
    }

    TestSupport::TemporaryFolder modules;
    std::unique_ptr<HotReload> moduleHost;
    std::unique_ptr<HierarchyView> view;
};

}
