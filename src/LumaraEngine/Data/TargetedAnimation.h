#pragma once
// `Data::TargetedAnimation`: a raw animation together with the scene objects its joint tracks
// animate, one target id per track (65535 for none). The asset compiler keeps one per compiled
// animation; an animation component's player is built from it.

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "LumaraEngine/Data/Id.h"
#include "LumaraEngine/Data/RawAnimation.h"

namespace LumaraEngine::Data {

class TargetedAnimation {
public:
    // An empty raw animation without targets.
    TargetedAnimation();
    // Takes the raw animation and copies the targets.
    TargetedAnimation(RawAnimation&& animation, std::span<const Id> targets);
    // Takes both.
    TargetedAnimation(RawAnimation&& animation, std::vector<Id>&& targets);
    // A copy of other's raw animation with new targets; aborts with "Number of new targets does not
    // match the number of original targets!" when their count differs from other's.
    TargetedAnimation(const TargetedAnimation& other, std::span<const Id> newTargets);
    // A copy of other's raw animation with new targets, taken as they are.
    TargetedAnimation(const TargetedAnimation& other, std::vector<Id>&& newTargets);

    TargetedAnimation(TargetedAnimation&&) noexcept;
    TargetedAnimation& operator=(TargetedAnimation&&) noexcept;
    TargetedAnimation(const TargetedAnimation&) = delete;
    TargetedAnimation& operator=(const TargetedAnimation&) = delete;
    ~TargetedAnimation();

    const RawAnimation& animation() const { return *_animation; }
    std::size_t trackCount() const { return _animation->trackCount(); }
    // The object animated by joint track `track`.
    Id trackTarget(std::size_t track) const { return _targets[track]; }
    std::span<const Id> targets() const { return _targets; }
    // The raw animation's duration in seconds.
    float duration() const { return _animation->duration; }

private:
    // Never null, also in a moved-from instance.
    std::unique_ptr<RawAnimation> _animation;
    std::vector<Id> _targets;
};

}
