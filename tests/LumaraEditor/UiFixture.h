#pragma once
// The set-up the widget kit's tests share: an editor (with the recording fakes of EditorFixture)
// whose project is parsed from JSON text and whose change manager edits it, the windowless GL
// context with a thumbnail atlas, a `Ui` on all of them and a headless ImGui whose frames draw
// what the test hands to `draw()`.

#include <functional>
#include <memory>
#include <string>

#include "EditorFixture.h"
#include "GLTestSupport.h"
#include "ImGuiHarness.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/SystemDialogs.h"
#include "LumaraEditor/ThumbnailManager.h"
#include "LumaraEditor/Ui.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"

namespace LumaraEngine {

// A dialog backend answering from fields and recording what it was asked.
class FakeDialogs: public DialogBackend {
public:
    std::string chooseFolder(std::string_view title, std::string_view defaultPath) override {
        asked.push_back(format("folder '{}' '{}'", title, defaultPath));
        return folder;
    }
    std::vector<std::string> chooseFiles(std::string_view title, std::string_view defaultPath,
        StringIterable filters, bool multiple) override
    {
        std::string line = format("files '{}' '{}' {}", title, defaultPath, multiple);
        for(std::string_view filter: filters) line += format(" '{}'", filter);
        asked.push_back(line);
        return files;
    }
    std::string chooseSaveFile(std::string_view, std::string_view, StringIterable) override { return {}; }
    void notify(std::string_view, std::string_view, NotificationIcon) override {}

    std::string folder;
    std::vector<std::string> files;
    std::vector<std::string> asked;
};

struct UiFixture: EditorFixture {
    UiFixture() {
        std::string error;
        glContext = GL::testContext(error);
        contextError = error;
        makeEditor();
        editor->_editorData.projectData->setRoot(projectRoot.path().string());
        editor->_changeManager->reset(project());
        if(glContext) {
            thumbnails = std::make_unique<ThumbnailManager>();
            ui = std::make_unique<Ui>(project(), changes(), *thumbnails, *editor);
        }
        setDialogBackend(&dialogs);
    }

    ~UiFixture() override {
        setDialogBackend(nullptr);
    }

    void SetUp() override {
        ASSERT_TRUE(glContext) << contextError;
    }

    ProjectFile& project() { return editor->_editorData.projectFile; }
    ChangeManager& changes() { return *editor->_changeManager; }

    // Parses the project text (which must be valid) and starts a fresh history on it.
    void load(const std::string& json) {
        ASSERT_TRUE(project().parse(json)) << project().parseError();
        changes().reset(project());
    }

    // The own or effective value at `path` as compact JSON text ("missing" when none).
    std::string json(std::string_view path) {
        const RecordAccess access = project()[path];
        if(!access.exists()) return "missing";
        return RapidJsonUtils::jsonToString(*access.readValue()).value_or("unprintable");
    }

    // Runs `statement` with the error output on standard error, where death tests read it (the
    // fixture captures it otherwise).
    template<class F> static void onStandardError(F&& statement) {
        Error errors{&std::cerr, Debug::NoNewlineAtTheEnd};
        statement();
    }

    // What each frame draws (inside the harness's window "Test").
    void draw(std::function<void()> draw) { imgui.setDraw(std::move(draw)); }

    // The ID of `label` inside the scope components `path` of the window "Test".
    static ImGuiID id(std::initializer_list<std::string_view> path) { return TestSupport::ImGuiHarness::id(path); }

    // Drags `payload` (bytes as given) of `type` from the source button that `dragSource()` draws
    // to `to` and drops it there, holding `modifiers` (bits of the harness's `Modifier`) meanwhile.
    // The fixture's frames must draw `dragSource()` before the item under test.
    void dragAndDrop(std::string_view type, std::string payload, ImVec2 to, int modifiers = 0) {
        dragType = type;
        dragPayload = std::move(payload);
        imgui.frame();
        imgui.setModifiers(modifiers);
        imgui.dragAndDrop(imgui.itemCenter(id({"drag-source"})), to);
        imgui.setModifiers(0);
        dragType.clear();
    }

    // The button "drag-source", a drag source of `dragType` with `dragPayload` while a drag of
    // `dragAndDrop()` is under way.
    void dragSource() {
        ImGui::Button("drag-source");
        if(!dragType.empty() && ImGui::BeginDragDropSource()) {
            ImGui::SetDragDropPayload(dragType.c_str(), dragPayload.data(), dragPayload.size());
            ImGui::EndDragDropSource();
        }
    }

    std::string dragType;
    std::string dragPayload;
    GL::WindowlessContext* glContext = nullptr;
    std::string contextError;
    FakeDialogs dialogs;
    TestSupport::ImGuiHarness imgui;
    std::unique_ptr<ThumbnailManager> thumbnails;
    std::unique_ptr<Ui> ui;
};

}
