/* The ResourceListView module library in the window application, on the test program's own X
   server: a mesh's thumbnail in its row of the Meshes table, and "N/A" for a mesh without one,
   read back from the window's framebuffer. */

#include <vector>

#include "Base/ImageView.h"
#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/ThumbnailManager.h"
#include "LumaraEditor/Tools/ProjectReset.h"
#include "LumaraEditor/Views/ModuleWindowFixture.h"

using namespace LumaraEngine;

namespace {

using ResourceListViewWindowTest = ModuleWindowFixture;

// Pixels of `pixels` of the colour `color` inside `rect` (window coordinates), and those that
// differ from `background`.
int pixelsOf(const WindowPixels& pixels, const ImRect& rect, std::array<int, 3> color, bool differing = false) {
    int count = 0;
    for(int y = std::max(pixels.y, int(rect.Min.y)); y < std::min(pixels.y + pixels.height, int(rect.Max.y)); ++y)
        for(int x = std::max(pixels.x, int(rect.Min.x)); x < std::min(pixels.x + pixels.width, int(rect.Max.x)); ++x)
            if(pixels.is(x, y, color) != differing) ++count;
    return count;
}

}

TEST_F(ResourceListViewWindowTest, MeshRowShowsItsThumbnailOrNA) {
    start("ResourceListView", LUMARA_RESOURCELISTVIEW_MODULE);
    ASSERT_NE(module(7), nullptr) << output.errors();

    /* Two compiled meshes; the first (index 1) has a solid green thumbnail "m1" */
    LumaraEditor& editor = *application->_editor;
    EditorData& data = editor._editorData;
    ASSERT_TRUE(data.projectFile.parse(R"({"settings": {"project": {"name": "Panels"}}, "meshes": {
        "one": {"name": "One", "link": {"name": "cube", "file": "meshes.glb"}},
        "two": {"name": "Two", "link": {"name": "cube2", "file": "meshes.glb"}}}})"));
    editor._changeManager->reset(data.projectFile);
    for(AbstractResourceManager& manager: data.resources->managers) manager.reset(data.projectFile);
    data.resources->meshes.allocate(2);
    data.resources->meshes.add(FileLink{"meshes.glb", "cube"}, cubeSolid());
    data.resources->meshes.add(FileLink{"meshes.glb", "cube2"}, cubeSolid());
    editor._assetCompiler->reset(data);
    editor._assetCompiler->compileMeshes();
    ASSERT_EQ(editor._assetCompiler->meshInstance("one"), 1);
    ASSERT_EQ(editor._assetCompiler->meshInstance("two"), 2);
    std::vector<char> green(4*128*128);
    for(std::size_t i = 0; i != green.size(); i += 4) {
        green[i + 1] = char(255);
        green[i + 3] = char(255);
    }
    application->_thumbnails->setThumbnail("m1", ImageView2D{PixelFormat::RGBA8Unorm, {128, 128}, std::span<const char>{green}});

    place(7, "Resources", {700.0f, 400.0f});
    application->drawEvent();

    /* The thumbnail column of the first two rows below the header */
    ImGuiTable* table = nullptr;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for(int i = 0; i != g.Tables.GetMapSize(); ++i)
        if(ImGuiTable* found = g.Tables.TryGetMapData(i))
            if(found->InnerWindow && std::string_view{found->InnerWindow->Name}.find("/meshes_") != std::string_view::npos) table = found;
    ASSERT_NE(table, nullptr);
    const float rowHeight = 64.0f + 2.0f*ImGui::GetStyle().CellPadding.y;
    const float top = table->OuterRect.Min.y + table->LastFirstRowHeight;
    const ImGuiTableColumn& thumb = table->Columns[0];
    const ImRect first{{thumb.MinX, top}, {thumb.MaxX, top + rowHeight}};
    const ImRect second{{thumb.MinX, top + rowHeight}, {thumb.MaxX, top + 2.0f*rowHeight}};

    const WindowPixels pixels = windowPixels("Resources");
    /* The 64² thumbnail, its rounded corners aside */
    EXPECT_GT(pixelsOf(pixels, first, {0, 255, 0}), 56*56);
    EXPECT_EQ(pixelsOf(pixels, second, {0, 255, 0}), 0);
    /* "N/A": text pixels, unlike the background of the cell's first pixel */
    const unsigned char* background = pixels.at(int(second.Max.x) - 3, int(second.Max.y) - 3);
    EXPECT_GT(pixelsOf(pixels, second, {background[0], background[1], background[2]}, true), 20);
}
