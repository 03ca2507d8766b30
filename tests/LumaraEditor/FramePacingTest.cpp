/*
 * Tables of cases for the arithmetic that paces the editor's frames: how long to pause after a
 * frame, which refresh rate to pace by, and whether the text caret changed phase since the last
 * drawing. The functions take plain numbers, so no display or clock is needed.
 */
#include "LumaraEditor/FramePacing.h"

#include <vector>

#include <gtest/gtest.h>

using namespace LumaraEngine;
using namespace std::chrono_literals;

namespace {

// The interval is a second divided by the rate, cut to whole nanoseconds: 60 Hz gives 16666666 ns,
// so a 2 ms frame leaves 14666666 ns. A frame longer than the interval gives zero, not a negative
// pause.
TEST(FramePacing, PauseFillsTheRefreshInterval) {
    const struct {
        const char* name;
        std::chrono::nanoseconds frameTime;
        int refreshRate;
        std::chrono::nanoseconds pause;
    } cases[]{
        {"a quick frame at 60 Hz", 2ms, 60, 16666666ns - 2ms},
        {"a frame the swap held to the display", 16666666ns, 60, 0ns},
        {"a slow frame", 40ms, 60, 0ns},
        {"an unknown rate is 60 Hz", 1ms, 0, 16666666ns - 1ms},
        {"a negative rate is 60 Hz", 1ms, -5, 16666666ns - 1ms},
        {"a fast display", 3ms, 144, 6944444ns - 3ms},
        {"no time at all", 0ns, 120, 8333333ns},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(framePause(c.frameTime, c.refreshRate), c.pause);
    }
}

TEST(FramePacing, RefreshRateIsTheFastestDisplays) {
    const struct {
        const char* name;
        std::vector<int> rates;
        int expected;
    } cases[]{
        {"no display", {}, 60},
        {"one display", {75}, 75},
        {"several", {60, 144, 0}, 144},
        {"none reports a rate", {0, 0}, 60},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(displayRefreshRate(c.rates), c.expected);
    }
}

// The caret shows for 0.8 s of each 1.2 s period. 12.1 s is 0.1 s into a period, and 0.75 s more
// reaches 0.85 s, past the hiding point. A negative time means just typed, and the caret stays
// shown.
TEST(FramePacing, CaretBlinksAtItsPhaseChanges) {
    const struct {
        const char* name;
        float drawnAt, elapsed;
        bool blinked;
    } cases[]{
        {"just typed, shown", -0.3f, 0.2f, false},
        {"just typed, into the first period", -0.3f, 0.6f, false},
        {"shown, not yet hidden", 0.1f, 0.6f, false},
        {"hides at 0.8 s", 0.7f, 0.2f, true},
        {"hidden, not yet shown", 0.85f, 0.3f, false},
        {"shows again at 1.2 s", 1.1f, 0.2f, true},
        {"a later period", 12.1f, 0.75f, true},
        {"a whole period later, same phase", 0.1f, 1.25f, true},
        {"no time", 0.5f, 0.0f, false},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(caretBlinked(c.drawnAt, c.elapsed), c.blinked);
    }
}

}
