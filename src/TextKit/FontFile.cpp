/*
 * Validates a font blob held in memory and copies its two textures out of it. The check and the
 * extraction take their byte counts from the same size computation, so what was validated is
 * exactly what gets copied. Extraction itself tests only the destinations and uses the header's
 * offsets as they are, which is why the check has to pass on the same blob first.
 */
#include "TextKit/FontFile.h"

#include <bit>
#include <cstring>

namespace LumaraEngine::TextKit {

static_assert(std::endian::native == std::endian::little, "the font blob is read in place as little-endian");

namespace {

/* A texture larger than this is corrupt data, not a font */
constexpr std::int64_t MaxTextureTexels = std::int64_t(1) << 28;

// Zero can stand for a rejected size because an accepted texture has at least one texel. The
// product is formed in 64 bits: 65536 × 65536 gives 2^32 and fails the limit, where 32 bits would
// wrap.
std::size_t storageSize(const std::int32_t width, const std::int32_t height, const std::size_t texelSize) {
    if(width <= 0 || height <= 0 || std::int64_t(width)*height > MaxTextureTexels) return 0;
    return std::size_t(width)*std::size_t(height)*texelSize;
}

bool inside(const std::uint64_t offset, const std::uint64_t size, const std::uint64_t total) {
    // Compares with the space left instead of adding, so no sum can wrap: offset 90 and size 20 in
    // a total of 100 fail, as 20 > 10.
    return offset <= total && size <= total - offset;
}

}

FontFileHeader readFontFileHeader(const void* const data) {
    FontFileHeader header;
    // Copying the bytes means the blob pointer needs no particular alignment.
    std::memcpy(&header, data, sizeof(header));
    return header;
}

FontFileError checkFontFile(const void* const data, const std::size_t size) {
    if(!data || size < sizeof(FontFileHeader)) return FontFileError::TooSmall;
    const FontFileHeader header = readFontFileHeader(data);
    if(header.resourceSignature != FontFileSignature) return FontFileError::Signature;
    // The mask drops the revision: 0x0702 passes, 0x0801 does not.
    if((header.resourceVersion & 0xFF00) != (FontFileVersion & 0xFF00)) return FontFileError::Version;
    if(header.resourceType != FontResourceType) return FontFileError::ResourceType;
    if(header.resourceCount <= 0) return FontFileError::ResourceCount;
    if(header.curveTextureType != TextureTypeFloat16) return FontFileError::CurveTextureType;
    if(header.bandTextureType != TextureTypeUint16) return FontFileError::BandTextureType;

    const std::size_t curveSize = curveTextureStorageSize(header);
    const std::size_t bandSize = bandTextureStorageSize(header);
    if(!curveSize || !bandSize) return FontFileError::TextureSize;
    if(header.curveTextureSize != curveSize || header.bandTextureSize != bandSize)
        return FontFileError::TextureSize;
    // Bytes after `fileSize` are allowed. The parts are measured against `fileSize`, which is at
    // most `size`, so they lie inside the buffer too.
    if(header.fileSize > size ||
       !inside(header.fontDataOffset, header.fontDataSize, header.fileSize) ||
       !inside(header.curveTextureOffset, curveSize, header.fileSize) ||
       !inside(header.bandTextureOffset, bandSize, header.fileSize))
        return FontFileError::Truncated;
    return FontFileError::None;
}

std::size_t curveTextureStorageSize(const FontFileHeader& header) {
    return storageSize(header.curveTextureWidth, header.curveTextureHeight, CurveTexelSize);
}

std::size_t bandTextureStorageSize(const FontFileHeader& header) {
    return storageSize(header.bandTextureWidth, header.bandTextureHeight, BandTexelSize);
}

bool extractFontTextures(const void* const blob, const std::span<std::byte> curveTexture, const std::span<std::byte> bandTexture) {
    const FontFileHeader header = readFontFileHeader(blob);
    const std::size_t curveSize = curveTextureStorageSize(header);
    const std::size_t bandSize = bandTextureStorageSize(header);
    if(curveTexture.size() < curveSize || bandTexture.size() < bandSize) return false;
    const auto* bytes = static_cast<const std::byte*>(blob);
    std::memcpy(curveTexture.data(), bytes + header.curveTextureOffset, curveSize);
    std::memcpy(bandTexture.data(), bytes + header.bandTextureOffset, bandSize);
    return true;
}

}
