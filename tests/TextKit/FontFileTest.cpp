/*
 * Checks how font blobs are validated, opened and unpacked, mostly on a tiny blob assembled by
 * hand. The tests take a fresh copy of it, overwrite single fields at fixed byte offsets and
 * expect either a particular error from checkFontFile or a refusal from Font::open. Texture
 * extraction is checked with marker bytes at the edges of both textures. The last test looks at a
 * blob made from a real font, so that the offsets used here and the builder's layout cannot drift
 * apart unnoticed.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "TextKit/Font.h"
#include "TextKit/FontFile.h"

#include "TestFonts.h"

namespace LumaraEngine::TextKit {
namespace {

// Copies the value in the machine's byte order; memcpy also works at offsets not aligned for T.
// The caller must keep offset + sizeof(T) within the vector, as nothing here checks it.
template<class T> void put(std::vector<std::byte>& bytes, const std::size_t offset, const T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

/* The smallest blob the readers accept: header, table directory, the empty glyph 0, a curve
   texture of 4096 × 1 texels at 256 and a band texture of 2048 × 1 texels behind it */
std::vector<std::byte> minimalBlob() {
    // 256 + 32768 + 8192 = 41216 bytes. Header, directory and glyph end at 212, and the zeros up
    // to 256 pad the curve texture to its boundary.
    std::vector<std::byte> blob(256 + 4096*8 + 2048*4, std::byte{0});
    put<std::uint32_t>(blob, 0, 0x736C7567);
    put<std::uint16_t>(blob, 4, 0x0701);
    put<std::uint16_t>(blob, 6, 80);
    put<std::uint32_t>(blob, 8, 0x00746E66);
    put<std::int32_t>(blob, 12, 1);
    put<std::uint32_t>(blob, 16, 80);            /* font tables */
    // The 64 bytes of the table directory plus one glyph record of 68 bytes.
    put<std::uint32_t>(blob, 20, 64 + 68);
    put<std::uint32_t>(blob, 24, 256);           /* curve texture */
    put<std::uint32_t>(blob, 28, 4096*8);
    put<std::uint32_t>(blob, 32, 0x484C4634);
    put<std::int32_t>(blob, 36, 4096);
    put<std::int32_t>(blob, 40, 1);
    // The band texture starts right where the curve texture ends, at 33024, and runs to the last
    // byte of the blob.
    put<std::uint32_t>(blob, 44, 256 + 4096*8);  /* band texture */
    put<std::uint32_t>(blob, 48, 2048*4);
    put<std::uint32_t>(blob, 56, 0x31365532);
    put<std::int32_t>(blob, 60, 2048);
    put<std::int32_t>(blob, 64, 1);
    put<std::uint32_t>(blob, 68, std::uint32_t(blob.size()));
    /* Table directory: one glyph at 144, every other table empty */
    put<std::uint32_t>(blob, 80 + 0, 1);
    // Offsets count from the start of the blob. All four tables first point at 212, the end of the
    // glyph record, which suits a table without entries.
    for(std::size_t offset: {16, 20, 24, 28}) put<std::uint32_t>(blob, 80 + offset, 144 + 68);
    // Has to come after the loop, which also wrote this field: the glyph table is the one with an
    // entry, and it starts at 80 + 64 = 144.
    put<std::uint32_t>(blob, 80 + 16, 144);
    return blob;
}

TEST(FontFile, MinimalBlobPassesTheChecksAndOpens) {
    const std::vector<std::byte> blob = minimalBlob();
    EXPECT_EQ(checkFontFile(blob.data(), blob.size()), FontFileError::None);
    const std::optional<Font> font = Font::open(blob);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->glyphCount(), 1u);
    // With an empty character map each lookup falls back to glyph 0.
    EXPECT_EQ(font->glyphIndex(U'a'), 0u);
    EXPECT_FALSE(font->keyData(KeyCapHeight));
    EXPECT_FALSE(font->hasOutlineGlyphs());
}

TEST(FontFile, ChecksRunInOrderAndNameTheFirstFailure) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*corrupt)(std::vector<std::byte>&);
        FontFileError expected;
    } cases[]{
        {"shorter than the header", [](std::vector<std::byte>& b) { b.resize(79); }, FontFileError::TooSmall},
        {"signature", [](std::vector<std::byte>& b) { put<std::uint32_t>(b, 0, 0x676C7573); }, FontFileError::Signature},
        {"major version 6", [](std::vector<std::byte>& b) { put<std::uint16_t>(b, 4, 0x0601); }, FontFileError::Version},
        {"resource type", [](std::vector<std::byte>& b) { put<std::uint32_t>(b, 8, 0x00676D69); }, FontFileError::ResourceType},
        {"no resources", [](std::vector<std::byte>& b) { put<std::int32_t>(b, 12, 0); }, FontFileError::ResourceCount},
        {"curve texels", [](std::vector<std::byte>& b) { put<std::uint32_t>(b, 32, 0x31365532); }, FontFileError::CurveTextureType},
        {"band texels", [](std::vector<std::byte>& b) { put<std::uint32_t>(b, 56, 0x484C4634); }, FontFileError::BandTextureType},
        {"zero band height", [](std::vector<std::byte>& b) { put<std::int32_t>(b, 64, 0); }, FontFileError::TextureSize},
        {"negative curve width", [](std::vector<std::byte>& b) { put<std::int32_t>(b, 36, -4096); }, FontFileError::TextureSize},
        {"size field disagrees", [](std::vector<std::byte>& b) { put<std::uint32_t>(b, 28, 8); }, FontFileError::TextureSize},
        {"file cut short", [](std::vector<std::byte>& b) { b.resize(b.size() - 1); }, FontFileError::Truncated},
        {"band texture past the end", [](std::vector<std::byte>& b) { put<std::uint32_t>(b, 44, 256 + 4096*8 + 4); }, FontFileError::Truncated},
        /* A later check never hides an earlier one */
        {"signature and type", [](std::vector<std::byte>& b) { put<std::uint32_t>(b, 0, 0); put<std::uint32_t>(b, 8, 0); }, FontFileError::Signature},
    };
    for(const Case& c: cases) {
        // Each case starts from an intact blob, so the damage of one case cannot cause the error
        // of the next.
        std::vector<std::byte> blob = minimalBlob();
        c.corrupt(blob);
        EXPECT_EQ(checkFontFile(blob.data(), blob.size()), c.expected) << c.name;
        // Opening must refuse whatever the check refuses.
        EXPECT_FALSE(Font::open(blob)) << c.name;
    }
    /* Only the version's high byte counts */
    std::vector<std::byte> revision = minimalBlob();
    put<std::uint16_t>(revision, 4, 0x07FF);
    EXPECT_EQ(checkFontFile(revision.data(), revision.size()), FontFileError::None);
    // A null pointer is reported as too small even though the size given is above the 80 bytes of
    // a header.
    EXPECT_EQ(checkFontFile(nullptr, 100), FontFileError::TooSmall);
}

// These blobs have damage in the tables behind the header, except for the last case, which shrinks
// the header's table size to 12, less than the 64-byte directory. With a single glyph the only
// valid glyph index is 0, so an effect glyph of 1 is out of range.
TEST(FontFile, InconsistentTablesDoNotOpen) {
    struct Case {
        const char* name;
        void (*corrupt)(std::vector<std::byte>&);
    } cases[]{
        {"no glyphs", [](std::vector<std::byte>& b) { put<std::uint32_t>(b, 80, 0); }},
        {"glyph table past the end", [](std::vector<std::byte>& b) { put<std::uint32_t>(b, 80, 100000); }},
        {"effect glyph out of range", [](std::vector<std::byte>& b) { put<std::uint32_t>(b, 144 + 60, 1); }},
        {"advance not a number", [](std::vector<std::byte>& b) { put<std::uint32_t>(b, 144, 0x7FC00000); }},
        {"band data outside the band texture", [](std::vector<std::byte>& b) {
            put<std::uint32_t>(b, 144 + 64, 3);          /* curve count */
            // The band texture is one texel high, so row 0 is the only one that exists.
            put<std::uint16_t>(b, 144 + 36 + 2, 1);      /* band row 1 of 1 */
        }},
        {"character pointing at glyph 0", [](std::vector<std::byte>& b) { put<std::uint32_t>(b, 80 + 4, 1); }},
        {"table directory cut off", [](std::vector<std::byte>& b) { put<std::uint32_t>(b, 20, 12); }},
    };
    for(const Case& c: cases) {
        std::vector<std::byte> blob = minimalBlob();
        c.corrupt(blob);
        EXPECT_FALSE(Font::open(blob)) << c.name;
    }
}

TEST(FontFile, StorageSizesAndExtraction) {
    std::vector<std::byte> blob = minimalBlob();
    // The four markers sit at 256, 33023, 33024 and 41215, the first and last byte of each
    // texture. A copy shifted by one byte or cut short would miss at least one of them.
    put<std::uint8_t>(blob, 256, 0x11);                         /* first curve texel byte */
    put<std::uint8_t>(blob, 256 + 4096*8 - 1, 0x22);            /* last one */
    put<std::uint8_t>(blob, 256 + 4096*8, 0x33);                /* first band texel byte */
    put<std::uint8_t>(blob, blob.size() - 1, 0x44);             /* last one */
    const FontFileHeader header = readFontFileHeader(blob.data());
    // Width times height times the texel size, which is 8 bytes for curves and 4 for bands.
    EXPECT_EQ(curveTextureStorageSize(header), 4096u*8);
    EXPECT_EQ(bandTextureStorageSize(header), 2048u*4);

    std::vector<std::byte> curve(4096*8), band(2048*4);
    ASSERT_TRUE(extractFontTextures(blob.data(), curve, band));
    EXPECT_EQ(curve.front(), std::byte{0x11});
    EXPECT_EQ(curve.back(), std::byte{0x22});
    EXPECT_EQ(band.front(), std::byte{0x33});
    EXPECT_EQ(band.back(), std::byte{0x44});

    // One byte less than the band texture needs: a destination that is too small is refused,
    // whichever of the two it is.
    std::vector<std::byte> small(2048*4 - 1);
    EXPECT_FALSE(extractFontTextures(blob.data(), curve, small));
    EXPECT_FALSE(extractFontTextures(blob.data(), std::span{curve}.first(100), band));

    // Zero dimensions give a size of zero.
    FontFileHeader empty{};
    EXPECT_EQ(curveTextureStorageSize(empty), 0u);
    EXPECT_EQ(bandTextureStorageSize(empty), 0u);
}

TEST(FontFile, BuiltHeaderHoldsTheCheckedFieldsAtTheirOffsets) {
    const std::vector<std::byte>& blob = Testing::dejaVuSansBlob("abc");
    // The byte comparisons below read up to offset 64, so a shorter blob must stop the test here.
    ASSERT_GE(blob.size(), 80u);
    const auto bytesAt = [&](std::size_t offset, std::size_t count) {
        return std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(blob.data()) + offset,
                                         reinterpret_cast<const std::uint8_t*>(blob.data()) + offset + count);
    };
    using Bytes = std::vector<std::uint8_t>;
    // The same bytes that the hand-made blob gets from its integer fields on a little-endian
    // machine.
    EXPECT_EQ(bytesAt(0, 4), (Bytes{'g', 'u', 'l', 's'}));
    EXPECT_EQ(bytesAt(4, 4), (Bytes{0x01, 0x07, 80, 0}));
    EXPECT_EQ(bytesAt(8, 4), (Bytes{'f', 'n', 't', 0}));
    EXPECT_EQ(bytesAt(12, 4), (Bytes{1, 0, 0, 0}));
    // The width is stored low byte first: 0x00, 0x10 is 0x1000, which is 4096.
    EXPECT_EQ(bytesAt(32, 8), (Bytes{'4', 'F', 'L', 'H', 0x00, 0x10, 0, 0}));   /* 4096 wide */
    EXPECT_EQ(bytesAt(56, 8), (Bytes{'2', 'U', '6', '1', 0x00, 0x08, 0, 0}));   /* 2048 wide */

    const FontFileHeader header = readFontFileHeader(blob.data());
    EXPECT_EQ(checkFontFile(blob.data(), blob.size()), FontFileError::None);
    EXPECT_EQ(header.fileSize, blob.size());
    EXPECT_GT(header.curveTextureHeight, 0);
    EXPECT_GT(header.bandTextureHeight, 0);
    // The stored sizes must equal those computed from the dimensions, since a blob in which they
    // disagree is rejected.
    EXPECT_EQ(header.curveTextureSize, curveTextureStorageSize(header));
    EXPECT_EQ(header.bandTextureSize, bandTextureStorageSize(header));
    /* Textures start on 64-byte boundaries */
    EXPECT_EQ(header.curveTextureOffset % 64, 0u);
    EXPECT_EQ(header.bandTextureOffset % 64, 0u);
    /* A reader holding only the header pointer sees the same font */
    ASSERT_TRUE(Font::open(reinterpret_cast<const FontFileHeader*>(blob.data())));
}

}
}
