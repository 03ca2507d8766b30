#pragma once
// The set-up of the panel modules' window tests: the window application on the test program's own
// X server with one real view module (the library the build made), an empty project open and the
// splash screen gone, and the pixels a window of it shows, read back from the framebuffer.

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <imgui.h>
#include <imgui_internal.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "Base/GL/OpenGL.h"
#include "LumaraEditor/Application/XvfbEnvironment.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/EditorFixture.h"
#include "LumaraEditor/EditorView.h"
#include "LumaraEditor/HotReload/HotReload.h"
#include "LumaraEditor/LumaraEditorApplication.h"

namespace LumaraEngine {

// What a window showed: RGBA pixels in rows from its top, at window coordinates from `x`, `y`.
struct WindowPixels {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<unsigned char> rgba;

    // The pixel at window coordinates (`px`, `py`).
    const unsigned char* at(int px, int py) const { return rgba.data() + 4*(std::size_t(py - y)*std::size_t(width) + std::size_t(px - x)); }
    // Whether the pixel is `color` (RGB) within ±`tolerance` in each channel.
    bool is(int px, int py, std::array<int, 3> color, int tolerance = 8) const {
        const unsigned char* p = at(px, py);
        for(int i = 0; i != 3; ++i) if(std::abs(int(p[i]) - color[std::size_t(i)]) > tolerance) return false;
        return true;
    }
};

struct ModuleWindowFixture: EditorFixture {
    ModuleWindowFixture() {
        for(const char* font: {"DejaVuSans.ttf", "DejaVuSans-Unicode.ttf", "fa-solid-900.ttf", "NotoSansCJK-Regular.ttc"})
            std::filesystem::create_symlink(TestSupport::sourceDirectory()/"data"/"fonts"/font, root.path()/"fonts"/font);
    }
    ~ModuleWindowFixture() override { application.reset(); }

    // Starts the application with the module library at `path` as "<name>.so", opens an empty
    // project and draws until the splash screen is gone.
    void start(const std::string& name, const std::string& path) {
        std::filesystem::copy_file(path, modules.path()/(name + ".so"));
        Arguments arguments = LumaraEditor::setupArguments();
        ASSERT_TRUE(arguments.tryParse(std::vector<std::string>{"LumaraEditor"}));
        LumaraEditorApplication::Setup setup;
        setup.services = services();
        setup.moduleFolder = modules.path().string();
        char program[] = "LumaraEditor";
        char* argv[]{program, nullptr};
        application = std::make_unique<LumaraEditorApplication>(1, argv, arguments, std::move(setup));
        ASSERT_FALSE(application->exitRequested());

        LumaraEditor& editor = *application->_editor;
        ASSERT_TRUE(editor._editorData.projectFile.parse(R"({"settings": {"project": {"name": "Panels"}}})"));
        editor._changeManager->reset(editor._editorData.projectFile);
        /* As the project loader does before the project-load callbacks run */
        editor._assetCompiler->reset(editor._editorData);
        editor._editorData.projectOpen = true;
        for(auto& callback: editor._projectLoadCallbacks) callback(editor);
        for(int i = 0; i != 200 && !ImGui::GetCurrentContext()->OpenPopupStack.empty(); ++i) {
            application->drawEvent();
            usleep(5000);
        }
        ASSERT_TRUE(ImGui::GetCurrentContext()->OpenPopupStack.empty());
    }

    // The view module `index` of the application's module list (null when it did not load).
    AbstractModule* module(std::size_t index) const { return application->_moduleHost->modules()[index]; }

    // Opens the window of view module `index` (titled `title`) and puts it at (20, 20) with
    // `size`.
    void place(std::size_t index, const char* title, ImVec2 size) {
        static_cast<EditorView&>(*module(index)).open() = true;
        application->drawEvent();
        ImGui::SetWindowPos(title, {20.0f, 20.0f});
        ImGui::SetWindowSize(title, size);
    }

    // What the window `title` shows after one frame (empty when it is not there).
    WindowPixels windowPixels(const char* title) {
        application->drawEvent();
        WindowPixels pixels;
        const ImGuiWindow* window = ImGui::FindWindowByName(title);
        if(!window) return pixels;
        int width = 0, height = 0;
        glfwGetFramebufferSize(application->window(), &width, &height);
        const Vector2 scale = application->framebufferScale();
        EXPECT_EQ(scale.x, 1.0f);
        EXPECT_EQ(scale.y, 1.0f);
        const int x0 = std::max(0, int(window->Pos.x)), x1 = std::min(width, int(window->Pos.x + window->Size.x));
        const int y0 = std::max(0, int(window->Pos.y)), y1 = std::min(height, int(window->Pos.y + window->Size.y));
        if(x1 <= x0 || y1 <= y0) return pixels;
        std::vector<unsigned char> flipped(std::size_t(4*(x1 - x0)*(y1 - y0)));
        /* The frame just shown: the software rasteriser keeps the back buffer's content on swap */
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x0, height - y1, x1 - x0, y1 - y0, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
        pixels = {x0, y0, x1 - x0, y1 - y0, std::vector<unsigned char>(flipped.size())};
        const std::size_t row = std::size_t(4*(x1 - x0));
        for(int r = 0; r != y1 - y0; ++r)
            std::copy_n(flipped.data() + std::size_t(y1 - y0 - 1 - r)*row, row, pixels.rgba.data() + std::size_t(r)*row);
        return pixels;
    }

    TestSupport::TemporaryFolder modules;
    std::unique_ptr<LumaraEditorApplication> application;
};

}
