/*
 * Draws immediate-mode 2D plots through ImGui's window draw list, with pan, zoom and a clickable
 * legend, and keeps each plot's axis ranges and item visibility in a context between frames.
 * BeginPlot selects the remembered plot, and the setup calls then only record labels, limits and
 * legend position. The first item, a getter or EndPlot runs finishSetup once, which lays out the
 * area, applies mouse input, draws the axes and pushes a clip rectangle. Items map their values
 * through the resulting limits, so setup has to come before them. EndPlot removes the clip, draws
 * the legend and closes the plot.
 */
#include "LumaraEditor/Widgets/Plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <imgui_internal.h>

#include "Base/Assert.h"

namespace ImPlot {

namespace {

/* What a plot remembers between frames */
struct Item {
    // Hash of the label below the plot's own ID, so equal labels in two plots are separate items.
    ImGuiID id;
    bool shown = true;
    // Chosen when the item first appears and kept from then on, so hiding other items does not
    // recolour it.
    ImU32 color;
};

struct Plot {
    // Set by the first finishSetup of this plot, even if the caller gave no limits; from then on
    // SetupAxesLimits with ImGuiCond_Once leaves the user's pan and zoom alone.
    bool limitsSet = false;
    Limits limits{0.0, 1.0, 0.0, 1.0};
    std::vector<Item> items;            /* in order of first appearance */
    ImRect legend;                      /* as drawn last frame */
};

// One row of the legend. The list is cleared in BeginPlot and refilled by item(), so a row exists
// only for items plotted this frame, while their visibility stays in Plot::items.
struct LegendEntry {
    ImGuiID id;
    std::string label;
};

constexpr ImU32 Palette[]{
    IM_COL32(0, 114, 189, 255), IM_COL32(217, 83, 25, 255), IM_COL32(237, 177, 32, 255),
    IM_COL32(126, 47, 142, 255), IM_COL32(119, 172, 48, 255), IM_COL32(77, 190, 238, 255),
    IM_COL32(162, 20, 47, 255), IM_COL32(255, 105, 180, 255), IM_COL32(0, 160, 120, 255),
    IM_COL32(160, 160, 160, 255),
};
// An int on purpose of the arithmetic in GetColormapColor: with an unsigned size a negative index
// would be converted before the remainder is taken.
constexpr int PaletteSize = sizeof(Palette)/sizeof(Palette[0]);

constexpr float DefaultWidth = 400.0f;
constexpr float DefaultHeight = 300.0f;
constexpr float Padding = 8.0f;
constexpr float TickLength = 4.0f;
constexpr float XTickSpacing = 80.0f;   /* pixels between x ticks, at least */
constexpr float YTickSpacing = 40.0f;
constexpr float LegendMargin = 6.0f;
constexpr float LegendPadding = 4.0f;
/* One wheel step scales the ranges by this factor (zooming in for positive steps) */
constexpr double ZoomStep = 0.8;

}

// State of one plotting context: the plots remembered by ID, the scratch data of the plot now
// open, and the style values. The scratch data is reset by BeginPlot, the style values are not, so
// a pushed style carries over from one plot to the next until it is popped.
struct Context {
    // Entries are added by BeginPlot and not erased; pointers to the elements of an unordered_map
    // survive rehashing, which `plot` below relies on.
    std::unordered_map<ImGuiID, Plot> plots;

    /* The plot between BeginPlot and EndPlot */
    Plot* plot = nullptr;
    ImGuiID plotId = 0;
    std::string title;
    // `frame` is the whole widget in screen coordinates; `area` is the part inside the axes and
    // equals `frame` until finishSetup has made room for the labels.
    ImRect frame, area;
    std::string xLabel, yLabel;
    Location legendLocation = Location::NorthWest;
    bool setupDone = false;
    std::vector<LegendEntry> legend;
    // A visibility request from HideNextItem, waiting for the next item(), which clears it whether
    // or not its condition let it apply.
    bool hidePending = false;
    bool hideValue = false;
    ImGuiCond hideCondition = ImGuiCond_Once;

    float fillAlpha = 1.0f;
    float lineWeight = 1.0f;
    // The values that were replaced by PushStyleVar, newest last.
    std::vector<std::pair<StyleVar, float>> styleStack;
};

namespace {

Context* currentContext = nullptr;

Context& context(const char* function) {
    LUMARA_ASSERT(currentContext, "ImPlot::" << function << "(): no current context");
    return *currentContext;
}

// Entry check for calls that need an open plot, that is, between a BeginPlot that returned true
// and its EndPlot.
Context& plotContext(const char* function) {
    Context& c = context(function);
    LUMARA_ASSERT(c.plot, "ImPlot::" << function << "(): not inside a plot");
    return c;
}

/* Ticks of a range: 1, 2 or 5 times a power of ten, at least `spacing` pixels apart */
std::vector<double> ticks(double min, double max, float pixels, float spacing) {
    // For 0 to 1 over 300 pixels at 40 pixels spacing, 7 intervals fit, so raw is about 0.143,
    // magnitude 0.1 and normalized 1.43. That rounds up to 2, giving a step of 0.2 and ticks 60
    // pixels apart.
    std::vector<double> out;
    const double range = max - min;
    // Written as negated comparisons so that NaN also ends here with no ticks.
    if(!(range > 0.0) || !(pixels > 0.0f)) return out;
    const double raw = range/std::max(1.0, std::floor(double(pixels)/double(spacing)));
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double normalized = raw/magnitude;
    // Rounding is always upwards, because a smaller step would put the ticks closer together than
    // `spacing`.
    const double step = (normalized <= 1.0 ? 1.0 : normalized <= 2.0 ? 2.0 : normalized <= 5.0 ? 5.0 : 10.0)*magnitude;
    // The small tolerance keeps a last tick that accumulated rounding error pushed just above max.
    // The count limit ends the loop even when the step is too small to change `tick` at that
    // magnitude.
    for(double tick = std::ceil(min/step)*step; tick <= max + step*1.0e-9 && out.size() < 1000; tick += step)
        out.push_back(std::abs(tick) < step*1.0e-9 ? 0.0 : tick);
    return out;
}

std::string tickLabel(double value) {
    char text[32];
    // Six significant digits hide the rounding error summed up by ticks(): 0.6000000000000001
    // prints as 0.6. Large values switch to an exponent, 1000000 becoming 1e+06.
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

/* The visible part of a label: up to "##" */
const char* labelEnd(const char* label) { return ImGui::FindRenderedTextEnd(label); }

/* Text turned a quarter counter-clockwise (read bottom to top), its box's top left at `position` */
void addVerticalText(ImDrawList* drawList, ImVec2 position, ImU32 color, const char* begin, const char* end) {
    const ImVec2 size = ImGui::CalcTextSize(begin, end);
    // The pivot is the bottom left of the turned box, since the text then runs upwards from it.
    // For a text 50 wide at (10, 100) the pivot is (10, 150), and the vertex 50 to its right turns
    // to 50 above it, back at (10, 100).
    const ImVec2 pivot{position.x, position.y + size.x};
    // Only vertices added from here on are turned; the buffer already holds the rest of the
    // window's drawing.
    const int first = drawList->VtxBuffer.Size;
    drawList->AddText(pivot, color, begin, end);
    for(int i = first; i != drawList->VtxBuffer.Size; ++i) {
        ImDrawVert& vertex = drawList->VtxBuffer[i];
        const ImVec2 relative = vertex.pos - pivot;
        vertex.pos = pivot + ImVec2{relative.y, -relative.x};
    }
}

// Maps a value to a screen x, xMin to the left edge and xMax to the right. It divides by the
// range, so it is meant for use after finishSetup has made the range positive.
double toX(const Context& c, double x) {
    const Limits& l = c.plot->limits;
    return c.area.Min.x + (x - l.xMin)/(l.xMax - l.xMin)*c.area.GetWidth();
}

// Same as toX but measured up from the bottom edge, because screen y grows downwards.
double toY(const Context& c, double y) {
    const Limits& l = c.plot->limits;
    return c.area.Max.y - (y - l.yMin)/(l.yMax - l.yMin)*c.area.GetHeight();
}

/* Pans and zooms with the mouse over the plot area */
void interact(Context& c) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* window = g.CurrentWindow;
    Limits& l = c.plot->limits;
    const ImGuiIO& io = ImGui::GetIO();
    const bool hovered = ImGui::ItemHoverable(c.area, c.plotId);
    /* The legend's entries come later in the frame and take the hover over the area */
    ImGui::SetItemAllowOverlap();
    // This frame's legend is laid out only in EndPlot, so last frame's rectangle decides whether a
    // click belongs to the legend instead of starting a pan.
    const bool overLegend = c.plot->legend.Contains(io.MousePos);

    if(hovered && !overLegend && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) ImGui::SetActiveID(c.plotId, window);
    // Tested by active ID and not by hover, so a drag goes on when the mouse leaves the area.
    if(g.ActiveId == c.plotId) {
        if(ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
            // The limits move against the mouse so the content follows it: 40 pixels right in an
            // area 400 wide showing 0 to 10 gives dx = 1 and a new range of -1 to 9. For y the
            // signs are swapped because of the flipped axis.
            const double dx = io.MouseDelta.x/c.area.GetWidth()*(l.xMax - l.xMin);
            const double dy = io.MouseDelta.y/c.area.GetHeight()*(l.yMax - l.yMin);
            l.xMin -= dx;
            l.xMax -= dx;
            l.yMin += dy;
            l.yMax += dy;
        } else ImGui::ClearActiveID();
    }

    if(hovered) {
        // Claims the wheel for the plot even in frames without wheel movement, so that the window
        // does not scroll while the mouse is over it.
        ImGui::SetItemUsingMouseWheel();
        if(io.MouseWheel != 0.0f) {
            /* About the point under the mouse */
            const double factor = std::pow(ZoomStep, double(io.MouseWheel));
            // Each limit keeps its distance to the value under the mouse, scaled by the factor.
            // One step in at mx = 2 over 0 to 10 gives 0.4 to 8.4, and 2 stays under the mouse.
            const double mx = l.xMin + (io.MousePos.x - c.area.Min.x)/c.area.GetWidth()*(l.xMax - l.xMin);
            const double my = l.yMin + (c.area.Max.y - io.MousePos.y)/c.area.GetHeight()*(l.yMax - l.yMin);
            l.xMin = mx - (mx - l.xMin)*factor;
            l.xMax = mx + (l.xMax - mx)*factor;
            l.yMin = my - (my - l.yMin)*factor;
            l.yMax = my + (l.yMax - my)*factor;
        }
    }
}

/* Lays out and draws the frame, axes and grid, after the setup calls; the items follow */
void finishSetup(Context& c) {
    // Several calls may reach this in one frame; only the first may lay out and handle input,
    // otherwise a pan would be applied twice and a second clip rectangle pushed.
    if(c.setupDone) return;
    c.setupDone = true;
    c.plot->limitsSet = true;
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float lineHeight = ImGui::GetTextLineHeight();

    /* Room for the title, the x tick labels and axis label, the y axis label and tick labels */
    ImRect area{c.frame.Min + ImVec2{Padding, Padding}, c.frame.Max - ImVec2{Padding, Padding}};
    const char* titleEnd = labelEnd(c.title.c_str());
    if(titleEnd != c.title.c_str()) area.Min.y += lineHeight + Padding/2.0f;
    area.Max.y -= lineHeight + TickLength;
    if(!c.xLabel.empty()) area.Max.y -= lineHeight + Padding/2.0f;
    if(!c.yLabel.empty()) area.Min.x += lineHeight + Padding/2.0f;
    // Mouse input needs the area, and the area needs the width of the y labels, so the width is
    // measured with the limits from before this frame's pan or zoom.
    const Limits before = c.plot->limits;
    float labelWidth = 0.0f;
    for(double tick: ticks(before.yMin, before.yMax, area.GetHeight(), YTickSpacing))
        labelWidth = std::max(labelWidth, ImGui::CalcTextSize(tickLabel(tick).c_str()).x);
    area.Min.x += labelWidth + TickLength + Padding/2.0f;
    // In a very small frame the labels can use up all the room; at least one pixel each way keeps
    // the divisions by width and height in interact, toX and toY defined.
    area.Max = ImMax(area.Max, area.Min + ImVec2{1.0f, 1.0f});
    c.area = area;

    // Runs before anything is drawn with the limits, so grid and items already show this frame's
    // pan or zoom.
    interact(c);
    Limits& l = c.plot->limits;
    /* An empty or inverted range after a zoom or from the caller would divide by zero */
    if(!(l.xMax > l.xMin)) l.xMax = l.xMin + 1.0e-9*std::max(1.0, std::abs(l.xMin));
    if(!(l.yMax > l.yMin)) l.yMax = l.yMin + 1.0e-9*std::max(1.0, std::abs(l.yMin));

    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 grid = ImGui::GetColorU32(ImGuiCol_Text, 0.15f);
    drawList->AddRectFilled(c.frame.Min, c.frame.Max, ImGui::GetColorU32(ImGuiCol_FrameBg), style.FrameRounding);
    drawList->AddRectFilled(area.Min, area.Max, ImGui::GetColorU32(ImGuiCol_WindowBg));
    if(titleEnd != c.title.c_str()) {
        const float width = ImGui::CalcTextSize(c.title.c_str(), titleEnd).x;
        drawList->AddText({c.frame.GetCenter().x - width/2.0f, c.frame.Min.y + Padding}, text, c.title.c_str(), titleEnd);
    }
    for(double tick: ticks(l.xMin, l.xMax, area.GetWidth(), XTickSpacing)) {
        const float x = std::round(float(toX(c, tick)));
        drawList->AddLine({x, area.Min.y}, {x, area.Max.y}, grid);
        drawList->AddLine({x, area.Max.y}, {x, area.Max.y + TickLength}, text);
        const std::string label = tickLabel(tick);
        const float width = ImGui::CalcTextSize(label.c_str()).x;
        drawList->AddText({x - width/2.0f, area.Max.y + TickLength}, text, label.c_str());
    }
    for(double tick: ticks(l.yMin, l.yMax, area.GetHeight(), YTickSpacing)) {
        const float y = std::round(float(toY(c, tick)));
        drawList->AddLine({area.Min.x, y}, {area.Max.x, y}, grid);
        drawList->AddLine({area.Min.x - TickLength, y}, {area.Min.x, y}, text);
        const std::string label = tickLabel(tick);
        const ImVec2 size = ImGui::CalcTextSize(label.c_str());
        drawList->AddText({area.Min.x - TickLength - size.x - 2.0f, y - size.y/2.0f}, text, label.c_str());
    }
    if(!c.xLabel.empty()) {
        const float width = ImGui::CalcTextSize(c.xLabel.c_str()).x;
        drawList->AddText({area.GetCenter().x - width/2.0f, c.frame.Max.y - Padding - lineHeight}, text, c.xLabel.c_str());
    }
    if(!c.yLabel.empty()) {
        const float height = ImGui::CalcTextSize(c.yLabel.c_str()).x;
        addVerticalText(drawList, {c.frame.Min.x + Padding, area.GetCenter().y - height/2.0f}, text,
            c.yLabel.c_str(), nullptr);
    }
    // Pushed last, since titles and tick labels lie outside the area and would be cut off. It
    // stays in force for the items until EndPlot pops it.
    drawList->PushClipRect(area.Min, area.Max, true);
}

/* The item `label` of the current plot, with the pending visibility applied; its legend entry is
   added for this frame */
Item& item(Context& c, const char* label) {
    // Settles area, limits and clipping before the caller draws. Setup calls for the axes that
    // follow come too late for this frame's layout.
    finishSetup(c);
    const ImGuiID id = ImGui::GetID(label);
    auto found = std::find_if(c.plot->items.begin(), c.plot->items.end(), [&](const Item& i) { return i.id == id; });
    const bool first = found == c.plot->items.end();
    if(first) {
        // Colours go by order of first appearance and start over after the tenth item.
        c.plot->items.push_back({id, true, Palette[c.plot->items.size()%PaletteSize]});
        found = c.plot->items.end() - 1;
    }
    // ImGuiCond_Always applies the request in each frame and so overrides clicks in the legend;
    // with another condition it only sets the state of an item seen for the first time.
    if(c.hidePending && (first || c.hideCondition == ImGuiCond_Always)) found->shown = !c.hideValue;
    c.hidePending = false;
    // A label with no text before "##" gets no legend row, so the user cannot toggle it there.
    if(labelEnd(label) != label) c.legend.push_back({id, std::string{label, labelEnd(label)}});
    // The reference points into a vector that grows with new items, so it must not be kept past
    // the next call of item().
    return *found;
}

float valueAt(const float* values, int index, int count, int offset, int stride, int ringSize) {
    // `offset` is the index of the first sample in a ring of `ringSize` values, or of `count` when
    // no ring size is given; `stride` is in bytes. With offset -1 and size 4, index 0 gives
    // position -1, which wraps to 3. `count` must be above zero when there is no ring size, which
    // screenPoints makes sure of.
    const int size = ringSize > 0 ? ringSize : count;
    const long long position = ((long long)offset + index)%size;
    return *reinterpret_cast<const float*>(reinterpret_cast<const char*>(values) + (position < 0 ? position + size : position)*stride);
}

/* The points of a series within the x range (one more on each side), in screen space */
std::vector<ImVec2> screenPoints(const Context& c, const float* values, int count, double xScale, double xStart,
    int offset, int stride, int ringSize)
{
    std::vector<ImVec2> out;
    if(count <= 0 || !values) return out;
    int first = 0, last = count - 1;
    const Limits& l = c.plot->limits;
    if(xScale > 0.0) {
        // Only samples near the visible range are visited, with the extra ones letting lines run
        // to the edge: limits 10 to 20 with scale 1 and start 0 give indices 9 to 21. Clamping
        // happens in double, before the conversion, as a far zoom could exceed the range of int.
        // Without a positive scale all samples are taken.
        first = int(std::clamp(std::floor((l.xMin - xStart)/xScale) - 1.0, 0.0, double(count - 1)));
        last = int(std::clamp(std::ceil((l.xMax - xStart)/xScale) + 1.0, 0.0, double(count - 1)));
    }
    out.reserve(last - first + 1);
    for(int i = first; i <= last; ++i) {
        const float y = valueAt(values, i, count, offset, stride, ringSize);
        // A NaN or infinite sample is dropped without leaving a gap, so its neighbours become
        // adjacent points and are joined.
        if(!std::isfinite(y)) continue;
        out.push_back({float(toX(c, xStart + i*xScale)), float(toY(c, y))});
    }
    return out;
}

}

Context* CreateContext() {
    Context* c = new Context;
    // The first context becomes current by itself; later ones need SetCurrentContext.
    if(!currentContext) currentContext = c;
    return c;
}

void DestroyContext(Context* c) {
    // Null stands for the current context. Destroying the current one leaves none current, and the
    // next plotting call would fail its check.
    if(!c) c = currentContext;
    if(c == currentContext) currentContext = nullptr;
    delete c;
}

Context* GetCurrentContext() { return currentContext; }

void SetCurrentContext(Context* c) { currentContext = c; }

// Returns false when the window skips its items or the frame is clipped. No plot is open then, so
// EndPlot must be called only after a true result.
bool BeginPlot(const char* title, const ImVec2& size) {
    Context& c = context("BeginPlot");
    LUMARA_ASSERT(!c.plot, "ImPlot::BeginPlot(): the plot" << c.title << "was not ended");
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if(window->SkipItems) return false;
    const ImGuiID id = window->GetID(title);
    const ImVec2 frameSize = ImGui::CalcItemSize(size, DefaultWidth, DefaultHeight);
    const ImRect frame{window->DC.CursorPos, window->DC.CursorPos + frameSize};
    // Takes up the layout space before the visibility test, so that a clipped plot still counts
    // for scrolling.
    ImGui::ItemSize(frame);
    if(!ImGui::ItemAdd(frame, id)) return false;

    c.plot = &c.plots[id];
    c.plotId = id;
    c.title = title;
    c.frame = frame;
    // Provisional; finishSetup replaces it.
    c.area = frame;
    c.xLabel.clear();
    c.yLabel.clear();
    c.legendLocation = Location::NorthWest;
    c.setupDone = false;
    c.legend.clear();
    // Drops a request that no item of the previous plot picked up.
    c.hidePending = false;
    /* Items and legend entries get their IDs below the plot's */
    ImGui::PushOverrideID(id);
    return true;
}

void SetupAxes(const char* xLabel, const char* yLabel) {
    Context& c = plotContext("SetupAxes");
    c.xLabel = xLabel ? std::string{xLabel, labelEnd(xLabel)} : std::string{};
    c.yLabel = yLabel ? std::string{yLabel, labelEnd(yLabel)} : std::string{};
}

// Applies the limits at once; with ImGuiCond_Once only until the plot has been laid out for the
// first time, with another condition in every call, which replaces the pan and zoom of earlier
// frames.
void SetupAxesLimits(double xMin, double xMax, double yMin, double yMax, ImGuiCond condition) {
    Context& c = plotContext("SetupAxesLimits");
    if(condition == ImGuiCond_Once && c.plot->limitsSet) return;
    c.plot->limits = {xMin, xMax, yMin, yMax};
}

// Read only in EndPlot, so unlike the axis setup it may also come after items.
void SetupLegend(Location location) { plotContext("SetupLegend").legendLocation = location; }

void HideNextItem(bool hidden, ImGuiCond condition) {
    Context& c = plotContext("HideNextItem");
    c.hidePending = true;
    c.hideValue = hidden;
    c.hideCondition = condition;
}

void PlotLine(const char* label, const float* values, int count, double xScale, double xStart, int offset,
    int stride, int ringSize)
{
    Context& c = plotContext("PlotLine");
    // Called before the visibility test, so a hidden item still gets its legend row and can be
    // switched on again.
    const Item& plotted = item(c, label);
    if(!plotted.shown) return;
    const std::vector<ImVec2> points = screenPoints(c, values, count, xScale, xStart, offset, stride, ringSize);
    if(points.size() >= 2)
        ImGui::GetWindowDrawList()->AddPolyline(points.data(), int(points.size()), plotted.color, 0, c.lineWeight);
}

void PlotShaded(const char* label, const float* values, int count, double yReference, double xScale, double xStart,
    int offset, int stride, int ringSize)
{
    Context& c = plotContext("PlotShaded");
    const Item& plotted = item(c, label);
    if(!plotted.shown) return;
    const std::vector<ImVec2> points = screenPoints(c, values, count, xScale, xStart, offset, stride, ringSize);
    const float reference = float(toY(c, yReference));
    // Scales the alpha of the item's own colour; the legend swatch keeps the unscaled one.
    const ImU32 color = ImGui::GetColorU32(ImGui::ColorConvertU32ToFloat4(plotted.color)*ImVec4{1.0f, 1.0f, 1.0f, c.fillAlpha});
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    for(std::size_t i = 1; i < points.size(); ++i) {
        const ImVec2 a = points[i - 1], b = points[i];
        /* A segment crossing the reference splits there, so each part is a convex quad */
        if((a.y - reference)*(b.y - reference) < 0.0f) {
            // Signs differ here, so b.y - a.y cannot be zero. With a.y = 100, b.y = 200 and the
            // reference at 150, t is 0.5 and the crossing lies halfway. A point exactly on the
            // reference takes the other branch.
            const float t = (reference - a.y)/(b.y - a.y);
            const ImVec2 crossing{a.x + (b.x - a.x)*t, reference};
            drawList->AddTriangleFilled(a, crossing, {a.x, reference}, color);
            drawList->AddTriangleFilled(crossing, b, {b.x, reference}, color);
        } else drawList->AddQuadFilled(a, b, {b.x, reference}, {a.x, reference}, color);
    }
}

void EndPlot() {
    Context& c = plotContext("EndPlot");
    // A plot without items has not been laid out yet; without this the pop below would have no
    // matching push.
    finishSetup(c);
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    drawList->PopClipRect();
    drawList->AddRect(c.area.Min, c.area.Max, ImGui::GetColorU32(ImGuiCol_Border));

    /* The legend: a row per entry, a click toggles its item */
    c.plot->legend = ImRect{};
    if(!c.legend.empty()) {
        const float lineHeight = ImGui::GetTextLineHeight();
        const float spacing = ImGui::GetStyle().ItemInnerSpacing.x;
        float width = 0.0f;
        for(const LegendEntry& entry: c.legend) width = std::max(width, ImGui::CalcTextSize(entry.label.c_str()).x);
        const ImVec2 size{LegendPadding*2.0f + lineHeight + spacing + width,
            LegendPadding*2.0f + lineHeight*float(c.legend.size())};
        const int location = int(c.legendLocation);
        // Starts centred; each direction bit in the location moves the box to that edge, so a
        // missing bit leaves that axis centred.
        ImVec2 position = c.area.GetCenter() - size*0.5f;
        if(location & int(Location::West)) position.x = c.area.Min.x + LegendMargin;
        if(location & int(Location::East)) position.x = c.area.Max.x - LegendMargin - size.x;
        if(location & int(Location::North)) position.y = c.area.Min.y + LegendMargin;
        if(location & int(Location::South)) position.y = c.area.Max.y - LegendMargin - size.y;
        const ImRect box{position, position + size};
        c.plot->legend = box;
        drawList->AddRectFilled(box.Min, box.Max, ImGui::GetColorU32(ImGuiCol_PopupBg, 0.85f));
        drawList->AddRect(box.Min, box.Max, ImGui::GetColorU32(ImGuiCol_Border));
        for(std::size_t i = 0; i != c.legend.size(); ++i) {
            const LegendEntry& entry = c.legend[i];
            // The search cannot fail: item() adds the item before its legend entry, and items are
            // not removed.
            Item& legendItem = *std::find_if(c.plot->items.begin(), c.plot->items.end(),
                [&](const Item& it) { return it.id == entry.id; });
            const ImVec2 rowMin{box.Min.x + LegendPadding, box.Min.y + LegendPadding + lineHeight*float(i)};
            const ImRect row{rowMin, {box.Max.x - LegendPadding, rowMin.y + lineHeight}};
            bool hovered = false, held = false;
            /* An item may appear twice in a frame: its second row only shows */
            const bool duplicate = std::any_of(c.legend.begin(), c.legend.begin() + i,
                [&](const LegendEntry& e) { return e.id == entry.id; });
            // The items are already drawn at this point, so a click changes the plot from the next
            // frame on, while the swatch and text below change at once.
            if(!duplicate && ImGui::ItemAdd(row, entry.id) && ImGui::ButtonBehavior(row, entry.id, &hovered, &held))
                legendItem.shown = !legendItem.shown;
            if(hovered) drawList->AddRectFilled(row.Min, row.Max, ImGui::GetColorU32(ImGuiCol_HeaderHovered));
            const ImU32 swatch = legendItem.shown ? legendItem.color : ImGui::GetColorU32(ImGuiCol_TextDisabled);
            const float inset = lineHeight*0.2f;
            drawList->AddRectFilled(row.Min + ImVec2{inset, inset}, row.Min + ImVec2{lineHeight - inset, lineHeight - inset}, swatch);
            drawList->AddText({row.Min.x + lineHeight + spacing, row.Min.y},
                ImGui::GetColorU32(legendItem.shown ? ImGuiCol_Text : ImGuiCol_TextDisabled), entry.label.c_str());
        }
    }

    // Matches the PushOverrideID in BeginPlot.
    ImGui::PopID();
    c.plot = nullptr;
}

// Needs a context but no open plot. The old value is saved with its variable, so nested pushes
// unwind in order: alpha 1, pushed to 0.5 and then 0.2, goes back to 0.5 after one pop.
void PushStyleVar(StyleVar variable, float value) {
    Context& c = context("PushStyleVar");
    float& target = variable == StyleVar::FillAlpha ? c.fillAlpha : c.lineWeight;
    c.styleStack.emplace_back(variable, target);
    target = value;
}

void PopStyleVar(int count) {
    Context& c = context("PopStyleVar");
    LUMARA_ASSERT(count >= 0 && std::size_t(count) <= c.styleStack.size(),
        "ImPlot::PopStyleVar(): popping" << count << "of" << c.styleStack.size() << "values");
    for(int i = 0; i != count; ++i) {
        const auto [variable, value] = c.styleStack.back();
        c.styleStack.pop_back();
        (variable == StyleVar::FillAlpha ? c.fillAlpha : c.lineWeight) = value;
    }
}

ImU32 GetColormapColor(int index) {
    // The second step brings negative indices into range: -1 has remainder -1, plus 10 is 9, the
    // last colour.
    return Palette[((index%PaletteSize) + PaletteSize)%PaletteSize];
}

// Like the two getters below, this completes the setup, so the axis labels and limits should be
// set before it is called.
ImVec2 GetPlotPos() {
    Context& c = plotContext("GetPlotPos");
    finishSetup(c);
    return c.area.Min;
}

ImVec2 GetPlotSize() {
    Context& c = plotContext("GetPlotSize");
    finishSetup(c);
    return c.area.GetSize();
}

Limits GetPlotLimits() {
    Context& c = plotContext("GetPlotLimits");
    finishSetup(c);
    // A copy that includes this frame's pan and zoom.
    return c.plot->limits;
}

}
