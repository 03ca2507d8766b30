/*
 * Thins out animation tracks by dropping keys that interpolation between their neighbours gives
 * back. The template judges one track and appends what it keeps to two vectors. The overload for
 * whole animations works in two passes: the first packs the kept keys and values of each track
 * into one byte vector and notes the counts, the second walks the same layout to create the track
 * views. The passes are separate because the vector may reallocate while it grows, which would
 * invalidate views made earlier.
 */
#include "LumaraEngine/Tools/AnimationTools.h"

#include <cmath>
#include <cstring>

#include <glm/gtc/quaternion.hpp>

#include "Base/Assert.h"

namespace LumaraEngine::AnimationTools {

namespace {

Vector3 interpolate(const Vector3& a, const Vector3& b, float t) { return (1.0f - t)*a + t*b; }

/* Spherical linear interpolation along the shorter arc; nearly equal rotations, for which the
   angle is too small to divide by, interpolate linearly and normalize */
Quaternion interpolate(const Quaternion& a, const Quaternion& b, float t) {
    const float cosHalfAngle = glm::dot(a, b);
    // A quaternion and its negative are the same rotation, so flipping one end makes the dot
    // product non-negative and picks the shorter arc.
    const Quaternion shortestA = cosHalfAngle < 0.0f ? -a : a;
    const float absCosHalfAngle = std::abs(cosHalfAngle);
    // This branch also takes a dot product that rounding has pushed above 1, for which acos would
    // give NaN.
    if(absCosHalfAngle >= 1.0f - Math::epsilon<float>())
        return glm::normalize(shortestA*(1.0f - t) + b*t);
    const float angle = std::acos(absCosHalfAngle);
    // The sine weights keep the angular speed constant. At t = 0 they are 1 and 0, which gives the
    // first rotation; at t = 1 they are 0 and 1.
    return (shortestA*std::sin((1.0f - t)*angle) + b*std::sin(t*angle))/std::sin(angle);
}

/* Reads one element of a view whose values may be unaligned inside the imported data */
template<class T> T read(const StridedArrayView<const T>& view, std::size_t i) {
    T value;
    std::memcpy(&value, &view[i], sizeof(T));
    return value;
}

template<class T> void appendTrack(const Trade::AnimationTrackData& track, std::vector<char>& data,
    std::vector<std::size_t>& counts)
{
    std::vector<float> keys;
    std::vector<T> values;
    removeLinearlyRedundantKeyframes<T>(track.keys, track.values.reinterpret<const T>(), keys, values);
    // The block of this track starts at the old end of the data: first all keys, then all values.
    // With two kept keys, the keys take 8 bytes and the values start at offset + 8. The second
    // pass relies on this layout.
    const std::size_t offset = data.size();
    data.resize(offset + keys.size()*(sizeof(float) + sizeof(T)));
    if(!keys.empty()) {
        std::memcpy(data.data() + offset, keys.data(), keys.size()*sizeof(float));
        std::memcpy(data.data() + offset + keys.size()*sizeof(float), values.data(), values.size()*sizeof(T));
    }
    // The count is noted for empty tracks too, so that counts and tracks share their indices.
    counts.push_back(keys.size());
}

}

template<class T> void removeLinearlyRedundantKeyframes(const StridedArrayView<const float>& keys,
    const StridedArrayView<const T>& values, std::vector<float>& outKeys, std::vector<T>& outValues)
{
    LUMARA_ASSERT(keys.size() == values.size(), "AnimationTools::removeLinearlyRedundantKeyframes(): got"
        << keys.size() << "keys but" << values.size() << "values");
    const std::size_t n = keys.size();
    if(!n) return;
    outKeys.push_back(read(keys, 0));
    outValues.push_back(read(values, 0));
    if(n < 2) return;

    // Index of the last kept key, not of the previous key: dropped keys no longer serve as a start
    // for the interpolation.
    std::size_t last = 0;
    // Stops before the final key, which has no successor to interpolate towards and is appended
    // after the loop.
    for(std::size_t i = 1; i + 1 < n; ++i) {
        const float lastKey = read(keys, last);
        // Position of key i between the last kept key and the next one. For keys 0, 1, 2, 3 with
        // values 0, 1, 2, 5, key 1 has t = 1/2 and prediction 1, so it goes. Key 2 has t = 2/3 and
        // prediction 3.33 instead of 2, so it stays. The result has keys 0, 2, 3.
        const float t = (read(keys, i) - lastKey)/(read(keys, i + 1) - lastKey);
        const T predicted = interpolate(read(values, last), read(values, i + 1), t);
        if(Math::equals(predicted, read(values, i))) continue;
        outKeys.push_back(read(keys, i));
        outValues.push_back(read(values, i));
        last = i;
    }
    outKeys.push_back(read(keys, n - 1));
    outValues.push_back(read(values, n - 1));
}

// The template body is visible only in this source file, so other files can link just the types
// instantiated here. A new track type needs its own line and a branch in the overload below.
template void removeLinearlyRedundantKeyframes<Vector3>(const StridedArrayView<const float>&,
    const StridedArrayView<const Vector3>&, std::vector<float>&, std::vector<Vector3>&);
template void removeLinearlyRedundantKeyframes<Quaternion>(const StridedArrayView<const float>&,
    const StridedArrayView<const Quaternion>&, std::vector<float>&, std::vector<Quaternion>&);

Trade::AnimationData removeLinearlyRedundantKeyframes(const Trade::AnimationData& animation) {
    std::vector<char> data;
    std::vector<std::size_t> counts;
    for(std::size_t i = 0; i != animation.trackCount(); ++i) {
        const Trade::AnimationTrackData& track = animation.track(i);
        if(track.type == Trade::AnimationTrackType::Vector3)
            appendTrack<Vector3>(track, data, counts);
        else if(track.type == Trade::AnimationTrackType::Quaternion)
            appendTrack<Quaternion>(track, data, counts);
        else
            LUMARA_ASSERT_UNREACHABLE("Track type not implemented:" << track.type);
    }

    /* The views are made once the byte array has its final place */
    std::vector<Trade::AnimationTrackData> tracks;
    std::size_t offset = 0;
    for(std::size_t i = 0; i != animation.trackCount(); ++i) {
        const Trade::AnimationTrackData& source = animation.track(i);
        const std::size_t count = counts[i];
        // Must equal the size of the type that the first pass wrote for this track, or the later
        // offsets would drift.
        const std::size_t valueSize = Trade::animationTrackTypeSize(source.type);
        // Copying the source track carries over its target and interpolation settings; only the
        // result type and the two views are replaced.
        Trade::AnimationTrackData track = source;
        track.resultType = source.type;
        track.keys = StridedArrayView<const float>{reinterpret_cast<const float*>(data.data() + offset), count, sizeof(float)};
        track.values = StridedArrayView<const char>{data.data() + offset + count*sizeof(float), count, std::ptrdiff_t(valueSize)};
        tracks.push_back(track);
        offset += count*(sizeof(float) + valueSize);
    }
    // Moving the vector hands over its heap block, so the views keep pointing at the right bytes.
    // A copy would leave them on the local vector.
    return Trade::AnimationData{std::move(data), std::move(tracks), animation.duration()};
}

}
