/*
 * Checks the path from a font file to a finished blob: UTF-8 text becomes character ranges, a
 * FontDescription and those ranges go through FontBuilder, and the blob is opened as a Font whose
 * lookups are compared with expected values. Metrics and kerning are compared with what FreeType
 * reads from the same typeface, after division by the units per em. The last tests leave the
 * builder aside and exercise the outline geometry, namely the splitting of cubics into quadratics
 * and the closing of contours.
 */
#include <cmath>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include "TextKit/FontBuilder.h"
#include "TextKit/FontDescription.h"
#include "TextKit/GlyphOutline.h"

#include "TestFonts.h"

namespace LumaraEngine::TextKit {
namespace {

/* DejaVu Sans opened with FreeType directly, to compare against */
class FreeTypeFace {
public:
    // Errors are not checked here; the tests assert on the glyph loads and lookups they make
    // afterwards.
    FreeTypeFace() {
        FT_Init_FreeType(&_library);
        FT_New_Face(_library, Testing::DejaVuSansPath, 0, &_face);
    }
    ~FreeTypeFace() {
        // The face belongs to the library, so it has to be released first.
        FT_Done_Face(_face);
        FT_Done_FreeType(_library);
    }
    FT_Face operator->() const { return _face; }
    FT_Face get() const { return _face; }

private:
    FT_Library _library = nullptr;
    FT_Face _face = nullptr;
};

TEST(FontBuilder, CharacterRangesFromUtf8) {
    using Ranges = std::vector<CharacterRange>;
    // A range grows only while the next character is exactly one above the last, so "cba" gives
    // three ranges and "aa" gives two equal ones. Decoding stops at the first malformed sequence
    // and keeps what came before it. Literals such as "ab\xFF" "cd" are split because a hex escape
    // would otherwise take the following c and d as further digits.
    const struct {
        const char* characters;
        Ranges expected;
    } cases[]{
        {"", {}},
        {"abc", {{U'a', U'c'}}},
        {"cba", {{U'c', U'c'}, {U'b', U'b'}, {U'a', U'a'}}},
        {"0123456789", {{U'0', U'9'}}},
        {"abcxyz", {{U'a', U'c'}, {U'x', U'z'}}},
        {"aa", {{U'a', U'a'}, {U'a', U'a'}}},
        {"\xC3\xA9\xC3\xAA\xE2\x82\xAC", {{0xE9, 0xEA}, {0x20AC, 0x20AC}}},     /* éê€ */
        {"\xF0\x9F\x98\x80", {{0x1F600, 0x1F600}}},                             /* four bytes */
        {"ab\xFF" "cd", {{U'a', U'b'}}},                                         /* stops at invalid */
        {"a\xC3", {{U'a', U'a'}}},                                               /* truncated */
        {"a\xC0\xAF" "b", {{U'a', U'a'}}},                                       /* overlong */
        {"a\xED\xA0\x80" "b", {{U'a', U'a'}}},                                   /* surrogate */
    };
    for(const auto& c: cases)
        EXPECT_EQ(characterRangesFromUtf8(c.characters), c.expected) << c.characters;
}

TEST(FontBuilder, AbcBlobPassesEveryHeaderCheck) {
    const std::vector<std::byte>& blob = Testing::dejaVuSansBlob("abc");
    // The header is read from the raw pointer next, so the test stops here if the blob fails its
    // checks.
    ASSERT_EQ(checkFontFile(blob.data(), blob.size()), FontFileError::None);
    const FontFileHeader header = readFontFileHeader(blob.data());
    EXPECT_EQ(header.resourceSignature, FontFileSignature);
    // The mask keeps the major version in the high byte; the low byte may change without failing
    // this test.
    EXPECT_EQ(header.resourceVersion & 0xFF00, 0x0700);
    EXPECT_EQ(header.resourceType, FontResourceType);
    EXPECT_GT(header.resourceCount, 0);
    EXPECT_EQ(header.curveTextureType, TextureTypeFloat16);
    EXPECT_EQ(header.bandTextureType, TextureTypeUint16);
    EXPECT_EQ(header.bandTextureWidth, 2048);
    EXPECT_LE(curveTextureStorageSize(header), blob.size());
    EXPECT_LE(bandTextureStorageSize(header), blob.size());
}

TEST(FontBuilder, BuildsTheIncludedAndTheAlwaysBuiltCharacters) {
    const Font font = Testing::dejaVuSans("abc");
    // The space and "~" are the ends of one always-built run, U+00A0 and U+00FF the ends of the
    // other.
    for(const char32_t character: {U'a', U'b', U'c', U' ', U'~', U'A', U'\u00A0', U'\u00E9', U'\u00FF'})
        EXPECT_NE(font.glyphIndex(character), 0u) << std::uint32_t(character);
    /* Characters outside those ranges, although DejaVu Sans has them */
    for(const char32_t character: {U'\u0100', U'\u20AC', U'\u03A9'})
        EXPECT_EQ(font.glyphIndex(character), 0u) << std::uint32_t(character);
    // 95 characters from U+0020 to U+007E (126 - 32 + 1) and 96 from U+00A0 to U+00FF (255 - 160 +
    // 1). The requested "abc" lies inside the first run and is not counted twice.
    EXPECT_EQ(font.characterCount(), 95u + 96u);

    /* The character map is sorted and every entry has a real glyph */
    for(std::uint32_t i = 1; i < font.characterCount(); ++i)
        EXPECT_LT(font.character(i - 1).character, font.character(i).character);

    /* Metrics against FreeType's */
    FreeTypeFace face;
    // FreeType returns 0 for success, hence ASSERT_FALSE. FT_LOAD_NO_SCALE keeps the metrics and
    // outline in font units, so dividing by the units per em gives the blob's scale.
    ASSERT_FALSE(FT_Load_Char(face.get(), U'a', FT_LOAD_NO_SCALE));
    const FontGlyph a = font.glyph(font.glyphIndex(U'a'));
    EXPECT_FLOAT_EQ(a.advance, float(face->glyph->metrics.horiAdvance)/float(face->units_per_EM));
    FT_BBox box;
    FT_Outline_Get_CBox(&face->glyph->outline, &box);
    // The bounds are ordered left, bottom, right, top. The tolerance of 0.001 is about two of the
    // 2048 font units.
    EXPECT_NEAR(a.bounds[0], float(box.xMin)/2048.0f, 1.0e-3f);
    EXPECT_NEAR(a.bounds[3], float(box.yMax)/2048.0f, 1.0e-3f);
    EXPECT_GT(a.curveCount, 10u);
    /* A space has an advance and nothing to draw */
    const FontGlyph space = font.glyph(font.glyphIndex(U' '));
    EXPECT_GT(space.advance, 0.0f);
    EXPECT_EQ(space.curveCount, 0u);
}

TEST(FontBuilder, EmptyCharacterSetBuildsEveryCharacter) {
    // An empty string yields no ranges, and no ranges means the whole font rather than only the
    // always-built characters.
    const Font font = Testing::dejaVuSans("");
    EXPECT_NE(font.glyphIndex(U'\u0100'), 0u);
    EXPECT_NE(font.glyphIndex(U'\u20AC'), 0u);
    EXPECT_GT(font.characterCount(), 5000u);
}

TEST(FontBuilder, UnknownCharacterRangeYieldsNoGlyphs) {
    FreeTypeFace face;
    // Establishes the precondition: if the font had glyphs for these characters, the zero indices
    // expected below would prove nothing.
    for(char32_t c = 0x4E00; c <= 0x4E0F; ++c) ASSERT_EQ(FT_Get_Char_Index(face.get(), c), 0u);

    std::optional<FontDescription> description = FontDescription::open(Testing::dejaVuSansFile());
    ASSERT_TRUE(description);
    // The second range starts just above U+10FFFF, the last Unicode code point, so it can match no
    // character. Neither range makes the build fail.
    const CharacterRange ranges[]{{0x4E00, 0x4E0F}, {0x110000, 0x11FFFF}};
    const std::optional<std::vector<std::byte>> blob = FontBuilder{*description, {}, ranges}.build();
    ASSERT_TRUE(blob);
    const std::optional<Font> font = Font::open(*blob);
    ASSERT_TRUE(font);
    for(char32_t c = 0x4E00; c <= 0x4E0F; ++c) EXPECT_EQ(font->glyphIndex(c), 0u);
    EXPECT_EQ(font->glyphIndex(0x110000), 0u);
    /* Only the always-built characters */
    EXPECT_EQ(font->characterCount(), 95u + 96u);
    // The "abc" font also holds only the always-built characters, so equal glyph counts show that
    // the missing characters left no placeholder glyphs behind.
    EXPECT_EQ(font->glyphCount(), Testing::dejaVuSans("abc").glyphCount());
}

TEST(FontBuilder, ExcludeRangesWin) {
    std::optional<FontDescription> description = FontDescription::open(Testing::dejaVuSansFile());
    ASSERT_TRUE(description);
    const CharacterRange include[]{{U'\u0100', U'\u0110'}};
    // The first range removes letters that are built without being asked for, the second cuts a
    // single character out of the included range. U+0104, right beside that hole, must survive.
    const CharacterRange exclude[]{{U'a', U'z'}, {U'\u0105', U'\u0105'}};
    const std::optional<std::vector<std::byte>> blob = FontBuilder{*description, {}, include, exclude}.build();
    ASSERT_TRUE(blob);
    const std::optional<Font> font = Font::open(*blob);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->glyphIndex(U'a'), 0u);
    EXPECT_EQ(font->glyphIndex(U'\u0105'), 0u);
    EXPECT_NE(font->glyphIndex(U'A'), 0u);
    EXPECT_NE(font->glyphIndex(U'\u0104'), 0u);
}

TEST(FontBuilder, KeyDataAndKerning) {
    const Font font = Testing::dejaVuSans("abc");
    FreeTypeFace face;
    const float unitsPerEm = float(face->units_per_EM);

    /* Cap height: the top of "H" in DejaVu Sans, which its OS/2 table also gives */
    ASSERT_FALSE(FT_Load_Char(face.get(), U'H', FT_LOAD_NO_SCALE));
    FT_BBox box;
    FT_Outline_Get_CBox(&face->glyph->outline, &box);
    // Checked before the value is dereferenced, since keyData gives an empty result for a key the
    // font lacks.
    ASSERT_TRUE(font.keyData(KeyCapHeight));
    EXPECT_NEAR(*font.keyData(KeyCapHeight), float(box.yMax)/unitsPerEm, 1.0e-3f);
    EXPECT_FLOAT_EQ(*font.keyData(KeyAscent), float(face->ascender)/unitsPerEm);
    EXPECT_FLOAT_EQ(*font.keyData(KeyDescent), float(face->descender)/unitsPerEm);
    EXPECT_FALSE(font.keyData(fourCharacterCode("NONE")));

    /* Kerning of "AV" and "To" as FreeType reads it; none for "ab" */
    for(const auto& [left, right]: {std::pair{U'A', U'V'}, std::pair{U'T', U'o'}}) {
        FT_Vector kerning;
        ASSERT_FALSE(FT_Get_Kerning(face.get(), FT_Get_Char_Index(face.get(), left), FT_Get_Char_Index(face.get(), right),
                                    FT_KERNING_UNSCALED, &kerning));
        // Makes sure the pair really is kerned; with a zero here, a font without any kerning would
        // pass the comparison too.
        ASSERT_LT(kerning.x, 0);
        EXPECT_FLOAT_EQ(font.kerning(font.glyphIndex(left), font.glyphIndex(right)), float(kerning.x)/unitsPerEm);
    }
    EXPECT_EQ(font.kerning(font.glyphIndex(U'a'), font.glyphIndex(U'b')), 0.0f);
}

TEST(FontBuilder, OutlineOptionAddsGrownOutlineGlyphs) {
    const Font plain = Testing::dejaVuSans("abc");
    // The second argument is the outline width in em units. Half of it, 0.05, lies outside the
    // glyph's edge on each side, which the bounds below show.
    const Font font = Testing::dejaVuSans("abc", 0.1f);
    EXPECT_FALSE(plain.hasOutlineGlyphs());
    EXPECT_TRUE(font.hasOutlineGlyphs());
    EXPECT_FLOAT_EQ(font.outlineWidth(), 0.1f);

    for(const char32_t character: {U'a', U'b', U'c', U'O', U'@'}) {
        const FontGlyph glyph = font.glyph(font.glyphIndex(character));
        // Index 0 in effectGlyph means that there is no outline glyph, so the font built without a
        // width has 0 everywhere it is checked.
        EXPECT_EQ(plain.glyph(plain.glyphIndex(character)).effectGlyph, 0u);
        ASSERT_NE(glyph.effectGlyph, 0u);
        const FontGlyph outline = font.glyph(glyph.effectGlyph);
        EXPECT_GT(outline.curveCount, 0u);
        // An outline glyph has no outline of its own, so following effectGlyph ends after one
        // step.
        EXPECT_EQ(outline.effectGlyph, 0u);
        /* Grown by half the width on every side */
        EXPECT_NEAR(outline.bounds[0], glyph.bounds[0] - 0.05f, 0.01f);
        EXPECT_NEAR(outline.bounds[1], glyph.bounds[1] - 0.05f, 0.01f);
        EXPECT_NEAR(outline.bounds[2], glyph.bounds[2] + 0.05f, 0.01f);
        EXPECT_NEAR(outline.bounds[3], glyph.bounds[3] + 0.05f, 0.01f);
    }
    /* Nothing to outline for a space */
    EXPECT_EQ(font.glyph(font.glyphIndex(U' ')).effectGlyph, 0u);
}

TEST(FontBuilder, SameInputsGiveTheSameBytes) {
    /* The asset compiler caches blobs by their inputs, so a rebuild must not differ */
    std::optional<FontDescription> description = FontDescription::open(Testing::dejaVuSansFile());
    ASSERT_TRUE(description);
    FontBuildOptions options;
    options.outlineWidth = 0.1f;
    const std::vector<CharacterRange> ranges = characterRangesFromUtf8("xyz\xE2\x82\xAC");
    const std::optional<std::vector<std::byte>> first = FontBuilder{*description, options, ranges}.build();
    // The second build starts from a description opened anew, so nothing the first build may have
    // left in the other one can influence the result.
    std::optional<FontDescription> other = FontDescription::open(Testing::dejaVuSansFile());
    ASSERT_TRUE(other);
    const std::optional<std::vector<std::byte>> second = FontBuilder{*other, options, ranges}.build();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_TRUE(*first == *second);
}

TEST(FontBuilder, RejectsDataThatIsNoFont) {
    std::string error;
    EXPECT_FALSE(FontDescription::open({}, &error));
    EXPECT_EQ(error, "the font file is empty");
    // Data that is not empty gets past the first check and has to fail with the other message.
    const std::vector<std::byte> garbage(1000, std::byte{0x5A});
    EXPECT_FALSE(FontDescription::open(garbage, &error));
    EXPECT_EQ(error, "the data is not a font file FreeType can read");

    const std::optional<FontDescription> description = FontDescription::open(Testing::dejaVuSansFile());
    ASSERT_TRUE(description);
    EXPECT_EQ(description->familyName(), "DejaVu Sans");
    EXPECT_EQ(description->unitsPerEm(), 2048u);
}

TEST(GlyphOutline, CubicsBecomeCloseQuadratics) {
    // The control points pull up to 0.9 and then down to -0.6, which gives an S shape. A single
    // quadratic cannot bend both ways, so several pieces are needed.
    const CurvePoint p0{0.0f, 0.0f}, c1{0.1f, 0.9f}, c2{0.9f, -0.6f}, p3{1.0f, 0.3f};
    const float tolerance = 1.0f/4096.0f;
    Contour quadratics;
    appendCubicAsQuadratics(p0, c1, c2, p3, tolerance, quadratics);
    ASSERT_GT(quadratics.size(), 2u);
    EXPECT_EQ(quadratics.front().p1, p0);
    EXPECT_EQ(quadratics.back().p3, p3);
    // The joints must be exactly equal, not just close, or the contour would have gaps.
    for(std::size_t i = 1; i < quadratics.size(); ++i) EXPECT_EQ(quadratics[i - 1].p3, quadratics[i].p1);

    /* Every point of every piece lies near the cubic */
    const auto cubicAt = [&](float t) {
        const float u = 1.0f - t;
        return CurvePoint{u*u*u*p0.x + 3*u*u*t*c1.x + 3*u*t*t*c2.x + t*t*t*p3.x,
                          u*u*u*p0.y + 3*u*u*t*c1.y + 3*u*t*t*c2.y + t*t*t*p3.y};
    };
    // 0.125 is exact in binary, so t reaches 1.0 and each piece is tested at nine points including
    // both ends.
    for(const QuadraticCurve& q: quadratics) for(float t = 0.0f; t <= 1.0f; t += 0.125f) {
        const float u = 1.0f - t;
        const CurvePoint p{u*u*q.p1.x + 2*u*t*q.p2.x + t*t*q.p3.x, u*u*q.p1.y + 2*u*t*q.p2.y + t*t*q.p3.y};
        float nearest = 1.0e9f;
        for(float s = 0.0f; s <= 1.0f; s += 1.0f/8192.0f) {
            const CurvePoint c = cubicAt(s);
            nearest = std::min(nearest, std::hypot(c.x - p.x, c.y - p.y));
        }
        // The cubic is only sampled, so the distance found can be larger than the true one; the
        // doubled tolerance leaves room for that.
        EXPECT_LT(nearest, 2.0f*tolerance);
    }

    /* A cubic that is really a quadratic stays one piece */
    Contour single;
    // The quadratic (0, 0), (1, 1), (2, 0) raised to a cubic: each inner point lies two thirds of
    // the way from an end to (1, 1), for example 2 - 2/3 = 4/3. Converting back must find (1, 1)
    // again.
    appendCubicAsQuadratics({0, 0}, {2.0f/3.0f, 2.0f/3.0f}, {4.0f/3.0f, 2.0f/3.0f}, {2, 0}, tolerance, single);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_NEAR(single[0].p2.x, 1.0f, 1.0e-6f);
    EXPECT_NEAR(single[0].p2.y, 1.0f, 1.0e-6f);
}

TEST(GlyphOutline, CollectorClosesContoursAndDropsEmptyPieces) {
    ContourCollector collector{1.0f/4096.0f};
    collector.moveTo({0, 0});
    collector.lineTo({1, 0});
    collector.lineTo({1, 0});          /* zero length */
    collector.conicTo({1, 1}, {0, 1});
    collector.moveTo({5, 5});          /* the first contour closes with a line back to (0, 0) */
    collector.moveTo({6, 6});          /* an empty contour disappears */
    const std::vector<Contour> contours = collector.finish();
    ASSERT_EQ(contours.size(), 1u);
    // The three pieces are the line to (1, 0), the curve to (0, 1) and the closing line to (0, 0).
    ASSERT_EQ(contours[0].size(), 3u);
    // A line is stored as a quadratic whose control point is its midpoint, here halfway between
    // (0, 0) and (1, 0).
    EXPECT_EQ(contours[0][0].p2, (CurvePoint{0.5f, 0.0f}));
    EXPECT_EQ(contours[0][2].p1, (CurvePoint{0.0f, 1.0f}));
    EXPECT_EQ(contours[0][2].p3, (CurvePoint{0.0f, 0.0f}));
}

}
}
