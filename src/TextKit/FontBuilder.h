#pragma once
// Builds a font blob (FontFile.h, Font.h) from an opened font file: the asset compiler's font job
// calls it for every font a text material uses and caches the result.
//
// Every glyph becomes closed contours of quadratic curves in the curve texture (16-bit float
// texels, two texels per curve, consecutive curves sharing a texel) plus, in the band texture
// (2048 texels wide), the glyph's horizontal and vertical bands: for each band the list of curves
// that cross it, so that a shader finds the few curves a pixel's rays can hit.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TextKit/FontFile.h"

namespace LumaraEngine::TextKit {

class FontDescription;

// Code points from `first` to `last`, both included.
struct CharacterRange {
    char32_t first, last;
    bool operator==(const CharacterRange&) const = default;
};

// The ranges of the characters of a UTF-8 string, in string order: a code point that is the
// previous range's last + 1 extends that range, any other starts a new one. Decoding stops at the
// first invalid sequence.
std::vector<CharacterRange> characterRangesFromUtf8(std::string_view characters);

// Corner style of the outline glyphs.
enum class StrokeJoin: std::uint32_t {
    Round = fourCharacterCode("ROND"),
    Miter = fourCharacterCode("MITR"),
    Bevel = fourCharacterCode("BEVL"),
};

struct FontBuildOptions {
    // Stroke width in em units of the outline glyphs behind every glyph (the outline effect);
    // 0 builds no outline glyphs. Each outline glyph is its glyph grown by half this width.
    float outlineWidth = 0.0f;
    StrokeJoin outlineJoin = StrokeJoin::Round;
    // For `StrokeJoin::Miter`: the longest miter, in multiples of half the width.
    float outlineMiterLimit = 1.0f;
};

class FontBuilder {
public:
    // The characters built are U+0020 to U+007E, U+00A0 to U+00FF and the include ranges (every
    // other character of the font when there are no include ranges), less the exclude ranges;
    // characters the font has no glyph for are left out. The description must outlive the builder.
    FontBuilder(const FontDescription& description, const FontBuildOptions& options,
                std::span<const CharacterRange> includeRanges, std::span<const CharacterRange> excludeRanges = {});

    // Builds the blob. Empty when the font cannot be built (a texture would be too large, or its
    // kerning passes `KerningLimits`, FontKerning.h); `error`, when given, then says why.
    std::optional<std::vector<std::byte>> build(std::string* error = nullptr) const;

private:
    const FontDescription& _description;
    FontBuildOptions _options;
    std::vector<CharacterRange> _includeRanges, _excludeRanges;
};

}
