/*
 * Checks and stores the tracks of an animation, works out its duration and describes value types
 * and targets by table lookup. Both constructors take over the byte array and the tracks, then
 * abort on a track whose key and value counts differ. One derives the duration from the keys, the
 * other keeps the caller's range unchecked.
 */
#include "Base/AnimationData.h"

#include <algorithm>

namespace LumaraEngine::Trade {

namespace {

struct TypeInfo {
    const char* name;
    std::uint32_t size;
};

// Indexed by the enum's numeric value, so entries must keep the order of AnimationTrackType:
// Quaternion is 14 and finds 16 bytes. Cubic Hermite sizes are three times their value's size.
constexpr TypeInfo TrackTypes[]{
    {"Bool", 1}, {"Float", 4}, {"UnsignedInt", 4}, {"Int", 4}, {"Vector2", 8}, {"Vector2ui", 8}, {"Vector2i", 8},
    {"Vector3", 12}, {"Vector3ui", 12}, {"Vector3i", 12}, {"Vector4", 16}, {"Vector4ui", 16}, {"Vector4i", 16},
    {"Complex", 8}, {"Quaternion", 16}, {"DualQuaternion", 32},
    {"CubicHermite1D", 12}, {"CubicHermite2D", 24}, {"CubicHermite3D", 36}, {"CubicHermiteComplex", 24},
    {"CubicHermiteQuaternion", 48},
};
constexpr std::size_t TrackTypeCount = sizeof(TrackTypes)/sizeof(TrackTypes[0]);

constexpr const char* TrackTargets[]{"Translation2D", "Translation3D", "Rotation2D", "Rotation3D", "Scaling2D", "Scaling3D"};

void checkTracks(const std::vector<AnimationTrackData>& tracks) {
    for(std::size_t i = 0; i != tracks.size(); ++i)
        LUMARA_ASSERT(tracks[i].keys.size() == tracks[i].values.size(), "Trade::AnimationData: track" << i << "has"
            << tracks[i].keys.size() << "keys but" << tracks[i].values.size() << "values");
}

}

std::uint32_t animationTrackTypeSize(AnimationTrackType type) {
    LUMARA_ASSERT(std::size_t(type) < TrackTypeCount, "animationTrackTypeSize(): invalid type" << type);
    return TrackTypes[std::size_t(type)].size;
}

Debug& operator<<(Debug& debug, AnimationTrackType value) {
    if(std::size_t(value) < TrackTypeCount)
        return debug << "Trade::AnimationTrackType::" << Debug::nospace << TrackTypes[std::size_t(value)].name;
    return debug << "Trade::AnimationTrackType(" << Debug::nospace << unsigned(value) << Debug::nospace << ")";
}

Debug& operator<<(Debug& debug, AnimationTrackTarget value) {
    // Targets start at 1, so Translation2D maps to entry 0. A value of 0 wraps to the largest
    // size_t, fails the bound check and is printed as a number.
    const std::size_t index = std::size_t(value) - 1;
    if(index < sizeof(TrackTargets)/sizeof(TrackTargets[0]))
        return debug << "Trade::AnimationTrackTarget::" << Debug::nospace << TrackTargets[index];
    return debug << "Trade::AnimationTrackTarget(" << Debug::nospace << unsigned(value) << Debug::nospace << ")";
}

// Moving the vector keeps its heap buffer, so the tracks' views into it stay valid.
AnimationData::AnimationData(std::vector<char> data, std::vector<AnimationTrackData> tracks):
    _data{std::move(data)}, _tracks{std::move(tracks)}
{
    checkTracks(_tracks);
    bool first = true;
    for(const AnimationTrackData& track: _tracks) {
        if(track.keys.empty()) continue;
        // Reads just the end keys, which relies on keys being in ascending order. Tracks spanning
        // 0.5 to 2 and 1 to 3 give 0.5 to 3.
        const float begin = track.keys[0], end = track.keys[track.keys.size() - 1];
        if(first) _duration = Range1D{begin, end};
        else _duration = Range1D{std::min(_duration.min(), begin), std::max(_duration.max(), end)};
        first = false;
    }
}

AnimationData::AnimationData(std::vector<char> data, std::vector<AnimationTrackData> tracks, const Range1D& duration):
    _data{std::move(data)}, _tracks{std::move(tracks)}, _duration{duration}
{
    checkTracks(_tracks);
}

const AnimationTrackData& AnimationData::track(std::size_t id) const {
    LUMARA_ASSERT(id < _tracks.size(), "Trade::AnimationData::track(): index" << id << "out of range for"
        << _tracks.size() << "tracks");
    return _tracks[id];
}

}
