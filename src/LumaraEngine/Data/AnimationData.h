#pragma once
// The animation payload of the scene file (chunk kind a): `createAnimationData()` builds it from an
// imported animation, `Data::AnimationData` reads it back into a `TargetedAnimation`.
//
// Layout (little-endian): an 8-byte header (f32 duration, u16 packed flag, u16 track count n); a
// 16-byte table entry per track (u32 byte offset of its keys within the key data, u32
// translation, rotation and scaling key counts); n u16 target ids, then 2 zero bytes when n is
// odd; the key data. Unpacked keys of a track are the raw key records: translations (time, x, y,
// z), rotations (time, x, y, z, w), scalings (time, x, y, z), all f32. Packed keys of a track are
// translations, then scalings, 8 bytes each (x, y, z as half floats, u16 normalized time), then
// the rotations as `packQuaternion()` words, their u16 normalized times, and 2 zero bytes when the
// rotation count is odd.

#include <cstddef>
#include <cstdint>
#include <span>

#include "Base/AnimationData.h"
#include "LumaraEngine/Array.h"
#include "LumaraEngine/Data/TargetedAnimation.h"

namespace LumaraEngine::Data {

// Key bytes of one track in a payload.
std::size_t animationTrackKeyBytes(std::size_t translations, std::size_t rotations, std::size_t scalings, bool packed);

// The payload of `animation`, whose tracks target the objects in `targets` (one id per track,
// 65535 for none; see `convertToOzzData()`), packed unless `unpacked`. An animation that does not
// validate (no keys, a non-positive duration, keys out of order or not finite) prints
// "createAnimationData(): animation is empty or contains invalid key values." as an error and
// gives an empty array.
Array<char> createAnimationData(const Trade::AnimationData& animation, std::span<const std::uint16_t> targets, bool unpacked);

// A view of an animation payload; the bytes must outlive it.
class AnimationData {
public:
    explicit AnimationData(std::span<const char> data): _data{data} {}

    std::span<const char> data() const { return _data; }

    // The decoded animation: packed keys are unpacked to their quantized values. Aborts with
    // "AnimationData::animation(): payload of <size> bytes is too short for its tracks" when the
    // keys or tables reach past the end, and with "Quat not normalized, length is" on a damaged
    // rotation word.
    TargetedAnimation animation() const;

private:
    std::span<const char> _data;
};

}
