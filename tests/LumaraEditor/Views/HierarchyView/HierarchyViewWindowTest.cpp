/* The HierarchyView module library in the window application, on the test program's own X server:
   the accent colour of a selected row as the screen shows it, and its dimming (drawn, not hidden)
   when the row is only the ancestor of a search match. */

#include "LumaraEditor/AssetCompiler.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/Views/HierarchyView/HierarchyView.h"
#include "LumaraEditor/Views/ModuleWindowFixture.h"

using namespace LumaraEngine;

namespace {

using HierarchyViewWindow = ModuleWindowFixture;

// Pixels of the selection colour (0.9, 0.0, 0.53).
int accentPixels(const WindowPixels& pixels) {
    int accent = 0;
    for(int y = pixels.y; y != pixels.y + pixels.height; ++y)
        for(int x = pixels.x; x != pixels.x + pixels.width; ++x)
            if(pixels.is(x, y, {230, 0, 135}, 10)) ++accent;
    return accent;
}

// Pixels with a pink hue: red and blue well above green, as the accent colour shows at half alpha
// over the window's grey.
int pinkishPixels(const WindowPixels& pixels) {
    int pink = 0;
    for(int y = pixels.y; y != pixels.y + pixels.height; ++y)
        for(int x = pixels.x; x != pixels.x + pixels.width; ++x) {
            const unsigned char* p = pixels.at(x, y);
            if(int(p[0]) - int(p[1]) > 40 && int(p[2]) - int(p[1]) > 20) ++pink;
        }
    return pink;
}

}

TEST_F(HierarchyViewWindow, SelectedRowIsPinkUnlessDimmed) {
    start("HierarchyView", LUMARA_HIERARCHY_MODULE);
    ASSERT_NE(module(4), nullptr) << output.errors();
    LumaraEditor& editor = *application->_editor;
    ASSERT_TRUE(editor._editorData.projectFile.parse(R"({"objects": {
        "box": {"name": "BoxBoxBoxBox"}, "lid": {"name": "Lid", "parent": "box"}}})"));
    editor._changeManager->reset(editor._editorData.projectFile);
    {
        TestSupport::CapturedOutput quiet;
        editor._assetCompiler->reset(editor._editorData);
        editor._assetCompiler->compileObjects(true);
    }
    place(4, "Hierarchy View", {300.0f, 300.0f});

    EXPECT_EQ(accentPixels(windowPixels("Hierarchy View")), 0);
    EXPECT_EQ(pinkishPixels(windowPixels("Hierarchy View")), 0);
    editor._editorData.selectObject(editor._assetCompiler->objectInstance("box"), false);
    EXPECT_GT(accentPixels(windowPixels("Hierarchy View")), 20);

    /* Searching for the child shows the selected row, the match's ancestor, at half alpha: still
       drawn in a pink, but not the accent itself */
    auto& view = static_cast<HierarchyView&>(*module(4));
    std::snprintf(view._search.data(), view._search.size(), "lid");
    view._sceneRevision = ~0u;
    application->drawEvent();
    const WindowPixels searched = windowPixels("Hierarchy View");
    EXPECT_EQ(accentPixels(searched), 0);
    EXPECT_GT(pinkishPixels(searched), 20);
}
