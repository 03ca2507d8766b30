#pragma once
// Sampling a `RuntimeAnimation` at one point of its duration into local transformations, four
// tracks per `SoaTransform` entry. A player keeps one `SamplingContext` and its output entries
// between frames, so sampling allocates nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Base/MathTypes.h"
#include "LumaraEngine/Data/RuntimeAnimation.h"

namespace LumaraEngine::Data {

// Three-component vectors of four tracks, component by component.
struct SoaFloat3 {
    std::array<float, 4> x, y, z;

    // Lane `i` (0 to 3) as a vector, and written from one.
    Vector3 get(std::size_t i) const { return {x[i], y[i], z[i]}; }
    void set(std::size_t i, const Vector3& value) { x[i] = value.x; y[i] = value.y; z[i] = value.z; }
};

// Quaternions of four tracks, component by component.
struct SoaQuaternion {
    std::array<float, 4> x, y, z, w;

    Quaternion get(std::size_t i) const { return Quaternion{w[i], x[i], y[i], z[i]}; }
    void set(std::size_t i, const Quaternion& value) { x[i] = value.x; y[i] = value.y; z[i] = value.z; w[i] = value.w; }
};

// Local transformations of four tracks: translation, rotation and scaling.
struct SoaTransform {
    SoaFloat3 translation;
    SoaQuaternion rotation;
    SoaFloat3 scale;

    // Translation 0, rotation (0, 0, 0, 1), scaling 1 in every lane.
    static SoaTransform identity();
};

// What sampling remembers between calls: per track and channel the key interval it used last, so
// that playing forward finds the next interval in constant time.
class SamplingContext {
public:
    SamplingContext() = default;
    // Room for `trackCount` tracks; forgets the remembered intervals.
    explicit SamplingContext(std::size_t trackCount) { resize(trackCount); }

    void resize(std::size_t trackCount);
    // The most tracks an animation may have to be sampled with this context.
    std::size_t maxTracks() const { return _cursors.size()/3; }

private:
    friend bool sampleAnimation(const RuntimeAnimation&, SamplingContext&, float, std::span<SoaTransform>);

    const RuntimeAnimation* _animation = nullptr;
    // Three per track (translation, rotation, scaling): index of the interval's first key.
    std::vector<std::uint32_t> _cursors;
};

// Samples every track of `animation` at `ratio` (time / duration, clamped to [0, 1]) into
// `output`: translations and scalings interpolate linearly, rotations along the shorter arc
// (normalized linear interpolation). Before the first key a channel holds its first value, after
// the last one its last value; a channel without keys gives the identity. Lanes behind the last
// track get the identity. Fails (returns false, writes nothing) when the context holds fewer than
// animation.trackCount() tracks or `output` has fewer than animation.soaTrackCount() entries.
bool sampleAnimation(const RuntimeAnimation& animation, SamplingContext& context, float ratio, std::span<SoaTransform> output);

}
