/*
 * Answers questions about pixel formats (name, bytes, channels, block size) from constant tables
 * and from the order of the enum values. Both enums count from 1, so a valid value minus 1 is its
 * table index, and 0 is invalid. Color formats come in runs of four, from one to four channels,
 * which lets the channel count and sibling formats be computed instead of stored. Depth and
 * stencil formats follow them and have their own small tables. The lookups assert that the value
 * is known before they index, and the debug output prints unknown values as numbers.
 */
#include "Base/PixelFormat.h"

#include "Base/Assert.h"
#include "Base/Format.h"

namespace LumaraEngine {

namespace {

// The order must be that of the enum. One row of four holds one component type with 1, 2, 3 and 4
// channels, and the arithmetic below depends on that grouping.
constexpr const char* PixelFormatNames[]{
    "R8Unorm", "RG8Unorm", "RGB8Unorm", "RGBA8Unorm",
    "R8Snorm", "RG8Snorm", "RGB8Snorm", "RGBA8Snorm",
    "R8Srgb", "RG8Srgb", "RGB8Srgb", "RGBA8Srgb",
    "R8UI", "RG8UI", "RGB8UI", "RGBA8UI",
    "R8I", "RG8I", "RGB8I", "RGBA8I",
    "R16Unorm", "RG16Unorm", "RGB16Unorm", "RGBA16Unorm",
    "R16Snorm", "RG16Snorm", "RGB16Snorm", "RGBA16Snorm",
    "R16UI", "RG16UI", "RGB16UI", "RGBA16UI",
    "R16I", "RG16I", "RGB16I", "RGBA16I",
    "R32UI", "RG32UI", "RGB32UI", "RGBA32UI",
    "R32I", "RG32I", "RGB32I", "RGBA32I",
    "R16F", "RG16F", "RGB16F", "RGBA16F",
    "R32F", "RG32F", "RGB32F", "RGBA32F",
    "Depth16Unorm", "Depth24Unorm", "Depth32F", "Stencil8UI",
    "Depth16UnormStencil8UI", "Depth24UnormStencil8UI", "Depth32FStencil8UI",
};
constexpr std::uint32_t PixelFormatCount = sizeof(PixelFormatNames)/sizeof(PixelFormatNames[0]);
// Catches an entry added to only one of the enum and the table, but not two entries in the wrong
// order.
static_assert(PixelFormatCount == std::uint32_t(PixelFormat::Depth32FStencil8UI));

/* Depth and stencil formats: size and part count, from Depth16Unorm on */
constexpr std::uint32_t DepthStencilSizes[]{2, 4, 4, 1, 4, 4, 8};
// Indexed like the sizes above: the last entry, Depth32FStencil8UI, has 8 bytes and 2 parts.
constexpr std::uint32_t DepthStencilChannels[]{1, 1, 1, 1, 2, 2, 2};

/* Bytes per channel of the color formats, in runs of four channel counts */
std::uint32_t channelSize(PixelFormat format) {
    // The comparisons go upwards through the enum, so their order matters. 2 comes up twice
    // because the 16-bit floats stand after the 32-bit integers: RGBA16F, the 48th format, passes
    // the first three limits and gets 2.
    const std::uint32_t value = std::uint32_t(format);
    if(value <= std::uint32_t(PixelFormat::RGBA8I)) return 1;
    if(value <= std::uint32_t(PixelFormat::RGBA16I)) return 2;
    if(value <= std::uint32_t(PixelFormat::RGBA32I)) return 4;
    if(value <= std::uint32_t(PixelFormat::RGBA16F)) return 2;
    return 4;
}

// Block extent in pixels and bytes per block; `depth` is 1 for flat blocks.
struct CompressedFormatInfo {
    const char* name;
    std::int8_t width, height, depth;
    std::uint8_t blockDataSize;
};

// Indexed by the enum value minus 1, so the order must match the enum. The macro adds three
// entries per block size, in the order Unorm, Srgb, F, with 16 bytes per block whatever the
// extent: a 4x4 and a 12x12 block take the same space.
constexpr CompressedFormatInfo CompressedFormats[]{
    {"Bc1RGBUnorm", 4, 4, 1, 8}, {"Bc1RGBSrgb", 4, 4, 1, 8},
    {"Bc1RGBAUnorm", 4, 4, 1, 8}, {"Bc1RGBASrgb", 4, 4, 1, 8},
    {"Bc2RGBAUnorm", 4, 4, 1, 16}, {"Bc2RGBASrgb", 4, 4, 1, 16},
    {"Bc3RGBAUnorm", 4, 4, 1, 16}, {"Bc3RGBASrgb", 4, 4, 1, 16},
    {"Bc4RUnorm", 4, 4, 1, 8}, {"Bc4RSnorm", 4, 4, 1, 8},
    {"Bc5RGUnorm", 4, 4, 1, 16}, {"Bc5RGSnorm", 4, 4, 1, 16},
    {"Bc6hRGBUfloat", 4, 4, 1, 16}, {"Bc6hRGBSfloat", 4, 4, 1, 16},
    {"Bc7RGBAUnorm", 4, 4, 1, 16}, {"Bc7RGBASrgb", 4, 4, 1, 16},
    {"EacR11Unorm", 4, 4, 1, 8}, {"EacR11Snorm", 4, 4, 1, 8},
    {"EacRG11Unorm", 4, 4, 1, 16}, {"EacRG11Snorm", 4, 4, 1, 16},
    {"Etc2RGB8Unorm", 4, 4, 1, 8}, {"Etc2RGB8Srgb", 4, 4, 1, 8},
    {"Etc2RGB8A1Unorm", 4, 4, 1, 8}, {"Etc2RGB8A1Srgb", 4, 4, 1, 8},
    {"Etc2RGBA8Unorm", 4, 4, 1, 16}, {"Etc2RGBA8Srgb", 4, 4, 1, 16},
#define LUMARA_ASTC(w, h, d, prefix) \
    {prefix "RGBAUnorm", w, h, d, 16}, {prefix "RGBASrgb", w, h, d, 16}, {prefix "RGBAF", w, h, d, 16}
    LUMARA_ASTC(4, 4, 1, "Astc4x4"), LUMARA_ASTC(5, 4, 1, "Astc5x4"), LUMARA_ASTC(5, 5, 1, "Astc5x5"),
    LUMARA_ASTC(6, 5, 1, "Astc6x5"), LUMARA_ASTC(6, 6, 1, "Astc6x6"), LUMARA_ASTC(8, 5, 1, "Astc8x5"),
    LUMARA_ASTC(8, 6, 1, "Astc8x6"), LUMARA_ASTC(8, 8, 1, "Astc8x8"), LUMARA_ASTC(10, 5, 1, "Astc10x5"),
    LUMARA_ASTC(10, 6, 1, "Astc10x6"), LUMARA_ASTC(10, 8, 1, "Astc10x8"), LUMARA_ASTC(10, 10, 1, "Astc10x10"),
    LUMARA_ASTC(12, 10, 1, "Astc12x10"), LUMARA_ASTC(12, 12, 1, "Astc12x12"),
    LUMARA_ASTC(3, 3, 3, "Astc3x3x3"), LUMARA_ASTC(4, 3, 3, "Astc4x3x3"), LUMARA_ASTC(4, 4, 3, "Astc4x4x3"),
    LUMARA_ASTC(4, 4, 4, "Astc4x4x4"), LUMARA_ASTC(5, 4, 4, "Astc5x4x4"), LUMARA_ASTC(5, 5, 4, "Astc5x5x4"),
    LUMARA_ASTC(5, 5, 5, "Astc5x5x5"), LUMARA_ASTC(6, 5, 5, "Astc6x5x5"), LUMARA_ASTC(6, 6, 5, "Astc6x6x5"),
    LUMARA_ASTC(6, 6, 6, "Astc6x6x6"),
#undef LUMARA_ASTC
    {"PvrtcRGB2bppUnorm", 8, 4, 1, 8}, {"PvrtcRGB2bppSrgb", 8, 4, 1, 8},
    {"PvrtcRGBA2bppUnorm", 8, 4, 1, 8}, {"PvrtcRGBA2bppSrgb", 8, 4, 1, 8},
    {"PvrtcRGB4bppUnorm", 4, 4, 1, 8}, {"PvrtcRGB4bppSrgb", 4, 4, 1, 8},
    {"PvrtcRGBA4bppUnorm", 4, 4, 1, 8}, {"PvrtcRGBA4bppSrgb", 4, 4, 1, 8},
};
constexpr std::uint32_t CompressedFormatCount = sizeof(CompressedFormats)/sizeof(CompressedFormats[0]);
// The macro's entries count here too, so a block size missing from the table stops the build.
static_assert(CompressedFormatCount == std::uint32_t(CompressedPixelFormat::PvrtcRGBA4bppSrgb));

}

// Zero has to be refused as well as values past the end, since the lookups subtract 1 and would
// wrap around.
bool isPixelFormatKnown(PixelFormat format) {
    return std::uint32_t(format) >= 1 && std::uint32_t(format) <= PixelFormatCount;
}

bool isCompressedPixelFormatKnown(CompressedPixelFormat format) {
    return std::uint32_t(format) >= 1 && std::uint32_t(format) <= CompressedFormatCount;
}

std::uint32_t pixelFormatSize(PixelFormat format) {
    LUMARA_ASSERT(isPixelFormatKnown(format), "pixelFormatSize(): invalid format" << format);
    // These formats aren't in runs of four, so they must branch off before the color arithmetic.
    // Depth24Unorm is one past Depth16Unorm and gets entry 1, 4 bytes.
    if(format >= PixelFormat::Depth16Unorm)
        return DepthStencilSizes[std::uint32_t(format) - std::uint32_t(PixelFormat::Depth16Unorm)];
    // RGB16F: 2 bytes times 3 channels gives 6.
    return channelSize(format)*pixelFormatChannelCount(format);
}

std::uint32_t pixelFormatChannelCount(PixelFormat format) {
    LUMARA_ASSERT(isPixelFormatKnown(format), "pixelFormatChannelCount(): invalid format" << format);
    if(format >= PixelFormat::Depth16Unorm)
        return DepthStencilChannels[std::uint32_t(format) - std::uint32_t(PixelFormat::Depth16Unorm)];
    // The position within the run of four: RGBA8Unorm is 4, so 3 % 4 + 1 = 4; R8Snorm is 5, so 4 %
    // 4 + 1 = 1.
    return (std::uint32_t(format) - 1) % 4 + 1;
}

// Gives the format of the same component type with another channel count. Depth and stencil
// formats are refused because they have no such run.
PixelFormat pixelFormat(PixelFormat format, std::uint32_t channelCount) {
    LUMARA_ASSERT(isPixelFormatKnown(format) && format < PixelFormat::Depth16Unorm,
        "pixelFormat(): not a color format:" << format);
    LUMARA_ASSERT(channelCount >= 1 && channelCount <= 4, "pixelFormat(): invalid channel count" << channelCount);
    // The integer division rounds down to the start of the run. RGB16F is 47, so 46/4*4 = 44, and
    // one channel gives 45, R16F.
    return PixelFormat((std::uint32_t(format) - 1)/4*4 + channelCount);
}

Vector3i compressedPixelFormatBlockSize(CompressedPixelFormat format) {
    LUMARA_ASSERT(isCompressedPixelFormatKnown(format), "compressedPixelFormatBlockSize(): invalid format" << format);
    const CompressedFormatInfo& info = CompressedFormats[std::uint32_t(format) - 1];
    // The 8-bit extents widen to the vector's components; Astc6x5x5RGBAF gives (6, 5, 5).
    return {info.width, info.height, info.depth};
}

std::uint32_t compressedPixelFormatBlockDataSize(CompressedPixelFormat format) {
    LUMARA_ASSERT(isCompressedPixelFormatKnown(format), "compressedPixelFormatBlockDataSize(): invalid format" << format);
    return CompressedFormats[std::uint32_t(format) - 1].blockDataSize;
}

Debug& operator<<(Debug& debug, PixelFormat value) {
    // An unknown value must not reach the name table. It is printed in hexadecimal, which the
    // assertion messages above rely on when they report an invalid format.
    if(!isPixelFormatKnown(value))
        return debug << format("PixelFormat(0x{:x})", std::uint32_t(value));
    // `nospace` joins the name to its prefix, as in PixelFormat::RGBA8Unorm.
    return debug << "PixelFormat::" << Debug::nospace << PixelFormatNames[std::uint32_t(value) - 1];
}

Debug& operator<<(Debug& debug, CompressedPixelFormat value) {
    if(!isCompressedPixelFormatKnown(value))
        return debug << format("CompressedPixelFormat(0x{:x})", std::uint32_t(value));
    // The name comes from the same table as the block data, so there is no second list to keep in
    // step.
    return debug << "CompressedPixelFormat::" << Debug::nospace << CompressedFormats[std::uint32_t(value) - 1].name;
}

}
