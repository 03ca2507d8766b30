/* The InspectorView module library in the window application, on the test program's own X server:
   what its "Properties" window puts on the screen, read back from the window's framebuffer. */

#include <filesystem>

#include <unistd.h>

#include <imgui.h>
#include <imgui_internal.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "Base/GL/OpenGL.h"
#include "Base/ImageView.h"
#include "ImGuiHarness.h"
#include "LumaraEditor/Application/XvfbEnvironment.h"
#include "LumaraEditor/AssetCompilerFixture.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/EditorFixture.h"
#include "LumaraEditor/HotReload/HotReload.h"
#include "LumaraEditor/LumaraEditorApplication.h"
#include "LumaraEditor/ThumbnailManager.h"

namespace fs = std::filesystem;
using namespace LumaraEngine;

namespace {

using Harness = TestSupport::ImGuiHarness;

struct InspectorViewWindowTest: EditorFixture {
    InspectorViewWindowTest() {
        for(const char* font: {"DejaVuSans.ttf", "DejaVuSans-Unicode.ttf", "fa-solid-900.ttf", "NotoSansCJK-Regular.ttc"})
            fs::create_symlink(TestSupport::sourceDirectory()/"data"/"fonts"/font, root.path()/"fonts"/font);
        fs::copy_file(LUMARA_INSPECTOR_MODULE, modules.path()/"InspectorView.so");
    }

    ~InspectorViewWindowTest() override { application.reset(); }

    LumaraEditorApplication& make() {
        Arguments arguments = LumaraEditor::setupArguments();
        EXPECT_TRUE(arguments.tryParse(std::vector<std::string>{"LumaraEditor"}));
        LumaraEditorApplication::Setup setup;
        setup.services = services();
        setup.moduleFolder = modules.path().string();
        char program[] = "LumaraEditor";
        char* argv[]{program, nullptr};
        application = std::make_unique<LumaraEditorApplication>(1, argv, arguments, std::move(setup));
        return *application;
    }

    LumaraEditor& appEditor() { return *application->_editor; }

    // Opens the project the way the loader does, compiles its objects and runs frames until the
    // splash screen is gone.
    void openProject(const std::string& json) {
        LumaraEditor& editor = appEditor();
        ASSERT_TRUE(editor._editorData.projectFile.parse(json));
        editor._changeManager->reset(editor._editorData.projectFile);
        editor._editorData.projectOpen = true;
        for(auto& callback: editor._projectLoadCallbacks) callback(editor);
        {
            TestSupport::CapturedOutput quiet;
            editor._assetCompiler->reset(editor._editorData);
            editor._assetCompiler->compileObjects(true);
        }
        for(int i = 0; i != 200 && !ImGui::GetCurrentContext()->OpenPopupStack.empty(); ++i) {
            application->drawEvent();
            usleep(5000);
        }
        ASSERT_TRUE(ImGui::GetCurrentContext()->OpenPopupStack.empty());
    }

    // Pixels of the Properties window that are pure red, after two frames.
    int redPixelsInProperties() {
        application->drawEvent();
        application->drawEvent();
        const ImGuiWindow* window = ImGui::FindWindowByName("Properties");
        if(!window) return -1;
        int width = 0, height = 0;
        glfwGetFramebufferSize(application->window(), &width, &height);
        const ImVec2 min = window->Rect().Min, max = window->Rect().Max;
        const int x0 = std::max(0, int(min.x)), x1 = std::min(width, int(max.x));
        const int y0 = std::max(0, height - int(max.y)), y1 = std::min(height, height - int(min.y));
        if(x1 <= x0 || y1 <= y0) return -1;
        std::vector<unsigned char> pixels(std::size_t(4*(x1 - x0)*(y1 - y0)));
        /* The frame just shown: the software rasteriser keeps the back buffer's content on swap */
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x0, y0, x1 - x0, y1 - y0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        int red = 0;
        for(std::size_t i = 0; i != pixels.size(); i += 4)
            if(pixels[i] > 240 && pixels[i + 1] < 16 && pixels[i + 2] < 16) ++red;
        return red;
    }

    TestSupport::TemporaryFolder modules;
    std::unique_ptr<LumaraEditorApplication> application;
};

}

TEST_F(InspectorViewWindowTest, MaterialThumbnailIsDrawnFromTheAtlas) {
    LumaraEditorApplication& app = make();
    ASSERT_NE(app._moduleHost->modules()[5], nullptr) << output.errors();
    openProject(R"({"settings": {"project": {"name": "Thumbnails"}}, "objects": {
        "1": {"name": "Model", "components": [{"type": "mesh", "mesh": {"material": "mat"}}]}
    }, "materials": {"mat": {"name": "Red"}}})");

    /* The material stands compiled as index 1; the object is selected, its mesh component open and
       the window tall enough to show the field */
    AssetCompilerTestAccess::maps(*appEditor()._assetCompiler).materials["mat"] = 1;
    appEditor()._editorData.selectObject(appEditor()._assetCompiler->objectInstance("1"), false);
    app.drawEvent();
    ImGuiWindow* window = ImGui::FindWindowByName("Properties");
    ASSERT_NE(window, nullptr);
    window->StateStorage.SetInt(Harness::id({"objects", "1", "components", "0", "mesh"}, window->ID), 1);
    ImGui::SetWindowPos("Properties", {20.0f, 20.0f});
    ImGui::SetWindowSize("Properties", {400.0f, 650.0f});

    /* Without the thumbnail: nothing red */
    EXPECT_EQ(redPixelsInProperties(), 0);

    /* A solid red 128² image under "ma1" */
    std::vector<char> red(4*128*128);
    for(std::size_t i = 0; i != red.size(); i += 4) {
        red[i] = char(255);
        red[i + 3] = char(255);
    }
    app._thumbnails->setThumbnail("ma1", ImageView2D{PixelFormat::RGBA8Unorm, {128, 128}, std::span<const char>{red}});
    /* The 128² thumbnail, its rounded corners aside */
    EXPECT_GT(redPixelsInProperties(), 120*120);
}
