#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <gtest/gtest.h>

#include "TextKit/FontKerning.h"

#include "TestFonts.h"

namespace LumaraEngine::TextKit {

bool operator==(const GlyphPairKerning& a, const GlyphPairKerning& b) {
    return a.left == b.left && a.right == b.right && a.value == b.value;
}
void PrintTo(const GlyphPairKerning& pair, std::ostream* out) {
    *out << "{" << pair.left << ", " << pair.right << ", " << pair.value << "}";
}

namespace {

/* Big-endian table bytes, with offsets patched in once their targets exist */
class TableWriter {
public:
    std::size_t u16(const std::int32_t value) {
        const std::size_t at = bytes.size();
        bytes.push_back((unsigned char)((value >> 8) & 0xFF));
        bytes.push_back((unsigned char)(value & 0xFF));
        return at;
    }
    std::size_t u32(const std::uint32_t value) {
        const std::size_t at = u16(std::int32_t(value >> 16));
        u16(std::int32_t(value & 0xFFFF));
        return at;
    }
    void set16(const std::size_t at, const std::size_t value) {
        bytes[at] = (unsigned char)(value >> 8);
        bytes[at + 1] = (unsigned char)(value & 0xFF);
    }
    void set32(const std::size_t at, const std::size_t value) {
        set16(at, value >> 16);
        set16(at + 2, value & 0xFFFF);
    }
    std::size_t size() const { return bytes.size(); }

    std::vector<unsigned char> bytes;
};

/* A GPOS table with a "kern" feature of lookups 0 and 1 and a "liga" feature of lookup 2:
   - lookup 0: a format 1 subtable (1 → 3: −50, 2 → 3: 0), then a format 2 subtable (first glyphs
     1 and 2 in class 1, second glyphs 3 and 4 in class 1: −30)
   - lookup 1: an extension to a format 1 subtable with placement and advance (1 → 4: advance −5)
   - lookup 2: 1 → 3: −1000, not part of kerning */
std::vector<unsigned char> gposFixture() {
    TableWriter w;
    w.u16(1); w.u16(0);
    w.u16(0);                                   /* script list, not read */
    const std::size_t featureListField = w.u16(0);
    const std::size_t lookupListField = w.u16(0);

    const std::size_t featureList = w.size();
    w.set16(featureListField, featureList);
    w.u16(2);
    w.u32(0x6B65726E); const std::size_t kernFeatureField = w.u16(0);
    w.u32(0x6C696761); const std::size_t ligaFeatureField = w.u16(0);
    w.set16(kernFeatureField, w.size() - featureList);
    w.u16(0); w.u16(2); w.u16(0); w.u16(1);
    w.set16(ligaFeatureField, w.size() - featureList);
    w.u16(0); w.u16(1); w.u16(2);

    const std::size_t lookupList = w.size();
    w.set16(lookupListField, lookupList);
    w.u16(3);
    const std::size_t lookupFields = w.size();
    w.u16(0); w.u16(0); w.u16(0);

    const auto format1 = [&](std::size_t subtable, std::uint16_t valueFormat,
                             std::vector<std::pair<std::uint16_t, std::vector<std::vector<std::int32_t>>>> sets) {
        /* sets: first glyph → records of (second glyph, value fields...) */
        w.u16(1);
        const std::size_t coverageField = w.u16(0);
        w.u16(valueFormat); w.u16(0);
        w.u16(std::int32_t(sets.size()));
        std::vector<std::size_t> setFields;
        for(std::size_t i = 0; i != sets.size(); ++i) setFields.push_back(w.u16(0));
        w.set16(coverageField, w.size() - subtable);
        w.u16(1); w.u16(std::int32_t(sets.size()));
        for(const auto& set: sets) w.u16(set.first);
        for(std::size_t i = 0; i != sets.size(); ++i) {
            w.set16(setFields[i], w.size() - subtable);
            w.u16(std::int32_t(sets[i].second.size()));
            for(const auto& record: sets[i].second) for(const std::int32_t value: record) w.u16(value);
        }
    };

    /* Lookup 0 */
    const std::size_t lookup0 = w.size();
    w.set16(lookupFields, lookup0 - lookupList);
    w.u16(2); w.u16(0); w.u16(2);
    const std::size_t lookup0Subtables = w.size();
    w.u16(0); w.u16(0);
    std::size_t subtable = w.size();
    w.set16(lookup0Subtables, subtable - lookup0);
    format1(subtable, 0x4, {{1, {{3, -50}}}, {2, {{3, 0}}}});
    subtable = w.size();
    w.set16(lookup0Subtables + 2, subtable - lookup0);
    w.u16(2);
    const std::size_t coverageField = w.u16(0);
    w.u16(0x4); w.u16(0);
    const std::size_t classDef1Field = w.u16(0), classDef2Field = w.u16(0);
    w.u16(2); w.u16(2);
    w.u16(0); w.u16(0); w.u16(0); w.u16(-30);           /* class 0 × {0, 1}, class 1 × {0, 1} */
    w.set16(coverageField, w.size() - subtable);
    w.u16(2); w.u16(1); w.u16(1); w.u16(2); w.u16(0);   /* range 1–2 */
    w.set16(classDef1Field, w.size() - subtable);
    w.u16(1); w.u16(1); w.u16(2); w.u16(1); w.u16(1);   /* glyphs 1, 2: class 1 */
    w.set16(classDef2Field, w.size() - subtable);
    w.u16(2); w.u16(1); w.u16(3); w.u16(4); w.u16(1);   /* glyphs 3–4: class 1 */

    /* Lookup 1: an extension */
    const std::size_t lookup1 = w.size();
    w.set16(lookupFields + 2, lookup1 - lookupList);
    w.u16(9); w.u16(0); w.u16(1);
    const std::size_t lookup1Subtable = w.u16(0);
    const std::size_t extension = w.size();
    w.set16(lookup1Subtable, extension - lookup1);
    w.u16(1); w.u16(2);
    const std::size_t extensionOffset = w.u32(0);
    subtable = w.size();
    w.set32(extensionOffset, subtable - extension);
    format1(subtable, 0x5, {{1, {{4, 7, -5}}}});

    /* Lookup 2 */
    const std::size_t lookup2 = w.size();
    w.set16(lookupFields + 4, lookup2 - lookupList);
    w.u16(2); w.u16(0); w.u16(1);
    const std::size_t lookup2Subtable = w.u16(0);
    subtable = w.size();
    w.set16(lookup2Subtable, subtable - lookup2);
    format1(subtable, 0x4, {{1, {{3, -1000}}}});
    return w.bytes;
}

TEST(FontKerning, GposPairAdjustments) {
    const std::vector<bool> wanted(8, true);
    const std::optional<std::vector<GlyphPairKerning>> pairs = kerningFromGposTable(gposFixture(), wanted);
    ASSERT_TRUE(pairs);
    /* (1, 3) is decided by the first subtable, (2, 3) too (as zero); (1, 4) adds the extension */
    EXPECT_EQ(*pairs, (std::vector<GlyphPairKerning>{{1, 3, -50}, {1, 4, -35}, {2, 4, -30}}));

    /* Pairs with a glyph that is not wanted are left out */
    std::vector<bool> withoutFour(8, true);
    withoutFour[4] = false;
    EXPECT_EQ(*kerningFromGposTable(gposFixture(), withoutFour), (std::vector<GlyphPairKerning>{{1, 3, -50}}));
}

TEST(FontKerning, GposWithoutKernFeatureAndMalformedTables) {
    std::vector<unsigned char> table = gposFixture();
    /* Rename the "kern" feature */
    for(std::size_t i = 0; i + 4 <= table.size(); ++i)
        if(table[i] == 'k' && table[i + 1] == 'e' && table[i + 2] == 'r' && table[i + 3] == 'n') table[i] = 'x';
    EXPECT_FALSE(kerningFromGposTable(table, std::vector<bool>(8, true)));
    EXPECT_FALSE(kerningFromGposTable({}, std::vector<bool>(8, true)));

    /* Every cut of the table reads without touching bytes past its end */
    const std::vector<unsigned char> full = gposFixture();
    for(std::size_t size = 0; size <= full.size(); ++size) {
        const std::vector<unsigned char> cut{full.begin(), full.begin() + std::ptrdiff_t(size)};
        kerningFromGposTable(cut, std::vector<bool>(8, true));
    }
}

TEST(FontKerning, KernTablePairs) {
    TableWriter w;
    w.u16(0); w.u16(3);
    /* Horizontal format 0: (1, 2) −10, (1, 3) −20, (2, 9) −5 */
    w.u16(0); w.u16(14 + 3*6); w.u16(0x0001);
    w.u16(3); w.u16(0); w.u16(0); w.u16(0);
    w.u16(1); w.u16(2); w.u16(-10);
    w.u16(1); w.u16(3); w.u16(-20);
    w.u16(2); w.u16(9); w.u16(-5);
    /* Cross-stream: ignored */
    w.u16(0); w.u16(14 + 6); w.u16(0x0005);
    w.u16(1); w.u16(0); w.u16(0); w.u16(0);
    w.u16(1); w.u16(2); w.u16(-99);
    /* Horizontal again, adding */
    w.u16(0); w.u16(14 + 6); w.u16(0x0001);
    w.u16(1); w.u16(0); w.u16(0); w.u16(0);
    w.u16(1); w.u16(2); w.u16(-1);
    /* Glyph 9 is beyond the wanted glyphs */
    EXPECT_EQ(kerningFromKernTable(w.bytes, std::vector<bool>(8, true)),
              (std::vector<GlyphPairKerning>{{1, 2, -11}, {1, 3, -20}}));
    for(std::size_t size = 0; size <= w.bytes.size(); ++size)
        kerningFromKernTable(std::span{w.bytes}.first(size), std::vector<bool>(8, true));
}

TEST(FontKerning, DejaVuSansGposAgreesWithItsKernTable) {
    FT_Library library;
    FT_Face face;
    ASSERT_FALSE(FT_Init_FreeType(&library));
    ASSERT_FALSE(FT_New_Face(library, Testing::DejaVuSansPath, 0, &face));
    const auto table = [&](FT_ULong tag) {
        FT_ULong length = 0;
        FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length);
        std::vector<unsigned char> bytes(length);
        FT_Load_Sfnt_Table(face, tag, 0, bytes.data(), &length);
        return bytes;
    };
    std::vector<bool> wanted(std::size_t(face->num_glyphs), false);
    for(char32_t c = U'A'; c <= U'z'; ++c) wanted[FT_Get_Char_Index(face, c)] = true;

    const std::optional<std::vector<GlyphPairKerning>> gpos = kerningFromGposTable(table(TTAG_GPOS), wanted);
    const std::vector<GlyphPairKerning> kern = kerningFromKernTable(table(TTAG_kern), wanted);
    ASSERT_TRUE(gpos);
    EXPECT_GT(gpos->size(), 100u);
    const auto value = [](const std::vector<GlyphPairKerning>& pairs, FT_UInt left, FT_UInt right) {
        for(const GlyphPairKerning& pair: pairs) if(pair.left == left && pair.right == right) return pair.value;
        return 0;
    };
    for(const auto& [left, right]: {std::pair{U'A', U'V'}, std::pair{U'T', U'o'}, std::pair{U'L', U'T'}, std::pair{U'Y', U'a'}}) {
        const FT_UInt l = FT_Get_Char_Index(face, left), r = FT_Get_Char_Index(face, right);
        EXPECT_NE(value(*gpos, l, r), 0) << char(left) << char(right);
        EXPECT_EQ(value(*gpos, l, r), value(kern, l, r)) << char(left) << char(right);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

}
}
