/* The HierarchyView module library in the window application, on the test program's own X server:
   the accent colour of a selected row as the screen shows it, and its dimming when the row is only
   the ancestor of a search match. */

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
    editor._editorData.selectObject(editor._assetCompiler->objectInstance("box"), false);
    EXPECT_GT(accentPixels(windowPixels("Hierarchy View")), 20);

    /* Searching for the child shows the selected row at half alpha */
    auto& view = static_cast<HierarchyView&>(*module(4));
    std::snprintf(view._search.data(), view._search.size(), "lid");
    view._sceneRevision = ~0u;
    application->drawEvent();
    EXPECT_EQ(accentPixels(windowPixels("Hierarchy View")), 0);
}
