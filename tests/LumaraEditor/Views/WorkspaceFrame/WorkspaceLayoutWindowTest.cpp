/* Every view module of the editor in the window application: the window filling screens of three
   sizes (each an X server of the test's own) and the views' tiling below the menu bar, read from
   ImGui's windows and from screenshots of the X server (saved beside the test program as
   workspace-<width>x<height>.png); on a 1920×1080 screen of the test program's own X server, the
   tiling following the window's size. */

#define LUMARA_XVFB_SCREEN "1920x1080x24"

#include <filesystem>
#include <string>
#include <vector>

#include "LumaraEditor/Application/XScreenshot.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/Application/XvfbServer.h"
#include "LumaraEditor/Views/ModuleWindowFixture.h"

namespace fs = std::filesystem;
using namespace LumaraEngine;

namespace {

// A window's rectangle in display coordinates.
struct Rect {
    std::string title;
    float x0, y0, x1, y1;
    float area() const { return (x1 - x0)*(y1 - y0); }
};

bool overlap(const Rect& a, const Rect& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

struct WorkspaceLayoutWindow: ModuleWindowFixture {
    WorkspaceLayoutWindow() {
        /* The viewport compiles the editor's shaders */
        fs::copy(TestSupport::sourceDirectory()/"data"/"shaders", root.path()/"shaders",
            fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        /* Every module beside the frame, which start() copies itself */
        const fs::path folder = fs::path{LUMARA_WORKSPACEFRAME_MODULE}.parent_path();
        for(const std::string_view name: LumaraEditorApplication::ModuleNames) {
            const fs::path library = folder/(std::string{name} + ".so");
            if(name != "WorkspaceFrame" && fs::exists(library)) fs::copy_file(library, modules.path()/library.filename());
        }
    }

    // Resizes the application's window to `width` × `height` and draws until it has that size.
    void resize(int width, int height) {
        glfwSetWindowSize(application->window(), width, height);
        const ImVec2 size{float(width), float(height)};
        for(int i = 0; i != 12000 && (ImGui::GetIO().DisplaySize.x != size.x || ImGui::GetIO().DisplaySize.y != size.y); ++i) {
            glfwPollEvents();
            application->drawEvent();
            usleep(5000);
        }
        ASSERT_EQ(ImGui::GetIO().DisplaySize.x, size.x);
        ASSERT_EQ(ImGui::GetIO().DisplaySize.y, size.y);
        /* The side bars take their place in that frame, the views in the next */
        application->drawEvent();
    }

    // The window `title` (which must exist) as a rectangle.
    static Rect rect(const char* title) {
        const ImGuiWindow* window = ImGui::FindWindowByName(title);
        EXPECT_NE(window, nullptr) << title;
        if(!window) return {title, 0, 0, 0, 0};
        return {title, window->Pos.x, window->Pos.y, window->Pos.x + window->Size.x, window->Pos.y + window->Size.y};
    }

    // The rectangles of the open views' windows.
    std::vector<Rect> openViews() {
        std::vector<Rect> rects;
        for(AbstractModule* module: application->_moduleHost->modules()) {
            if(!module || module->plugin() == "WorkspaceFrame") continue;
            auto& view = static_cast<EditorView&>(*module);
            if(view.open()) rects.push_back(rect(view.title()));
        }
        return rects;
    }

    // Runs the X server's screenshot program on the top-left `width` × `height` pixels with `output`
    // as its output ("png:<file>", "rgb:-"); what it printed.
    static std::vector<unsigned char> screenshot(int width, int height, const std::string& output) {
        return TestSupport::screenshotOfRoot(width, height, 0, output);
    }
};

TEST_F(WorkspaceLayoutWindow, WindowFillsTheScreenAndViewsTileItBetweenMenuBarAndStatusLine) {
    const struct { int width, height; } sizes[]{{1024, 700}, {1600, 1000}, {1920, 1080}};
    for(const auto& size: sizes) {
        SCOPED_TRACE(format("{}x{}", size.width, size.height));
        /* A new application on a screen of this size each time: the window's first size and the
           views' first use come from it. The application ends before its X server. */
        application.reset();
        TestSupport::XvfbServer screen{format("{}x{}x24", size.width, size.height)};
        ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
        TestSupport::ScopedEnvironment display{"DISPLAY", screen.display()};
        struct ApplicationEnd {
            std::unique_ptr<LumaraEditorApplication>& application;
            ~ApplicationEnd() { application.reset(); }
        } applicationEnd{application};
        fs::remove(modules.path()/"WorkspaceFrame.so");
        start("WorkspaceFrame", LUMARA_WORKSPACEFRAME_MODULE);
        ASSERT_NE(module(0), nullptr);
        const float width = float(size.width), height = float(size.height);

        /* The window is the screen: no view can leave it */
        int x = -1, y = -1, windowWidth = 0, windowHeight = 0;
        glfwGetWindowPos(application->window(), &x, &y);
        glfwGetWindowSize(application->window(), &windowWidth, &windowHeight);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        EXPECT_EQ(windowWidth, size.width);
        EXPECT_EQ(windowHeight, size.height);
        /* The side bars take their place in one frame, the views in the next */
        application->drawEvent();
        application->drawEvent();
        EXPECT_EQ(ImGui::GetIO().DisplaySize.x, width);
        EXPECT_EQ(ImGui::GetIO().DisplaySize.y, height);

        /* The menu bar spans the top, the status line the bottom */
        const Rect bar = rect("##MainMenuBar");
        const Rect status = rect("##StatusLine");
        EXPECT_EQ(bar.x0, 0.0f);
        EXPECT_EQ(bar.y0, 0.0f);
        EXPECT_EQ(bar.x1, width);
        EXPECT_GT(bar.y1, 10.0f);
        EXPECT_EQ(status.y1, height);
        const Rect work{"work area", 0.0f, bar.y1, width, status.y0};

        /* The views that start open fill the work area without overlapping */
        auto checkTiling = [&](const std::vector<Rect>& views, bool filled) {
            float area = 0.0f;
            for(std::size_t i = 0; i != views.size(); ++i) {
                const Rect& view = views[i];
                SCOPED_TRACE(view.title);
                EXPECT_GE(view.x0, work.x0);
                EXPECT_GE(view.y0, work.y0);
                EXPECT_LE(view.x1, work.x1);
                EXPECT_LE(view.y1, work.y1);
                EXPECT_GT(view.x1 - view.x0, 150.0f);
                EXPECT_GT(view.y1 - view.y0, 100.0f);
                for(std::size_t j = i + 1; j != views.size(); ++j)
                    EXPECT_FALSE(overlap(view, views[j])) << "overlaps " << views[j].title;
                area += view.area();
            }
            if(filled) {
                EXPECT_EQ(area, work.area());
            }
        };
        const std::vector<Rect> initial = openViews();
        EXPECT_EQ(initial.size(), 5u);
        checkTiling(initial, true);

        /* So do all of them once the closed ones are opened */
        for(AbstractModule* view: application->_moduleHost->modules())
            if(view) static_cast<EditorView&>(*view).open() = true;
        application->drawEvent();
        application->drawEvent();
        const std::vector<Rect> all = openViews();
        EXPECT_EQ(all.size(), 10u);
        checkTiling(all, true);
        /* Showing the project changed nothing in it: the title has no unsaved mark */
        EXPECT_FALSE(application->_editor->_changeManager->hasUnsavedChanges());
        EXPECT_FALSE(application->windowTitle().ends_with("*")) << application->windowTitle();

        /* The resource kinds' tabs keep their labels whole in the editor's font; the bar scrolls */
        ImGuiWindow* resources = ImGui::FindWindowByName("Resources");
        ASSERT_NE(resources, nullptr);
        ImGuiTabBar* tabs = ImGui::GetCurrentContext()->TabBars.GetByKey(resources->GetID("ResourceTabs"));
        ASSERT_NE(tabs, nullptr);
        EXPECT_EQ(tabs->Tabs.Size, 9);
        for(ImGuiTabItem& tab: tabs->Tabs) {
            SCOPED_TRACE(tabs->GetTabName(&tab));
            EXPECT_GE(tab.Width, tab.ContentWidth);
        }

        /* Outcomes in the status line: the later packaging outcome replaced the earlier one */
        std::vector<Notification>& notifications = application->_editor->_notifications;
        addNotification(notifications, {"Lumara Editor", "Packaging failed.\nCould not create deploy path.", std::string{PackagingOutcome}});
        addNotification(notifications, {"Lumara Engine", "Saving project failed", std::string{ProjectSaveOutcome}});
        addNotification(notifications, {"Lumara Editor", "Packaging successful!", std::string{PackagingOutcome}});
        addNotification(notifications, {"Scripts", "A message long enough to need room of its own in the status line"});
        addNotification(notifications, {"Scripts", "Another message that takes its own room in the status line"});
        application->drawEvent();
        application->drawEvent();

        /* On the screen: the labels of the menu bar in light text at its left end, and past them
           the bar's own colour, which no window covers */
        glFinish();
        screenshot(size.width, size.height, format("png:{}/workspace-{}x{}.png", LUMARA_TEST_ARTEFACTS, size.width, size.height));
        const std::vector<unsigned char> pixels = screenshot(size.width, int(bar.y1), "rgb:-");
        ASSERT_EQ(pixels.size(), std::size_t(bar.y1)*std::size_t(size.width)*3);
        int light = 0;
        for(int y = 0; y != int(bar.y1); ++y)
            for(int x = 0; x != 250; ++x)
                if(pixels[(std::size_t(y)*std::size_t(size.width) + std::size_t(x))*3 + 1] > 180) ++light;
        EXPECT_GT(light, 60);
        const ImVec4 barColour = ImGui::GetStyle().Colors[ImGuiCol_MenuBarBg];
        const int expected = int(barColour.y*255.0f + 0.5f);
        const std::size_t middle = std::size_t(bar.y1/2);
        int covered = 0;
        for(int x = 300; x < size.width - 10; x += 10)
            if(std::abs(int(pixels[(middle*std::size_t(size.width) + std::size_t(x))*3 + 1]) - expected) > 3) ++covered;
        EXPECT_EQ(covered, 0);
    }
}

TEST_F(WorkspaceLayoutWindow, UntouchedViewsFollowTheWindowAndMovedOnesStay) {
    start("WorkspaceFrame", LUMARA_WORKSPACEFRAME_MODULE);
    resize(1024, 700);
    /* The user moves the console away */
    ImGui::SetWindowPos("Console", {300.0f, 300.0f});
    application->drawEvent();

    /* The window grows, as when the desktop maximises it after the first frames */
    resize(1920, 1080);
    EXPECT_EQ(rect("Console").x0, 300.0f);
    EXPECT_EQ(rect("Console").y0, 300.0f);
    const Rect properties = rect("Properties");
    EXPECT_EQ(properties.x1, 1920.0f);
    const Rect browser = rect("Project Browser");
    EXPECT_EQ(browser.y1, rect("##StatusLine").y0);
    /* The browser keeps the share of the strip it had beside the console */
    EXPECT_EQ(browser.x1, 960.0f);
}

}
