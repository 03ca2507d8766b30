#pragma once
// Line plots for the timing view: a plot area with titled axes, ticks and a grid, lines of float
// series (ring buffers included) that the user pans with the left mouse button, zooms with the
// wheel and shows or hides through the legend. The plots' state (limits, line visibility and
// colours) lives in a context that its owner creates and destroys; main thread only.
//
// Usage, once per frame:
//     if(ImPlot::BeginPlot("Profile Data", {-1, -32})) {
//         ImPlot::SetupAxes("Frame", "Duration (ms)");
//         ImPlot::SetupAxesLimits(0, 120, 0, 20, ImGuiCond_Once);
//         ImPlot::SetupLegend(ImPlot::Location::NorthEast);
//         ImPlot::HideNextItem(true, ImGuiCond_Once);
//         ImPlot::PlotLine("Frame", values, count, 1.0, 0.0, start, stride, capacity);
//         ImPlot::EndPlot();
//     }

#include <imgui.h>

namespace ImPlot {

// The remembered state of every plot drawn while it was current.
struct Context;

// A corner or side of the plot area (the legend's place).
enum class Location: int {
    Center = 0,
    North = 1 << 0,
    South = 1 << 1,
    West = 1 << 2,
    East = 1 << 3,
    NorthWest = North|West,
    NorthEast = North|East,
    SouthWest = South|West,
    SouthEast = South|East,
};

// Style values of the following items.
enum class StyleVar: int {
    FillAlpha,      // alpha factor of shaded areas (1 at first)
    LineWeight,     // line thickness in pixels (1 at first)
};

// The plot area and the axis ranges of a plot.
struct Limits {
    double xMin, xMax, yMin, yMax;
};

// A new context; it becomes current when none is.
Context* CreateContext();
// Destroys `context` (the current one when null); when it was current, none is current after.
void DestroyContext(Context* context = nullptr);
Context* GetCurrentContext();
void SetCurrentContext(Context* context);

// Begins the plot `title` (its ID in the current window; the text before "##" is drawn above the
// plot) of `size` (ImGui item size rules: 0 is the default width or height of 400×300, negative
// leaves that much room at the right or bottom). False when it is clipped away: then neither the
// setup calls, the items nor EndPlot may follow. Aborts without a current context.
bool BeginPlot(const char* title, const ImVec2& size = ImVec2{-1.0f, 0.0f});
// Ends the plot: draws the legend, whose entries toggle their lines when clicked.
void EndPlot();

// Setup, after BeginPlot and before the first item. Axis labels (none when null).
void SetupAxes(const char* xLabel, const char* yLabel);
// The axis ranges: with ImGuiCond_Once only when the plot is first shown (later pans and zooms
// stay), with ImGuiCond_Always every frame. Until set, both axes span 0 to 1.
void SetupAxesLimits(double xMin, double xMax, double yMin, double yMax, ImGuiCond condition = ImGuiCond_Once);
// The legend's place in the plot area (north-west until set).
void SetupLegend(Location location);

// Hides (or shows) the next item: with ImGuiCond_Once when it first appears in the plot (the
// legend toggles it afterwards), with ImGuiCond_Always every frame.
void HideNextItem(bool hidden = true, ImGuiCond condition = ImGuiCond_Once);

// A line through `count` points: point i is (xStart + i·xScale, the float at byte offset
// ((offset + i) mod ringSize)·stride from `values`), so a ring buffer of `ringSize` entries (0
// means `count`) plots from `offset`, oldest first. The label names it in the legend (none for a
// label starting with "##"); each label gets the next colour of the plot on its first appearance.
void PlotLine(const char* label, const float* values, int count, double xScale = 1.0, double xStart = 0.0,
    int offset = 0, int stride = sizeof(float), int ringSize = 0);
// The area between the same points and the height `yReference`, filled with the item's colour at
// the fill alpha.
void PlotShaded(const char* label, const float* values, int count, double yReference = 0.0, double xScale = 1.0,
    double xStart = 0.0, int offset = 0, int stride = sizeof(float), int ringSize = 0);

// The style stack: push a value for the following items, pop `count` values.
void PushStyleVar(StyleVar variable, float value);
void PopStyleVar(int count = 1);

// The colour of a plot's `index`-th item (in order of first appearance), wrapping around.
ImU32 GetColormapColor(int index);

// Inside a plot (ends its setup): the screen position and size of the plot area and its axis
// ranges as drawn this frame.
ImVec2 GetPlotPos();
ImVec2 GetPlotSize();
Limits GetPlotLimits();

}
