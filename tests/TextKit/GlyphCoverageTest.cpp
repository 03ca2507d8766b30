#include <cmath>
#include <cstring>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include "TextKit/CharacterClass.h"
#include "TextKit/Font.h"
#include "TextKit/TextLayout.h"

#include "GlyphEvaluator.h"
#include "TestFonts.h"

namespace LumaraEngine::TextKit {
namespace {

/* The first vertex of a glyph laid out alone: the shaders' per-glyph inputs */
GlyphVertex glyphVertexOf(const Font& font, const char32_t character, const bool outline = false) {
    LayoutData layout = defaultLayoutData();
    if(outline) layout.effectType = TextEffectType::Outline;
    std::string text;
    const std::uint32_t c = character;
    if(c < 0x80) text += char(c);
    else if(c < 0x800) text += {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
    else if(c < 0x10000) text += {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
    else text += {char(0xF0 | c >> 18), char(0x80 | (c >> 12 & 0x3F)), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
    const CompiledText compiled = compileString(font, layout, text);
    const char32_t breaks[]{10};
    const std::vector<TextLine> lines = breakMultiLineText(compiled, 0.0f, breaks, {});
    std::vector<std::byte> vertices(16*GlyphVertexSize);
    std::vector<std::uint16_t> indices(64);
    const GeometryCount count = buildMultiLineText(font, layout, compiled, lines, 0.0f, 0.0f, vertices, indices);
    EXPECT_GT(count.vertexCount, 0u);
    GlyphVertex vertex;
    std::memcpy(&vertex, vertices.data(), sizeof(vertex));
    return vertex;
}

struct Comparison {
    int pixels = 0;             /* compared */
    int covered = 0;            /* covered by FreeType (at least half) */
    int disagreements = 0;      /* clearly covered by one and not by the other */
    float meanError = 0.0f;
    float maxError = 0.0f;
};

/* FreeType's anti-aliased, unhinted bitmap of a character against the evaluator on the same pixel
   grid, with a margin of two pixels around the bitmap */
Comparison compareWithFreeType(const Font& font, const Testing::FontTextures& textures, FT_Face face,
                               const char32_t character, const unsigned pixelsPerEm) {
    Comparison result;
    EXPECT_FALSE(FT_Set_Pixel_Sizes(face, 0, pixelsPerEm));
    EXPECT_FALSE(FT_Load_Char(face, character, FT_LOAD_NO_HINTING | FT_LOAD_RENDER));
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    const GlyphVertex vertex = glyphVertexOf(font, character);
    const float size = float(pixelsPerEm);

    double errorSum = 0.0;
    for(int row = -2; row < int(bitmap.rows) + 2; ++row) for(int column = -2; column < int(bitmap.width) + 2; ++column) {
        const bool inside = row >= 0 && column >= 0 && row < int(bitmap.rows) && column < int(bitmap.width);
        const float expected = inside ? float(bitmap.buffer[row*bitmap.pitch + column])/255.0f : 0.0f;
        /* Pixel (column, row) spans x from left + column, y from top − row − 1, in pixels */
        const float x = (float(face->glyph->bitmap_left + column) + 0.5f)/size;
        const float y = (float(face->glyph->bitmap_top - row - 1) + 0.5f)/size;
        const float actual = Testing::glyphCoverageAt(textures, x, y, size, size, vertex.glyphBand, vertex.bandTransform);
        const float error = std::abs(actual - expected);
        ++result.pixels;
        if(expected >= 0.5f) ++result.covered;
        if((expected >= 0.5f) != (actual >= 0.5f) && error > 0.25f) ++result.disagreements;
        errorSum += error;
        result.maxError = std::max(result.maxError, error);
    }
    result.meanError = float(errorSum/result.pixels);
    return result;
}

class GlyphCoverage: public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(FT_Init_FreeType(&_library));
        ASSERT_FALSE(FT_New_Face(_library, Testing::DejaVuSansPath, 0, &_face));
    }
    void TearDown() override {
        if(_face) FT_Done_Face(_face);
        if(_library) FT_Done_FreeType(_library);
    }

    FT_Library _library = nullptr;
    FT_Face _face = nullptr;
};

TEST_F(GlyphCoverage, CoversThePixelsFreeTypeCovers) {
    const Font font = Testing::dejaVuSans("abc");
    const Testing::FontTextures textures{font};
    for(const unsigned pixelsPerEm: {64u, 24u}) {
        for(const char character: std::string_view{"abcgOS&@8BMWkx%?iy"}) {
            const Comparison c = compareWithFreeType(font, textures, _face, char32_t(character), pixelsPerEm);
            SCOPED_TRACE(testing::Message{} << "'" << character << "' at " << pixelsPerEm << " pixels per em");
            ASSERT_GT(c.covered, 10);
            /* Anti-aliased edge pixels may differ a little (the rays estimate the area of corner
               pixels); inside and outside agree */
            EXPECT_LE(c.disagreements, std::max(1, c.covered/100));
            EXPECT_LT(c.meanError, 0.02f);
            EXPECT_LT(c.maxError, 0.4f);
        }
    }
    EXPECT_EQ(textures.outOfRangeFetches, 0);
}

TEST_F(GlyphCoverage, EveryGlyphOfTheFontMatchesFreeType) {
    /* Every glyph of DejaVu Sans, built with its whole character set, at small and large sizes */
    const Font font = Testing::dejaVuSans("");
    const Testing::FontTextures textures{font};
    for(const unsigned pixelsPerEm: {11u, 48u}) {
        int glyphs = 0, failed = 0;
        for(std::uint32_t i = 0; i < font.characterCount(); ++i) {
            const FontCharacter entry = font.character(i);
            if(!font.glyph(entry.glyph).curveCount || isNonPrintingCharacter(entry.character)) continue;
            const Comparison c = compareWithFreeType(font, textures, _face, entry.character, pixelsPerEm);
            ++glyphs;
            /* Sharp corners of tiny features may be off by half a pixel's coverage; a wrong band or
               curve would be off by a whole one */
            if(c.maxError >= 0.6f) {
                if(++failed <= 10)
                    ADD_FAILURE() << "U+" << std::hex << std::uint32_t(entry.character) << std::dec << " at " << pixelsPerEm
                                  << " pixels per em: largest error " << c.maxError;
            }
        }
        EXPECT_GT(glyphs, 5000);
        EXPECT_EQ(failed, 0) << pixelsPerEm;
    }
    EXPECT_EQ(textures.outOfRangeFetches, 0);
}

TEST_F(GlyphCoverage, OutlineGlyphCoversItsGlyph) {
    const Font font = Testing::dejaVuSans("abc", 0.1f);
    const Testing::FontTextures textures{font};
    for(const char character: std::string_view{"aOk@"}) {
        const GlyphVertex outline = glyphVertexOf(font, char32_t(character), true);
        const FontGlyph glyph = font.glyph(font.glyphIndex(char32_t(character)));
        const FontGlyph outlineGlyph = font.glyph(glyph.effectGlyph);
        ASSERT_EQ(outline.glyphBand[0], float(outlineGlyph.bandLocation[0]));
        const GlyphVertex body = glyphVertexOf(font, char32_t(character));

        /* At 40 pixels per em the outline reaches two pixels beyond every edge */
        const float size = 40.0f;
        int covered = 0;
        for(float y = glyph.bounds[1] - 0.1f; y < glyph.bounds[3] + 0.1f; y += 1.0f/size)
            for(float x = glyph.bounds[0] - 0.1f; x < glyph.bounds[2] + 0.1f; x += 1.0f/size) {
                const float inner = Testing::glyphCoverageAt(textures, x, y, size, size, body.glyphBand, body.bandTransform);
                const float outer = Testing::glyphCoverageAt(textures, x, y, size, size, outline.glyphBand, outline.bandTransform);
                if(inner > 0.0f) {
                    ++covered;
                    EXPECT_GE(outer, 0.99f) << character << " at " << x << ", " << y;
                }
            }
        EXPECT_GT(covered, 50) << character;
    }
    EXPECT_EQ(textures.outOfRangeFetches, 0);
}

TEST(GlyphVertexDilation, MovesEdgesByHalfAPixel) {
    /* 64 pixels per object unit on an 800 × 600 viewport, orthographic */
    const float sx = 2.0f*64.0f/800.0f, sy = 2.0f*64.0f/600.0f;
    const float orthographic[16]{sx, 0, 0, 0,  0, sy, 0, 0,  0, 0, 1, 0,  0.1f, -0.2f, 0, 1};
    float position[2]{1.0f, 2.0f}, emCoord[2]{0.5f, 1.0f};
    const float dilation[4]{1.0f, -1.0f, 0.5f, 0.5f};
    Testing::glyphVertex(position, emCoord, dilation, orthographic, 800.0f, 600.0f);
    EXPECT_NEAR(position[0], 1.0f + 0.5f/64.0f, 1.0e-6f);
    EXPECT_NEAR(position[1], 2.0f - 0.5f/64.0f, 1.0e-6f);
    /* The em coordinate follows, so the pen position stays */
    EXPECT_NEAR(position[0] - emCoord[0]*2.0f, 0.0f, 1.0e-6f);
    EXPECT_NEAR(position[1] - emCoord[1]*2.0f, 0.0f, 1.0e-6f);

    /* In perspective the vertex moves half a pixel per unit of corner length on screen */
    const float perspective[16]{sx, 0, 0, 0.3f,  0, sy, 0, 0.1f,  0, 0, 1, 0,  0, 0, 0, 2.0f};
    const auto screen = [&](const float (&p)[2]) {
        const float w = perspective[3]*p[0] + perspective[7]*p[1] + perspective[15];
        return std::pair{(perspective[0]*p[0]/w)*400.0f, (perspective[5]*p[1]/w)*300.0f};
    };
    float moved[2]{1.0f, 2.0f}, movedEm[2]{0.0f, 0.0f};
    const float before[2]{1.0f, 2.0f};
    Testing::glyphVertex(moved, movedEm, dilation, perspective, 800.0f, 600.0f);
    const auto [x0, y0] = screen(before);
    const auto [x1, y1] = screen(moved);
    EXPECT_NEAR(std::hypot(x1 - x0, y1 - y0), 0.5f*std::sqrt(2.0f), 0.01f);

    /* Behind the camera nothing moves */
    const float behind[16]{1, 0, 0, 0,  0, 1, 0, 0,  0, 0, 1, 0,  0, 0, 0, -1};
    float still[2]{1.0f, 2.0f}, stillEm[2]{0.0f, 0.0f};
    Testing::glyphVertex(still, stillEm, dilation, behind, 800.0f, 600.0f);
    EXPECT_EQ(still[0], 1.0f);
    EXPECT_EQ(still[1], 2.0f);
}

}
}
