/* The ProjectBrowser module library in the window application, on the test program's own X server:
   an image's thumbnail in its grid cell, read back from the window's framebuffer. */

#include <chrono>
#include <filesystem>
#include <thread>

#include "Base/AbstractImageConverter.h"
#include "Base/ImageView.h"
#include "Base/PluginRegistry.h"
#include "LumaraEditor/Data/ProjectData.h"
#include "LumaraEditor/Views/ModuleWindowFixture.h"

using namespace LumaraEngine;

namespace {

using ProjectBrowserWindowTest = ModuleWindowFixture;

// Pure blue pixels of `pixels` inside `rect` (window coordinates).
int bluePixels(const WindowPixels& pixels, const ImRect& rect) {
    int blue = 0;
    for(int y = std::max(pixels.y, int(rect.Min.y)); y < std::min(pixels.y + pixels.height, int(rect.Max.y)); ++y)
        for(int x = std::max(pixels.x, int(rect.Min.x)); x < std::min(pixels.x + pixels.width, int(rect.Max.x)); ++x)
            if(pixels.is(x, y, {0, 0, 255})) ++blue;
    return blue;
}

}

TEST_F(ProjectBrowserWindowTest, ImageThumbnailFillsItsGridCell) {
    /* A folder (the first cell) and a 64 × 64 solid blue image (the second) */
    std::filesystem::create_directories(projectRoot.path()/"folder");
    std::vector<char> blue(4*64*64);
    for(std::size_t i = 0; i != blue.size(); i += 4) {
        blue[i + 2] = char(255);
        blue[i + 3] = char(255);
    }
    ASSERT_TRUE(PluginRegistry::instantiateImageConverter("PngImageConverter")->convertToFile(
        ImageView2D{PixelFormat::RGBA8Unorm, {64, 64}, std::span<const char>{blue}}, (projectRoot.path()/"blue.png").string()));

    start("ProjectBrowser", LUMARA_PROJECTBROWSER_MODULE);
    ASSERT_NE(module(2), nullptr) << output.errors();
    application->_editor->_editorData.projectData->setRoot(projectRoot.path().string());
    place(2, "Project Browser", {700.0f, 400.0f});
    application->drawEvent();

    /* The grid's cells, from the file column's content start */
    ImGuiWindow* column = nullptr;
    for(ImGuiWindow* window: ImGui::GetCurrentContext()->Windows)
        if(std::string_view{window->Name}.find("/File Column_") != std::string_view::npos) column = window;
    ASSERT_NE(column, nullptr);
    const ImVec2 origin = column->DC.CursorStartPos;
    const ImRect folderCell{origin, origin + ImVec2{100.0f, 100.0f}};
    const ImRect imageCell{origin + ImVec2{105.0f, 0.0f}, origin + ImVec2{205.0f, 100.0f}};

    /* The thumbnail arrives once its follow-up ran on the main thread */
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes{1};
    WindowPixels pixels;
    while(bluePixels(pixels = windowPixels("Project Browser"), imageCell) < 80*80 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    /* The 88² thumbnail, its rounded corners aside */
    EXPECT_GT(bluePixels(pixels, imageCell), 80*80);
    EXPECT_EQ(bluePixels(pixels, folderCell), 0);
}
