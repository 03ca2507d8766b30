#pragma once
// The set-up of the property inspector's tests: the widget kit's headless frames and editor, with
// the editor's real JavaScript service and scene loader, the project's objects compiled into the
// main scene and kept in step by the project's change handlers, and an `InspectorView` bound to
// them whose content each frame draws after the editor's update.

#include <memory>
#include <string>
#include <vector>

#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/HotReload/HotReload.h"
#include "LumaraEditor/JavaScripting/JavaScripting.h"
#include "LumaraEditor/SceneLoader.h"
#include "LumaraEditor/Tools/ChangeHandlers.h"
#include "LumaraEditor/UiFixture.h"
#include "LumaraEditor/Views/InspectorView/InspectorView.h"

namespace LumaraEngine {

struct InspectorFixture: UiFixture {
    using Harness = TestSupport::ImGuiHarness;

    InspectorFixture() {
        editor->_executablesPath = LUMARA_EXECUTABLES_DIR;
        editor->_sceneLoader = SceneLoader::create(*editor->_jobSystem);
        {
            TestSupport::CapturedOutput quiet;
            auto js = std::make_unique<JavaScripting>(*editor);
            js->_defaultsDocument = &project().defaults();
            editor->_javaScripting = std::move(js);
        }
        moduleHost = std::make_unique<HotReload>(std::span<const std::string_view>{}, modules.path().string());
        view = std::make_unique<InspectorView>(*moduleHost, "InspectorView");
        if(ui) view->bind(*editor, *ui, *thumbnails);
        draw([this] {
            editor->update();
            dragSource();
            view->drawObjectProperties();
        });
    }

    ~InspectorFixture() override {
        view.reset();
    }

    JavaScripting& js() { return *JavaScripting::of(*editor); }

    // Loads the project, compiles its objects (with components) into the main scene and registers
    // the change handlers that keep it in step with edits.
    void open(const std::string& json) {
        load(json);
        TestSupport::CapturedOutput quiet;
        editor->_editorData.sceneData = std::make_unique<EditorSceneData>();
        editor->_assetCompiler->reset(editor->_editorData);
        editor->_assetCompiler->compileAll();
        registerChangeHandlers(*editor);
    }

    // Selects exactly the objects of these record keys ("" is the root).
    void select(const std::vector<std::string_view>& keys) {
        for(std::uint32_t& word: editor->_editorData.selectedFlags.words()) word = 0;
        for(const std::string_view key: keys)
            editor->_editorData.selectObject(editor->_assetCompiler->objectInstance(key), true);
    }

    // Writes the scripts below the project root's "js" folder and learns their component types.
    void scripts(std::initializer_list<std::pair<std::string, std::string>> files) {
        for(const auto& [name, text]: files) projectRoot.write("js/" + name, text);
        js().addPath((projectRoot.path()/"js").string());
        TestSupport::CapturedOutput quiet;
        ASSERT_TRUE(js().update(true)) << quiet.errors();
    }

    std::string path(const std::string& relative) const { return (projectRoot.path()/relative).string(); }

    // Ctrl+click on the drag field `item` turns it into a text field; types `text` and presses Enter.
    void typeInto(ImGuiID item, const std::string& text) {
        const ImVec2 center = imgui.itemCenter(item);
        imgui.setModifiers(Harness::Ctrl);
        imgui.click(center);
        imgui.setModifiers(0);
        imgui.type(text);
        imgui.frame();
        imgui.pressKey(ImGuiKey_Enter);
        imgui.frame(2);
    }

    // The ID of component `index` of the multi-component drag field `label` inside `path`.
    static ImGuiID component(std::initializer_list<std::string_view> path, int index) {
        return Harness::id({""}, Harness::indexId(index, id(path)));
    }

    std::vector<std::string> changePaths() const {
        std::vector<std::string> paths;
        for(const Change& change: editor->_changeManager->changes()) paths.push_back(change.path);
        return paths;
    }

    TestSupport::TemporaryFolder modules;
    std::unique_ptr<HotReload> moduleHost;
    std::unique_ptr<InspectorView> view;
};

}
