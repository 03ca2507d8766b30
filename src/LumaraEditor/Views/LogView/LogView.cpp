#include "LumaraEditor/Views/LogView/LogView.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "LumaraEditor/JavaScripting/JavaScripting.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/LumaraEditorApplication.h"
#include "LumaraEditor/Ui.h"
#include "LumaraEditor/Views/LogView/ConsoleTextEx.h"
#include "LumaraEditor/Views/LogView/LogLevels.h"
#include "LumaraEditor/WebServer.h"

namespace LumaraEngine {

namespace {

/* The icon font's trash glyph */
constexpr const char* TrashGlyph = "\xef\x87\xb8";

}

void LogView::init(ImGuiContext* context, EditorData* data, LumaraEditorApplication* app) {
    EditorView::init(context, data, app);
    bind(editor(), app->_logMutex, app->_logLines);
}

void LogView::bind(LumaraEditor& editor, std::mutex& logMutex, CappedLog& logLines) {
    _editor = &editor;
    _logMutex = &logMutex;
    _logLines = &logLines;
    editorData = &editor._editorData;
}

void LogView::draw() {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
    beginWindow(0);
    drawLogs();
    ImGui::End();
    ImGui::PopStyleVar();
}

template<class F> void LogView::withLog(Log log, F&& function) {
    switch(log) {
        case Log::Console: {
            std::lock_guard lock{*_logMutex};
            function(*_logLines);
            return;
        }
        case Log::Server:
            if(WebServer* server = _editor->_webServer.get()) {
                auto locked = server->log();
                function(*locked);
            }
            return;
        case Log::JavaScript:
            if(JavaScripting* js = JavaScripting::of(*_editor)) {
                std::lock_guard lock{js->logMutex()};
                function(js->log());
            }
            return;
    }
}

void LogView::updateShownLines(const CappedLog& log, bool info, bool warnings, bool errors) {
    const std::uint64_t first = log.removedCount(), end = first + log.size();
    if(&log != _shownLog || info != _shownInfo || warnings != _shownWarnings || errors != _shownErrors || end < _shownEnd) {
        _shownLines.clear();
        selection.active = false;
        _shownLog = &log;
        _shownInfo = info;
        _shownWarnings = warnings;
        _shownErrors = errors;
        _shownEnd = first;
    }

    /* Lines that left the front of the log, dropped past its limits or cleared */
    const std::size_t gone = std::size_t(std::lower_bound(_shownLines.begin(), _shownLines.end(), first) - _shownLines.begin());
    if(gone) {
        _shownLines.erase(_shownLines.begin(), _shownLines.begin() + std::ptrdiff_t(gone));
        if(std::max(selection.anchor, selection.cursor) < gone) selection.active = false;
        selection.anchor = selection.anchor < gone ? 0 : selection.anchor - gone;
        selection.cursor = selection.cursor < gone ? 0 : selection.cursor - gone;
    }

    for(std::uint64_t number = std::max(_shownEnd, first); number < end; ++number)
        if(logLineShown(log[std::size_t(number - first)], info, warnings, errors)) _shownLines.push_back(number);
    _shownEnd = end;
}

void LogView::drawLogs() {
    EditorState& state = _editor->_editorState;

    /* The tabs; the row of switches follows the last one */
    ImVec2 tabsMin, tabsMax;
    if(ImGui::BeginTabBar("LogTabs")) {
        const std::pair<const char*, Log> tabs[]{{"Console", Log::Console}, {"Server", Log::Server},
            {"JavaScript", Log::JavaScript}};
        for(const auto& [label, log]: tabs) {
            if(ImGui::BeginTabItem(label)) {
                shownLog = log;
                ImGui::EndTabItem();
            }
            tabsMin = ImGui::GetItemRectMin();
            tabsMax = ImGui::GetItemRectMax();
        }
        ImGui::EndTabBar();
    }
    const ImVec2 afterTabs = ImGui::GetCursorScreenPos();

    /* The switches flow from the tabs' right end; Auto-scroll and the trash keep to the right
       edge. What does not fit on a row goes to the next one, so no two labels ever overlap */
    const ImGuiStyle& style = ImGui::GetStyle();
    const float left = afterTabs.x;
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x - style.ItemSpacing.x;
    const float buttonSize = ImGui::GetTextLineHeightWithSpacing();
    const float tabRow = tabsMin.y + 4.0f;
    ImVec2 at{tabsMax.x + style.ItemSpacing.x, tabRow};
    float rowBottom = at.y;
    /* Moves `at` to where an item `width` wide fits, the next row when this one is short of it */
    const auto placeNext = [&](float width) {
        if(at.x > left && at.x + width > right) at = {left, std::max(rowBottom + style.ItemSpacing.y, afterTabs.y)};
        ImGui::SetCursorScreenPos(at);
    };
    /* After an item: its right end and spacing, and the lowest bottom of this row */
    const auto advance = [&] {
        at.x = ImGui::GetItemRectMax().x + style.ItemSpacing.x;
        rowBottom = std::max(rowBottom, ImGui::GetItemRectMax().y);
    };

    bool filtersChanged = false;
    const std::pair<const char*, bool*> filters[]{{"Errors", &state.showErrors}, {"Warnings", &state.showWarnings},
        {"Info", &state.showInfo}};
    for(const auto& [label, value]: filters) {
        placeNext(Ui::checkboxWidth(label));
        filtersChanged |= Ui::checkbox(label, value);
        advance();
    }

    scrollRequest = false;
    const float autoScrollWidth = Ui::checkboxWidth("Auto-scroll");
    placeNext(autoScrollWidth + style.ItemSpacing.x + buttonSize);
    at.x = std::max(at.x, right - buttonSize - style.ItemSpacing.x - autoScrollWidth);
    ImGui::SetCursorScreenPos(at);
    if(Ui::checkbox("Auto-scroll", &autoScroll) && autoScroll) scrollRequest = true;
    advance();

    /* The trash on the row of Auto-scroll, its glyph centred in its box: the icon font's glyphs
       are taller than a line of text, and drawn from the top of the tabs the glyph ran under the
       title bar */
    ImGui::SetCursorScreenPos(at);
    if(ImGui::InvisibleButton("delete", {buttonSize, buttonSize}))
        withLog(shownLog, [](CappedLog& lines) { lines.clear(); });
    const ImVec2 boxCenter = (ImGui::GetItemRectMin() + ImGui::GetItemRectMax())*0.5f;
    unsigned codepoint = 0;
    ImTextCharFromUtf8(&codepoint, TrashGlyph, nullptr);
    const ImFontGlyph* glyph = ImGui::GetFont()->FindGlyph(ImWchar(codepoint));
    const ImVec2 glyphCenter = glyph ? ImVec2{(glyph->X0 + glyph->X1)*0.5f, (glyph->Y0 + glyph->Y1)*0.5f} : ImVec2{};
    ImGui::GetWindowDrawList()->AddText({std::floor(boxCenter.x - glyphCenter.x), std::floor(boxCenter.y - glyphCenter.y)},
        ImGui::GetColorU32(ImGui::IsItemHovered() ? ImGuiCol_Text : ImGuiCol_TextDisabled), TrashGlyph);
    advance();
    /* Below the tabs and the switches, whichever ends lower */
    ImGui::SetCursorScreenPos({afterTabs.x, std::max(afterTabs.y, rowBottom + style.ItemSpacing.y)});

    ImGui::BeginChild("ConsoleScroll", {0.0f, 0.0f}, false, ImGuiWindowFlags_HorizontalScrollbar);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {4.0f, 1.0f});

    /* The new lines are filtered under the writers' lock; the lines in sight are copied under it
       and drawn after it is released */
    std::uint64_t count = 0;
    bool found = false;
    const bool info = state.showInfo, warnings = state.showWarnings, errors = state.showErrors;
    withLog(shownLog, [&](const CappedLog& log) {
        found = true;
        count = log.removedCount() + log.size();
        updateShownLines(log, info, warnings, errors);
    });
    if(!found) {
        _shownLines.clear();
        _shownLog = nullptr;
    }

    if(autoScroll && count != lineCount) scrollRequest = true;
    lineCount = count;

    const ConsoleLineSource source = [this](std::size_t first, std::size_t last, StringArray& out) {
        withLog(shownLog, [&](const CappedLog& log) {
            const std::uint64_t removed = log.removedCount();
            for(std::size_t i = first; i < last && i < _shownLines.size(); ++i) {
                const std::uint64_t number = _shownLines[i];
                out.add(number >= removed && number - removed < log.size() ? log[std::size_t(number - removed)] : std::string_view{});
            }
        });
    };
    ConsoleTextEx(_shownLines.size(), source, selection, filtersChanged, scrollRequest, {-1.0f, -1.0f});

    scrollRequest = false;
    ImGui::PopStyleVar();
    ImGui::EndChild();
}

}
