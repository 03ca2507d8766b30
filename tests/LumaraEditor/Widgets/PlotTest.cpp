/*
 * Draws plots with ImPlot in a headless ImGui window and checks the vertices and axis limits that
 * result. On each frame the fixture's callback opens the plot, runs setup and then items, and
 * records the plot area, limits and draw list. Tests assign those two functions, run frames with
 * simulated mouse input, and use screenX and screenY to turn values into the pixels where vertices
 * should be. The recorded values describe the last frame in which the plot was drawn.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "ImGuiHarness.h"
#include "LumaraEditor/Widgets/Plot.h"

using LumaraEngine::TestSupport::ImGuiHarness;

namespace {

/* A plot context current for the test, a plot "Plot" filling the harness window; `items` draws the
   items inside it, after the setup that `setup` does */
struct PlotTest: testing::Test {
    PlotTest() {
        context = ImPlot::CreateContext();
        ImPlot::SetCurrentContext(context);
        harness.setDraw([this] {
            // EndPlot may only follow a BeginPlot that returned true. On a skipped frame area,
            // limits and drawList keep their earlier values.
            if(!ImPlot::BeginPlot("Plot", {-1.0f, -32.0f})) return;
            ImPlot::SetupAxes("Frame", "Duration (ms)");
            // Setup calls have to come before the first item, because the items are placed with
            // the axes they settle.
            if(setup) setup();
            items();
            // These queries refer to the plot that is open, so they have to come before EndPlot.
            area = ImRect{ImPlot::GetPlotPos(), ImPlot::GetPlotPos() + ImPlot::GetPlotSize()};
            limits = ImPlot::GetPlotLimits();
            ImPlot::EndPlot();
            drawList = ImGui::GetWindowDrawList();
        });
    }
    // Destroys the context the field holds at the end, so a test that replaces the context has to
    // store the new one there.
    ~PlotTest() override { ImPlot::DestroyContext(context); }

    /* Vertices of `color` inside the plot area, left of its middle (clear of a legend in the
       north-east) */
    std::vector<ImVec2> lineVertices(ImU32 color) const {
        std::vector<ImVec2> out;
        for(const ImDrawVert& vertex: drawList->VtxBuffer)
            if(vertex.col == color && area.Contains(vertex.pos) && vertex.pos.x < area.GetCenter().x) out.push_back(vertex.pos);
        return out;
    }

    // Pixels count downwards, so yMin lies at the bottom edge. With limits 0 to 20, the value 5 is
    // a quarter of the height above it.
    float screenY(double value) const {
        return float(area.Max.y - (value - limits.yMin)/(limits.yMax - limits.yMin)*area.GetHeight());
    }
    float screenX(double value) const {
        return float(area.Min.x + (value - limits.xMin)/(limits.xMax - limits.xMin)*area.GetWidth());
    }

    ImGuiHarness harness;
    ImPlot::Context* context = nullptr;
    // May stay empty, which the callback checks for; items is called without a check and therefore
    // starts as a function that does nothing.
    std::function<void()> setup;
    std::function<void()> items = [] {};
    ImRect area;
    ImPlot::Limits limits{};
    ImDrawList* drawList = nullptr;
};

}

TEST_F(PlotTest, RingPlotsOldestFirstFromItsStart) {
    struct Case {
        const char* name;
        int capacity, count, start;
        int stride;         /* floats per entry; the series is the first */
    };
    // In the third case entries 0 to 55 fill slots 200 to 255 and entry 56 goes on at slot 0, so
    // the line must wrap at the capacity 256 and not at the count 100. The last case has 21 floats
    // per entry and wraps from slot 63 to 0 at entry 24.
    const Case cases[]{
        {"full ring starting at 150", 200, 200, 150, 1},
        {"full ring starting at 0", 200, 200, 0, 1},
        {"part of a ring wrapping at its capacity", 256, 100, 200, 1},
        {"interleaved frames", 64, 64, 40, 21},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        /* The entry written i-th (oldest first) holds the value i */
        std::vector<float> ring(std::size_t(c.capacity*c.stride), -100.0f);
        // The slot is wrapped first and then multiplied by the stride. Slots not written keep
        // -100, far below the axis, so reading one would pull the line off y = x.
        for(int i = 0; i != c.count; ++i) ring[std::size_t((c.start + i)%c.capacity*c.stride)] = float(i);
        // The limits are forced on each frame because the cases share one plot, which would
        // otherwise keep the range of an earlier count.
        setup = [&] { ImPlot::SetupAxesLimits(0.0, c.count, 0.0, c.count, ImGuiCond_Always); };
        items = [&] {
            // Scale 1 and start 0 give entry i the x value i. The stride is in bytes, the start
            // and the capacity in entries.
            ImPlot::PlotLine("##ring", ring.data(), c.count, 1.0, 0.0, c.start, int(c.stride*sizeof(float)), c.capacity);
        };
        harness.frame();
        /* Every vertex of the line lies on y = x */
        const std::vector<ImVec2> vertices = lineVertices(ImPlot::GetColormapColor(0));
        // Without enough vertices the loop below would pass without checking anything.
        ASSERT_GT(vertices.size(), 10u);
        for(const ImVec2& v: vertices) {
            // The inverse of screenX; the 3 pixels allowed below leave room for the thickness of
            // the line.
            const double x = limits.xMin + (v.x - area.Min.x)/area.GetWidth()*(limits.xMax - limits.xMin);
            ASSERT_NEAR(v.y, screenY(x), 3.0f) << "at x " << x;
        }
    }
}

TEST_F(PlotTest, ConstantSeriesDrawsItsLineAtOneHeight) {
    const std::vector<float> frames(300, 16.0f);
    setup = [] {
        ImPlot::SetupAxesLimits(0.0, 120.0, 0.0, 20.0, ImGuiCond_Once);
        ImPlot::SetupLegend(ImPlot::Location::NorthEast);
    };
    items = [&] {
        ImPlot::PushStyleVar(ImPlot::StyleVar::FillAlpha, 0.25f);
        ImPlot::PlotLine("Frame", frames.data(), int(frames.size()));
        ImPlot::PlotShaded("Shaded", frames.data(), int(frames.size()));
        ImPlot::PopStyleVar();
    };
    harness.frame();
    const std::vector<ImVec2> line = lineVertices(ImPlot::GetColormapColor(0));
    ASSERT_GT(line.size(), 10u);
    // The line's top and bottom edges both have to be within 2 pixels of the value 16, which rules
    // out a slope or a stray jump.
    const auto [low, high] = std::minmax_element(line.begin(), line.end(), [](ImVec2 a, ImVec2 b) { return a.y < b.y; });
    EXPECT_NEAR(low->y, screenY(16.0), 2.0f);
    EXPECT_NEAR(high->y, screenY(16.0), 2.0f);
    EXPECT_LE(std::min_element(line.begin(), line.end(), [](ImVec2 a, ImVec2 b) { return a.x < b.x; })->x, area.Min.x + 1.0f);

    /* The shaded area runs from the line down to 0 at a quarter of the colour's alpha */
    const ImU32 fill = (ImPlot::GetColormapColor(1) & ~IM_COL32_A_MASK) | (ImU32(64) << IM_COL32_A_SHIFT);
    const std::vector<ImVec2> shaded = lineVertices(fill);
    ASSERT_GT(shaded.size(), 10u);
    for(const ImVec2& v: shaded) {
        EXPECT_GE(v.y, screenY(16.0) - 1.0f);
        EXPECT_LE(v.y, screenY(0.0) + 1.0f);
    }
}

TEST_F(PlotTest, LimitsSetOnceSurviveZoomAndPan) {
    struct Case {
        const char* name;
        ImGuiCond condition;
        std::function<void(ImGuiHarness&, const ImRect&)> input;
        bool kept;
    };
    // kept tells whether the user's zoom or pan survives. A limit set once leaves it alone, while
    // one set on each frame overwrites it.
    const Case cases[]{
        {"zoom in, once", ImGuiCond_Once, [](ImGuiHarness& h, const ImRect& a) {
            h.mouseMove(a.GetCenter());
            h.wheel(2.0f);
            h.frame();
        }, true},
        {"pan, once", ImGuiCond_Once, [](ImGuiHarness& h, const ImRect& a) {
            h.mouseMove(a.GetCenter());
            h.frame();
            h.mouseDown();
            h.frame();
            h.mouseMove(a.GetCenter() + ImVec2{-100.0f, 50.0f});
            h.frame();
            h.mouseUp();
            h.frame();
        }, true},
        {"zoom in, always", ImGuiCond_Always, [](ImGuiHarness& h, const ImRect& a) {
            h.mouseMove(a.GetCenter());
            h.wheel(2.0f);
            h.frame();
        }, false},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        /* A new context: a plot that was never shown */
        ImPlot::DestroyContext(context);
        // No SetCurrentContext follows: the destroyed context was the current one, and ImPlot
        // makes a new context current when there is none.
        context = ImPlot::CreateContext();
        setup = [&] { ImPlot::SetupAxesLimits(0.0, 100.0, 0.0, 20.0, c.condition); };
        // Takes the mouse off the window so that hovering left from the previous case cannot
        // affect the first frame.
        harness.mouseMove({-1.0f, -1.0f});
        harness.frame();
        EXPECT_EQ(limits.xMin, 0.0);
        EXPECT_EQ(limits.xMax, 100.0);
        EXPECT_EQ(limits.yMax, 20.0);
        c.input(harness, area);
        harness.mouseMove({-1.0f, -1.0f});
        // Gives the setup further frames after the input, so that limits set on each frame are
        // back before they are compared.
        harness.frame(2);
        const bool changed = limits.xMin != 0.0 || limits.xMax != 100.0 || limits.yMin != 0.0 || limits.yMax != 20.0;
        EXPECT_EQ(changed, c.kept);
    }
}

TEST_F(PlotTest, ZoomKeepsThePointUnderTheMouseAndPanFollowsIt) {
    setup = [] { ImPlot::SetupAxesLimits(0.0, 100.0, 0.0, 20.0, ImGuiCond_Once); };
    harness.frame();
    // A point a quarter of the way along both axes, away from the centre, so that a zoom about the
    // centre would give other limits.
    const ImVec2 mouse{screenX(25.0), screenY(5.0)};
    harness.mouseMove(mouse);
    harness.wheel(1.0f);
    harness.frame(2);
    /* 0.8 of the range, about (25, 5) */
    EXPECT_NEAR(limits.xMin, 25.0 - 25.0*0.8, 1.0e-9);
    // The range shrinks from 100 to 80, with 5 taken off at the left and 15 at the right, which
    // leaves 5 to 85 and 25 still a quarter of the way along.
    EXPECT_NEAR(limits.xMax, 25.0 + 75.0*0.8, 1.0e-9);
    EXPECT_NEAR(limits.yMax - limits.yMin, 16.0, 1.0e-9);

    /* Dragging 100 pixels right shows what lay 100 pixels left */
    const ImPlot::Limits before = limits;
    // Taken from the zoomed limits, because a pixel now stands for less than it did before the
    // wheel.
    const double perPixel = (before.xMax - before.xMin)/area.GetWidth();
    harness.mouseDown();
    harness.frame();
    harness.mouseMove(mouse + ImVec2{100.0f, 0.0f});
    harness.frame();
    harness.mouseUp();
    harness.frame();
    // The contents follow the mouse to the right, so the limits move down by 100 pixels' worth of
    // x.
    EXPECT_NEAR(limits.xMin, before.xMin - 100.0*perPixel, 1.0e-6);
    EXPECT_NEAR(limits.yMin, before.yMin, 1.0e-9);
}

TEST_F(PlotTest, LineHiddenByDefaultDrawsNothingUntilItsLegendEntryIsClicked) {
    const std::vector<float> values{1.0f, 5.0f, 2.0f, 8.0f, 3.0f, 9.0f, 4.0f, 7.0f, 6.0f, 5.0f};
    setup = [] {
        ImPlot::SetupAxesLimits(0.0, 9.0, 0.0, 10.0, ImGuiCond_Once);
        ImPlot::SetupLegend(ImPlot::Location::NorthEast);
    };
    items = [&] {
        // Colours go by the order of the items, so this line has colour 0 and the hidden one
        // colour 1 from the start.
        ImPlot::PlotLine("Shown", values.data(), int(values.size()));
        /* Hidden on first appearance only: the legend toggles it afterwards */
        ImPlot::HideNextItem(true, ImGuiCond_Once);
        ImPlot::PlotLine("Hidden", values.data(), int(values.size()));
    };
    const ImU32 shown = ImPlot::GetColormapColor(0), hidden = ImPlot::GetColormapColor(1);
    harness.frame(2);
    EXPECT_FALSE(lineVertices(shown).empty());
    EXPECT_TRUE(lineVertices(hidden).empty());

    const ImGuiID hiddenEntry = ImGuiHarness::id({"Plot", "Hidden"});
    const ImGuiID shownEntry = ImGuiHarness::id({"Plot", "Shown"});
    harness.click(harness.itemCenter(hiddenEntry));
    harness.frame();
    EXPECT_FALSE(lineVertices(hidden).empty());
    EXPECT_FALSE(lineVertices(shown).empty());

    /* A click on the legend toggles without panning */
    const ImPlot::Limits before = limits;
    harness.click(harness.itemCenter(shownEntry));
    harness.frame();
    EXPECT_TRUE(lineVertices(shown).empty());
    EXPECT_FALSE(lineVertices(hidden).empty());
    EXPECT_EQ(limits.xMin, before.xMin);
    EXPECT_EQ(limits.yMin, before.yMin);
}

TEST_F(PlotTest, ContextsKeepTheirOwnPlots) {
    /* The first context saw the plot and its zoom; a second one starts from the setup again */
    setup = [] { ImPlot::SetupAxesLimits(0.0, 10.0, 0.0, 10.0, ImGuiCond_Once); };
    harness.frame();
    harness.mouseMove(area.GetCenter());
    harness.wheel(1.0f);
    harness.frame(2);
    EXPECT_NE(limits.xMax, 10.0);

    ImPlot::Context* other = ImPlot::CreateContext();
    // Creating a context while another is current leaves the current one in place, hence the
    // explicit switch below.
    EXPECT_EQ(ImPlot::GetCurrentContext(), context);
    ImPlot::SetCurrentContext(other);
    harness.mouseMove({-1.0f, -1.0f});
    harness.frame();
    EXPECT_EQ(limits.xMax, 10.0);
    // Without an argument this destroys the current context and leaves none, so the first one has
    // to be set again before the next frame draws a plot.
    ImPlot::DestroyContext();
    EXPECT_EQ(ImPlot::GetCurrentContext(), nullptr);
    ImPlot::SetCurrentContext(context);
    harness.frame();
    // The zoom made at the start is still there, although the same plot was drawn in another
    // context in between.
    EXPECT_NE(limits.xMax, 10.0);
}
