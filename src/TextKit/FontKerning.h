#pragma once
// Kerning pairs read from a font's tables for the font builder: pair adjustments of the GPOS
// table's "kern" feature when the font has them, else the pairs of its 'kern' table (the order a
// shaper would use them in).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace LumaraEngine::TextKit {

struct GlyphPairKerning {
    std::uint16_t left, right;      // the font's glyph ids
    std::int32_t value;             // font units added to the left glyph's advance
};

// Horizontal advance adjustments of the pair-positioning lookups (formats 1 and 2, also behind
// extension lookups) of every "kern" feature of a GPOS table, for pairs of glyphs that `wanted`
// marks (indexed by glyph id). Within a lookup the first subtable that applies to a pair decides
// it; lookups add up. Malformed parts of the table are skipped. Sorted by (left, right), no zero
// values; empty (no vector) when the table has no "kern" feature.
std::optional<std::vector<GlyphPairKerning>> kerningFromGposTable(std::span<const unsigned char> table, const std::vector<bool>& wanted);

// The pairs of the horizontal format 0 subtables of an OpenType 'kern' table, the same way.
std::vector<GlyphPairKerning> kerningFromKernTable(std::span<const unsigned char> table, const std::vector<bool>& wanted);

}
