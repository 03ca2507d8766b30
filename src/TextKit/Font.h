#pragma once
// A read-only view of a font blob: glyph metrics and band locations, the character map, kerning
// and key data. The layout reads glyphs through it; the font thumbnails look characters up in it.
// The tables below are what the font builder writes behind the file header (FontFile.h).

#include <cstdint>
#include <optional>
#include <span>

#include "TextKit/FontFile.h"

namespace LumaraEngine::TextKit {

// Key data codes (values in em units).
constexpr std::uint32_t KeyCapHeight = fourCharacterCode("HITE");
constexpr std::uint32_t KeyXHeight = fourCharacterCode("XHIT");
constexpr std::uint32_t KeyAscent = fourCharacterCode("ASCN");
constexpr std::uint32_t KeyDescent = fourCharacterCode("DSCN");   // negative below the baseline
constexpr std::uint32_t KeyLineGap = fourCharacterCode("LGAP");

// At `fontDataOffset`: the table directory of the font. Offsets count from the blob's start.
struct FontInfo {
    std::uint32_t glyphCount;           // glyph records, including the empty glyph 0
    std::uint32_t characterCount;       // character map entries
    std::uint32_t kerningPairCount;
    std::uint32_t keyDataCount;
    std::uint32_t glyphTableOffset;     // FontGlyph × glyphCount
    std::uint32_t characterTableOffset; // FontCharacter × characterCount, ascending code points
    std::uint32_t kerningTableOffset;   // FontKerningPair × kerningPairCount, ascending (left, right)
    std::uint32_t keyDataTableOffset;   // FontKeyData × keyDataCount
    float outlineWidth;                 // em; 0 when the font has no outline glyphs
    std::uint32_t reserved[7];
};
static_assert(sizeof(FontInfo) == 64, "the font table directory is 64 bytes");

// One glyph. Coordinates are in em units relative to the glyph's origin on the baseline, y up.
struct FontGlyph {
    float advance;                  // pen advance
    float bounds[4];                // min x, min y, max x, max y of the outline's control points
    float diagonalBounds[4];        // min and max of x + y, then of x − y, over the same points
    std::uint16_t bandLocation[2];  // texel (x, y) of the glyph's band data in the band texture
    std::uint16_t bandMax[2];       // index of the last vertical band, of the last horizontal band
    float bandScale[2];             // vertical band = floor(x × scale[0] + offset[0]), horizontal
    float bandOffset[2];            //   band = floor(y × scale[1] + offset[1]), clamped to bandMax
    std::uint32_t effectGlyph;      // the outline glyph drawn behind this one; 0 for none
    std::uint32_t curveCount;       // 0 for a glyph that draws nothing
};
static_assert(sizeof(FontGlyph) == 68, "a glyph record is 68 bytes");

struct FontCharacter {
    std::uint32_t character;        // Unicode code point
    std::uint32_t glyph;            // index into the glyph table, above 0
};

struct FontKerningPair {
    std::uint32_t left, right;      // glyph indices
    float value;                    // em, added to the advance of `left` when `right` follows
};

struct FontKeyData {
    std::uint32_t code;
    float value;
};

class Font {
public:
    // A view of a blob that passes `checkFontFile` and whose tables are consistent; empty
    // otherwise. The bytes must outlive the view.
    static std::optional<Font> open(std::span<const std::byte> blob);

    // The same for a blob in memory whose size is the header's `fileSize` (the renderer's stored
    // copies, which it checked when it stored them).
    static std::optional<Font> open(const FontFileHeader* header);

    const FontFileHeader& header() const { return _header; }
    const std::byte* data() const { return _data; }

    std::uint32_t glyphCount() const { return _info.glyphCount; }
    // The record of glyph `index`; `index` below `glyphCount()`.
    FontGlyph glyph(std::uint32_t index) const;

    // The glyph of a character; 0 when the font has none.
    std::uint32_t glyphIndex(char32_t character) const;

    // The character map in ascending code point order; `index` below `characterCount()`.
    std::uint32_t characterCount() const { return _info.characterCount; }
    FontCharacter character(std::uint32_t index) const;

    // Kerning between two glyphs in em units, 0 when the font has none for the pair.
    float kerning(std::uint32_t left, std::uint32_t right) const;

    // Key data by code (KeyCapHeight, ...); empty when the font has none.
    std::optional<float> keyData(std::uint32_t code) const;

    // Whether glyphs have outline glyphs for the outline effect, and their stroke width in em.
    bool hasOutlineGlyphs() const { return _info.outlineWidth > 0.0f; }
    float outlineWidth() const { return _info.outlineWidth; }

private:
    Font() = default;
    static std::optional<Font> openChecked(const std::byte* data, std::size_t size);

    const std::byte* _data = nullptr;
    FontFileHeader _header{};
    FontInfo _info{};
};

}
