/*
 * Opens a font blob by checking its tables once, then answers lookups straight from its bytes.
 * Both ways of opening run the file check before the shared table check, and a font comes back
 * only when both succeed. The header and table directory are copied into the view, while glyphs,
 * characters, kerning and key data are read from the blob on demand. The binary searches depend on
 * the order established at opening, so the bytes must not change while the view is in use.
 */
#include "TextKit/Font.h"

#include <cmath>
#include <cstring>

namespace LumaraEngine::TextKit {

namespace {

// Copying the bytes avoids any alignment demand on the blob. The offset is not checked here;
// callers must have established that the record lies inside.
template<class T> T readRecord(const std::byte* const data, const std::uint64_t offset) {
    T value;
    std::memcpy(&value, data + offset, sizeof(T));
    return value;
}

// Dividing the remaining space avoids a product that could overflow, and testing the offset first
// keeps the subtraction from wrapping. With size 1000, offset 900 and 12-byte records, at most 8
// fit. An empty table still needs an offset within the size.
bool tableInside(const std::uint64_t offset, const std::uint64_t count, const std::uint64_t recordSize, const std::uint64_t size) {
    return offset <= size && count <= (size - offset)/recordSize;
}

bool finite(const float* const values, const std::size_t count) {
    for(std::size_t i = 0; i != count; ++i) if(!std::isfinite(values[i])) return false;
    return true;
}

}

std::optional<Font> Font::open(const std::span<const std::byte> blob) {
    if(checkFontFile(blob.data(), blob.size()) != FontFileError::None) return {};
    return openChecked(blob.data(), blob.size());
}

// The size is taken from the header before the check runs, so the memory must really hold that
// many bytes.
std::optional<Font> Font::open(const FontFileHeader* const header) {
    if(!header) return {};
    const std::size_t size = readFontFileHeader(header).fileSize;
    if(checkFontFile(header, size) != FontFileError::None) return {};
    return openChecked(reinterpret_cast<const std::byte*>(header), size);
}

std::optional<Font> Font::openChecked(const std::byte* const data, const std::size_t size) {
    Font font;
    font._data = data;
    font._header = readFontFileHeader(data);
    // The directory is read only once the font data is known to be large enough for it.
    if(font._header.fontDataSize < sizeof(FontInfo)) return {};
    font._info = readRecord<FontInfo>(data, font._header.fontDataOffset);
    const FontInfo& info = font._info;

    // Glyph 0 must exist because it is the answer for unmapped characters. These bounds come
    // first, since the loops below read records through the same offsets.
    if(!info.glyphCount ||
       !tableInside(info.glyphTableOffset, info.glyphCount, sizeof(FontGlyph), size) ||
       !tableInside(info.characterTableOffset, info.characterCount, sizeof(FontCharacter), size) ||
       !tableInside(info.kerningTableOffset, info.kerningPairCount, sizeof(FontKerningPair), size) ||
       !tableInside(info.keyDataTableOffset, info.keyDataCount, sizeof(FontKeyData), size) ||
       !std::isfinite(info.outlineWidth))
        return {};

    /* Everything the layout reads must be usable as it is: glyph references in range, sorted
       lookup tables, finite numbers, band data inside the band texture */
    const std::uint64_t bandTexels = std::uint64_t(font._header.bandTextureWidth)*std::uint64_t(font._header.bandTextureHeight);
    for(std::uint32_t i = 0; i != info.glyphCount; ++i) {
        const FontGlyph glyph = font.glyph(i);
        if(glyph.effectGlyph >= info.glyphCount || !std::isfinite(glyph.advance) ||
           !finite(glyph.bounds, 4) || !finite(glyph.diagonalBounds, 4) ||
           !finite(glyph.bandScale, 2) || !finite(glyph.bandOffset, 2))
            return {};
        if(glyph.curveCount) {
            // Turns the texel position into a linear index, with one header per band: bandMax is a
            // last index, hence the 2. At width 4096, location (10, 2) gives 8202, and bandMax (7,
            // 7) gives 16 headers, so the texture needs at least 8218 texels.
            const std::uint64_t first = std::uint64_t(glyph.bandLocation[1])*std::uint64_t(font._header.bandTextureWidth) + glyph.bandLocation[0];
            const std::uint64_t headers = std::uint64_t(glyph.bandMax[0]) + glyph.bandMax[1] + 2;
            // An x at or beyond the width would otherwise pass as a texel of a later row.
            if(glyph.bandLocation[0] >= font._header.bandTextureWidth || first + headers > bandTexels)
                return {};
        }
    }
    for(std::uint32_t i = 0; i != info.characterCount; ++i) {
        const FontCharacter entry = font.character(i);
        // Glyph 0 is refused as a target, so a 0 from glyphIndex() can only mean that the
        // character is not mapped.
        if(!entry.glyph || entry.glyph >= info.glyphCount) return {};
        // Strictly ascending, so duplicates are refused as well and each code point has one
        // answer.
        if(i && font.character(i - 1).character >= entry.character) return {};
    }
    for(std::uint32_t i = 0; i != info.kerningPairCount; ++i) {
        const auto entry = readRecord<FontKerningPair>(data, info.kerningTableOffset + std::uint64_t(i)*sizeof(FontKerningPair));
        if(entry.left >= info.glyphCount || entry.right >= info.glyphCount || !std::isfinite(entry.value)) return {};
        if(i) {
            const auto previous = readRecord<FontKerningPair>(data, info.kerningTableOffset + std::uint64_t(i - 1)*sizeof(FontKerningPair));
            // The same order as the packed keys in kerning(); a repeated pair is refused.
            if(previous.left > entry.left || (previous.left == entry.left && previous.right >= entry.right)) return {};
        }
    }
    return font;
}

// Returns a copy and does not check the index.
FontGlyph Font::glyph(const std::uint32_t index) const {
    return readRecord<FontGlyph>(_data, _info.glyphTableOffset + std::uint64_t(index)*sizeof(FontGlyph));
}

FontCharacter Font::character(const std::uint32_t index) const {
    return readRecord<FontCharacter>(_data, _info.characterTableOffset + std::uint64_t(index)*sizeof(FontCharacter));
}

// Binary search over the half-open range from begin to end; an empty map gives 0 at once.
std::uint32_t Font::glyphIndex(const char32_t character) const {
    std::uint32_t begin = 0, end = _info.characterCount;
    while(begin < end) {
        const std::uint32_t middle = begin + (end - begin)/2;
        const FontCharacter entry = this->character(middle);
        if(entry.character < character) begin = middle + 1;
        else if(entry.character > character) end = middle;
        else return entry.glyph;
    }
    return 0;
}

float Font::kerning(const std::uint32_t left, const std::uint32_t right) const {
    // With `left` in the high half, one integer comparison orders by left and then right: (3, 5)
    // sorts after (2, 900).
    const std::uint64_t key = std::uint64_t(left) << 32 | right;
    std::uint32_t begin = 0, end = _info.kerningPairCount;
    while(begin < end) {
        const std::uint32_t middle = begin + (end - begin)/2;
        const auto entry = readRecord<FontKerningPair>(_data, _info.kerningTableOffset + std::uint64_t(middle)*sizeof(FontKerningPair));
        const std::uint64_t entryKey = std::uint64_t(entry.left) << 32 | entry.right;
        if(entryKey < key) begin = middle + 1;
        else if(entryKey > key) end = middle;
        else return entry.value;
    }
    return 0.0f;
}

// A linear scan, as opening does not require key data to be sorted; if a code is repeated, the
// first entry wins.
std::optional<float> Font::keyData(const std::uint32_t code) const {
    for(std::uint32_t i = 0; i != _info.keyDataCount; ++i) {
        const auto entry = readRecord<FontKeyData>(_data, _info.keyDataTableOffset + std::uint64_t(i)*sizeof(FontKeyData));
        if(entry.code == code) return entry.value;
    }
    return {};
}

}
