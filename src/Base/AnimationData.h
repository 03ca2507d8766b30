#pragma once
// `Trade::AnimationData`: an animation as an importer delivers it: tracks of keys (times in
// seconds) and values, each animating one property (translation, rotation, scaling) of one object.
// All keys and values live in one owned byte array that the tracks view.

#include <cstdint>
#include <vector>

#include "Base/Assert.h"
#include "Base/Debug.h"
#include "Base/MathTypes.h"
#include "Base/Range.h"
#include "Base/StridedArrayView.h"

namespace LumaraEngine::Trade {

// Type of the values of a track. Cubic Hermite values are (in-tangent, value, out-tangent).
enum class AnimationTrackType: std::uint8_t {
    Bool, Float, UnsignedInt, Int, Vector2, Vector2ui, Vector2i, Vector3, Vector3ui, Vector3i,
    Vector4, Vector4ui, Vector4i, Complex, Quaternion, DualQuaternion,
    CubicHermite1D, CubicHermite2D, CubicHermite3D, CubicHermiteComplex, CubicHermiteQuaternion,
};

// The property a track animates.
enum class AnimationTrackTarget: std::uint16_t {
    Translation2D = 1, Translation3D, Rotation2D, Rotation3D, Scaling2D, Scaling3D,
};

// How values between keys are computed.
enum class AnimationInterpolation: std::uint8_t { Constant, Linear, Spline, Custom };
// What happens before the first and after the last key.
enum class AnimationExtrapolation: std::uint8_t { DefaultConstructed, Constant, Extrapolated };

// Bytes of one value of `type` (Quaternion: 16, CubicHermite3D: 36).
std::uint32_t animationTrackTypeSize(AnimationTrackType type);

Debug& operator<<(Debug& debug, AnimationTrackType value);
Debug& operator<<(Debug& debug, AnimationTrackTarget value);
inline Debug& operator<<(Debug&& debug, AnimationTrackType value) { return debug << value; }
inline Debug& operator<<(Debug&& debug, AnimationTrackTarget value) { return debug << value; }

// One track: views of its keys and values inside the animation's data.
struct AnimationTrackData {
    AnimationTrackType type;
    // The type an interpolated value has (the value type, or the value of a cubic Hermite).
    AnimationTrackType resultType;
    AnimationTrackTarget targetName;
    // The object the track animates.
    std::uint64_t target;
    StridedArrayView<const float> keys;
    // Values as raw bytes, one element per key, each `animationTrackTypeSize(type)` bytes long.
    StridedArrayView<const char> values;
    AnimationInterpolation interpolation = AnimationInterpolation::Linear;
    AnimationExtrapolation before = AnimationExtrapolation::Constant;
    AnimationExtrapolation after = AnimationExtrapolation::Constant;
};

class AnimationData {
public:
    // Takes `data` and the tracks that view it; the duration spans the keys of all tracks. Aborts
    // when a track has different key and value counts.
    AnimationData(std::vector<char> data, std::vector<AnimationTrackData> tracks);
    AnimationData(std::vector<char> data, std::vector<AnimationTrackData> tracks, const Range1D& duration);

    AnimationData(AnimationData&&) noexcept = default;
    AnimationData& operator=(AnimationData&&) noexcept = default;
    AnimationData(const AnimationData&) = delete;
    AnimationData& operator=(const AnimationData&) = delete;

    const std::vector<char>& data() const { return _data; }
    // From the earliest to the latest key.
    const Range1D& duration() const { return _duration; }

    std::size_t trackCount() const { return _tracks.size(); }
    // Aborts for an index out of range.
    const AnimationTrackData& track(std::size_t id) const;
    AnimationTrackType trackType(std::size_t id) const { return track(id).type; }
    AnimationTrackType trackResultType(std::size_t id) const { return track(id).resultType; }
    AnimationTrackTarget trackTargetName(std::size_t id) const { return track(id).targetName; }
    std::uint64_t trackTarget(std::size_t id) const { return track(id).target; }
    StridedArrayView<const float> trackKeys(std::size_t id) const { return track(id).keys; }
    // The values as `T`, which must have the size of the track's value type (else aborts).
    template<class T> StridedArrayView<const T> trackValues(std::size_t id) const {
        const AnimationTrackData& data = track(id);
        LUMARA_ASSERT(sizeof(T) == animationTrackTypeSize(data.type), "Trade::AnimationData::trackValues(): improper type requested for"
            << data.type);
        return data.values.template reinterpret<const T>();
    }

private:
    std::vector<char> _data;
    std::vector<AnimationTrackData> _tracks;
    Range1D _duration;
};

}
