#include "LumaraEditor/FramePacing.h"

#include <algorithm>

namespace LumaraEngine {

std::chrono::nanoseconds framePause(const std::chrono::nanoseconds frameTime, const int refreshRate) {
    const std::chrono::nanoseconds interval{std::chrono::nanoseconds{std::chrono::seconds{1}}.count()/
        (refreshRate > 0 ? refreshRate : DefaultRefreshRate)};
    return std::max(interval - frameTime, std::chrono::nanoseconds::zero());
}

int displayRefreshRate(const std::span<const int> rates) {
    int highest = 0;
    for(const int rate: rates) highest = std::max(highest, rate);
    return highest > 0 ? highest : DefaultRefreshRate;
}

}
