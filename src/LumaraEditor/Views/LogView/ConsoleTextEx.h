#pragma once
// `ConsoleTextEx`: the log view's read-only text area, a child window "##console" in the frame
// colours that shows a list of lines, each one font size below the last in the colour of its
// level (errors red, warnings amber, everything else in the text colour). Only the lines in sight
// are fetched and drawn (a list clipper), so its cost per frame does not grow with the log.
// Lines are selected whole: a click selects the line under the mouse, Shift+click and dragging
// extend the selection, Ctrl+A selects every line and Ctrl+C copies the selected lines to the
// clipboard; Page Up and Page Down scroll by a page.

#include <cstddef>
#include <functional>

#include <imgui.h>

#include "LumaraEngine/StringArray.h"

namespace LumaraEngine {

// The colours of error and warning lines.
constexpr ImU32 ConsoleErrorColor = IM_COL32(255, 0, 0, 255);
constexpr ImU32 ConsoleWarningColor = IM_COL32(255, 204, 0, 255);

// The selected lines of a console: from `anchor` to `cursor` (either may be the larger), both
// included, as positions in its line list; none while `active` is false.
struct ConsoleSelection {
    std::size_t anchor = 0;
    std::size_t cursor = 0;
    bool active = false;
};

// Adds lines `first` .. `last` - 1 of a console's line list to `out`, in order.
using ConsoleLineSource = std::function<void(std::size_t first, std::size_t last, StringArray& out)>;

// Draws a console of `lineCount` lines that `lines` fetches: in each frame only the lines in sight,
// line i as an item of ID `i` (as ImGui::PushID(int) makes it) inside the child, and the selected
// lines on Ctrl+C, joined with line feeds into the clipboard. With `filtersChanged` the selection
// goes; with `scrollToEnd` the text scrolls to its end in the next frame. `size` as for ImGui's
// text fields ((-1, -1) fills the rest of the window). The content is one line taller than the
// lines, so that the last line scrolls fully into view.
void ConsoleTextEx(std::size_t lineCount, const ConsoleLineSource& lines, ConsoleSelection& selection,
    bool filtersChanged, bool scrollToEnd, const ImVec2& size);

}
