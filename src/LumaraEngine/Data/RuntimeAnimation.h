#pragma once
// `Data::RuntimeAnimation`: an animation prepared for sampling, built from a `RawAnimation` by
// `buildAnimation()` and sampled by `sampleAnimation()`. Keys sit in one flat array per channel
// kind with their times as ratios of the duration; rotations are unit quaternions.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Base/MathTypes.h"

namespace LumaraEngine::Data {

struct RawAnimation;

class RuntimeAnimation {
public:
    // A key at `ratio` = time / duration, in [0, 1].
    struct Vector3Key {
        float ratio;
        Vector3 value;
    };
    struct RotationKey {
        float ratio;
        Quaternion value;
    };

    // In seconds, positive.
    float duration() const { return _duration; }
    // Joint tracks; sampling writes (trackCount() + 3) / 4 four-track entries.
    std::size_t trackCount() const { return _translationOffsets.empty() ? 0 : _translationOffsets.size() - 1; }
    std::size_t soaTrackCount() const { return (trackCount() + 3)/4; }

    // The keys of one channel of track `track` (below trackCount()), in ascending ratio; empty
    // when the raw track had none.
    std::span<const Vector3Key> translations(std::size_t track) const { return channel(_translations, _translationOffsets, track); }
    std::span<const RotationKey> rotations(std::size_t track) const { return channel(_rotations, _rotationOffsets, track); }
    std::span<const Vector3Key> scales(std::size_t track) const { return channel(_scales, _scaleOffsets, track); }

private:
    friend std::unique_ptr<RuntimeAnimation> buildAnimation(const RawAnimation& raw);

    template<class Key> static std::span<const Key> channel(const std::vector<Key>& keys,
        const std::vector<std::uint32_t>& offsets, std::size_t track)
    {
        return {keys.data() + offsets[track], keys.data() + offsets[track + 1]};
    }

    float _duration = 0.0f;
    std::vector<Vector3Key> _translations, _scales;
    std::vector<RotationKey> _rotations;
    // trackCount() + 1 entries each: track i's keys are [offsets[i], offsets[i + 1]).
    std::vector<std::uint32_t> _translationOffsets, _rotationOffsets, _scaleOffsets;
};

}
