/*
 * Regroups, redirects or rebases the tracks of an imported animation. One path gathers tracks by
 * target object into joint tracks, whose index matches the returned target list, and copies the
 * key values out. The other two return an imported animation again: retargeting rewrites targets
 * and leaves the key views on the source data, while the additive form computes new values into a
 * buffer handed to the result. Each conversion needs one array element per source track, matched
 * by position.
 */
#include "LumaraEngine/Data/AnimationConversion.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include <glm/gtc/quaternion.hpp>

#include "Base/Assert.h"

namespace LumaraEngine::Data {

namespace {

using Trade::AnimationTrackData;
using Trade::AnimationTrackTarget;
using Trade::AnimationTrackType;

constexpr std::uint16_t NoTarget = 0xffff;

/* Key values may sit at any alignment inside the imported data */
template<class T> T readValue(const AnimationTrackData& track, std::size_t i, std::size_t byteOffset) {
    T value;
    // `values` is a char view, so `&track.values[i]` is the first byte of key i, and `byteOffset`
    // moves on to the wanted part.
    std::memcpy(&value, &track.values[i] + byteOffset, sizeof(T));
    return value;
}

/* Byte offset of the value inside one key of a track of `type` holding T (a cubic Hermite value
   is in-tangent, value, out-tangent); -1 when the type holds no T */
template<class T> std::ptrdiff_t valueOffset(AnimationTrackType type);
template<> std::ptrdiff_t valueOffset<Vector3>(AnimationTrackType type) {
    if(type == AnimationTrackType::Vector3) return 0;
    if(type == AnimationTrackType::CubicHermite3D) return sizeof(Vector3);
    return -1;
}
template<> std::ptrdiff_t valueOffset<Quaternion>(AnimationTrackType type) {
    if(type == AnimationTrackType::Quaternion) return 0;
    if(type == AnimationTrackType::CubicHermiteQuaternion) return sizeof(Quaternion);
    return -1;
}

/* Copies the keys of `track` into `channel` when it holds values of the key type; returns whether
   it did */
template<class Key> bool copyChannel(const AnimationTrackData& track, std::vector<Key>& channel) {
    using Value = decltype(Key::value);
    const std::ptrdiff_t offset = valueOffset<Value>(track.type);
    // Leaves the channel empty, so an earlier track with a fitting type may still fill it.
    if(offset < 0) return false;
    channel.reserve(track.keys.size());
    for(std::size_t i = 0; i != track.keys.size(); ++i)
        channel.push_back({track.keys[i], readValue<Value>(track, i, std::size_t(offset))});
    return true;
}

bool isTransformable(AnimationTrackType type) {
    return type == AnimationTrackType::Quaternion || type == AnimationTrackType::Vector3;
}

}

std::pair<RawAnimation, std::vector<Id>> convertToOzzData(const Trade::AnimationData& anim,
    std::span<const std::uint16_t> inTargets)
{
    LUMARA_INTERNAL_ASSERT(anim.trackCount() == inTargets.size());
    std::pair<RawAnimation, std::vector<Id>> out;
    if(!anim.trackCount()) return out;

    RawAnimation& raw = out.first;
    std::vector<Id>& targets = out.second;
    float duration = anim.duration().max();

    std::unordered_map<std::uint16_t, std::size_t> jointOf;
    for(const std::uint16_t target: inTargets) {
        // Duplicates share the first entry: ids 7, 65535, 3, 7 give the targets 7, 3 and two joint
        // tracks.
        if(target == NoTarget || jointOf.count(target)) continue;
        jointOf.emplace(target, targets.size());
        targets.push_back(Id{target});
    }
    // Sized once all targets are known; an object whose tracks are all skipped keeps a joint track
    // without keys.
    raw.tracks.resize(targets.size());

    /* Last to first, filling only empty channels: a later track of one channel wins */
    for(std::size_t i = anim.trackCount(); i-- > 0; ) {
        const std::uint16_t target = inTargets[i];
        if(target == NoTarget) continue;
        const AnimationTrackData& track = anim.track(i);
        // `copyChannel()` would report success for a matching track without keys, and the read of
        // the last key below would then go out of range.
        if(track.keys.empty()) continue;
        RawAnimation::JointTrack& joint = raw.tracks[jointOf.at(target)];
        bool copied = false;
        switch(track.targetName) {
            case AnimationTrackTarget::Translation3D:
                if(joint.translations.empty()) copied = copyChannel(track, joint.translations);
                break;
            case AnimationTrackTarget::Rotation3D:
                if(joint.rotations.empty()) copied = copyChannel(track, joint.rotations);
                break;
            case AnimationTrackTarget::Scaling3D:
                if(joint.scales.empty()) copied = copyChannel(track, joint.scales);
                break;
            default: break;
        }
        // Only copied tracks can extend the duration, and the last key counts as the latest. With
        // a range end of 2.0 and a last key at 2.5 the duration becomes 2.5.
        if(copied) duration = std::max(duration, track.keys[track.keys.size() - 1]);
    }

    raw.duration = duration;
    return out;
}

Trade::AnimationData retargetAnimation(const Trade::AnimationData& animation, std::span<const Id> newTargets) {
    LUMARA_ASSERT(newTargets.size() == animation.trackCount(),
        "retargetAnimation(): newTargets is required to have an element per track: Got" << newTargets.size()
        << "but expected" << animation.trackCount());
    std::vector<AnimationTrackData> tracks;
    for(std::size_t i = 0; i != animation.trackCount(); ++i) {
        // `newTargets` is indexed by the track's place in the source, so skipped tracks still take
        // up an element.
        if(std::uint16_t(newTargets[i]) == NoTarget || !isTransformable(animation.trackType(i))) continue;
        AnimationTrackData track = animation.track(i);
        track.target = std::uint16_t(newTargets[i]);
        tracks.push_back(track);
    }
    return Trade::AnimationData{{}, std::move(tracks), animation.duration()};
}

Trade::AnimationData convertToAdditiveAnimation(const Trade::AnimationData& animation, std::span<const Quaternion> bindPose) {
    LUMARA_ASSERT(bindPose.size() == animation.trackCount(),
        "convertToAdditiveAnimation(): bindPose is required to have an element per track: Got" << bindPose.size()
        << "but expected" << animation.trackCount());

    /* Each kept track's keys, then its values, one track after the other */
    std::vector<std::size_t> kept;
    // The size is summed first, because the views taken below would dangle if the vector had to
    // grow.
    std::size_t bytes = 0;
    for(std::size_t i = 0; i != animation.trackCount(); ++i) {
        if(!isTransformable(animation.trackType(i))) continue;
        kept.push_back(i);
        bytes += animation.trackKeys(i).size()*(sizeof(float) + Trade::animationTrackTypeSize(animation.trackType(i)));
    }

    std::vector<char> data(bytes);
    std::vector<AnimationTrackData> tracks;
    std::size_t offset = 0;
    for(const std::size_t i: kept) {
        const AnimationTrackData& source = animation.track(i);
        const std::size_t count = source.keys.size();
        const std::size_t valueSize = Trade::animationTrackTypeSize(source.type);

        // Times take 4 bytes and values 12 or 16, so `offset` stays a multiple of 4 and the floats
        // are aligned. Three quaternion keys use 12 + 48 = 60 bytes.
        auto* keys = reinterpret_cast<float*>(data.data() + offset);
        for(std::size_t k = 0; k != count; ++k) keys[k] = source.keys[k];
        char* values = data.data() + offset + count*sizeof(float);
        for(std::size_t k = 0; k != count; ++k) {
            if(source.type == AnimationTrackType::Quaternion) {
                // For a unit bind rotation the conjugate is its inverse, so a key equal to the
                // bind pose becomes the identity. The factor order matters, as quaternion products
                // do not commute.
                const Quaternion q = readValue<Quaternion>(source, k, 0)*glm::conjugate(bindPose[i]);
                std::memcpy(values + k*valueSize, &q, sizeof(q));
            } else {
                // Subtracts for scaling tracks as well as translations, since only the value type
                // is looked at; the w of the bind entry plays no part.
                const Vector3 v = readValue<Vector3>(source, k, 0) - Vector3{bindPose[i].x, bindPose[i].y, bindPose[i].z};
                std::memcpy(values + k*valueSize, &v, sizeof(v));
            }
        }

        AnimationTrackData track = source;
        track.keys = StridedArrayView<const float>{keys, count, sizeof(float)};
        track.values = StridedArrayView<const char>{values, count, std::ptrdiff_t(valueSize)};
        tracks.push_back(track);
        offset += count*(sizeof(float) + valueSize);
    }
    // Moving the vector passes on its heap block, so the views made above stay valid.
    return Trade::AnimationData{std::move(data), std::move(tracks), animation.duration()};
}

}
