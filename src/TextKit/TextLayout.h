#pragma once
// Text layout: turns a string into glyph meshes for the text shaders (data/shaders/internal/lib/Slug.frag).
// The text manager calls these in order: `defaultLayoutData`, `compileString`,
// `breakMultiLineText`, `countMultiLineText`, `buildMultiLineText`.
//
// Coordinates are object units in the text's plane, x to the right and y up; the first line's
// baseline goes through the start position and every further line lies `leading × fontSize`
// lower. Each glyph is one convex polygon (a quad, or an octagon hugging the outline) of vertices
// in the 68-byte `GlyphVertex` layout, 16-bit indices, counter-clockwise triangles.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "TextKit/FontFile.h"

namespace LumaraEngine::TextKit {

class Font;

enum class HorizontalAlignment: std::uint32_t {
    Left = fourCharacterCode("LEFT"),     // lines start at the start position
    Center = fourCharacterCode("CENT"),   // lines are centred on it
    Right = fourCharacterCode("RGHT"),    // lines end at it
};

enum class TextEffectType: std::uint32_t {
    None = 0,
    Outline = fourCharacterCode("OTLN"),  // the font's outline glyphs drawn behind the text
};

enum class GeometryType: std::uint32_t {
    Quad = fourCharacterCode("QUAD"),     // one rectangle per glyph
    Polygon = fourCharacterCode("POLY"),  // up to eight corners per glyph, fewer pixels drawn
};

struct LayoutData {
    float fontSize;                  // object units per em
    float tracking;                  // extra space after every character, em
    float leading;                   // baseline distance in multiples of the font size
    HorizontalAlignment alignment;
    TextEffectType effectType;
    GeometryType geometryType;
    std::uint8_t textColor[4];       // RGBA of the glyph vertices
    std::uint8_t effectColor[4];     // RGBA of the outline glyph vertices
};

// Font size 1, tracking 0, leading 1.2, left alignment, no effect, quads, text colour opaque
// white, effect colour opaque black.
LayoutData defaultLayoutData();

// One character of a compiled string.
struct CompiledGlyph {
    char32_t character;
    std::uint32_t glyph;    // 0 when the font has none or the character prints nothing
    float advance;          // object units: advance, kerning with the next glyph and tracking
};

struct CompiledText {
    std::vector<CompiledGlyph> glyphs;
    float tracking = 0.0f;  // object units, included in every drawn glyph's advance
};

// Decodes UTF-8 text (an invalid sequence reads as U+FFFD) and looks every character up in the
// font, with the layout's font size, tracking and the font's kerning.
CompiledText compileString(const Font& font, const LayoutData& layout, std::string_view text);

// A line of a compiled string: glyphs [first, first + count), without the break that ends it.
struct TextLine {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    float width = 0.0f;     // object units from the pen start to the end of the last drawn glyph,
                            // trailing soft-break characters and the last tracking excluded
};

// Breaks a compiled string into lines: after every hard-break character (which belongs to no
// line) and, when `maxWidth` is positive, at the last soft-break character before a line grows
// wider than that (or before the glyph that overflows when the line has none). A text with n
// hard breaks has at least n + 1 lines.
std::vector<TextLine> breakMultiLineText(const CompiledText& text, float maxWidth,
                                         std::span<const char32_t> hardBreaks,
                                         std::span<const char32_t> softBreaks);

// The vertex layout of a glyph mesh: `MeshDataFlag::Slug`'s six attributes, 68 bytes.
struct GlyphVertex {
    float position[2];       // offset 0: object position in the text plane (z = 0)
    float emCoord[2];        // offset 8: glyph coordinate in em units
    float glyphBand[4];      // offset 16: band data texel (x, y), last vertical band, last horizontal band
    float bandTransform[4];  // offset 32: band index scale (x, y) and offset (x, y)
    float dilation[4];       // offset 48: outward corner vector (x, y), em units per object unit (x, y)
    std::uint8_t color[4];   // offset 64: RGBA, normalized
};
static_assert(sizeof(GlyphVertex) == 68, "a glyph vertex is 68 bytes");
constexpr std::size_t GlyphVertexSize = sizeof(GlyphVertex);

struct GeometryCount {
    std::uint32_t vertexCount = 0;
    std::uint32_t triangleCount = 0;
    // Glyphs were left out because the mesh would need more than 65536 vertices (16-bit indices)
    // or, when building, the destinations were too small.
    bool truncated = false;
};

// Vertices and triangles the lines take: every drawn glyph (one with curves), plus its outline
// glyph first when the layout asks for the outline effect. At most 65536 vertices: a text that
// needs more is cut after the last glyph that fits, with `truncated` set.
GeometryCount countMultiLineText(const Font& font, const LayoutData& layout, const CompiledText& text,
                                 std::span<const TextLine> lines);

// Writes the geometry counted by `countMultiLineText`, the first line's baseline starting at
// (x, y): all outline glyphs first (effect colour), then all glyphs (text colour). `vertexData`
// receives GlyphVertex records back to back (no alignment needed), `indices` three per triangle.
// Writes only whole glyphs that fit both destinations; returns what it wrote.
GeometryCount buildMultiLineText(const Font& font, const LayoutData& layout, const CompiledText& text,
                                 std::span<const TextLine> lines, float x, float y,
                                 std::span<std::byte> vertexData, std::span<std::uint16_t> indices);

}
