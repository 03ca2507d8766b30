/*
 * Turns clock readings, display rates and caret times into the waits and redraw decisions of a
 * frame loop, keeping no state between calls.
 */
#include "LumaraEditor/FramePacing.h"

#include <algorithm>
#include <cmath>

namespace LumaraEngine {

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::chrono::nanoseconds framePause(const std::chrono::nanoseconds frameTime, const int refreshRate) {
    // Integer division truncates: 60 Hz gives 16666666 ns, so a 10 ms frame leaves 6666666 ns.
    const std::chrono::nanoseconds interval{std::chrono::nanoseconds{std::chrono::seconds{1}}.count()/
        (refreshRate > 0 ? refreshRate : DefaultRefreshRate)};
    return std::max(interval - frameTime, std::chrono::nanoseconds::zero());
}

int displayRefreshRate(const std::span<const int> rates) {
    int highest = 0;
    for(const int rate: rates) highest = std::max(highest, rate);
    return highest > 0 ? highest : DefaultRefreshRate;
}

namespace {

bool caretShown(const float time) {
    return time <= 0.0f || std::fmod(time, 1.2f) <= 0.8f;
}

}

bool caretBlinked(const float drawnAt, const float elapsed) {
    /* Whole periods on are a blink even when they end in the same phase */
    if(elapsed >= 1.2f) return true;
    // Drawn at 0.7 s with 0.2 s elapsed, the caret goes from shown to hidden: a blink.
    return caretShown(drawnAt) != caretShown(drawnAt + elapsed);
}

}
