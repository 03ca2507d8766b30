/* The "Console" view: which lines have which level, which lines the filters show, and the view in
   headless frames (tabs, trash button, auto-scroll, selection and copying, a long log drawn only
   in sight, and a line logged while it draws). */

#include <cfloat>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "LumaraEditor/JavaScripting/JavaScripting.h"
#include "LumaraEditor/Views/ViewFixture.h"
#include "LumaraEditor/Views/LogView/LogLevels.h"
#include "LumaraEditor/Views/LogView/LogView.h"

using namespace LumaraEngine;

namespace {

using Harness = TestSupport::ImGuiHarness;

// The 25 characters the logging library writes before the level tag.
const std::string Prefix = "2026-12-17 13:40:00.123  ";

struct LogViewTest: ViewFixture<LogView> {
    LogViewTest(): ViewFixture{"LogView"} {
        view->bind(*editor, logMutex, logLines);
        draw([this] { view->drawLogs(); });
        imgui.frame();
    }
    static ImGuiID scrollWindow() { return Harness::windowId(Harness::childWindowName("Test", "ConsoleScroll")); }
    static ImGuiID console() { return Harness::id({"##console"}, scrollWindow()); }
    // The ID of the console's line at `index` among the shown lines.
    static ImGuiID line(int index) {
        const ImGuiWindow* text = consoleWindow();
        return text ? Harness::indexId(index, text->ID) : 0;
    }
    static ImGuiWindow* consoleWindow() {
        return ImGui::FindWindowByName(Harness::childWindowName(Harness::childWindowName("Test", "ConsoleScroll"), "##console").c_str());
    }
    void log(const std::string& line) {
        std::lock_guard lock{logMutex};
        logLines.add(line);
    }
    // The text the console holds, as a click into it, Ctrl+A and Ctrl+C copy it ("" when nothing
    // is copied).
    std::string shownText() {
        imgui.clipboard.clear();
        imgui.click(imgui.itemCenter(console()));
        selectAll();
        withCtrl(ImGuiKey_C);
        return imgui.clipboard;
    }
    void withCtrl(ImGuiKey key) {
        imgui.setModifiers(Harness::Ctrl);
        imgui.pressKey(key);
        imgui.setModifiers(0);
    }
    void selectAll() { withCtrl(ImGuiKey_A); }

    std::mutex logMutex;
    CappedLog logLines;
};

}

TEST(LogLevels, LineHasALevelOnlyWithTheWholeTag) {
    struct Case { std::string line; bool error, warning, info; } cases[]{
        {Prefix + "[error] Could not write", true, false, false},
        {Prefix + "[error]", true, false, false},
        {Prefix + "[warn] Slow frame", false, true, false},
        {Prefix + "[warn]", false, true, false},
        {Prefix + "[info]", false, false, true},
        /* 31 characters: a warning or an info line, never an error */
        {Prefix + "[error", false, false, false},
        {Prefix + "[errorX", false, false, false},
        {Prefix + "[debug] x", false, false, false},
        {"[error] at the start of a line", false, false, false},
        {"short", false, false, false},
        {"", false, false, false},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(isError(c.line), c.error);
        EXPECT_EQ(isWarning(c.line), c.warning);
        EXPECT_EQ(isInfo(c.line), c.info);
    }
    EXPECT_EQ((Prefix + "[warn]").size(), 31u);
}

TEST(LogLevels, FiltersShowTheirLevels) {
    /* E error, W warning, I info, N no level (shorter than the shortest tag) */
    const std::pair<char, std::string> lines[]{{'E', Prefix + "[error] e"}, {'W', Prefix + "[warn] w"},
        {'I', Prefix + "[info] i"}, {'N', "a short line"}};
    struct Case { bool info, warnings, errors; const char* shown; } cases[]{
        {false, false, false, ""},
        {true, true, true, "EWIN"},
        {true, false, false, "I"},
        {false, true, false, "W"},
        {false, false, true, "E"},
        {true, true, false, "WIN"},
        {true, false, true, "EIN"},
        {false, true, true, "EWN"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(testing::Message{} << c.info << c.warnings << c.errors);
        std::string shown;
        for(const auto& [kind, line]: lines) if(logLineShown(line, c.info, c.warnings, c.errors)) shown += kind;
        EXPECT_EQ(shown, c.shown);
    }
}

TEST_F(LogViewTest, ShowsTheFilteredLines) {
    const std::string error = Prefix + "[error] e", warning = Prefix + "[warn] w", info = Prefix + "[info] i";
    for(const std::string& line: {error, warning, info, std::string{"short"}}) log(line);
    EditorState& state = editor->_editorState;
    struct Case { bool info, warnings, errors; std::string text; } cases[]{
        {true, true, true, error + "\n" + warning + "\n" + info + "\nshort"},
        {false, false, false, ""},
        {false, false, true, error},
        {false, true, true, error + "\n" + warning + "\nshort"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.text);
        state.showInfo = c.info;
        state.showWarnings = c.warnings;
        state.showErrors = c.errors;
        EXPECT_EQ(shownText(), c.text);
    }
}

TEST_F(LogViewTest, CheckboxesSwitchTheEditorStateFilters) {
    imgui.click(imgui.itemCenter(id({"Warnings"})));
    EXPECT_FALSE(editor->_editorState.showWarnings);
    EXPECT_TRUE(editor->_editorState.showErrors);
    EXPECT_TRUE(editor->_editorState.showInfo);
}

TEST_F(LogViewTest, TrashEmptiesOnlyTheShownLog) {
    log(Prefix + "[info] application");
    editor->_webServer->log()->add("server line");
    imgui.click(imgui.itemCenter(id({"LogTabs", "Server"})));
    EXPECT_EQ(view->shownLog, LogView::Log::Server);
    EXPECT_EQ(shownText(), "server line");

    imgui.click(imgui.itemCenter(id({"delete"})));
    EXPECT_TRUE(editor->_webServer->log()->empty());
    std::lock_guard lock{logMutex};
    EXPECT_EQ(logLines.size(), 1u);
}

TEST_F(LogViewTest, JavaScriptTabShowsAndEmptiesTheScriptsLog) {
    {
        TestSupport::CapturedOutput quiet;
        editor->_javaScripting = std::make_unique<JavaScripting>(*editor);
    }
    JavaScripting& js = *JavaScripting::of(*editor);
    {
        std::lock_guard lock{js.logMutex()};
        js.log().clear();
        js.log().add("from a script");
    }
    log(Prefix + "[info] application");
    imgui.click(imgui.itemCenter(id({"LogTabs", "JavaScript"})));
    EXPECT_EQ(view->shownLog, LogView::Log::JavaScript);
    EXPECT_EQ(shownText(), "from a script");

    imgui.click(imgui.itemCenter(id({"delete"})));
    {
        std::lock_guard lock{js.logMutex()};
        EXPECT_TRUE(js.log().empty());
    }
    std::lock_guard lock{logMutex};
    EXPECT_EQ(logLines.size(), 1u);
}

TEST_F(LogViewTest, AutoScrollKeepsTheNewestLineInSight) {
    for(int i = 0; i != 200; ++i) log(Prefix + "[info] line " + std::to_string(i));
    imgui.frame(3);
    ImGuiWindow* text = consoleWindow();
    ASSERT_TRUE(text);
    ASSERT_GT(text->ScrollMax.y, 0.0f);
    EXPECT_EQ(text->Scroll.y, text->ScrollMax.y);
    /* One line more than the text */
    EXPECT_GE(text->ContentSize.y, 201.0f*ImGui::GetFontSize());

    log(Prefix + "[info] one more");
    imgui.frame(3);
    EXPECT_EQ(text->Scroll.y, text->ScrollMax.y);

    /* Off: stays where the user left it */
    imgui.click(imgui.itemCenter(id({"Auto-scroll"})));
    EXPECT_FALSE(view->autoScroll);
    ImGui::SetScrollY(text, 0.0f);
    imgui.frame();
    log(Prefix + "[info] and another");
    imgui.frame(3);
    EXPECT_EQ(text->Scroll.y, 0.0f);

    /* On again: to the end at once */
    imgui.click(imgui.itemCenter(id({"Auto-scroll"})));
    imgui.frame();
    EXPECT_EQ(text->Scroll.y, text->ScrollMax.y);
}

TEST_F(LogViewTest, TabsAndSwitchesNeverOverlapAndTheLinesStartBelowThem) {
    const std::pair<const char*, ImGuiID> items[]{
        {"Console", id({"LogTabs", "Console"})}, {"Server", id({"LogTabs", "Server"})},
        {"JavaScript", id({"LogTabs", "JavaScript"})}, {"Errors", id({"Errors"})}, {"Warnings", id({"Warnings"})},
        {"Info", id({"Info"})}, {"Auto-scroll", id({"Auto-scroll"})}, {"delete", id({"delete"})}};
    /* From a wide view down to one narrower than the tabs and switches together */
    for(const float width: {1920.0f, 1080.0f, 600.0f, 480.0f, 400.0f, 320.0f, 240.0f}) {
        SCOPED_TRACE(width);
        ImGui::GetIO().DisplaySize = {width, 400.0f};
        imgui.frame(2);
        std::vector<ImRect> rects;
        for(const auto& [label, item]: items) {
            const std::optional<ImRect> rect = imgui.itemRect(item);
            ASSERT_TRUE(rect) << label;
            EXPECT_LE(rect->Max.x, width) << label << " leaves the view";
            for(std::size_t i = 0; i != rects.size(); ++i)
                EXPECT_FALSE(rect->Overlaps(rects[i])) << label << " overlaps " << items[i].first;
            rects.push_back(*rect);
        }
        const ImGuiWindow* lines = ImGui::FindWindowByID(scrollWindow());
        ASSERT_TRUE(lines);
        for(std::size_t i = 0; i != rects.size(); ++i)
            EXPECT_GE(lines->Pos.y, rects[i].Max.y) << "the lines start over " << items[i].first;
    }
}

/* In the editor's fonts and a window with a title bar, as the view draws itself: the trash's
   icon, taller than a line of text, lies whole below the title bar and inside its button, on the
   tabs' row of a wide view and on a row of its own in a narrow one */
TEST_F(LogViewTest, TrashIconLiesWithinItsButtonBelowTheTitleBar) {
    const std::string fonts = (TestSupport::sourceDirectory()/"data"/"fonts").string();
    static const ImWchar IconRanges[]{0xF000, 0xF941, 0};
    ASSERT_TRUE(imgui.loadFont(fonts + "/DejaVuSans.ttf", 14.0f));
    ASSERT_TRUE(imgui.loadFont(fonts + "/fa-solid-900.ttf", 15.0f, IconRanges, true));
    draw([this] {
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
        ImGui::Begin("Console");
        view->drawLogs();
        ImGui::End();
        ImGui::PopStyleVar();
    });
    for(const float width: {960.0f, 400.0f}) {
        SCOPED_TRACE(width);
        ImGui::SetWindowPos("Console", {0.0f, 0.0f});
        ImGui::SetWindowSize("Console", {width, 300.0f});
        imgui.frame(2);
        const ImGuiWindow* window = ImGui::FindWindowByName("Console");
        ASSERT_NE(window, nullptr);
        const std::optional<ImRect> button = imgui.itemRect(Harness::id({"delete"}, window->ID));
        ASSERT_TRUE(button);

        /* The glyph's quad: the vertices that sample its part of the font texture */
        const ImFontGlyph* glyph = ImGui::GetFont()->FindGlyphNoFallback(0xF1F8);
        ASSERT_NE(glyph, nullptr);
        ImRect quad{{FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX}};
        for(const ImDrawVert& vertex: window->DrawList->VtxBuffer)
            if(vertex.uv.x >= glyph->U0 && vertex.uv.x <= glyph->U1 && vertex.uv.y >= glyph->V0 && vertex.uv.y <= glyph->V1) {
                quad.Min = ImMin(quad.Min, vertex.pos);
                quad.Max = ImMax(quad.Max, vertex.pos);
            }
        ASSERT_LT(quad.Min.x, quad.Max.x);
        EXPECT_GE(quad.Min.y, window->InnerClipRect.Min.y);
        EXPECT_GE(quad.Min.y, button->Min.y);
        EXPECT_LE(quad.Max.y, button->Max.y);
        EXPECT_GE(quad.Min.x, button->Min.x);
        EXPECT_LE(quad.Max.x, button->Max.x);
    }
}

TEST_F(LogViewTest, ClicksAndDragsSelectWholeLinesToCopy) {
    for(int i = 0; i != 5; ++i) log(Prefix + "[info] line " + std::to_string(i));
    imgui.frame();
    const auto lineText = [](int i) { return Prefix + "[info] line " + std::to_string(i); };
    const ImVec2 second = imgui.itemCenter(line(1)), fourth = imgui.itemCenter(line(3));

    imgui.click(second);
    withCtrl(ImGuiKey_C);
    EXPECT_EQ(imgui.clipboard, lineText(1));

    /* Shift+click extends from the first click */
    imgui.setModifiers(Harness::Shift);
    imgui.click(fourth);
    imgui.setModifiers(0);
    withCtrl(ImGuiKey_C);
    EXPECT_EQ(imgui.clipboard, lineText(1) + "\n" + lineText(2) + "\n" + lineText(3));

    /* A drag upwards, from the fourth line to the second; the window stays where it is */
    const ImVec2 windowPosition = ImGui::FindWindowByName("Test")->Pos;
    imgui.mouseMove(fourth);
    imgui.mouseDown();
    imgui.frame();
    imgui.mouseMove(second);
    imgui.frame();
    imgui.mouseUp();
    imgui.frame();
    withCtrl(ImGuiKey_C);
    EXPECT_EQ(imgui.clipboard, lineText(1) + "\n" + lineText(2) + "\n" + lineText(3));
    EXPECT_EQ(view->selection.anchor, 3u);
    EXPECT_EQ(view->selection.cursor, 1u);
    EXPECT_EQ(ImGui::FindWindowByName("Test")->Pos.y, windowPosition.y);
}

TEST_F(LogViewTest, LongLogDrawsOnlyTheLinesInSight) {
    /* ImGui turns every list clipper off while it logs text: the harness's text log is ended */
    imgui.setDraw([this] {
        ImGui::LogFinish();
        view->drawLogs();
    });
    /* A full log, every tenth line an error */
    const auto lineText = [](std::size_t i) { return Prefix + (i % 10 ? "[info] line " : "[error] line ") + std::to_string(i); };
    const std::size_t count = CappedLog::MaxLines;
    for(std::size_t i = 0; i != count; ++i) log(lineText(i));
    imgui.frame(3);
    const ImGuiWindow* text = consoleWindow();
    ASSERT_TRUE(text);
    const int inSight = int(text->InnerRect.GetHeight()/ImGui::GetFontSize()) + 1;
    ASSERT_LT(3*inSight, int(count));

    /* At the end, with auto-scroll: the newest lines are drawn, none a screen above them */
    EXPECT_EQ(text->Scroll.y, text->ScrollMax.y);
    EXPECT_TRUE(imgui.itemRect(line(int(count) - 1)));
    EXPECT_TRUE(imgui.itemRect(line(int(count) - inSight + 2)));
    for(const int hidden: {0, 1, int(count)/2, int(count) - 2*inSight}) {
        SCOPED_TRACE(hidden);
        EXPECT_FALSE(imgui.itemRect(line(hidden)));
    }

    /* One line past the limit: the oldest lines go, the newest is still in sight */
    log(lineText(count));
    imgui.frame(3);
    std::size_t size;
    {
        std::lock_guard lock{logMutex};
        size = logLines.size();
    }
    ASSERT_LT(size, count);
    EXPECT_EQ(text->Scroll.y, text->ScrollMax.y);
    EXPECT_TRUE(imgui.itemRect(line(int(size) - 1)));
    EXPECT_FALSE(imgui.itemRect(line(int(size))));

    /* Errors only: the error lines that are left, all of them copied */
    editor->_editorState.showInfo = false;
    editor->_editorState.showWarnings = false;
    std::string errors;
    {
        std::lock_guard lock{logMutex};
        for(std::size_t i = 0; i != logLines.size(); ++i)
            if(isError(logLines[i])) errors += (errors.empty() ? "" : "\n") + std::string{logLines[i]};
    }
    EXPECT_EQ(shownText(), errors);
    EXPECT_THAT(errors, testing::EndsWith(lineText(count/10*10)));
}

TEST_F(LogViewTest, ToggledFilterRemovesTheSelection) {
    log(Prefix + "[error] e");
    log(Prefix + "[info] i");
    shownText();
    selectAll();
    ASSERT_TRUE(view->selection.active);
    imgui.click(imgui.itemCenter(id({"Info"})));
    EXPECT_FALSE(view->selection.active);
}

namespace {

// Copying from the console logs a line the way the application's log callback does: under the
// application's log mutex, on the thread that copies.
void logWhileCopying(void* user, const char* text) {
    auto& test = *static_cast<LogViewTest*>(user);
    std::lock_guard lock{test.logMutex};
    test.logLines.add(std::string{"copied: "} + text);
}

}

TEST_F(LogViewTest, LineLoggedWhileTheConsoleDrawsDoesNotWait) {
    log(Prefix + "[info] some text");
    shownText();
    selectAll();
    ImGui::GetIO().SetClipboardTextFn = logWhileCopying;
    ImGui::GetIO().ClipboardUserData = this;

    /* Ctrl+C copies inside the text area's drawing; a view holding the log mutex then would never
       return from this frame */
    imgui.setModifiers(Harness::Ctrl);
    imgui.keyDown(ImGuiKey_C);
    std::packaged_task<void()> frame{[this] { imgui.frame(); }};
    std::future<void> done = frame.get_future();
    std::thread thread{std::move(frame)};
    if(done.wait_for(std::chrono::minutes{1}) != std::future_status::ready) {
        ADD_FAILURE() << "the frame that logged from inside the console did not end";
        thread.detach();
        std::_Exit(1);
    }
    thread.join();
    imgui.keyUp(ImGuiKey_C);
    imgui.setModifiers(0);
    std::lock_guard lock{logMutex};
    ASSERT_EQ(logLines.size(), 2u);
    EXPECT_EQ(logLines[1], "copied: " + Prefix + "[info] some text");
}
