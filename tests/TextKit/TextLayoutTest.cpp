/*
 * Runs text through the layout steps (compile, break into lines, count, build) and checks the
 * lines, spacing, vertices and indices that come out. Most tests go through one helper that
 * performs the steps in order and returns the mesh cut to what was built; the others call single
 * steps. Pen positions are not stored in a mesh, so tests recover them from a vertex's position
 * and em coordinate. Polygon shapes are checked against FreeType's outlines, and line breaking
 * against a slow, direct version of the rule on generated texts.
 */
#include <cmath>
#include <cstring>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include "TextKit/Font.h"
#include "TextKit/TextLayout.h"

#include "TestFonts.h"

namespace LumaraEngine::TextKit {
namespace {

// Line feed always ends a line; the space below is a place where a line may be wrapped.
constexpr char32_t HardBreaks[]{10};
constexpr char32_t SoftBreaks[]{32};

// Result of one layout run. `counted` is the size predicted before building, `built` what was
// really written; tests compare the two.
struct Mesh {
    std::vector<TextLine> lines;
    GeometryCount counted, built;
    std::vector<GlyphVertex> vertices;
    std::vector<std::uint16_t> indices;

    /* The pen position a vertex belongs to */
    std::pair<float, float> pen(const std::size_t vertex, const float fontSize) const {
        // Inverts position = pen + emCoord·fontSize. With font size 4, an em coordinate of 0.5 and
        // position 3, the pen is at 1. Any vertex of a glyph gives the same answer.
        const GlyphVertex& v = vertices[vertex];
        return {v.position[0] - v.emCoord[0]*fontSize, v.position[1] - v.emCoord[1]*fontSize};
    }
};

/* The calls the text manager makes, in its order */
Mesh layOut(const Font& font, const LayoutData& layout, const std::string_view text,
            const float x = 0.0f, const float y = 0.0f, const float maxWidth = 0.0f) {
    Mesh mesh;
    const CompiledText compiled = compileString(font, layout, text);
    mesh.lines = breakMultiLineText(compiled, maxWidth, HardBreaks, SoftBreaks);
    mesh.counted = countMultiLineText(font, layout, compiled, mesh.lines);
    // The buffers get exactly the counted size, so a count that is too small shows up as a
    // truncated build.
    std::vector<std::byte> vertexData(std::size_t(mesh.counted.vertexCount)*GlyphVertexSize);
    mesh.indices.resize(std::size_t(mesh.counted.triangleCount)*3);
    mesh.built = buildMultiLineText(font, layout, compiled, mesh.lines, x, y, vertexData, mesh.indices);
    mesh.vertices.resize(mesh.built.vertexCount);
    // Skipped for an empty mesh, where the vectors' data pointers may be null, which memcpy does
    // not accept even for zero bytes.
    if(mesh.built.vertexCount) std::memcpy(mesh.vertices.data(), vertexData.data(), std::size_t(mesh.built.vertexCount)*GlyphVertexSize);
    mesh.indices.resize(std::size_t(mesh.built.triangleCount)*3);
    return mesh;
}

// Sets only the font size; quads are already the default geometry.
LayoutData quads(const float fontSize = 1.0f) {
    LayoutData layout = defaultLayoutData();
    layout.fontSize = fontSize;
    return layout;
}

TEST(TextLayout, DefaultLayoutData) {
    const LayoutData layout = defaultLayoutData();
    EXPECT_EQ(layout.fontSize, 1.0f);
    EXPECT_EQ(layout.tracking, 0.0f);
    EXPECT_FLOAT_EQ(layout.leading, 1.2f);
    EXPECT_EQ(layout.alignment, HorizontalAlignment::Left);
    EXPECT_EQ(layout.effectType, TextEffectType::None);
    EXPECT_EQ(layout.geometryType, GeometryType::Quad);
    /* The four-character codes, most significant character first */
    EXPECT_EQ(std::uint32_t(HorizontalAlignment::Center), 0x43454E54u);
    EXPECT_EQ(std::uint32_t(TextEffectType::Outline), 0x4F544C4Eu);
    EXPECT_EQ(std::uint32_t(GeometryType::Polygon), 0x504F4C59u);
}

// The line feed at index 5 belongs to neither line, so the second one starts at 6. It draws
// nothing, which leaves ten glyphs with four vertices and two triangles each.
TEST(TextLayout, HelloWorldHasTwoLinesOneLeadingApart) {
    const Font font = Testing::dejaVuSans("abc");
    LayoutData layout = quads(2.0f);
    layout.leading = 1.5f;
    const Mesh mesh = layOut(font, layout, "Hello\nWorld", 0.0f, 0.25f);

    ASSERT_EQ(mesh.lines.size(), 2u);
    EXPECT_EQ(mesh.lines[0].first, 0u);
    EXPECT_EQ(mesh.lines[0].count, 5u);
    EXPECT_EQ(mesh.lines[1].first, 6u);
    EXPECT_EQ(mesh.lines[1].count, 5u);
    EXPECT_FALSE(mesh.built.truncated);
    EXPECT_EQ(mesh.built.vertexCount, mesh.counted.vertexCount);
    EXPECT_EQ(mesh.built.triangleCount, mesh.counted.triangleCount);
    ASSERT_EQ(mesh.built.vertexCount, 10u*4u);
    EXPECT_EQ(mesh.built.triangleCount, 10u*2u);

    /* Glyph k owns vertices 4k to 4k + 3; the first five sit on y = 0.25, the rest 1.5 × 2 lower */
    for(std::size_t vertex = 0; vertex != mesh.vertices.size(); ++vertex) {
        // Vertex 20 is the first of the sixth glyph, "W". Leading is relative to the font size:
        // 1.5 × 2 = 3 units down.
        const float baseline = vertex < 20 ? 0.25f : 0.25f - 3.0f;
        EXPECT_NEAR(mesh.pen(vertex, 2.0f).second, baseline, 1.0e-5f) << vertex;
    }
    /* Both lines start at x = 0 */
    EXPECT_NEAR(mesh.pen(0, 2.0f).first, 0.0f, 1.0e-5f);
    EXPECT_NEAR(mesh.pen(20, 2.0f).first, 0.0f, 1.0e-5f);
    /* "H" advances the pen by its advance */
    const float advanceH = font.glyph(font.glyphIndex(U'H')).advance*2.0f;
    // Vertex 4 starts the second glyph. The check expects no kerning between "H" and "e".
    EXPECT_NEAR(mesh.pen(4, 2.0f).first, advanceH, 1.0e-5f);
}

// Measures each line from its vertices and expects that extent to equal the line's stored width,
// whichever side of x = 0 the alignment puts it on.
TEST(TextLayout, AlignmentPlacesLinesAroundTheStart) {
    const Font font = Testing::dejaVuSans("abc");
    for(const HorizontalAlignment alignment: {HorizontalAlignment::Left, HorizontalAlignment::Center, HorizontalAlignment::Right}) {
        LayoutData layout = quads(1.5f);
        layout.alignment = alignment;
        layout.tracking = 0.05f;
        const Mesh mesh = layOut(font, layout, "Hello\nWorld!");
        ASSERT_EQ(mesh.lines.size(), 2u);
        // Counts drawn glyphs across the lines. It differs from line.first on the second line,
        // because the line feed has an entry in the compiled text but no vertices.
        std::size_t glyph = 0;
        for(const TextLine& line: mesh.lines) {
            /* The pen of the first glyph and the end of the last one (its advance without tracking) */
            const float start = mesh.pen(glyph*4, 1.5f).first;
            const std::size_t last = glyph + line.count - 1;
            const CompiledText compiled = compileString(font, layout, "Hello\nWorld!");
            // An entry's advance includes the tracking, already scaled by the font size (0.05 ×
            // 1.5 = 0.075). It is taken off because a line ends at its last character, not after
            // the gap behind it.
            const float end = mesh.pen(last*4, 1.5f).first + compiled.glyphs[line.first + line.count - 1].advance - compiled.tracking;
            EXPECT_NEAR(end - start, line.width, 1.0e-4f);
            switch(alignment) {
                case HorizontalAlignment::Left: { EXPECT_NEAR(start, 0.0f, 1.0e-5f); break; }
                case HorizontalAlignment::Center: { EXPECT_NEAR(start, -end, 1.0e-5f); break; }
                case HorizontalAlignment::Right: { EXPECT_NEAR(end, 0.0f, 1.0e-5f); break; }
            }
            glyph += line.count;
        }
        /* "World!" is wider than "Hello", so centred lines start at different places */
        if(alignment == HorizontalAlignment::Center) {
            // Being wider, the second line reaches further to the left of the centre.
            EXPECT_LT(mesh.pen(20, 1.5f).first, mesh.pen(0, 1.5f).first);
        }
    }
}

TEST(TextLayout, SpacingFromTrackingKerningAndSize) {
    const Font font = Testing::dejaVuSans("abc");
    const float advanceA = font.glyph(font.glyphIndex(U'A')).advance;
    const float kerningAV = font.kerning(font.glyphIndex(U'A'), font.glyphIndex(U'V'));
    // The pair must really be kerned, otherwise the sums below would hold without any kerning
    // being applied.
    ASSERT_LT(kerningAV, 0.0f);

    LayoutData layout = quads(3.0f);
    CompiledText compiled = compileString(font, layout, "AVA");
    ASSERT_EQ(compiled.glyphs.size(), 3u);
    // The kerning towards the following character is part of the first one's advance, and the sum
    // is scaled by the font size.
    EXPECT_NEAR(compiled.glyphs[0].advance, (advanceA + kerningAV)*3.0f, 1.0e-5f);

    layout.tracking = 0.25f;
    compiled = compileString(font, layout, "AVA");
    // Tracking is given in ems like the advance, so 0.25 at size 3 adds 0.75 units.
    EXPECT_NEAR(compiled.glyphs[0].advance, (advanceA + kerningAV + 0.25f)*3.0f, 1.0e-5f);
    EXPECT_NEAR(compiled.tracking, 0.75f, 1.0e-6f);

    /* Tracking widens a line by the tracking between characters, not after the last */
    const auto width = [&](float tracking, std::string_view text) {
        LayoutData l = quads(3.0f);
        l.tracking = tracking;
        return breakMultiLineText(compileString(font, l, text), 0.0f, HardBreaks, SoftBreaks)[0].width;
    };
    // Four characters have three gaps: 3 × 0.25 × 3 = 2.25 units.
    EXPECT_NEAR(width(0.25f, "abcd") - width(0.0f, "abcd"), 3*0.25f*3.0f, 1.0e-4f);
    /* Trailing spaces do not count */
    EXPECT_NEAR(width(0.0f, "abcd  "), width(0.0f, "abcd"), 1.0e-5f);
    // Leading spaces do widen the line, unlike trailing ones.
    EXPECT_GT(width(0.0f, "  abcd"), width(0.0f, "abcd"));
}

// Characters that cannot be drawn keep their entry in the compiled text, with glyph 0 and no
// advance. Indices into the text therefore stay aligned with its characters, and the next drawn
// glyph follows without a gap.
TEST(TextLayout, CharactersWithoutGlyphsTakeNoSpace) {
    const Font font = Testing::dejaVuSans("abc");
    const LayoutData layout = quads();
    /* U+4E00 is not in the font, U+200B prints nothing, \xFF is no UTF-8 */
    const CompiledText compiled = compileString(font, layout, "a\xE4\xB8\x80\xE2\x80\x8B\xFF" "b");
    // One entry each for "a", the three undrawable ones and "b". The literal is split before "b"
    // because the hex escape would otherwise take that letter as another digit.
    ASSERT_EQ(compiled.glyphs.size(), 5u);
    EXPECT_EQ(compiled.glyphs[1].character, U'\u4E00');
    EXPECT_EQ(compiled.glyphs[2].character, U'\u200B');
    EXPECT_EQ(compiled.glyphs[3].character, U'\uFFFD');
    for(std::size_t i: {1, 2, 3}) {
        EXPECT_EQ(compiled.glyphs[i].glyph, 0u) << i;
        EXPECT_EQ(compiled.glyphs[i].advance, 0.0f) << i;
    }
    const Mesh mesh = layOut(font, layout, "a\xE4\xB8\x80\xE2\x80\x8B\xFF" "b");
    // Only "a" and "b" get quads, so vertex 4 already belongs to "b".
    EXPECT_EQ(mesh.built.vertexCount, 8u);
    EXPECT_NEAR(mesh.pen(4, 1.0f).first, font.glyph(font.glyphIndex(U'a')).advance, 1.0e-5f);
}

// There is one line more than there are line feeds, so even an empty text has a line and a final
// line feed opens an empty one. Spaces form a line but produce no vertices.
TEST(TextLayout, LineCounts) {
    const Font font = Testing::dejaVuSans("abc");
    const struct {
        const char* text;
        std::size_t lines;
        std::uint32_t vertices;
    } cases[]{
        {"", 1, 0},
        {"\n", 2, 0},
        {"a\n\nb", 3, 8},
        {"ab\n", 2, 8},
        {"   ", 1, 0},
    };
    for(const auto& c: cases) {
        const Mesh mesh = layOut(font, quads(), c.text);
        EXPECT_EQ(mesh.lines.size(), c.lines) << c.text;
        EXPECT_EQ(mesh.built.vertexCount, c.vertices) << c.text;
    }
}

TEST(TextLayout, WrapsAtSoftBreaksWithAWidth) {
    const Font font = Testing::dejaVuSans("abc");
    const LayoutData layout = quads();
    const CompiledText compiled = compileString(font, layout, "aaa bbb ccc");
    // The measured width of one word serves as the unit for the limits below, so the test does not
    // depend on the font's actual advances.
    const float word = breakMultiLineText(compileString(font, layout, "aaa"), 0.0f, HardBreaks, SoftBreaks)[0].width;

    /* Room for one word a line */
    std::vector<TextLine> lines = breakMultiLineText(compiled, word*1.2f, HardBreaks, SoftBreaks);
    // The space at which a line wraps is in neither line: the words start at 0, 4 and 8 and each
    // line counts three characters.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].first, 0u); EXPECT_EQ(lines[0].count, 3u);
    EXPECT_EQ(lines[1].first, 4u); EXPECT_EQ(lines[1].count, 3u);
    EXPECT_EQ(lines[2].first, 8u); EXPECT_EQ(lines[2].count, 3u);
    EXPECT_NEAR(lines[0].width, word, 1.0e-5f);

    /* Room for two */
    lines = breakMultiLineText(compiled, word*2.5f, HardBreaks, SoftBreaks);
    ASSERT_EQ(lines.size(), 2u);
    // Two words and the space between them, 3 + 1 + 3; only the space at the break is dropped.
    EXPECT_EQ(lines[0].count, 7u);

    /* A word longer than the width breaks inside it, keeping at least one glyph a line */
    lines = breakMultiLineText(compileString(font, layout, "aaaa"), word*0.5f, HardBreaks, SoftBreaks);
    // Half of "aaa" is one and a half letters, so a second "a" never fits and each gets its own
    // line.
    ASSERT_EQ(lines.size(), 4u);
    for(const TextLine& line: lines) EXPECT_EQ(line.count, 1u);
}

// Checks one glyph's four vertices field by field, with the pen at (1, 2) and font size 4, and
// then the byte offsets of the fields.
TEST(TextLayout, VertexAttributesDescribeTheGlyph) {
    const Font font = Testing::dejaVuSans("abc");
    LayoutData layout = quads(4.0f);
    layout.textColor[0] = 10; layout.textColor[1] = 20; layout.textColor[2] = 30; layout.textColor[3] = 40;
    const Mesh mesh = layOut(font, layout, "b", 1.0f, 2.0f);
    ASSERT_EQ(mesh.vertices.size(), 4u);
    const FontGlyph b = font.glyph(font.glyphIndex(U'b'));
    // Counter-clockwise from the lower left corner. The signs pick the bounds each corner takes
    // and are also its expected dilation direction.
    const float corners[4][2]{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for(std::size_t i = 0; i != 4; ++i) {
        const GlyphVertex& v = mesh.vertices[i];
        const float emX = corners[i][0] < 0 ? b.bounds[0] : b.bounds[2];
        const float emY = corners[i][1] < 0 ? b.bounds[1] : b.bounds[3];
        EXPECT_FLOAT_EQ(v.emCoord[0], emX);
        EXPECT_FLOAT_EQ(v.emCoord[1], emY);
        EXPECT_FLOAT_EQ(v.position[0], 1.0f + emX*4.0f);
        EXPECT_FLOAT_EQ(v.position[1], 2.0f + emY*4.0f);
        EXPECT_EQ(v.glyphBand[0], float(b.bandLocation[0]));
        EXPECT_EQ(v.glyphBand[1], float(b.bandLocation[1]));
        EXPECT_EQ(v.glyphBand[2], float(b.bandMax[0]));
        EXPECT_EQ(v.glyphBand[3], float(b.bandMax[1]));
        EXPECT_EQ(v.bandTransform[0], b.bandScale[0]);
        EXPECT_EQ(v.bandTransform[3], b.bandOffset[1]);
        EXPECT_FLOAT_EQ(v.dilation[0], corners[i][0]);
        EXPECT_FLOAT_EQ(v.dilation[1], corners[i][1]);
        // Em units per object unit, 1/4 at font size 4. The shader needs it to move the em
        // coordinate along with the dilated position.
        EXPECT_FLOAT_EQ(v.dilation[2], 0.25f);
        EXPECT_FLOAT_EQ(v.dilation[3], 0.25f);
        EXPECT_EQ(v.color[0], 10); EXPECT_EQ(v.color[3], 40);
    }
    // Both triangles start at corner 0 and keep the counter-clockwise order of the corners.
    EXPECT_EQ(mesh.indices, (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}));
    // The offsets are fixed here because vertices reach the GPU as raw bytes; moving a field would
    // change what the shaders read.
    EXPECT_EQ(offsetof(GlyphVertex, emCoord), 8u);
    EXPECT_EQ(offsetof(GlyphVertex, glyphBand), 16u);
    EXPECT_EQ(offsetof(GlyphVertex, bandTransform), 32u);
    EXPECT_EQ(offsetof(GlyphVertex, dilation), 48u);
    EXPECT_EQ(offsetof(GlyphVertex, color), 64u);
}

// Polygon geometry must enclose the glyph with 3 to 8 corners. The test takes the outline straight
// from the font file through FreeType, independently of the font blob.
TEST(TextLayout, PolygonsHugTheOutline) {
    const Font font = Testing::dejaVuSans("abc");
    FT_Library library;
    FT_Face face;
    ASSERT_FALSE(FT_Init_FreeType(&library));
    ASSERT_FALSE(FT_New_Face(library, Testing::DejaVuSansPath, 0, &face));

    LayoutData layout = quads();
    layout.geometryType = GeometryType::Polygon;
    for(const char character: std::string_view{"oAVbgw@.l"}) {
        const Mesh mesh = layOut(font, layout, std::string(1, character));
        const std::size_t count = mesh.vertices.size();
        ASSERT_GE(count, 3u) << character;
        ASSERT_LE(count, 8u) << character;
        // A convex polygon with n corners splits into n − 2 triangles.
        EXPECT_EQ(mesh.built.triangleCount, count - 2);

        /* Convex and counter-clockwise: every point of the outline lies left of every edge */
        ASSERT_FALSE(FT_Load_Char(face, character, FT_LOAD_NO_SCALE));
        const FT_Outline& outline = face->glyph->outline;
        for(std::size_t i = 0; i != count; ++i) {
            const GlyphVertex& a = mesh.vertices[i];
            const GlyphVertex& b = mesh.vertices[(i + 1) % count];
            for(int p = 0; p != outline.n_points; ++p) {
                // Unscaled loading gives font units, 2048 to the em in this font. The points
                // include curve control points; a curve stays within the hull of its control
                // points, so holding them all holds the whole outline.
                const float x = float(outline.points[p].x)/2048.0f, y = float(outline.points[p].y)/2048.0f;
                // Cross product of the edge and the vector to the point, positive on the left. For
                // an edge from (0, 0) to (1, 0) and the point (0.5, 0.2) it is 0.2. The small
                // negative limit below allows for rounding.
                const float side = (b.emCoord[0] - a.emCoord[0])*(y - a.emCoord[1]) - (b.emCoord[1] - a.emCoord[1])*(x - a.emCoord[0]);
                EXPECT_GE(side, -1.0e-3f) << character << " point " << p << " edge " << i;
            }
        }
    }
    /* A round glyph loses its corners */
    EXPECT_EQ(layOut(font, layout, "o").vertices.size(), 8u);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

// Uses a font built with outlines and turns the effect on, so that outline glyphs go through the
// same checks as the plain ones, for both geometry types.
TEST(TextLayout, TrianglesAreCounterClockwiseAndIndicesValid) {
    const Font font = Testing::dejaVuSans("abc", 0.1f);
    for(const GeometryType type: {GeometryType::Quad, GeometryType::Polygon}) {
        LayoutData layout = quads(0.5f);
        layout.geometryType = type;
        layout.effectType = TextEffectType::Outline;
        const Mesh mesh = layOut(font, layout, "Grumpy wizards\nmake toxic brew");
        ASSERT_GT(mesh.built.triangleCount, 0u);
        for(std::size_t t = 0; t != mesh.built.triangleCount; ++t) {
            const std::uint16_t* i = &mesh.indices[t*3];
            // Fatal, since the indices are used to read the vertices right after.
            for(int k = 0; k != 3; ++k) ASSERT_LT(i[k], mesh.built.vertexCount);
            const GlyphVertex &a = mesh.vertices[i[0]], &b = mesh.vertices[i[1]], &c = mesh.vertices[i[2]];
            // Twice the signed area; positive means counter-clockwise, and zero would be a
            // degenerate triangle.
            const float area = (b.position[0] - a.position[0])*(c.position[1] - a.position[1]) -
                               (b.position[1] - a.position[1])*(c.position[0] - a.position[0]);
            EXPECT_GT(area, 0.0f) << t;
        }
    }
}

TEST(TextLayout, OutlineEffectDrawsOutlineGlyphsFirst) {
    const Font font = Testing::dejaVuSans("abc", 0.1f);
    LayoutData layout = quads();
    layout.effectType = TextEffectType::Outline;
    // Alpha 0 marks the outline vertices, as the text colour keeps its alpha of 255; the check
    // below tells them apart by it.
    layout.effectColor[3] = 0;
    const Mesh mesh = layOut(font, layout, "ab c");
    /* Three drawn glyphs, each with its outline glyph */
    ASSERT_EQ(mesh.built.vertexCount, 24u);
    // All outlines come before all letters, 3 × 4 vertices each. Drawn in this order, no outline
    // can paint over a neighbouring letter.
    for(std::size_t i = 0; i != 24; ++i)
        EXPECT_EQ(mesh.vertices[i].color[3], i < 12 ? 0 : 255) << i;
    /* The outline of "a" is the outline glyph of "a", at the same pen position */
    const FontGlyph a = font.glyph(font.glyphIndex(U'a'));
    // A glyph names its outline by index, and the outline is an ordinary glyph with its own bands
    // and bounds.
    const FontGlyph outline = font.glyph(a.effectGlyph);
    EXPECT_EQ(mesh.vertices[0].glyphBand[0], float(outline.bandLocation[0]));
    EXPECT_EQ(mesh.vertices[0].glyphBand[1], float(outline.bandLocation[1]));
    EXPECT_FLOAT_EQ(mesh.vertices[0].emCoord[0], outline.bounds[0]);
    // Vertex 0 begins the outline of "a" and vertex 12 the letter itself.
    EXPECT_NEAR(mesh.pen(0, 1.0f).first, mesh.pen(12, 1.0f).first, 1.0e-6f);

    /* A font built without outlines has nothing to put behind */
    const Mesh plain = layOut(Testing::dejaVuSans("abc"), layout, "ab c");
    // The effect is still requested here; with no outline glyphs in the font only the letters are
    // built.
    EXPECT_EQ(plain.built.vertexCount, 12u);
    /* No effect, no outline glyphs */
    layout.effectType = TextEffectType::None;
    EXPECT_EQ(layOut(font, layout, "ab c").built.vertexCount, 12u);
}

// 20000 quads would need 80000 vertices, but a 16-bit index reaches only 65536. The layout stops
// after 16384 glyphs, which use the index range up to its last value, 65535, and make 32768
// triangles.
TEST(TextLayout, StaysWithinSixteenBitIndices) {
    const Font font = Testing::dejaVuSans("abc");
    const std::string text(20000, 'a');
    const Mesh mesh = layOut(font, quads(), text);
    EXPECT_TRUE(mesh.counted.truncated);
    EXPECT_EQ(mesh.counted.vertexCount, 65536u);
    EXPECT_EQ(mesh.built.vertexCount, 65536u);
    EXPECT_EQ(mesh.built.triangleCount, 32768u);
    std::uint16_t largest = 0;
    for(const std::uint16_t index: mesh.indices) largest = std::max(largest, index);
    EXPECT_EQ(largest, 65535);

    /* Short enough texts are not cut */
    EXPECT_FALSE(layOut(font, quads(), std::string(16384, 'a')).counted.truncated);
}

TEST(TextLayout, BuildWritesOnlyWholeGlyphsThatFit) {
    const Font font = Testing::dejaVuSans("abc", 0.1f);
    LayoutData layout = quads();
    layout.effectType = TextEffectType::Outline;
    const CompiledText compiled = compileString(font, layout, "abc");
    const std::vector<TextLine> lines = breakMultiLineText(compiled, 0.0f, HardBreaks, SoftBreaks);
    /* Room for 20 vertices: two glyphs with their outlines (16), not the third */
    std::vector<std::byte> vertices(20*GlyphVertexSize);
    // More than the 36 indices the whole text needs, so that only the vertex buffer sets the
    // limit.
    std::vector<std::uint16_t> indices(100);
    const GeometryCount count = buildMultiLineText(font, layout, compiled, lines, 0, 0, vertices, indices);
    EXPECT_TRUE(count.truncated);
    // A letter with its outline takes 8 vertices. Two fit into 20, and the 4 left over stay unused
    // because the third would need 8 more.
    EXPECT_EQ(count.vertexCount, 16u);
    EXPECT_EQ(count.triangleCount, 8u);

    /* Nothing at all with no room */
    const GeometryCount none = buildMultiLineText(font, layout, compiled, lines, 0, 0, {}, {});
    EXPECT_EQ(none.vertexCount, 0u);
    EXPECT_TRUE(none.truncated);
}

// Zero, negative, not-a-number and infinite sizes must already give a count of zero, so that no
// buffers are sized from them.
TEST(TextLayout, InvalidFontSizeDrawsNothing) {
    const Font font = Testing::dejaVuSans("abc");
    for(const float size: {0.0f, -1.0f, NAN, INFINITY}) {
        const Mesh mesh = layOut(font, quads(size), "abc");
        EXPECT_EQ(mesh.counted.vertexCount, 0u) << size;
        EXPECT_EQ(mesh.built.vertexCount, 0u) << size;
    }
}

/* The breaking rule written out directly (each width summed afresh from its line's start), against
   the layout's running sums, on generated texts: words of drawn glyphs, spaces (soft breaks with
   an advance), tabs (no glyph, no advance), line feeds, with and without tracking */
TEST(TextLayout, BreakingFollowsTheLineRuleOnGeneratedTexts) {
    const auto isSoft = [](char32_t c) { return c == U' '; };
    const auto reference = [&](const CompiledText& text, const float maxWidth) {
        // Width of the entries from `first` up to, not including, `end`. It looks back for the
        // last entry that has a glyph and is no space, sums the advances up to it and removes the
        // tracking behind it. If there is none, `last` keeps the value `end` and the width is 0.
        const auto widthOf = [&](std::uint32_t first, std::uint32_t end) {
            std::uint32_t last = end;
            for(std::uint32_t i = end; i > first; --i)
                if(text.glyphs[i - 1].glyph && !isSoft(text.glyphs[i - 1].character)) { last = i - 1; break; }
            if(last == end) return 0.0f;
            float width = 0.0f;
            for(std::uint32_t i = first; i <= last; ++i) width += text.glyphs[i].advance;
            return width - text.tracking;
        };
        std::vector<TextLine> lines;
        std::uint32_t start = 0;
        for(std::uint32_t i = 0; i != text.glyphs.size(); ++i) {
            // A line feed closes the line at any width; it is not counted, and the next line
            // starts behind it.
            if(text.glyphs[i].character == U'\n') {
                lines.push_back({start, i - start, widthOf(start, i)});
                start = i + 1;
                continue;
            }
            // Wraps only when the entry that overflows is no space, so spaces may hang over the
            // limit. The test against `start` leaves at least one entry on each line and ends the
            // loop when a single character is too wide.
            while(maxWidth > 0.0f && i != start && !isSoft(text.glyphs[i].character) && widthOf(start, i + 1) > maxWidth) {
                std::uint32_t softBreak = i;
                // Searches backwards for the nearest space. One at the line's very start is passed
                // over, since breaking there would give an empty line.
                for(std::uint32_t j = i - 1; j > start; --j) if(isSoft(text.glyphs[j].character)) { softBreak = j; break; }
                const std::uint32_t end = softBreak != i ? softBreak : i;
                lines.push_back({start, end - start, widthOf(start, end)});
                // With unit advances and a width of 4, "ab cde" overflows at "d": the line "ab" is
                // pushed and the next one starts at "c". Without a space the line is cut before
                // the current entry, which then opens the next line.
                start = softBreak != i ? softBreak + 1 : i;
            }
        }
        // The rest is pushed even when empty, which gives an empty text its one line.
        lines.push_back({start, std::uint32_t(text.glyphs.size()) - start, widthOf(start, std::uint32_t(text.glyphs.size()))});
        return lines;
    };

    std::uint32_t seed = 12345;
    // A fixed seed makes each run generate the same texts, so a reported round can be repeated.
    // The shift drops the low bits, which repeat after few steps in a generator of this kind.
    const auto random = [&](std::uint32_t n) { seed = seed*1664525u + 1013904223u; return (seed >> 8) % n; };
    for(int round = 0; round != 1000; ++round) {
        CompiledText text;
        text.tracking = round % 2 ? 0.05f : 0.0f;
        const std::uint32_t length = random(80);
        for(std::uint32_t i = 0; i != length; ++i) {
            // Six in ten entries are letters, two are spaces, one a tab and one a line feed.
            const std::uint32_t kind = random(10);
            // The tracking goes into the advance, as in a compiled text. The breaking gets no
            // font, so the glyph numbers here matter only for being zero or not.
            if(kind < 6) text.glyphs.push_back({U'a', 1, 0.3f + 0.1f*float(random(8)) + text.tracking});
            else if(kind < 8) text.glyphs.push_back({U' ', 2, 0.25f + text.tracking});
            else if(kind < 9) text.glyphs.push_back({U'\t', 0, 0.0f});
            else text.glyphs.push_back({U'\n', 0, 0.0f});
        }
        // Every fifth round has no limit. The others range from 0.2 to 2.9, and letters are 0.3 to
        // 1.0 wide, so some limits are narrower than a single letter.
        const float maxWidth = round % 5 == 0 ? 0.0f : 0.2f + 0.3f*float(random(10));
        SCOPED_TRACE("round " + std::to_string(round) + ", max width " + std::to_string(maxWidth));
        const std::vector<TextLine> expected = reference(text, maxWidth);
        const std::vector<TextLine> lines = breakMultiLineText(text, maxWidth, HardBreaks, SoftBreaks);
        // Fatal, because the loop reads both lists by the same index.
        ASSERT_EQ(lines.size(), expected.size());
        for(std::size_t i = 0; i != lines.size(); ++i) {
            EXPECT_EQ(lines[i].first, expected[i].first) << "line " << i;
            EXPECT_EQ(lines[i].count, expected[i].count) << "line " << i;
            // Compared exactly, not within a tolerance: the running sums must match, bit for bit,
            // the advances added one by one from the line's start.
            EXPECT_EQ(lines[i].width, expected[i].width) << "line " << i;
        }
    }
}

}
}
