#pragma once
// Kerning pairs read from a font's tables for the font builder: pair adjustments of the GPOS
// table's "kern" feature when the font has them, else the pairs of its 'kern' table (the order a
// shaper would use them in). Fonts come from users, so a read is bounded by `KerningLimits`.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace LumaraEngine::TextKit {

struct GlyphPairKerning {
    std::uint16_t left, right;      // the font's glyph ids
    std::int32_t value;             // font units added to the left glyph's advance
};

// Bounds of one kerning read. A table that passes either is refused: the read ends with an
// error, and the font builder refuses the font with it.
struct KerningLimits {
    // Pairs with a non-zero value between wanted glyphs, and pairs one lookup decides: 2^20
    // (1,048,576; 12 MiB in a font blob). Ordinary fonts have a few thousand.
    std::size_t pairs = std::size_t{1} << 20;
    // Table entries, glyphs and pairs visited while reading a GPOS table: 2^26 (67,108,864),
    // about 0.2 s. Ordinary fonts take thousands (DejaVu Sans with every glyph: under 10,000).
    std::uint64_t steps = std::uint64_t{1} << 26;
};

// Horizontal advance adjustments of the pair-positioning lookups (formats 1 and 2, also behind
// extension lookups) of every "kern" feature of a GPOS table, for pairs of glyphs that `wanted`
// marks (indexed by glyph id). Each lookup counts once however often the features and the lookup
// list name it; within a lookup the first subtable that applies to a pair decides it; lookups add
// up. Coverage and class tables are read as ranges: a glyph listed twice takes its entry with the
// lowest start glyph (the first in the table among equal ones). Malformed parts of the table are
// skipped. Sorted by (left, right), no zero values. Empty (no vector) when the table has no
// "kern" feature, or when it passes a limit: then `error`, when given, says so (else it is
// cleared).
std::optional<std::vector<GlyphPairKerning>> kerningFromGposTable(std::span<const unsigned char> table,
    const std::vector<bool>& wanted, std::string* error = nullptr, const KerningLimits& limits = {});

// The pairs of the horizontal format 0 subtables of an OpenType 'kern' table, the same way. Empty
// with `error` set when the pairs pass the limit.
std::vector<GlyphPairKerning> kerningFromKernTable(std::span<const unsigned char> table,
    const std::vector<bool>& wanted, std::string* error = nullptr, const KerningLimits& limits = {});

}
