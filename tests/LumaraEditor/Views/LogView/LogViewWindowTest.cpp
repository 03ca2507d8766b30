/* The LogView module library in the window application: the colours of error and warning lines as
   the screen shows them. */

#include <mutex>

#include "LumaraEditor/Views/ModuleWindowFixture.h"
#include "ImGuiHarness.h"

using namespace LumaraEngine;

namespace {

using Harness = TestSupport::ImGuiHarness;
using LogViewWindow = ModuleWindowFixture;

}

// The module is loaded into slot 3 of the application's list; a null slot means that it did not
// load, and the captured error output then tells why.
TEST_F(LogViewWindow, ErrorAndWarningLinesHaveTheirColours) {
    start("LogView", LUMARA_LOGVIEW_MODULE);
    ASSERT_NE(module(3), nullptr) << output.errors();
    place(3, "Console", {700.0f, 300.0f});
    {
        // The lock lasts for this block only, so it is released before drawEvent() draws the
        // lines.
        std::lock_guard lock{application->_logMutex};
        application->_logLines.clear();
        application->_logLines.add("2026-12-17 13:40:00.123  [error] WWWWWWWWWWWWWWWWWWWW");
        application->_logLines.add("2026-12-17 13:40:00.124  [warn] WWWWWWWWWWWWWWWWWWWW");
    }
    application->drawEvent();
    const WindowPixels pixels = windowPixels("Console");
    ASSERT_FALSE(pixels.rgba.empty());

    const std::string scroll = Harness::childWindowName("Console", "ConsoleScroll");
    // The text is drawn in a child of a child: "##console" inside "ConsoleScroll" inside
    // "Console", so the name is composed twice.
    const ImGuiWindow* text = ImGui::FindWindowByName(Harness::childWindowName(scroll, "##console").c_str());
    ASSERT_NE(text, nullptr);
    const float top = text->DC.CursorStartPos.y + ImGui::GetStyle().FramePadding.y;
    const float lineHeight = ImGui::GetFontSize();

    /* Red only in the first line, amber only in the second */
    int red[3]{}, amber[3]{};
    // Only pixels inside both the captured rectangle and the visible text area are read, because
    // WindowPixels::at() does not check its coordinates.
    for(int y = std::max(pixels.y, int(text->InnerClipRect.Min.y)); y < std::min(pixels.y + pixels.height, int(text->InnerClipRect.Max.y)); ++y) {
        const int line = std::clamp(int((float(y) + 0.5f - top)/lineHeight), 0, 2);
        for(int x = std::max(pixels.x, int(text->InnerClipRect.Min.x)); x < std::min(pixels.x + pixels.width, int(text->InnerClipRect.Max.x)); ++x) {
            if(pixels.is(x, y, {255, 0, 0})) ++red[line];
            if(pixels.is(x, y, {255, 204, 0})) ++amber[line];
        }
    }
    EXPECT_GT(red[0], 20);
    EXPECT_EQ(red[1] + red[2], 0);
    EXPECT_GT(amber[1], 20);
    EXPECT_EQ(amber[0] + amber[2], 0);
}
