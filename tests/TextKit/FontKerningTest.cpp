#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TextKit/FontBuilder.h"
#include "TextKit/FontDescription.h"
#include "TextKit/FontKerning.h"

#include "TestFonts.h"
#include "TestSupport.h"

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

/* A GPOS table with `kernFeatures` "kern" feature records, all naming one feature table that names
   lookups 0 to lookupCount − 1, which the lookup list all points at one lookup table: a format 2
   subtable covering every glyph (one coverage range), every glyph in class 0 on both sides, and
   `value` for the class pair (0, 0). So every pair of glyphs gets `value` from each lookup read. */
std::vector<unsigned char> everyPairGpos(const int lookupCount, const std::int16_t value, const int kernFeatures = 1) {
    TableWriter w;
    w.u16(1); w.u16(0);
    w.u16(0);
    const std::size_t featureListField = w.u16(0);
    const std::size_t lookupListField = w.u16(0);

    const std::size_t featureList = w.size();
    w.set16(featureListField, featureList);
    w.u16(kernFeatures);
    std::vector<std::size_t> featureFields;
    for(int i = 0; i != kernFeatures; ++i) {
        w.u32(0x6B65726E);
        featureFields.push_back(w.u16(0));
    }
    for(const std::size_t field: featureFields) w.set16(field, w.size() - featureList);
    w.u16(0); w.u16(lookupCount);
    for(int i = 0; i != lookupCount; ++i) w.u16(i);

    const std::size_t lookupList = w.size();
    w.set16(lookupListField, lookupList);
    w.u16(lookupCount);
    const std::size_t lookupFields = w.size();
    for(int i = 0; i != lookupCount; ++i) w.u16(0);
    const std::size_t lookup = w.size();
    for(int i = 0; i != lookupCount; ++i) w.set16(lookupFields + 2*std::size_t(i), lookup - lookupList);
    w.u16(2); w.u16(0); w.u16(1);
    const std::size_t subtableField = w.u16(0);

    const std::size_t subtable = w.size();
    w.set16(subtableField, subtable - lookup);
    w.u16(2);
    const std::size_t coverageField = w.u16(0);
    w.u16(0x4); w.u16(0);
    const std::size_t classDef1Field = w.u16(0), classDef2Field = w.u16(0);
    w.u16(1); w.u16(1);
    w.u16(value);
    w.set16(coverageField, w.size() - subtable);
    w.u16(2); w.u16(1); w.u16(0); w.u16(0xFFFF); w.u16(0);
    const std::size_t classDef = w.size();
    w.set16(classDef1Field, classDef - subtable);
    w.set16(classDef2Field, classDef - subtable);
    w.u16(2); w.u16(0);                                 /* no ranges: everything class 0 */
    return w.bytes;
}

/* A GPOS table with one format 1 lookup whose coverage is 65535 copies of the range [0, 0xFFFF]
   (coverage index = glyph id). First glyphs 0 to `lastFirst` share one pair set: `second` with
   `value`. */
std::vector<unsigned char> repeatedCoverageGpos(const std::uint16_t lastFirst, const std::uint16_t second, const std::int16_t value) {
    TableWriter w;
    w.u16(1); w.u16(0);
    w.u16(0);
    const std::size_t featureListField = w.u16(0);
    const std::size_t lookupListField = w.u16(0);

    const std::size_t featureList = w.size();
    w.set16(featureListField, featureList);
    w.u16(1);
    w.u32(0x6B65726E); const std::size_t featureField = w.u16(0);
    w.set16(featureField, w.size() - featureList);
    w.u16(0); w.u16(1); w.u16(0);

    const std::size_t lookupList = w.size();
    w.set16(lookupListField, lookupList);
    w.u16(1);
    const std::size_t lookupField = w.u16(0);
    const std::size_t lookup = w.size();
    w.set16(lookupField, lookup - lookupList);
    w.u16(2); w.u16(0); w.u16(1);
    const std::size_t subtableField = w.u16(0);

    const std::size_t subtable = w.size();
    w.set16(subtableField, subtable - lookup);
    w.u16(1);
    const std::size_t coverageField = w.u16(0);
    w.u16(0x4); w.u16(0);
    w.u16(lastFirst + 1);
    const std::size_t pairSetFields = w.size();
    for(std::uint32_t i = 0; i <= lastFirst; ++i) w.u16(0);
    const std::size_t pairSet = w.size();
    for(std::uint32_t i = 0; i <= lastFirst; ++i) w.set16(pairSetFields + 2*i, pairSet - subtable);
    w.u16(1); w.u16(second); w.u16(value);
    w.set16(coverageField, w.size() - subtable);
    w.u16(2); w.u16(0xFFFF);
    for(int i = 0; i != 0xFFFF; ++i) { w.u16(0); w.u16(0xFFFF); w.u16(0); }
    return w.bytes;
}

/* DejaVu Sans with its GPOS table replaced: the new table goes at the end of the file and the
   table directory points at it */
std::string dejaVuSansWithGpos(const std::vector<unsigned char>& gpos) {
    const std::vector<std::byte>& original = Testing::dejaVuSansFile();
    std::string file(reinterpret_cast<const char*>(original.data()), original.size());
    const auto u16 = [&](std::size_t at) { return std::size_t((unsigned char)file[at] << 8 | (unsigned char)file[at + 1]); };
    const auto set32 = [&](std::size_t at, std::size_t value) {
        for(int i = 0; i != 4; ++i) file[at + std::size_t(i)] = char((value >> (24 - 8*i)) & 0xFF);
    };
    file.resize((file.size() + 3) & ~std::size_t(3), '\0');
    const std::size_t offset = file.size();
    file.append(reinterpret_cast<const char*>(gpos.data()), gpos.size());
    const std::size_t tableCount = u16(4);
    for(std::size_t i = 0; i != tableCount; ++i) {
        const std::size_t record = 12 + 16*i;
        if(file.compare(record, 4, "GPOS") != 0) continue;
        set32(record + 8, offset);
        set32(record + 12, gpos.size());
        return file;
    }
    ADD_FAILURE() << "DejaVu Sans has no GPOS table";
    return file;
}

/* Builds a font file written to a temporary folder with the include ranges of `characters` */
std::optional<std::vector<std::byte>> buildFontFile(const std::string& file, const std::string_view characters, std::string& error) {
    TestSupport::TemporaryFolder folder;
    const std::string bytes = TestSupport::readFile(folder.write("Patched.ttf", file));
    std::vector<std::byte> data(bytes.size());
    std::memcpy(data.data(), bytes.data(), bytes.size());
    std::optional<FontDescription> description = FontDescription::open(data, &error);
    if(!description) return {};
    const std::vector<CharacterRange> ranges = characterRangesFromUtf8(characters);
    return FontBuilder{*description, {}, ranges}.build(&error);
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

/* Every lookup counts once: the feature names lookups that the lookup list points at one table,
   and further "kern" feature records name the same feature table again */
TEST(FontKerning, GposLookupNamedManyTimesCountsOnce) {
    const std::vector<bool> wanted{false, true, true};
    for(const auto& [lookups, features]: {std::pair{1, 1}, std::pair{4, 1}, std::pair{4, 3}}) {
        SCOPED_TRACE(std::to_string(lookups) + " lookups, " + std::to_string(features) + " features");
        const std::optional<std::vector<GlyphPairKerning>> pairs = kerningFromGposTable(everyPairGpos(lookups, -10, features), wanted);
        ASSERT_TRUE(pairs);
        EXPECT_EQ(*pairs, (std::vector<GlyphPairKerning>{{1, 1, -10}, {1, 2, -10}, {2, 1, -10}, {2, 2, -10}}));
    }
}

/* 65535 coverage ranges over every glyph are read as ranges: the work stays near the number of
   ranges plus the glyph ids once, far below the 4.3 × 10^9 entries they would expand to */
TEST(FontKerning, GposRepeatedCoverageRangesAreReadOnce) {
    const std::vector<unsigned char> table = repeatedCoverageGpos(3, 5, -77);
    std::vector<bool> wanted(0x10000, false);
    for(const std::uint16_t glyph: {1, 3, 4, 5}) wanted[glyph] = true;
    KerningLimits limits;
    limits.steps = 0x30000;
    std::string error;
    const std::optional<std::vector<GlyphPairKerning>> pairs = kerningFromGposTable(table, wanted, &error, limits);
    EXPECT_EQ(error, "");
    ASSERT_TRUE(pairs);
    EXPECT_EQ(*pairs, (std::vector<GlyphPairKerning>{{1, 5, -77}, {3, 5, -77}}));
}

/* A read that passes a limit ends with an error and no pairs; at the limit it succeeds */
TEST(FontKerning, ReadsPastTheLimitsAreRefused) {
    const std::vector<bool> wanted(8, true);
    const std::vector<unsigned char> everyPair = everyPairGpos(1, -10);
    /* A feature that names lookup 0 5000 times: 5000 steps to read */
    std::vector<unsigned char> longFeature = everyPairGpos(5000, -10);

    TableWriter kern;
    kern.u16(0); kern.u16(1);
    kern.u16(0); kern.u16(14 + 3*6); kern.u16(0x0001);
    kern.u16(3); kern.u16(0); kern.u16(0); kern.u16(0);
    kern.u16(1); kern.u16(2); kern.u16(-10);
    kern.u16(1); kern.u16(3); kern.u16(-20);
    kern.u16(2); kern.u16(3); kern.u16(-5);

    const struct {
        const char* name;
        const std::vector<unsigned char>& table;
        bool gpos;
        KerningLimits limits;
        std::size_t pairs;
        const char* error;
    } cases[]{
        {"64 pairs, limit 64", everyPair, true, {64, 1000}, 64, ""},
        {"64 pairs, limit 63", everyPair, true, {63, 1000}, 0,
            "the font's GPOS table has more than 63 kerning pairs between the built glyphs"},
        {"5000 lookup indices, 1000 steps", longFeature, true, {64, 1000}, 0,
            "the font's GPOS table takes more than 1000 steps to read its kerning"},
        {"5000 lookup indices, 20000 steps", longFeature, true, {64, 20000}, 64, ""},
        {"kern table, limit 3", kern.bytes, false, {3, 0}, 3, ""},
        {"kern table, limit 2", kern.bytes, false, {2, 0}, 0,
            "the font's 'kern' table has more than 2 kerning pairs between the built glyphs"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        std::string error = "stale";
        std::size_t pairs = 0;
        if(c.gpos) {
            const std::optional<std::vector<GlyphPairKerning>> read = kerningFromGposTable(c.table, wanted, &error, c.limits);
            EXPECT_EQ(bool(read), !*c.error);
            if(read) pairs = read->size();
        } else {
            pairs = kerningFromKernTable(c.table, wanted, &error, c.limits).size();
        }
        EXPECT_EQ(pairs, c.pairs);
        EXPECT_EQ(error, c.error);
    }
}

/* The crafted tables inside a real font, built the way the asset compiler builds fonts */
TEST(FontKerning, CraftedGposInDejaVuSans) {
    FT_Library library;
    FT_Face face;
    ASSERT_FALSE(FT_Init_FreeType(&library));
    ASSERT_FALSE(FT_New_Face(library, Testing::DejaVuSansPath, 0, &face));
    const auto A = std::uint16_t(FT_Get_Char_Index(face, U'A')), V = std::uint16_t(FT_Get_Char_Index(face, U'V'));
    const float unitsPerEm = float(face->units_per_EM);
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    const auto kerning = [](const std::vector<std::byte>& blob, char32_t left, char32_t right) {
        const std::optional<Font> font = Font::open(blob);
        return font ? font->kerning(font->glyphIndex(left), font->glyphIndex(right)) : NAN;
    };

    /* Four lookups (one table) giving every pair −10: the pairs of the built glyphs get it once */
    const std::string everyPair = dejaVuSansWithGpos(everyPairGpos(4, -10));
    std::string error;
    std::optional<std::vector<std::byte>> blob = buildFontFile(everyPair, "AV", error);
    ASSERT_TRUE(blob) << error;
    EXPECT_FLOAT_EQ(kerning(*blob, U'A', U'V'), -10.0f/unitsPerEm);
    EXPECT_FLOAT_EQ(kerning(*blob, U'~', U'\u00FF'), -10.0f/unitsPerEm);
    /* With every character of the font the pairs pass the limit: refused, before any glyph work */
    EXPECT_FALSE(buildFontFile(everyPair, "", error));
    EXPECT_EQ(error, "the font's GPOS table has more than 1048576 kerning pairs between the built glyphs");

    /* 65535 coverage ranges over every glyph: read once, the font builds */
    blob = buildFontFile(dejaVuSansWithGpos(repeatedCoverageGpos(A, V, -77)), "AV", error);
    ASSERT_TRUE(blob) << error;
    EXPECT_FLOAT_EQ(kerning(*blob, U'A', U'V'), -77.0f/unitsPerEm);
    EXPECT_FLOAT_EQ(kerning(*blob, U'V', U'A'), 0.0f);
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
