/* The "Console" view: which lines have which level, which lines the filters show, and the view in
   headless frames (tabs, trash button, auto-scroll, selection, and a line logged while it draws). */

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
    static ImGuiWindow* consoleWindow() {
        return ImGui::FindWindowByName(Harness::childWindowName(Harness::childWindowName("Test", "ConsoleScroll"), "##console").c_str());
    }
    void log(const std::string& line) {
        std::lock_guard lock{logMutex};
        logLines.add(line);
    }
    // Activates the text area (once) and gives the text it holds.
    std::string shownText() {
        if(ImGui::GetCurrentContext()->ActiveId != console()) imgui.click(imgui.itemCenter(console()));
        imgui.frame();
        const ImGuiInputTextState* state = ImGui::GetInputTextState(console());
        if(!state) return "(not active)";
        std::string text(std::size_t(state->CurLenW)*4 + 1, '\0');
        text.resize(std::size_t(ImTextStrToUtf8(text.data(), int(text.size()), state->TextW.Data, state->TextW.Data + state->CurLenW)));
        return text;
    }
    void selectAll() {
        imgui.setModifiers(Harness::Ctrl);
        imgui.pressKey(ImGuiKey_A);
        imgui.setModifiers(0);
    }

    std::mutex logMutex;
    StringArray logLines{24};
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

TEST_F(LogViewTest, ToggledFilterRemovesTheSelection) {
    log(Prefix + "[error] e");
    log(Prefix + "[info] i");
    shownText();
    selectAll();
    ASSERT_TRUE(ImGui::GetInputTextState(console()));
    ASSERT_TRUE(ImGui::GetInputTextState(console())->HasSelection());
    imgui.click(imgui.itemCenter(id({"Info"})));
    ASSERT_TRUE(ImGui::GetInputTextState(console()));
    EXPECT_FALSE(ImGui::GetInputTextState(console())->HasSelection());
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
