#include "LumaraEditor/Views/LogView/ConsoleTextEx.h"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "LumaraEditor/Views/LogView/LogLevels.h"

namespace LumaraEngine {

void ConsoleTextEx(const StringArrayView& lines, const char* text, std::size_t textSize, bool filtersChanged,
    bool scrollToEnd, const ImVec2& size)
{
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if(window->SkipItems) return;
    const ImGuiID id = window->GetID("##console");

    /* A selection in lines that the filters changed means nothing any more */
    ImGuiInputTextState* state = ImGui::GetInputTextState(id);
    if(filtersChanged && state) state->ClearSelection();

    /* The field does everything but the text, which it draws invisible; the lines are drawn over
       it in their colours below. Read-only: the buffer is never written. */
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
    ImGui::InputTextMultiline("##console", const_cast<char*>(text), std::max<std::size_t>(textSize, 1), size,
        ImGuiInputTextFlags_ReadOnly);
    ImGui::PopStyleColor();

    /* The field's child window, "<window>/##console_<ID>" */
    char name[512];
    ImFormatString(name, sizeof(name), "%s/%s_%08X", window->Name, "##console", id);
    ImGuiWindow* child = ImGui::FindWindowByName(name);
    if(!child || !child->Active) return;

    /* The field draws its text from the frame padding inside the child, shifted by its horizontal
       scroll while it is being used */
    state = ImGui::GetInputTextState(id);
    const bool scrolledText = state && (g.ActiveId == id ||
        g.ActiveId == ImGui::GetWindowScrollbarID(child, ImGuiAxis_X) ||
        g.ActiveId == ImGui::GetWindowScrollbarID(child, ImGuiAxis_Y));
    const ImVec2 origin{child->DC.CursorStartPos.x + g.Style.FramePadding.x - (scrolledText ? state->ScrollX : 0.0f),
        child->DC.CursorStartPos.y + g.Style.FramePadding.y};

    const float fontSize = g.FontSize;
    const ImRect clip = child->InnerClipRect;
    const std::size_t first = std::size_t(std::max(0.0f, std::floor((clip.Min.y - origin.y)/fontSize)));
    const std::size_t last = std::min(lines.size(), std::size_t(std::max(0.0f, std::ceil((clip.Max.y - origin.y)/fontSize))));
    const ImU32 textColor = ImGui::GetColorU32(ImGuiCol_Text);
    child->DrawList->PushClipRect(clip.Min, clip.Max, false);
    for(std::size_t i = first; i < last; ++i) {
        const std::string_view line = lines[i];
        const ImU32 color = isError(line) ? ConsoleErrorColor : isWarning(line) ? ConsoleWarningColor : textColor;
        child->DrawList->AddText(g.Font, fontSize, {origin.x, origin.y + float(i)*fontSize}, color,
            line.data(), line.data() + line.size());
    }
    child->DrawList->PopClipRect();

    /* One line more than the text, counted from its line feeds */
    const std::size_t textLines = std::size_t(std::count(text, text + std::max<std::size_t>(textSize, 1) - 1, '\n')) + 1;
    child->DC.CursorMaxPos.y = std::max(child->DC.CursorMaxPos.y,
        child->DC.CursorStartPos.y + float(textLines + 1)*fontSize);

    /* Applied, and clamped to the end, when the child begins next */
    if(scrollToEnd) ImGui::SetScrollY(child, child->DC.CursorMaxPos.y - child->DC.CursorStartPos.y);
}

}
