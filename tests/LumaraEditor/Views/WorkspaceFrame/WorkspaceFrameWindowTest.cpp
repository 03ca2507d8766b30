/* The real WorkspaceFrame module in the window application, on a window of the test's own X server */

#include <algorithm>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include <imgui.h>
#include <imgui_internal.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "Base/GL/OpenGL.h"
#include "LumaraEditor/Application/SaveChangesDialogs.h"
#include "LumaraEditor/Application/XScreenshot.h"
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

    // `width` × `height` RGB pixels of the screen from `top` down, taken by ImageMagick's import
    // from the X server (empty when that failed).
    static std::vector<unsigned char> screenshot(int width, int height, int top) {
        return TestSupport::screenshotOfRoot(width, height, top, "rgb:-");
    }

    template<class F> void framesUntil(F condition) {
        for(int i = 0; i != 600 && !condition(); ++i) {
            application->drawEvent();
            usleep(5000);
        }
    }

    TemporaryFolder modules;
    SaveChangesDialogs dialogs;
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

    /* A screenshot of the X server's screen, where the window sits at the origin: the label
       "File" in light text at the bar's left end, none in its empty middle, and there the bar's
       own colour rather than the window's clear colour */
    glFinish();
    const int rows = int(barHeight) - 4;
    const std::vector<unsigned char> pixels = screenshot(600, rows, 2);
    ASSERT_EQ(pixels.size(), std::size_t(rows)*600*3);
    auto lightPixels = [&](int from, int to) {
        int count = 0;
        for(int y = 0; y != rows; ++y)
            for(int x = from; x != to; ++x)
                if(pixels[(std::size_t(y)*600 + x)*3 + 1] > 180) ++count;
        return count;
    };
    EXPECT_GT(lightPixels(0, 40), 10);
    EXPECT_EQ(lightPixels(400, 600), 0);
    const unsigned char* middle = &pixels[(std::size_t(rows/2)*600 + 500)*3];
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

TEST_F(WorkspaceFrameWindow, CtrlQTakesTheWindowsClosePath) {
    edit();
    KeyEvent press{GLFW_KEY_Q, ModifierCtrl, false};
    application->keyPressEvent(press);
    EXPECT_TRUE(press.isAccepted());
    EXPECT_TRUE(glfwWindowShouldClose(application->window()));

    /* The event loop's exit event then asks about the unsaved changes; Cancel keeps the window */
    dialogs.answer = SaveChangesAnswer::Cancel;
    ExitEvent event;
    application->exitEvent(event);
    EXPECT_FALSE(event.isAccepted());
    EXPECT_EQ(dialogs.asked, std::vector<std::string>{"Unsaved Changes"});
}

TEST_F(WorkspaceFrameWindow, NotificationsJoinTheStatusLineWhereTheDesktopShowsNone) {
    /* The test's dialog backend drops notifications, as a session without a notification
       service does */
    notification("Lumara Editor", "Packaging successful!", NotificationIcon::Info);
    ASSERT_EQ(application->_editor->_notifications.size(), 1u);
    EXPECT_EQ(application->_editor->_notifications[0].title, "Lumara Editor");
    EXPECT_EQ(application->_editor->_notifications[0].message, "Packaging successful!");
    application->drawEvent();
    const ImGuiWindow* statusLine = ImGui::FindWindowByName("##StatusLine");
    ASSERT_NE(statusLine, nullptr);
    EXPECT_EQ(statusLine->Pos.y + statusLine->Size.y, ImGui::GetIO().DisplaySize.y);

    /* Without the application nothing listens any more */
    application.reset();
    notification("Lumara Editor", "Packaging successful!", NotificationIcon::Info);
}

}
