/*
 * Draws the spinner in a headless ImGui window and checks its shape from the raw vertices. The
 * fixture's callback keeps only the positions added by the latest frame; the test groups them into
 * dots, checks their bounds and compares two moments of the animation.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "ImGuiHarness.h"
#include "LumaraEditor/Widgets/Spinner.h"

using LumaraEngine::TestSupport::ImGuiHarness;

namespace {

/* The vertices the spinner adds to the window's draw list, in one frame */
struct SpinnerTest: testing::Test {
    SpinnerTest() {
        harness.setDraw([this] {
            ImDrawList* drawList = ImGui::GetWindowDrawList();
            // The window may have vertices of its own in the list already, so only those from this
            // index on belong to the spinner.
            const int first = drawList->VtxBuffer.Size;
            ImGui::SetCursorScreenPos({100.0f, 100.0f});
            drawn = ImSpinner::Spinner("##spinner", radius, 3.0f, ImColor{0.9f, 0.0f, 0.53f, 1.0f}, 6.0f, dots);
            vertices.clear();
            for(int i = first; i != drawList->VtxBuffer.Size; ++i) vertices.push_back(drawList->VtxBuffer[i].pos);
        });
    }

    /* Groups of vertices within 2.5 pixels of a neighbour */
    int clusters() const {
        std::vector<bool> seen(vertices.size(), false);
        int count = 0;
        for(std::size_t i = 0; i != vertices.size(); ++i) {
            if(seen[i]) continue;
            ++count;
            // Flood fill: each vertex found brings in its own neighbours, so the far sides of a
            // dot join through the vertices between them. Dots must be at least 2.5 pixels apart
            // to count separately.
            std::vector<std::size_t> open{i};
            seen[i] = true;
            while(!open.empty()) {
                const ImVec2 p = vertices[open.back()];
                open.pop_back();
                for(std::size_t k = 0; k != vertices.size(); ++k) {
                    const ImVec2 d = vertices[k] - p;
                    if(!seen[k] && std::sqrt(d.x*d.x + d.y*d.y) < 2.5f) {
                        seen[k] = true;
                        open.push_back(k);
                    }
                }
            }
        }
        return count;
    }

    ImGuiHarness harness;
    float radius = 16.0f;
    int dots = 3;
    bool drawn = false;
    std::vector<ImVec2> vertices;
};

}

TEST_F(SpinnerTest, DrawsItsDotsAndMovesThem) {
    for(int count: {3, 5}) {
        SCOPED_TRACE(count);
        dots = count;
        harness.frame();
        ASSERT_TRUE(drawn);
        EXPECT_EQ(clusters(), count);
        for(const ImVec2& v: vertices) {
            // The spinner starts at x = 100 and is two radii wide, so with radius 16 its vertices
            // lie between 100 and 132, give or take a pixel.
            EXPECT_GE(v.x, 100.0f - 1.0f);
            EXPECT_LE(v.x, 100.0f + 2.0f*radius + 1.0f);
        }
        const std::vector<ImVec2> before = vertices;
        /* 0.1 s later (the harness's frames are 1/60 s) */
        harness.frame(6);
        // The vertices are compared pair by pair, which needs the same number in both frames.
        ASSERT_EQ(vertices.size(), before.size());
        float moved = 0.0f;
        for(std::size_t i = 0; i != vertices.size(); ++i)
            moved = std::max(moved, std::abs(vertices[i].x - before[i].x) + std::abs(vertices[i].y - before[i].y));
        EXPECT_GT(moved, 5.0f);
    }
}
