#pragma once
// Building the sampling form of an animation: `buildAnimation()` checks a `RawAnimation` and turns
// it into a `RuntimeAnimation`. Players call it when they get a new animation.

#include <memory>

#include "LumaraEngine/Data/RawAnimation.h"
#include "LumaraEngine/Data/RuntimeAnimation.h"

namespace LumaraEngine::Data {

// The runtime form of `raw`: key times become ratios of the duration, rotations are normalized.
// Null when `raw.validate()` fails.
std::unique_ptr<RuntimeAnimation> buildAnimation(const RawAnimation& raw);

}
