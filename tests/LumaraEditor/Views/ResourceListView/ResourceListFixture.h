#pragma once
// The set-up of the resource list's headless tests: an editor with the project-files fixture's
// fakes and the editor's real shader library, a project written from JSON text and loaded and
// compiled by the real project loading and asset compiler (images put into the images resource
// manager as an importer leaves them), a thumbnail atlas on the EGL context, the widget kit and a
// `ResourceListView` bound to them whose content each headless frame draws after the editor's
// update (which runs the jobs the view dispatched).

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "GLTestSupport.h"
#include "ImGuiHarness.h"
#include "Base/ImageData.h"
#include "Base/PixelFormat.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/HotReload/HotReload.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/ThumbnailManager.h"
#include "LumaraEditor/Tools/ProjectFilesFixture.h"
#include "LumaraEditor/Tools/ProjectLoading.h"
#include "LumaraEditor/Ui.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEditor/Views/ResourceListView/ResourceListView.h"

namespace LumaraEngine {

struct ResourceListFixture: ProjectFilesFixture {
    using Harness = TestSupport::ImGuiHarness;

    ResourceListFixture(): imgui{{1280.0f, 720.0f}} {
        std::string error;
        glContext = GL::testContext(error);
        contextError = error;
        /* The editor's shader library, as the program's editor root has it */
        std::filesystem::copy(TestSupport::sourceDirectory()/"data"/"shaders", root.path()/"shaders",
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    }

    ~ResourceListFixture() override {
        view.reset();
        ui.reset();
        thumbnails.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(glContext) << contextError;
    }

    // Writes the project, loads and compiles it, puts each image of `images` (key of the image
    // record, width, height) into the images resource manager under the link ("images.png",
    // key), compiles the images and textures again, and makes the view showing the tab of
    // `section`.
    void load(const std::string& text, const std::vector<std::tuple<std::string, int, int>>& images = {}) {
        {
            TestSupport::CapturedOutput quiet;
            finish(loadProject(writeProject("resources.lmp", text), *editor));
            editor->_jobSystem->waitForIdle();
            for(const auto& [key, width, height]: images) {
                std::vector<char> pixels(std::size_t(4*width*height), char(255));
                editor->_editorData.resources->images.add(FileLink{"images.png", key},
                    Trade::ImageData2D{PixelFormat::RGBA8Unorm, {width, height}, std::move(pixels)});
            }
            editor->_assetCompiler->compileImages();
            editor->_assetCompiler->compileTextures();
            editor->_jobSystem->waitForIdle();
        }
        editor->_changeManager->reset(project());
        thumbnails = std::make_unique<ThumbnailManager>();
        ui = std::make_unique<Ui>(project(), *editor->_changeManager, *thumbnails, *editor);
        view = std::make_unique<ResourceListView>(host, "ResourceListView");
        view->bind(*editor, *ui, *thumbnails);
        imgui.setDraw([this] {
            editor->update();
            dragSource();
            view->drawContent();
        });
        imgui.frame(2);
    }

    // Clicks the tab of the kind `section` and draws two frames.
    void showTab(std::string_view section) {
        std::string label{section};
        label[0] = char(label[0] - 'a' + 'A');
        imgui.click(imgui.itemCenter(id({"ResourceTabs", label})));
        imgui.frame(2);
    }

    // The table `name` the last frame drew (its child window is "<window>/<name>_<id>").
    static ImGuiTable* table(std::string_view name) {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        const std::string marker = "/" + std::string{name} + "_";
        for(int i = 0; i != g.Tables.GetMapSize(); ++i)
            if(ImGuiTable* table = g.Tables.TryGetMapData(i))
                if(table->InnerWindow && std::string_view{table->InnerWindow->Name}.find(marker) != std::string_view::npos &&
                   table->LastFrameActive >= g.FrameCount - 1)
                    return table;
        return nullptr;
    }

    // The ID of `path` inside the table `tableName` (whose rows push the record key first).
    static ImGuiID inTable(std::string_view tableName, std::initializer_list<std::string_view> path) {
        ImGuiTable* found = table(tableName);
        EXPECT_NE(found, nullptr) << tableName;
        return found ? Harness::id(path, found->ID) : 0;
    }

    // The ID of `label` inside the scope components `path` of the window "Test".
    static ImGuiID id(std::initializer_list<std::string_view> path) { return Harness::id(path); }

    // Drags `payload` of `type` from a source button drawn before the view and drops it at `to`.
    void dragAndDrop(std::string_view type, std::string payload, ImVec2 to) {
        dragType = type;
        dragPayload = std::move(payload);
        imgui.frame();
        imgui.dragAndDrop(imgui.itemCenter(id({"drag-source"})), to);
        dragType.clear();
        imgui.frame(2);
    }

    // The own or effective value at `path` as compact JSON text ("missing" when none).
    std::string json(std::string_view path) {
        const RecordAccess access = project()[path];
        if(!access.exists()) return "missing";
        return RapidJsonUtils::jsonToString(*access.readValue()).value_or("unprintable");
    }

    // Whether the place has an own value (a removed record still reads its defaults).
    bool has(std::string_view path) { return project()[path].value() != nullptr; }

    // The member keys of a section's own value, in order.
    std::vector<std::string> keys(std::string_view section) {
        std::vector<std::string> out;
        const rapidjson::Value* value = project().section(section)->sectionValue();
        for(auto it = value->MemberBegin(); it != value->MemberEnd(); ++it) out.emplace_back(it->name.GetString());
        return out;
    }

    ChangeManager& changes() { return *editor->_changeManager; }

    GL::WindowlessContext* glContext = nullptr;
    std::string contextError;
    HotReload host{std::span<const std::string_view>{}, root.path().string()};
    Harness imgui;
    std::unique_ptr<ThumbnailManager> thumbnails;
    std::unique_ptr<Ui> ui;
    std::unique_ptr<ResourceListView> view;
    std::string dragType;
    std::string dragPayload;

private:
    void dragSource() {
        ImGui::Button("drag-source");
        if(!dragType.empty() && ImGui::BeginDragDropSource()) {
            ImGui::SetDragDropPayload(dragType.c_str(), dragPayload.data(), dragPayload.size());
            ImGui::EndDragDropSource();
        }
    }
};

}
