/*
 * Writes and reads one binary layout, so a change on one side needs its mirror on the other. The
 * writer converts the imported animation to joint tracks, sizes the whole payload up front, then
 * emits header, table, targets and keys in a single forward pass. The reader uses separate cursors
 * for these sections and a new one for each track's keys, since the table gives their position.
 * Both sides take track sizes from `animationTrackKeyBytes()`.
 */
#include "LumaraEngine/Data/AnimationData.h"

#include <cstring>

#include "Base/Assert.h"
#include "Base/Packing.h"
#include "LumaraEngine/Data/AnimationConversion.h"
#include "LumaraEngine/Data/AnimationPacking.h"

namespace LumaraEngine::Data {

namespace {

constexpr std::size_t AnimationHeaderSize = 8;
constexpr std::size_t TableEntrySize = 16;

// Pads an odd count to a multiple of 4 bytes: 3 tracks take 6 + 2 = 8. With them the key data
// starts at 8 + 16·3 + 8 = 64.
std::size_t targetBytes(std::size_t trackCount) { return 2*trackCount + (trackCount % 2)*2; }

/* Little-endian writing into a zero-filled buffer */
class Writer {
public:
    explicit Writer(char* data): _data{data} {}
    Writer& u16(std::uint16_t v) {
        _data[_offset++] = char(v & 0xff);
        _data[_offset++] = char(v >> 8);
        return *this;
    }
    Writer& u32(std::uint32_t v) { return u16(std::uint16_t(v & 0xffff)).u16(std::uint16_t(v >> 16)); }
    Writer& f32(float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    // Leaves the bytes as they are, so padding is zero only because the buffer starts out
    // zero-filled.
    Writer& skip(std::size_t bytes) { _offset += bytes; return *this; }
    std::size_t offset() const { return _offset; }

private:
    char* _data;
    std::size_t _offset = 0;
};

// A cursor without bounds checks: callers must pass the range to `checkSize()` before they read
// it.
class Reader {
public:
    Reader(std::span<const char> data, std::size_t offset): _data{data}, _offset{offset} {}
    std::uint16_t u16() {
        // Plain char may be signed, and a byte from 0x80 up would then spread its sign bits over
        // the result.
        const auto* bytes = reinterpret_cast<const unsigned char*>(_data.data() + _offset);
        _offset += 2;
        return std::uint16_t(bytes[0] | bytes[1] << 8);
    }
    std::uint32_t u32() {
        // Read in its own statement: the operands of | have no fixed evaluation order, and the low
        // half comes first.
        const std::uint32_t low = u16();
        return low | std::uint32_t(u16()) << 16;
    }
    float f32() {
        const std::uint32_t bits = u32();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    Vector3 vector3() {
        const float x = f32(), y = f32();
        return {x, y, f32()};
    }
    Vector3 halfVector3() {
        const float x = Math::unpackHalf(u16()), y = Math::unpackHalf(u16());
        return {x, y, Math::unpackHalf(u16())};
    }

private:
    std::span<const char> _data;
    std::size_t _offset;
};

void checkSize(std::span<const char> data, std::size_t needed) {
    LUMARA_ASSERT(needed <= data.size(), "AnimationData::animation(): payload of" << data.size()
        << "bytes is too short for its tracks");
}

}

std::size_t animationTrackKeyBytes(std::size_t translations, std::size_t rotations, std::size_t scalings, bool packed) {
    if(!packed) return 16*translations + 20*rotations + 16*scalings;
    // One translation, three rotations and one scaling take 8 + 8 + 18 + 2 = 36 bytes packed and
    // 16 + 60 + 16 = 92 unpacked; the extra 2 bytes keep an odd rotation count at a multiple of 4.
    return 8*translations + 8*scalings + 6*rotations + (rotations % 2)*2;
}

Array<char> createAnimationData(const Trade::AnimationData& animation, std::span<const std::uint16_t> targets, bool unpacked) {
    const auto [raw, jointTargets] = convertToOzzData(animation, targets);
    if(!raw.validate()) {
        Error{} << "createAnimationData(): animation is empty or contains invalid key values.";
        return {};
    }

    const bool packed = !unpacked;
    const std::size_t n = raw.trackCount();
    const std::size_t keyDataOffset = AnimationHeaderSize + TableEntrySize*n + targetBytes(n);
    std::size_t keyBytes = 0;
    for(const RawAnimation::JointTrack& track: raw.tracks)
        keyBytes += animationTrackKeyBytes(track.translations.size(), track.rotations.size(), track.scales.size(), packed);

    Array<char> out{keyDataOffset + keyBytes};
    Writer writer{out.data()};
    // The count fits 16 bits: joint targets are distinct ids below 65535, so there are at most
    // 65535 of them.
    writer.f32(raw.duration).u16(packed ? 1 : 0).u16(std::uint16_t(n));

    std::size_t trackOffset = 0;
    for(const RawAnimation::JointTrack& track: raw.tracks) {
        writer.u32(std::uint32_t(trackOffset)).u32(std::uint32_t(track.translations.size()))
            .u32(std::uint32_t(track.rotations.size())).u32(std::uint32_t(track.scales.size()));
        trackOffset += animationTrackKeyBytes(track.translations.size(), track.rotations.size(), track.scales.size(), packed);
    }
    for(const Id target: jointTargets) writer.u16(std::uint16_t(target));
    writer.skip(targetBytes(n) - 2*n);

    const float duration = raw.duration;
    for(const RawAnimation::JointTrack& track: raw.tracks) {
        if(!packed) {
            for(const auto& key: track.translations)
                writer.f32(key.time).f32(key.value.x).f32(key.value.y).f32(key.value.z);
            for(const auto& key: track.rotations)
                writer.f32(key.time).f32(key.value.x).f32(key.value.y).f32(key.value.z).f32(key.value.w);
            for(const auto& key: track.scales)
                writer.f32(key.time).f32(key.value.x).f32(key.value.y).f32(key.value.z);
            continue;
        }

        // Packed keys store the time after the value, the reverse of the unpacked records.
        const auto writeHalfKey = [&](float time, const Vector3& value) {
            writer.u16(Math::packHalf(value.x)).u16(Math::packHalf(value.y)).u16(Math::packHalf(value.z))
                .u16(packKeyTime(time, duration));
        };
        for(const auto& key: track.translations) writeHalfKey(key.time, key.value);
        for(const auto& key: track.scales) writeHalfKey(key.time, key.value);
        // Rotation words precede the rotation times, so the 4-byte words stay at multiples of 4;
        // alternating 6-byte pairs would not.
        for(const auto& key: track.rotations) writer.u32(packQuaternion(key.value));
        for(const auto& key: track.rotations) writer.u16(packKeyTime(key.time, duration));
        writer.skip((track.rotations.size() % 2)*2);
    }
    // Fails when the keys written and `animationTrackKeyBytes()` disagree; a new key format has to
    // change both.
    LUMARA_INTERNAL_ASSERT(writer.offset() == out.size());
    return out;
}

TargetedAnimation AnimationData::animation() const {
    // The header has to be in range before the track count can be read, and the count is needed to
    // know the size of the tables.
    checkSize(_data, AnimationHeaderSize);
    Reader header{_data, 0};
    RawAnimation raw;
    raw.duration = header.f32();
    const bool packed = header.u16() != 0;
    const std::size_t n = header.u16();

    const std::size_t keyDataOffset = AnimationHeaderSize + TableEntrySize*n + targetBytes(n);
    checkSize(_data, keyDataOffset);
    raw.tracks.resize(n);
    Reader table{_data, AnimationHeaderSize};
    std::vector<Id> targets(n);
    Reader targetReader{_data, AnimationHeaderSize + TableEntrySize*n};
    for(std::size_t i = 0; i != n; ++i) targets[i] = Id{targetReader.u16()};

    const float duration = raw.duration;
    for(RawAnimation::JointTrack& track: raw.tracks) {
        const std::size_t offset = table.u32();
        const std::size_t translations = table.u32();
        const std::size_t rotations = table.u32();
        const std::size_t scales = table.u32();
        /* Before allocating anything; in 64 bits, so that damaged counts cannot wrap around */
        checkSize(_data, keyDataOffset + offset + animationTrackKeyBytes(translations, rotations, scales, packed));
        track.translations.resize(translations);
        track.rotations.resize(rotations);
        track.scales.resize(scales);

        // Starts at the stored offset rather than after the previous track, so the keys of the
        // tracks may lie in another order.
        Reader keys{_data, keyDataOffset + offset};
        if(!packed) {
            for(auto& key: track.translations) { key.time = keys.f32(); key.value = keys.vector3(); }
            for(auto& key: track.rotations) {
                key.time = keys.f32();
                // x, y and z go into variables first because w is stored last but is the first
                // constructor argument.
                const float x = keys.f32(), y = keys.f32(), z = keys.f32();
                key.value = Quaternion{keys.f32(), x, y, z};
            }
            for(auto& key: track.scales) { key.time = keys.f32(); key.value = keys.vector3(); }
            continue;
        }

        for(auto& key: track.translations) { key.value = keys.halfVector3(); key.time = unpackKeyTime(keys.u16(), duration); }
        for(auto& key: track.scales) { key.value = keys.halfVector3(); key.time = unpackKeyTime(keys.u16(), duration); }
        for(auto& key: track.rotations) key.value = unpackQuaternion(keys.u32());
        // The padding of an odd count needs no skip here, as the next track gets a `Reader` of its
        // own.
        for(auto& key: track.rotations) key.time = unpackKeyTime(keys.u16(), duration);
    }
    return TargetedAnimation{std::move(raw), std::move(targets)};
}

}
