/*
 * Turns the step counters into a clamped share of work done, 5 of 4 steps giving 1, and refuses to
 * destroy an entry still referenced.
 */
#include "LumaraEngine/JobSystem/Progress.h"

#include <algorithm>

#include "Base/Assert.h"

namespace LumaraEngine {

Progress::~Progress() {
    LUMARA_ASSERT(references.load(std::memory_order_acquire) == 0,
        "Progress::~Progress: references are still alive.");
}

float Progress::fraction() const {
    const int planned = total.load(std::memory_order_acquire);
    if(planned <= 0) return 0.0f;
    return std::clamp(float(done.load(std::memory_order_acquire))/float(planned), 0.0f, 1.0f);
}

}
