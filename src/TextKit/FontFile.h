#pragma once
// The font blob: what the font builder writes, the asset compiler caches and packages, and the
// renderer checks and turns into its curve and band textures. This header holds the 80-byte file
// header with its constants and the texture-extraction calls the renderer makes.
//
// Byte layout (little-endian): the header below at offset 0; at `fontDataOffset` the font tables
// (see Font.h); at `curveTextureOffset` the curve texture, RGBA 16-bit float texels row by row;
// at `bandTextureOffset` the band texture, RG 16-bit unsigned texels row by row.

#include <cstddef>
#include <cstdint>
#include <span>

namespace LumaraEngine::TextKit {

// A 32-bit code of four characters, the first one in the most significant byte: "LEFT" gives
// 0x4C454654.
constexpr std::uint32_t fourCharacterCode(const char (&text)[5]) {
    return std::uint32_t((unsigned char)text[0]) << 24 | std::uint32_t((unsigned char)text[1]) << 16 |
        std::uint32_t((unsigned char)text[2]) << 8 | std::uint32_t((unsigned char)text[3]);
}

// `resourceSignature`: the bytes "g", "u", "l", "s".
constexpr std::uint32_t FontFileSignature = 0x736C7567;
// `resourceVersion`: major format 7 in the high byte (checked by readers), revision in the low one.
constexpr std::uint16_t FontFileVersion = 0x0701;
// `resourceType` of a font: the bytes "f", "n", "t", 0.
constexpr std::uint32_t FontResourceType = 0x00746E66;
// `curveTextureType`: four 16-bit floats per texel.
constexpr std::uint32_t TextureTypeFloat16 = 0x484C4634;
// `bandTextureType`: two 16-bit unsigned integers per texel.
constexpr std::uint32_t TextureTypeUint16 = 0x31365532;
// Width of every band texture in texels. The text shaders and the renderer rely on it.
constexpr std::int32_t BandTextureWidth = 2048;
// Width of every curve texture in texels.
constexpr std::int32_t CurveTextureWidth = 4096;
// Bytes per texel of the two textures.
constexpr std::size_t CurveTexelSize = 8;
constexpr std::size_t BandTexelSize = 4;

struct FontFileHeader {
    std::uint32_t resourceSignature;    // 0: FontFileSignature
    std::uint16_t resourceVersion;      // 4: FontFileVersion
    std::uint16_t headerSize;           // 6: 80
    std::uint32_t resourceType;         // 8: FontResourceType
    std::int32_t resourceCount;         // 12: fonts in the blob, 1
    std::uint32_t fontDataOffset;       // 16: the font tables
    std::uint32_t fontDataSize;         // 20
    std::uint32_t curveTextureOffset;   // 24
    std::uint32_t curveTextureSize;     // 28: bytes
    std::uint32_t curveTextureType;     // 32: TextureTypeFloat16
    std::int32_t curveTextureWidth;     // 36
    std::int32_t curveTextureHeight;    // 40
    std::uint32_t bandTextureOffset;    // 44
    std::uint32_t bandTextureSize;      // 48: bytes
    std::uint32_t reserved0;            // 52
    std::uint32_t bandTextureType;      // 56: TextureTypeUint16
    std::int32_t bandTextureWidth;      // 60: BandTextureWidth
    std::int32_t bandTextureHeight;     // 64
    std::uint32_t fileSize;             // 68: bytes of the whole blob
    std::uint32_t reserved1[2];         // 72
};
static_assert(sizeof(FontFileHeader) == 80, "the font file header is 80 bytes");

// Why a blob was rejected, in the order the checks run.
enum class FontFileError {
    None,
    TooSmall,               // shorter than the header
    Signature,
    Version,                // high byte is not 7
    ResourceType,
    ResourceCount,          // not above 0
    CurveTextureType,
    BandTextureType,
    TextureSize,            // a texture's width or height is not positive or too large
    Truncated,              // a table or texture lies outside the blob
};

// The header checks a reader makes before using a blob: size, signature, version high byte,
// resource type and count, the two texture types, then the texture sizes and that every part
// lies inside the `size` bytes. Returns the first failed check.
FontFileError checkFontFile(const void* data, std::size_t size);

// Copies the header out of a blob of at least 80 bytes.
FontFileHeader readFontFileHeader(const void* data);

// Bytes that the curve and band textures of a font take when extracted (width × height × texel
// size); 0 when a size is not positive.
std::size_t curveTextureStorageSize(const FontFileHeader& header);
std::size_t bandTextureStorageSize(const FontFileHeader& header);

// Copies the curve and band texture of a checked blob (`checkFontFile` passed) into the two
// destinations, row by row with no padding. Returns false, copying nothing, when a destination is
// smaller than its storage size.
bool extractFontTextures(const void* blob, std::span<std::byte> curveTexture, std::span<std::byte> bandTexture);

}
