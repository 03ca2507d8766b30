/*
 * Draws a scrolling list of text lines in a child window and lets the user select and copy whole
 * lines. Each frame first fits the selection to the current line count, then lets mouse and keys
 * change it, and last fetches and draws the lines in sight. The selection belongs to the caller
 * and lives on between frames, whereas the line text is fetched anew. ImGui's active ID marks a
 * drag in progress, so the console keeps the mouse when it leaves the window.
 */
#include "LumaraEditor/Views/LogView/ConsoleTextEx.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include <imgui_internal.h>

#include "LumaraEditor/Views/LogView/LogLevels.h"

namespace LumaraEngine {

// The source can be called several times in a frame, once for a copy and once for each range of
// the clipper, so it has to give the same lines for the same positions throughout.
void ConsoleTextEx(std::size_t lineCount, const ConsoleLineSource& source, ConsoleSelection& selection,
    bool filtersChanged, bool scrollToEnd, const ImVec2& size)
{
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if(window->SkipItems) return;
    const ImGuiID id = window->GetID("##console");

    /* A selection in lines that the filters changed means nothing any more */
    if(filtersChanged || lineCount == 0) selection.active = false;
    // With 5 lines left, an anchor of 9 becomes 4. The test for zero keeps lineCount - 1 from
    // wrapping round.
    selection.anchor = std::min(selection.anchor, lineCount ? lineCount - 1 : 0);
    selection.cursor = std::min(selection.cursor, lineCount ? lineCount - 1 : 0);

    /* The frame of a multi-line text field */
    const ImGuiStyle& style = g.Style;
    // A size of 0 takes the defaults: the usual item width and a height of eight lines plus
    // padding.
    const ImVec2 frameSize = ImGui::CalcItemSize(size, ImGui::CalcItemWidth(), g.FontSize*8.0f + style.FramePadding.y*2.0f);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, style.Colors[ImGuiCol_FrameBg]);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, style.FrameRounding);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, style.FrameBorderSize);
    // The child gets no padding of its own, as the text is offset by FramePadding below.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
    const bool visible = ImGui::BeginChildEx("##console", id, frameSize, true,
        ImGuiWindowFlags_NoMove|ImGuiWindowFlags_HorizontalScrollbar);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    // ImGui wants EndChild even when BeginChildEx returns false.
    if(!visible) {
        ImGui::EndChild();
        return;
    }

    ImGuiWindow* child = ImGui::GetCurrentWindow();
    /* The child is an item of its window even without lines, as a text field's is */
    child->DC.NavLayersActiveMaskNext |= 1 << child->DC.NavLayerCurrent;
    const ImGuiIO& io = g.IO;
    const float lineHeight = g.FontSize;
    // Without vertical spacing the lines lie exactly lineHeight apart, which both lineAt and the
    // clipper rely on.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {style.ItemSpacing.x, 0.0f});
    ImGui::SetCursorPos(style.FramePadding);
    const float top = child->DC.CursorPos.y;
    const auto lineAt = [&](float y) {
        const float line = std::floor((y - top)/lineHeight);
        return line <= 0.0f ? std::size_t{0} : std::min(std::size_t(line), lineCount - 1);
    };

    /* The mouse: the console takes a click that no scroll bar took (so that the window does not
       move) and keeps it while the button is down */
    if(ImGui::IsWindowHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !g.ActiveId && !g.HoveredId) {
        ImGui::SetActiveID(id, child);
        ImGui::SetFocusID(id, child);
        ImGui::FocusWindow(child);
        if(lineCount) {
            const std::size_t line = lineAt(io.MousePos.y);
            if(!io.KeyShift || !selection.active) selection.anchor = line;
            selection.cursor = line;
            selection.active = true;
        }
    } else if(g.ActiveId == id) {
        if(io.MouseDown[ImGuiMouseButton_Left]) {
            // ImGui drops an active ID that is not kept alive in each frame, which would end the
            // drag.
            ImGui::KeepAliveID(id);
            if(lineCount && selection.active) selection.cursor = lineAt(io.MousePos.y);
            /* Dragged past the top or bottom: the text follows */
            if(io.MousePos.y < child->InnerRect.Min.y) ImGui::SetScrollY(child, child->Scroll.y - lineHeight);
            else if(io.MousePos.y > child->InnerRect.Max.y) ImGui::SetScrollY(child, child->Scroll.y + lineHeight);
        } else ImGui::ClearActiveID();
    }

    /* The keys, while the console has the focus (Cmd is Ctrl on this platform) */
    if(ImGui::IsWindowFocused()) {
        if(io.KeyCtrl && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_A)) && lineCount) {
            selection = {0, lineCount - 1, true};
        }
        if(io.KeyCtrl && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_C)) && selection.active) {
            StringArray copied;
            // The source excludes its last position, hence the + 1: anchor 5 and cursor 2 fetch 2
            // up to but not including 6. Lines out of sight are copied too.
            source(std::min(selection.anchor, selection.cursor), std::max(selection.anchor, selection.cursor) + 1, copied);
            ImGui::SetClipboardText(join(copied, '\n').c_str());
        }
        // A page is one line short of the visible height, so one line stays in view as a guide,
        // but it is never less than a line.
        const float page = std::max(lineHeight, child->InnerRect.GetHeight() - lineHeight);
        if(ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_PageUp))) ImGui::SetScrollY(child, child->Scroll.y - page);
        if(ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_PageDown))) ImGui::SetScrollY(child, child->Scroll.y + page);
    }

    /* The lines in sight, fetched a range at a time */
    const std::size_t selectedFirst = std::min(selection.anchor, selection.cursor);
    const std::size_t selectedLast = std::max(selection.anchor, selection.cursor);
    const ImU32 textColor = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 selectedColor = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
    StringArray lines;
    ImGuiListClipper clipper;
    // The clipper counts in int. Given the line height, it need not measure a first line.
    clipper.Begin(int(std::min<std::size_t>(lineCount, INT_MAX)), lineHeight);
    while(clipper.Step()) {
        const std::size_t first = std::size_t(clipper.DisplayStart);
        // The source appends, so the previous range has to go first.
        lines.clear();
        source(first, std::size_t(clipper.DisplayEnd), lines);
        for(std::size_t i = first; i != std::size_t(clipper.DisplayEnd); ++i) {
            // A source that returns fewer lines than asked for leaves empty rows instead of a read
            // past the array.
            const std::string_view line = i - first < lines.size() ? lines[i - first] : std::string_view{};
            ImGui::SetCursorPosX(style.FramePadding.x);
            const ImVec2 position = child->DC.CursorPos;
            const ImRect box{position, {position.x + ImGui::CalcTextSize(line.data(), line.data() + line.size()).x,
                position.y + lineHeight}};
            // Moves the cursor on before the visibility test, so that a skipped line still takes
            // up its height.
            ImGui::ItemSize(box.GetSize());
            if(!ImGui::ItemAdd(box, child->GetID(int(i)))) continue;
            // Drawn before the text so as to lie behind it, and at least as wide as the visible
            // area, so that short lines are marked across the whole row.
            if(selection.active && i >= selectedFirst && i <= selectedLast)
                child->DrawList->AddRectFilled({child->InnerClipRect.Min.x, box.Min.y},
                    {std::max(box.Max.x, child->InnerClipRect.Max.x), box.Max.y}, selectedColor);
            const ImU32 color = isError(line) ? ConsoleErrorColor : isWarning(line) ? ConsoleWarningColor : textColor;
            child->DrawList->AddText(g.Font, g.FontSize, position, color, line.data(), line.data() + line.size());
        }
    }
    clipper.End();

    /* One line more than the text */
    ImGui::Dummy({0.0f, lineHeight});
    /* Applied, and clamped to the end, when the child begins next */
    if(scrollToEnd) ImGui::SetScrollY(child, child->DC.CursorMaxPos.y - child->DC.CursorStartPos.y);

    ImGui::PopStyleVar();
    ImGui::EndChild();
}

}
