#pragma once
// The pace of the window application's continuous frame loop: the swap interval holds the loop
// to the display's refresh only where the driver waits for the display (not under Xvfb, not with
// vertical sync turned off in the driver), so after each frame the loop rests for what is left
// of one refresh interval. Pure functions; the window application calls them.

#include <chrono>
#include <span>

namespace LumaraEngine {

// The refresh rate taken when no display reports one.
constexpr int DefaultRefreshRate = 60;

// What is left of one refresh interval of a display that refreshes `refreshRate` times a second
// (`DefaultRefreshRate` when it is 0 or less) after a frame that took `frameTime`; zero when the
// frame took the whole interval or longer.
std::chrono::nanoseconds framePause(std::chrono::nanoseconds frameTime, int refreshRate);

// The refresh rate the loop keeps to: the highest of the displays' `rates` (so that no display
// the window may be on is drawn for less often than it refreshes), `DefaultRefreshRate` when none
// is known (0 or less each).
int displayRefreshRate(std::span<const int> rates);

}
