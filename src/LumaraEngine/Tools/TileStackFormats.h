#pragma once
// The two values the virtual texture shares with the renderer's shaders: the 32-bit feedback value
// that the feedback pass writes per pixel and layer, and the 16-bit indirection texel that tells a
// shader which cache slot (and which coarser level) to sample for a tile.

#include <cstdint>

namespace LumaraEngine::Tools {

// A pixel of the feedback image that sampled no tile.
constexpr std::uint32_t NoTileFeedback = 0xffffffffu;
// An indirection texel for which nothing is resident, not even the image's coarsest tile.
constexpr std::uint16_t NoIndirection = 0xffff;

// One decoded feedback value: tile column and row in the grid of the sampled level, one past the
// last level to activate, and the sampled level.
struct TileFeedback {
    std::uint32_t x;        // bits 0-11
    std::uint32_t y;        // bits 12-23
    std::uint32_t levelEnd; // bits 24-27
    std::uint32_t level;    // bits 28-31
};

// Packs the four fields; each is cut to its bit width.
constexpr std::uint32_t packTileFeedback(const TileFeedback& value) {
    return (value.x & 0xfffu) | (value.y & 0xfffu) << 12 | (value.levelEnd & 0xfu) << 24 | (value.level & 0xfu) << 28;
}

constexpr TileFeedback unpackTileFeedback(std::uint32_t value) {
    return {value & 0xfffu, (value >> 12) & 0xfffu, (value >> 24) & 0xfu, value >> 28};
}

// Cache slot in bits 0-10 and level difference in bits 11-15, in 32-bit arithmetic cut to 16 bits;
// `slot` must be below 2048.
constexpr std::uint16_t packIndirectionTexel(std::uint32_t slot, std::uint32_t levelDifference) {
    return std::uint16_t(slot | levelDifference << 11);
}

constexpr std::uint32_t indirectionSlot(std::uint16_t texel) { return texel & 0x7ffu; }
constexpr std::uint32_t indirectionLevelDifference(std::uint16_t texel) { return texel >> 11; }

}
