/*
 * Evaluates the tracks of an animation at one ratio and stores the results four tracks to an
 * entry. sampleAnimation checks the room, then runs sampleChannel for the translation, rotation
 * and scaling of each track, which picks the two surrounding keys and blends them with the
 * matching interpolate overload. The context carries one cursor per channel from call to call, so
 * two samplings must not share a context at the same time.
 */
#include "LumaraEngine/Data/AnimationSampler.h"

#include <algorithm>

#include <glm/gtc/quaternion.hpp>

namespace LumaraEngine::Data {

namespace {

Vector3 interpolate(const Vector3& a, const Vector3& b, float t) { return a + (b - a)*t; }

Quaternion interpolate(const Quaternion& a, const Quaternion& b, float t) {
    /* The shorter arc: q and −q are the same rotation */
    const Quaternion target = glm::dot(a, b) < 0.0f ? -b : b;
    // For unit inputs with a dot product of at least 0 the mix is no shorter than about 0.707, so
    // the division below does not meet a zero length.
    const Quaternion mixed = a*(1.0f - t) + target*t;
    return mixed/glm::length(mixed);
}

/* The value of one channel at `ratio`. `cursor` is the remembered interval start, updated. */
template<class Key, class Value> Value sampleChannel(std::span<const Key> keys, float ratio, std::uint32_t& cursor,
    const Value& identity)
{
    if(keys.empty()) return identity;
    if(ratio <= keys.front().ratio) { cursor = 0; return keys.front().value; }
    // The last key starts no interval, so a cursor left here fails the bounds test below and the
    // next call inside the range searches.
    if(ratio >= keys.back().ratio) { cursor = std::uint32_t(keys.size() - 1); return keys.back().value; }

    /* keys[i].ratio <= ratio < keys[i + 1].ratio: walk forward from the remembered interval when
       sampling goes forward, otherwise search */
    std::size_t i = cursor;
    if(i + 1 < keys.size() && keys[i].ratio <= ratio) {
        while(keys[i + 1].ratio <= ratio) ++i;
    } else {
        // Keys must be sorted by ratio. The ratio lies above the first key here, so upper_bound
        // returns at least 1: keys at 0, 0.5 and 1 with ratio 0.75 give 2, hence interval 1.
        i = std::size_t(std::upper_bound(keys.begin(), keys.end(), ratio,
            [](float r, const Key& key) { return r < key.ratio; }) - keys.begin()) - 1;
    }
    cursor = std::uint32_t(i);
    const Key& a = keys[i];
    const Key& b = keys[i + 1];
    // The interval's end lies strictly above the ratio and its start does not, so the divisor is
    // positive even when keys share a ratio.
    return interpolate(a.value, b.value, (ratio - a.ratio)/(b.ratio - a.ratio));
}

}

SoaTransform SoaTransform::identity() {
    SoaTransform out;
    out.translation.x = out.translation.y = out.translation.z = {0.0f, 0.0f, 0.0f, 0.0f};
    out.rotation.x = out.rotation.y = out.rotation.z = {0.0f, 0.0f, 0.0f, 0.0f};
    out.rotation.w = {1.0f, 1.0f, 1.0f, 1.0f};
    out.scale.x = out.scale.y = out.scale.z = {1.0f, 1.0f, 1.0f, 1.0f};
    return out;
}

void SamplingContext::resize(std::size_t trackCount) {
    _cursors.assign(3*trackCount, 0);
    // Clearing the pointer makes the next sampling start as with a new animation.
    _animation = nullptr;
}

bool sampleAnimation(const RuntimeAnimation& animation, SamplingContext& context, float ratio, std::span<SoaTransform> output) {
    const std::size_t trackCount = animation.trackCount();
    if(context.maxTracks() < trackCount || output.size() < animation.soaTrackCount()) return false;

    /* Remembered intervals of another animation mean nothing here */
    if(context._animation != &animation) {
        std::fill(context._cursors.begin(), context._cursors.end(), 0);
        context._animation = &animation;
    }

    ratio = ratio == ratio ? std::clamp(ratio, 0.0f, 1.0f) : 0.0f;
    const Vector3 zero{0.0f};
    const Vector3 one{1.0f};
    const Quaternion noRotation{1.0f, 0.0f, 0.0f, 0.0f};
    for(std::size_t entry = 0; entry != animation.soaTrackCount(); ++entry) {
        SoaTransform& out = output[entry];
        // Filling the whole entry first lets the loop stop at the last track and still leave the
        // remaining lanes at identity.
        out = SoaTransform::identity();
        for(std::size_t lane = 0; lane != 4; ++lane) {
            const std::size_t track = entry*4 + lane;
            if(track >= trackCount) break;
            std::uint32_t* cursors = context._cursors.data() + 3*track;
            out.translation.set(lane, sampleChannel(animation.translations(track), ratio, cursors[0], zero));
            out.rotation.set(lane, sampleChannel(animation.rotations(track), ratio, cursors[1], noRotation));
            out.scale.set(lane, sampleChannel(animation.scales(track), ratio, cursors[2], one));
        }
    }
    return true;
}

}
