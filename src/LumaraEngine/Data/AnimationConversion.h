#pragma once
// Conversions of imported animations (`Trade::AnimationData`): into a raw animation with one joint
// track per target object (what animation payloads and players are made of), onto other target
// objects, and into an animation relative to a bind pose. The asset compiler calls them, also in
// worker jobs: they touch only their arguments.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "Base/AnimationData.h"
#include "Base/MathTypes.h"
#include "LumaraEngine/Data/Id.h"
#include "LumaraEngine/Data/RawAnimation.h"

namespace LumaraEngine::Data {

// The raw animation of `anim` and its joint tracks' targets. `inTargets` holds one object id per
// track of `anim` (65535: the track animates nothing); every other id gets one joint track, in
// order of first appearance, whose channels come from the tracks of that object that animate 3D
// translation, rotation or scaling. When several tracks animate the same channel of one object,
// the last one with keys wins. Cubic Hermite tracks contribute their values (the tangents are
// dropped). The duration is the end of the animation's time range or the latest key copied,
// whichever is later. Aborts with "Assertion anim.trackCount() == inTargets.size() failed at ..."
// when the counts differ.
std::pair<RawAnimation, std::vector<Id>> convertToOzzData(const Trade::AnimationData& anim,
    std::span<const std::uint16_t> inTargets);

// The tracks of `animation` that animate quaternions or 3-component float vectors, each with the
// new target of its position in `newTargets`; tracks whose new target is 65535 are dropped. The
// result views `animation`'s data (it must outlive the result) and keeps its duration. Aborts with
// "retargetAnimation(): newTargets is required to have an element per track: Got <count> but
// expected <tracks>" when the counts differ.
Trade::AnimationData retargetAnimation(const Trade::AnimationData& animation, std::span<const Id> newTargets);

// A copy of the quaternion and 3-component float vector tracks of `animation`, made relative to
// `bindPose`, which holds one rotation per track of `animation`: quaternion values q become
// q · conjugate(bindPose[i]) and vector values v become v − (x, y, z of bindPose[i]), with i the
// track's position in `animation`. Aborts with "convertToAdditiveAnimation(): bindPose is required
// to have an element per track: Got <count> but expected <tracks>" when the counts differ.
Trade::AnimationData convertToAdditiveAnimation(const Trade::AnimationData& animation,
    std::span<const Quaternion> bindPose);

}
