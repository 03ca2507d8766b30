#pragma once
// The pace of the window application's frame loop: the swap interval holds the loop to the
// display's refresh only where the driver waits for the display (not under Xvfb, not with
// vertical sync turned off in the driver), so after each frame the loop rests for what is left
// of one refresh interval; a loop that waits for events draws a text field's blinking caret when
// it changes. Pure functions; the window application calls them.

#include <chrono>
#include <span>

namespace LumaraEngine {

// The steady clock's time in seconds, from an unspecified start: frame times and input timing.
double steadySeconds();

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

// Whether the caret of a text field blinked (showed or hid) in the `elapsed` seconds after a
// frame that drew it at animation time `drawnAt`: ImGui 1.86 shows it while the time is at most 0
// and in the first 0.8 s of every 1.2 s after that.
bool caretBlinked(float drawnAt, float elapsed);

}
