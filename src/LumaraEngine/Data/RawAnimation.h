#pragma once
// `Data::RawAnimation`: an animation in its editable offline form, one joint track per animated
// object with its translation, rotation and scaling keys in seconds. The animation payloads of the
// scene file are built from it and decode into it; `buildAnimation()` turns it into the
// `RuntimeAnimation` that players sample.

#include <cstddef>
#include <type_traits>
#include <vector>

#include "Base/MathTypes.h"

namespace LumaraEngine::Data {

struct RawAnimation {
    // The key records are stored byte for byte in unpacked animation payloads.
    struct TranslationKey {
        float time;
        Vector3 value;
    };
    struct RotationKey {
        float time;
        Quaternion value; // x, y, z, w
    };
    struct ScaleKey {
        float time;
        Vector3 value;
    };

    // The keys of one object, each channel in ascending time.
    struct JointTrack {
        std::vector<TranslationKey> translations;
        std::vector<RotationKey> rotations;
        std::vector<ScaleKey> scales;
    };

    // Whether the animation can be built: a positive finite duration, and in every channel key
    // times within [0, duration], strictly ascending, with finite values.
    bool validate() const;

    std::size_t trackCount() const { return tracks.size(); }

    // In seconds. A new animation lasts one second, so that one without any track (an imported
    // animation whose channels were all skipped) is valid and plays nothing.
    float duration = 1.0f;
    std::vector<JointTrack> tracks;
};

static_assert(sizeof(RawAnimation::TranslationKey) == 16 && sizeof(RawAnimation::RotationKey) == 20 &&
    sizeof(RawAnimation::ScaleKey) == 16, "key records are stored as they are in memory");
static_assert(std::is_trivially_copyable_v<RawAnimation::RotationKey>, "key records are copied as bytes");

}
