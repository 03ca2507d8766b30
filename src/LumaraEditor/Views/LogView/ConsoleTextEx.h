#pragma once
// `ConsoleTextEx`: the log view's read-only text area. It is ImGui's multi-line text field in
// read-only mode (frame, child window "##console", cursor, selection by mouse and keys, select
// all, copy, page up and down, scrolling) whose lines are drawn one by one in the colour of their
// level: errors red, warnings amber, everything else in the text colour.

#include <cstddef>

#include <imgui.h>

#include "LumaraEngine/StringArray.h"

namespace LumaraEngine {

// The colours of error and warning lines.
constexpr ImU32 ConsoleErrorColor = IM_COL32(255, 0, 0, 255);
constexpr ImU32 ConsoleWarningColor = IM_COL32(255, 204, 0, 255);

// Draws `lines`, which `text` holds joined with line feeds (`textSize` bytes with the terminating
// NUL, at least one). With `filtersChanged` a selection collapses to the cursor; with
// `scrollToEnd` the text scrolls to its end in the next frame. `size` as for ImGui's text fields
// ((-1, -1) fills the rest of the window). The content is one line taller than the text, so that
// the last line scrolls fully into view.
void ConsoleTextEx(const StringArrayView& lines, const char* text, std::size_t textSize, bool filtersChanged,
    bool scrollToEnd, const ImVec2& size);

}
