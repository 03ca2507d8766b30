/* The "Profile" view in headless frames: which client it shows, which frames of the client's ring
   the plot spans and follows, and what it draws without a client. */

#include <memory>

#include "LumaraEditor/Views/ViewFixture.h"
#include "LumaraEditor/Views/TimingView/TimingView.h"

using namespace LumaraEngine;

namespace {

using Harness = TestSupport::ImGuiHarness;

// A full ring whose frames run from `start` to `end`; frame i of the ring has every section at i.
WebServer::ClientFrameData ring(std::uint64_t start, std::uint64_t end) {
    // With `start` equal to `end` the vector still has its full size, so a test of such a ring
    // meets the empty span and not the missing frames.
    WebServer::ClientFrameData data;
    data.frames.resize(WebServer::FrameRingSize);
    for(std::size_t i = 0; i != data.frames.size(); ++i) data.frames[i].fill(float(i));
    data.start = start;
    data.end = end;
    data.batchId = 1;
    return data;
}

// Each `imgui.frame()` of these tests runs `drawProfile` once through the callback given to
// `draw`. The view is bound to the editor before that, so no frame draws an unbound view.
struct TimingViewTest: ViewFixture<TimingView> {
    TimingViewTest(): ViewFixture{"TimingView"} {
        view->bind(*editor);
        draw([this] { view->drawProfile(); });
    }
};

}

TEST(TimingView, RingSpanRunsFromStartToEnd) {
    // `frames` false leaves the frame vector empty. The wrapped case counts the frames up to the
    // ring's end plus those from its beginning: with 18000 slots, 17990 to 10 gives 10 + 10 = 20.
    // A start or end that is no slot of the ring gives offset 0 and count 0.
    struct Case { const char* name; std::uint64_t start, end; bool frames; int offset, count; } cases[]{
        {"empty", 40, 40, true, 40, 0},
        {"in order", 10, 250, true, 10, 240},
        {"wrapped: oldest first from the start", 17990, 10, true, 17990, 20},
        {"nothing received yet", 0, 0, false, 0, 0},
        {"start outside the ring", WebServer::FrameRingSize, 10, true, 0, 0},
        {"end outside the ring", 10, WebServer::FrameRingSize + 5, true, 0, 0},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        WebServer::ClientFrameData data = c.frames ? ring(c.start, c.end) : WebServer::ClientFrameData{};
        if(!c.frames) { data.start = c.start; data.end = c.end; }
        const TimingView::RingSpan span = TimingView::ringSpan(data);
        EXPECT_EQ(span.offset, c.offset);
        EXPECT_EQ(span.count, c.count);
    }
}

// The expected values are the frame count, limited to half the width rounded down, then raised to
// 120. A width of 301.9 allows 150 of 5000 frames; 201.9 would allow 100, so 120 is the answer. 50
// frames in a wide plot give 120 too, more than there are.
TEST(TimingView, VisibleFramesSpanAtLeast120) {
    struct Case { float width; int count; int visible; } cases[]{
        {1000.0f, 0, 120}, {1000.0f, 50, 120}, {1000.0f, 300, 300}, {1000.0f, 5000, 500},
        {201.9f, 5000, 120}, {301.9f, 5000, 150},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(testing::Message{} << c.width << " " << c.count);
        EXPECT_EQ(TimingView::visibleFrames(c.width, c.count), c.visible);
    }
}

TEST_F(TimingViewTest, ShowsTheSectionsOfTheTableByDefault) {
    // The sections at 0, 3, 4, 9, 11 and 20 are on. The order is that of `SectionNames`, so a
    // section inserted there shifts the entries here.
    const bool expected[SectionCount]{true, false, false, true, true, false, false, false, false, true, false,
        true, false, false, false, false, false, false, false, false, true};
    for(std::size_t i = 0; i != SectionCount; ++i) {
        SCOPED_TRACE(SectionNames[i]);
        EXPECT_EQ(view->ShowByDefault[i], expected[i]);
    }
}

TEST_F(TimingViewTest, WithoutClientAnEmptyPlaceholderAndNoOffset) {
    imgui.frame(2);
    EXPECT_NE(imgui.text().find("- no client connected -"), std::string::npos) << imgui.text();
    EXPECT_NE(ImGui::FindWindowByName(Harness::childWindowName("Test", "##plot-placeholder").c_str()), nullptr);
    EXPECT_EQ(view->frameOffsetMaximum, 0);
}

TEST_F(TimingViewTest, ClientIndexPastTheClientsFallsBackToTheFirst) {
    webServer->clients = {ring(0, 10), ring(0, 20), ring(0, 30)};
    view->selectedClient = 2;
    imgui.frame();
    EXPECT_NE(imgui.text().find("Client 2"), std::string::npos) << imgui.text();

    // The selection still holds 2 while only client 0 is left. The next frame has to correct the
    // index before it reads a client with it.
    webServer->clients.resize(1);
    imgui.frame();
    EXPECT_EQ(view->selectedClient, 0u);
    EXPECT_NE(imgui.text().find("Client 0"), std::string::npos) << imgui.text();
}

TEST_F(TimingViewTest, ClientIsChosenInTheCombo) {
    webServer->clients = {ring(0, 10), ring(0, 20)};
    imgui.frame();
    const ImGuiID combo = id({"Client"});
    imgui.click(imgui.itemCenter(combo));
    /* Combo popups are the windows "##Combo_<depth>" */
    const ImGuiID popup = Harness::windowId("##Combo_00");
    // The entry's ID is built from the popup window, then the client's index, then the label, so
    // both the index and the label have to match.
    imgui.click(imgui.itemCenter(Harness::id({"Client 1"}, Harness::indexId(1, popup))));
    EXPECT_EQ(view->selectedClient, 1u);
}

TEST_F(TimingViewTest, OffsetFollowsTheNewestFramesOnlyWhenNearThem) {
    /* The harness window is 1024 wide, so 500 and some frames are visible */
    webServer->clients = {ring(0, 1000)};
    imgui.frame();
    // Taken from the real content width, so the checks below hold whatever padding the window has.
    // The two assertions only make sure that 1000 frames are far more than fit.
    const int visible = TimingView::visibleFrames(ImGui::FindWindowByName("Test")->ContentRegionRect.GetWidth(), 1000);
    ASSERT_GT(visible, 450);
    ASSERT_LT(visible, 520);

    /* Far from the newest frames: stays */
    EXPECT_EQ(view->frameOffset, 0);
    EXPECT_EQ(view->frameOffsetMaximum, 1000 - visible);

    /* Within 60 frames of them: jumps to them, and keeps up with new frames */
    view->frameOffset = 1000 - visible - 30;
    imgui.frame();
    EXPECT_EQ(view->frameOffset, 1000 - visible);
    // The offset of the previous frame is now 30 short of the new maximum, 1030 - visible. That is
    // again within the 60 frames, which is how the plot keeps up.
    webServer->clients = {ring(0, 1030)};
    imgui.frame();
    EXPECT_EQ(view->frameOffset, 1030 - visible);
    EXPECT_EQ(view->frameOffsetMaximum, 1030 - visible);
}

TEST_F(TimingViewTest, FewFramesStartAtTheFirst) {
    // 10 frames before the ring's end and 40 after it make 50, fewer than the 120 the plot spans
    // at least. Nothing can be scrolled, so the offset of 12 has to return to 0.
    webServer->clients = {ring(17990, 40)};
    view->frameOffset = 12;
    imgui.frame();
    EXPECT_EQ(view->frameOffset, 0);
    EXPECT_EQ(view->frameOffsetMaximum, 0);
}
