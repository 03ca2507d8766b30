#include "LumaraEditor/FramePacing.h"

#include <vector>

#include <gtest/gtest.h>

using namespace LumaraEngine;
using namespace std::chrono_literals;

namespace {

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

}
