/*
 * Flattens the key lists of all joints into one array per channel, each with an offset array
 * marking the joint boundaries, after validating the input, whose duration then divides each key
 * time.
 */
#include "LumaraEngine/Data/AnimationBuilder.h"

#include <glm/gtc/quaternion.hpp>

namespace LumaraEngine::Data {

namespace {

template<class Raw, class Runtime, class Convert> void appendChannel(const std::vector<Raw>& keys, float duration,
    std::vector<Runtime>& out, std::vector<std::uint32_t>& offsets, Convert convert)
{
    for(const Raw& key: keys) out.push_back({key.time/duration, convert(key.value)});
    // Closes this joint's range, also when it has no keys: joints with 2, 0 and 3 keys leave the
    // offsets 0, 2, 2, 5.
    offsets.push_back(std::uint32_t(out.size()));
}

}

std::unique_ptr<RuntimeAnimation> buildAnimation(const RawAnimation& raw) {
    if(!raw.validate()) return nullptr;

    auto animation = std::make_unique<RuntimeAnimation>();
    animation->_duration = raw.duration;
    // The leading zeros let joint j use offsets j and j + 1 without a special case for the first
    // joint.
    animation->_translationOffsets.push_back(0);
    animation->_rotationOffsets.push_back(0);
    animation->_scaleOffsets.push_back(0);
    const auto same = [](const Vector3& v) { return v; };
    /* A zero quaternion cannot be normalized: it stands for no rotation */
    const auto unit = [](const Quaternion& q) {
        const float length = glm::length(q);
        return length > 0.0f ? q/length : Quaternion{1.0f, 0.0f, 0.0f, 0.0f};
    };
    for(const RawAnimation::JointTrack& track: raw.tracks) {
        appendChannel(track.translations, raw.duration, animation->_translations, animation->_translationOffsets, same);
        appendChannel(track.rotations, raw.duration, animation->_rotations, animation->_rotationOffsets, unit);
        appendChannel(track.scales, raw.duration, animation->_scales, animation->_scaleOffsets, same);
    }
    return animation;
}

}
