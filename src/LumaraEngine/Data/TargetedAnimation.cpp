/*
 * Owns a raw animation on the heap next to its target ids. Each constructor allocates an animation
 * and moves exchange contents, which keeps the pointer non-null for the accessors that dereference
 * it.
 */
#include "LumaraEngine/Data/TargetedAnimation.h"

#include <utility>

#include "Base/Assert.h"

namespace LumaraEngine::Data {

TargetedAnimation::TargetedAnimation(): _animation{std::make_unique<RawAnimation>()} {}

TargetedAnimation::TargetedAnimation(RawAnimation&& animation, std::span<const Id> targets):
    _animation{std::make_unique<RawAnimation>(std::move(animation))}, _targets(targets.begin(), targets.end()) {}

TargetedAnimation::TargetedAnimation(RawAnimation&& animation, std::vector<Id>&& targets):
    _animation{std::make_unique<RawAnimation>(std::move(animation))}, _targets{std::move(targets)} {}

// Deep-copies the animation, so the two instances can be changed or destroyed independently.
TargetedAnimation::TargetedAnimation(const TargetedAnimation& other, std::span<const Id> newTargets):
    _animation{std::make_unique<RawAnimation>(*other._animation)}, _targets(newTargets.begin(), newTargets.end())
{
    // Only the number of ids is compared, as targets match tracks by position.
    LUMARA_ASSERT(newTargets.size() == other._targets.size(),
        "Number of new targets does not match the number of original targets!");
}

TargetedAnimation::TargetedAnimation(const TargetedAnimation& other, std::vector<Id>&& newTargets):
    _animation{std::make_unique<RawAnimation>(*other._animation)}, _targets{std::move(newTargets)} {}

/* Moving exchanges, so the moved-from instance still holds an animation */
TargetedAnimation::TargetedAnimation(TargetedAnimation&& other) noexcept:
    _animation{std::make_unique<RawAnimation>()}
{
    // The other instance receives the empty animation allocated above and an empty target list.
    std::swap(_animation, other._animation);
    std::swap(_targets, other._targets);
}

// The old contents go to the other instance and live until it is destroyed or assigned again.
// Self-assignment changes nothing.
TargetedAnimation& TargetedAnimation::operator=(TargetedAnimation&& other) noexcept {
    std::swap(_animation, other._animation);
    std::swap(_targets, other._targets);
    return *this;
}

TargetedAnimation::~TargetedAnimation() = default;

}
