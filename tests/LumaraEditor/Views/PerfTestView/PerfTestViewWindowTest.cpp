/* The PerfTestView module library in the window application: the spinner of a running benchmark
   moves on the screen. */

#include <chrono>

#include "LumaraEditor/BenchmarkState.h"
#include "LumaraEditor/Views/ModuleWindowFixture.h"

using namespace LumaraEngine;

namespace {

using PerfTestViewWindow = ModuleWindowFixture;

}

TEST_F(PerfTestViewWindow, SpinnerMovesWhileABenchmarkRuns) {
    start("PerfTestView", LUMARA_PERFTESTVIEW_MODULE);
    ASSERT_NE(module(9), nullptr) << output.errors();
    ASSERT_TRUE(application->_editor->_benchmark);
    application->_editor->_benchmark->progress.set(0.5f);
    place(9, "Benchmark", {600.0f, 400.0f});

    /* Frames until the window shows something else, which only the spinner's turning does */
    const WindowPixels first = windowPixels("Benchmark");
    ASSERT_FALSE(first.rgba.empty());
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes{1};
    bool changed = false;
    while(!changed && std::chrono::steady_clock::now() < until)
        changed = windowPixels("Benchmark").rgba != first.rgba;
    EXPECT_TRUE(changed);
}
