#pragma once
// Builds imported animations (`Trade::AnimationData`) for the animation tests: each track given by
// its value type, animated property, target, keys and flat float values.

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "Base/AnimationData.h"

namespace LumaraEngine::Test {

struct ImportedTrack {
    Trade::AnimationTrackType type;
    Trade::AnimationTrackTarget targetName;
    std::uint64_t target;
    std::vector<float> keys;
    // animationTrackTypeSize(type) / 4 floats per key
    std::vector<float> values;
    Trade::AnimationInterpolation interpolation = Trade::AnimationInterpolation::Linear;
};

// Keys then values of each track, one after the other, in one owned array.
inline Trade::AnimationData importedAnimation(const std::vector<ImportedTrack>& tracks,
    std::optional<Range1D> duration = {})
{
    std::size_t bytes = 0;
    for(const ImportedTrack& track: tracks) bytes += 4*(track.keys.size() + track.values.size());
    std::vector<char> data(bytes);
    std::vector<Trade::AnimationTrackData> views;
    std::size_t offset = 0;
    for(const ImportedTrack& track: tracks) {
        const std::size_t count = track.keys.size();
        const std::size_t valueSize = Trade::animationTrackTypeSize(track.type);
        /* An empty track has no data pointer, and memcpy() takes none, not even for no bytes */
        if(count) std::memcpy(data.data() + offset, track.keys.data(), 4*count);
        if(!track.values.empty()) std::memcpy(data.data() + offset + 4*count, track.values.data(), 4*track.values.size());
        Trade::AnimationTrackData view{};
        view.type = track.type;
        view.resultType = track.type;
        view.targetName = track.targetName;
        view.target = track.target;
        view.keys = {reinterpret_cast<const float*>(data.data() + offset), count, 4};
        view.values = {data.data() + offset + 4*count, track.values.size()*4/valueSize, std::ptrdiff_t(valueSize)};
        view.interpolation = track.interpolation;
        views.push_back(view);
        offset += 4*(count + track.values.size());
    }
    if(duration) return Trade::AnimationData{std::move(data), std::move(views), *duration};
    return Trade::AnimationData{std::move(data), std::move(views)};
}

}
