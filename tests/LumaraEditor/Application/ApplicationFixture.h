#pragma once
// The window application's test set-up: the application on the test program's own X server (see
// XvfbEnvironment.h) with the test view module loaded as "StageView" and "LogView", the editor's
// services faked as EditorFixture has them, the save-changes dialog answered by the test.

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "../EditorFixture.h"
#include "Base/Format.h"
#include "ApplicationTestView.h"
#include "SaveChangesDialogs.h"
#include "XvfbEnvironment.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/SystemDialogs.h"
#include "LumaraEditor/HotReload/HotReload.h"
#include "LumaraEditor/LumaraEditorApplication.h"
#include "LumaraEditor/Tools/ProjectLoading.h"

namespace LumaraEngine {

using AnsweringDialogs = TestSupport::SaveChangesDialogs;

struct ApplicationTest: EditorFixture {
    using TemporaryFolder = TestSupport::TemporaryFolder;

    ApplicationTest() {
        for(const char* font: {"DejaVuSans.ttf", "DejaVuSans-Unicode.ttf", "fa-solid-900.ttf", "NotoSansCJK-Regular.ttc"})
            std::filesystem::create_symlink(TestSupport::sourceDirectory()/"data"/"fonts"/font, root.path()/"fonts"/font);
        for(const char* view: {"StageView", "LogView"})
            std::filesystem::copy_file(LUMARA_TEST_VIEW_MODULE, modules.path()/(std::string{view} + ".so"));
        setDialogBackend(&dialogs);
    }

    ~ApplicationTest() override {
        application.reset();
        setDialogBackend(nullptr);
    }

    // The application started with `options` on the command line; with `realLoader` its editor
    // loads projects with the program's project loader.
    LumaraEditorApplication& make(const std::vector<std::string>& options = {}, bool realLoader = false) {
        Arguments arguments = LumaraEditor::setupArguments();
        std::vector<std::string> commandLine{"LumaraEditor"};
        commandLine.insert(commandLine.end(), options.begin(), options.end());
        EXPECT_TRUE(arguments.tryParse(commandLine));
        LumaraEditorApplication::Setup setup;
        setup.services = services();
        if(realLoader) setup.services.loadProject = [](std::string_view path, LumaraEditor& editor) {
            return loadProject(path, editor);
        };
        /* Packaging starts by recording the revision it packages, as the real one does */
        setup.services.package = [this](LumaraEditor& editor, std::string_view, bool) -> std::optional<int> {
            calls.push_back("package");
            editor._editorData.sceneData->_packagedRevision = editor._editorData.sceneData->_revision;
            return std::nullopt;
        };
        setup.moduleFolder = modules.path().string();
        setup.saveProject = [this](LumaraEditor&) {
            calls.push_back("save");
            return saveSucceeds;
        };
        char program[] = "LumaraEditor";
        char* argv[]{program, nullptr};
        application = std::make_unique<LumaraEditorApplication>(1, argv, arguments, std::move(setup));
        return *application;
    }

    LumaraEditor& appEditor() { return *application->_editor; }
    ApplicationTestView& view(std::size_t slot) {
        return static_cast<ApplicationTestView&>(*application->_moduleHost->modules()[slot]);
    }
    ApplicationTestView& stageView() { return view(1); }
    ApplicationTestView& logView() { return view(3); }

    // The names of the open popups, outermost first.
    static std::vector<std::string> openPopups() {
        std::vector<std::string> names;
        for(const ImGuiPopupData& popup: ImGui::GetCurrentContext()->OpenPopupStack)
            names.emplace_back(popup.Window ? popup.Window->Name : "(not yet drawn)");
        return names;
    }

    // Opens a project named `name` the way the loader does and runs frames until the splash
    // screen is gone.
    void openProject(std::string_view name) {
        ASSERT_TRUE(appEditor()._editorData.projectFile.parse(format(R"({{"settings": {{"project": {{"name": "{}"}}}}}})", name)));
        appEditor()._changeManager->reset(appEditor()._editorData.projectFile);
        appEditor()._editorData.projectOpen = true;
        for(auto& callback: appEditor()._projectLoadCallbacks) callback(appEditor());
        framesUntil([] { return openPopups().empty(); });
    }

    template<class F> void framesUntil(F condition) {
        for(int i = 0; i != 200 && !condition(); ++i) {
            application->drawEvent();
            usleep(5000);
        }
    }

    void edit() {
        ASSERT_TRUE(appEditor()._changeManager->pushChange("/settings/project/description", "edited", false));
    }

    TemporaryFolder modules;
    AnsweringDialogs dialogs;
    std::unique_ptr<LumaraEditorApplication> application;
    bool saveSucceeds = true;
};

}
