/* The real WorkspaceFrame module in the window application, on a window of the test's own X server */

#include <algorithm>
#include <filesystem>
#include <unistd.h>

#include <imgui.h>
#include <imgui_internal.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "Base/GL/OpenGL.h"
#include "LumaraEditor/Application/XvfbEnvironment.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/SystemDialogs.h"
#include "LumaraEditor/EditorFixture.h"
#include "LumaraEditor/HotReload/HotReload.h"
#include "LumaraEditor/Arguments.h"
#include "LumaraEditor/LumaraEditorApplication.h"
#include "LumaraEditor/ProjectWizard.h"
#include "LumaraEditor/Views/WorkspaceFrame/WorkspaceFrame.h"

namespace fs = std::filesystem;
using namespace LumaraEngine;
using namespace LumaraEngine::TestSupport;

namespace {

class AskedDialogs: public DialogBackend {
public:
    std::string chooseFolder(std::string_view, std::string_view) override { return {}; }
    std::vector<std::string> chooseFiles(std::string_view, std::string_view, StringIterable, bool) override { return {}; }
    std::string chooseSaveFile(std::string_view, std::string_view, StringIterable) override { return {}; }
    void notify(std::string_view, std::string_view, NotificationIcon) override {}
    SaveChangesAnswer askSaveChanges(std::string_view title, std::string_view) override {
        asked.emplace_back(title);
        return answer;
    }

    SaveChangesAnswer answer = SaveChangesAnswer::Cancel;
    std::vector<std::string> asked;
};

struct WorkspaceFrameWindow: EditorFixture {
    WorkspaceFrameWindow() {
        for(const char* font: {"DejaVuSans.ttf", "DejaVuSans-Unicode.ttf", "fa-solid-900.ttf", "NotoSansCJK-Regular.ttc"})
            fs::create_symlink(sourceDirectory()/"data"/"fonts"/font, root.path()/"fonts"/font);
        fs::copy_file(LUMARA_WORKSPACEFRAME_MODULE, modules.path()/"WorkspaceFrame.so");
        setDialogBackend(&dialogs);
    }

    ~WorkspaceFrameWindow() override {
        application.reset();
        setDialogBackend(nullptr);
    }

    // The application with the module, a project open and its splash screen gone.
    void SetUp() override {
        Arguments arguments = LumaraEditor::setupArguments();
        ASSERT_TRUE(arguments.tryParse(std::vector<std::string>{"LumaraEditor"}));
        LumaraEditorApplication::Setup setup;
        setup.services = services();
        setup.moduleFolder = modules.path().string();
        setup.saveProject = [this](LumaraEditor& editor) {
            ++saves;
            editor._changeManager->markSave();
            return true;
        };
        char program[] = "LumaraEditor";
        char* argv[]{program, nullptr};
        application = std::make_unique<LumaraEditorApplication>(1, argv, arguments, std::move(setup));
        ASSERT_FALSE(application->exitRequested());
        ASSERT_NE(application->_moduleHost->modules()[0], nullptr);

        LumaraEditor& editor = *application->_editor;
        ASSERT_TRUE(editor._editorData.projectFile.parse(R"({"settings": {"project": {"name": "Frame"}}})"));
        editor._changeManager->reset(editor._editorData.projectFile);
        editor._editorData.projectOpen = true;
        for(auto& callback: editor._projectLoadCallbacks) callback(editor);
        framesUntil([] { return ImGui::GetCurrentContext()->OpenPopupStack.Size == 0; });
    }

    WorkspaceFrame& frame() { return static_cast<WorkspaceFrame&>(*application->_moduleHost->modules()[0]); }
    ChangeManager& changes() { return *application->_editor->_changeManager; }
    void edit() { ASSERT_TRUE(changes().pushChange("/settings/project/description", "edited", false)); }
    static bool wizardOpen() {
        for(const ImGuiPopupData& popup: ImGui::GetCurrentContext()->OpenPopupStack)
            if(popup.Window && std::string_view{popup.Window->Name} == ProjectWizard::PopupName) return true;
        return false;
    }

    template<class F> void framesUntil(F condition) {
        for(int i = 0; i != 600 && !condition(); ++i) {
            application->drawEvent();
            usleep(5000);
        }
    }

    TemporaryFolder modules;
    AskedDialogs dialogs;
    std::unique_ptr<LumaraEditorApplication> application;
    int saves = 0;
};

TEST_F(WorkspaceFrameWindow, MenuBarIsDrawnAtTheTopOfTheWindow) {
    application->drawEvent();
    /* The menu bar's window sits at the top, the full width of the window */
    const ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->Pos.y, 0.0f);
    const float barHeight = bar->Size.y;
    ASSERT_GT(barHeight, 10.0f);

    /* What the window shows: the label "File" in light text at the bar's left end, none at its
       empty middle, and the bar's own colour there rather than the window's clear colour */
    glFinish();
    glReadBuffer(GL_FRONT);
    GLint viewport[4]{};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int height = viewport[3];
    const int rows = int(barHeight) - 4;
    std::vector<unsigned char> pixels(std::size_t(rows)*600*4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, height - 2 - rows, 600, rows, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glReadBuffer(GL_BACK);
    auto lightPixels = [&](int from, int to) {
        int count = 0;
        for(int y = 0; y != rows; ++y)
            for(int x = from; x != to; ++x)
                if(pixels[(std::size_t(y)*600 + x)*4 + 1] > 180) ++count;
        return count;
    };
    EXPECT_GT(lightPixels(0, 40), 10);
    EXPECT_EQ(lightPixels(400, 600), 0);
    const unsigned char* middle = &pixels[(std::size_t(rows/2)*600 + 500)*4];
    EXPECT_NE(int(middle[0]), 27) << "the clear colour shows where the menu bar should be";
}

TEST_F(WorkspaceFrameWindow, CtrlSSavesAndClearsTheTitleMark) {
    edit();
    application->drawEvent();
    EXPECT_EQ(application->windowTitle(), "Lumara Editor - Frame*");

    KeyEvent press{GLFW_KEY_S, ModifierCtrl, false};
    application->keyPressEvent(press);
    EXPECT_TRUE(press.isAccepted());
    application->drawEvent();
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(application->windowTitle(), "Lumara Editor - Frame");
}

TEST_F(WorkspaceFrameWindow, OpenProjectAsksAboutUnsavedChangesFirst) {
    edit();
    const struct { const char* name; SaveChangesAnswer answer; bool opens; } cases[]{
        {"cancel", SaveChangesAnswer::Cancel, false},
        {"discard", SaveChangesAnswer::Discard, true},
    };
    for(const auto& testCase: cases) {
        SCOPED_TRACE(testCase.name);
        dialogs.asked.clear();
        dialogs.answer = testCase.answer;
        frame().openProject();
        EXPECT_EQ(dialogs.asked, std::vector<std::string>{"Unsaved Changes"});
        application->drawEvent();
        application->drawEvent();
        EXPECT_EQ(wizardOpen(), testCase.opens);
        EXPECT_TRUE(changes().hasUnsavedChanges());
        EXPECT_EQ(changes().changes().size(), 1u);
        EXPECT_EQ(saves, 0);
    }
}

}
