/*
 * Pins down the bytes of asset chunks: a four-byte magic, a little-endian 32-bit size, the
 * payload, and padding up to a multiple of four. AssetChunk::create() is run in its different
 * forms, which append to a growable array, fill memory of the caller, write only a header for a
 * declared size, or lay several chunks behind each other. The returned views are checked against
 * the same memory, and the helpers for version, tile and external chunks against literal bytes.
 * Wrong sizes, lengths or alignment abort the process, so they are covered by death tests.
 */
#include <array>
#include <sstream>

#include "TestBytes.h"
#include "LumaraEngine/ArrayAllocator.h"
#include "LumaraEngine/Data/AssetChunk.h"
#include "TestSupport.h"

namespace LumaraEngine::Data {
namespace {

using Test::Bytes;
using Test::bytesOf;

// Leaves out the terminating zero and owns nothing: the text must outlive the span, as the
// literals used here do.
std::span<const char> piece(std::string_view text) { return {text.data(), text.size()}; }

TEST(AssetChunk, VersionChunkIsExactlySixteenBytes) {
    Array<char> out;
    const AssetChunkView view = appendVersionData(out);
    // The length is passed because the bytes contain zeros, at which a plain literal would end. 8
    // bytes of header and 6 of payload make 14, padded to 16, while the size field keeps 6.
    EXPECT_EQ(bytesOf(out), std::string("\x4C\x4D\x45\x56\x06\x00\x00\x00\x01\x00\x01\x00\x00\x00\x00\x00", 16));
    EXPECT_EQ(view.magic(), Magic::Version);
    EXPECT_EQ(view.size(), 6u);
}

TEST(AssetChunk, PaddedSize) {
    // The header's 8 bytes plus the size rounded up to a multiple of 4: for 5 that is 8 + 8 = 16,
    // and an empty chunk is its header alone.
    const std::pair<std::uint64_t, std::uint64_t> cases[]{{0, 8}, {1, 12}, {4, 12}, {5, 16}, {8, 16}};
    for(const auto& [size, padded]: cases) EXPECT_EQ(calulateAssetChunkSizePadded(size), padded) << size;
}

TEST(AssetChunk, PiecesIntoGrowableArray) {
    Array<char> out;
    // Without pieces only the header is written, so the next chunk starts at byte 8.
    AssetChunk::create(Magic::Scene, {}, out);
    EXPECT_EQ(bytesOf(out), Bytes{}.text("LMES").u32(0).str());

    /* Pieces are summed and written back to back; the padding is zero */
    const AssetChunkView view = AssetChunk::create(Magic::External, {piece("abc"), piece("de")}, out);
    EXPECT_EQ(bytesOf(out), Bytes{}.text("LMES").u32(0).text("LMEe").u32(5).text("abcde").zeros(3).str());
    EXPECT_EQ(view.data().data(), out.data() + 8);
    // The size is that of the joined pieces, 3 + 2. The three bytes of padding are in the array
    // but not in the size or the payload.
    EXPECT_EQ(view.size(), 5u);
    EXPECT_EQ(bytesOf(view.payload()), "abcde");
}

TEST(AssetChunk, PiecesIntoDestination) {
    // Chunk views need memory aligned to 4 bytes, which a char array does not promise by itself.
    alignas(4) std::array<char, 16> destination;
    destination.fill('x');
    AssetChunk::create(Magic::Draw, {piece("12345")}, destination);
    /* The bytes behind the payload are the caller's */
    EXPECT_EQ(bytesOf(destination), Bytes{}.text("LMEd").u32(5).text("12345xxx").str());
}

TEST(AssetChunk, DeclaredSizeIsRoundedUp) {
    alignas(4) std::array<char, 16> destination{};
    const AssetChunkView view = AssetChunk::create(Magic::Mesh, 5, destination);
    // Only a size is given here, and the rounded 8 goes into the header itself. With pieces, the
    // field keeps the exact 5.
    EXPECT_EQ(view.size(), 8u);
    EXPECT_EQ(bytesOf(std::span<const char>{destination}.first(8)), Bytes{}.text("LMEM").u32(8).str());
}

TEST(AssetChunk, SeveralChunksIntoOneDestination) {
    // Room for both chunks exactly: 16 bytes for the first with its padding and 8 + 4 = 12 for the
    // second.
    alignas(4) std::array<char, 28> destination{};
    const Magic magics[]{Magic::Draw, Magic::Material};
    const std::span<const char> payloads[]{piece("12345"), piece("abcd")};
    const std::vector<AssetChunkView> views = AssetChunk::create(magics, payloads, destination);
    ASSERT_EQ(views.size(), 2u);
    /* The second starts at (5 + 11) & ~3 = 16 bytes after the first */
    EXPECT_EQ(views[1].data().data(), destination.data() + 16);
    EXPECT_EQ(views[1].data().size(), 12u);
    EXPECT_EQ(bytesOf(destination), Bytes{}.text("LMEd").u32(5).text("12345").zeros(3).text("LMEm").u32(4).text("abcd").str());
}

TEST(AssetChunkDeathTest, BrokenDestinations) {
    alignas(4) std::array<char, 24> destination{};
    // Header and text take 13 bytes, but the room is checked for the padded 16, so 15 are too few.
    LUMARA_EXPECT_ABORT(AssetChunk::create(Magic::Draw, {piece("12345")}, std::span<char>{destination}.first(15)),
        "AssetChunk::create(): destData too small");
    // 9 is rounded up to 12, and with the header 20 bytes are needed.
    LUMARA_EXPECT_ABORT(AssetChunk::create(Magic::Mesh, 9, std::span<char>{destination}.first(16)),
        "AssetChunk::create(): destData too small");
    // The 22 bytes left are plenty for this chunk, so only the shifted start can be the cause.
    LUMARA_EXPECT_ABORT(AssetChunk::create(Magic::Draw, {piece("1")}, std::span<char>{destination}.subspan(2)),
        "AssetChunkView::AssetChunkView(): data is not 4-byte aligned");

    const Magic magics[]{Magic::Draw, Magic::Draw};
    const std::span<const char> payloads[]{piece("1")};
    LUMARA_EXPECT_ABORT(AssetChunk::create(magics, payloads, destination),
        "AssetChunk::create(): magic and data arrays not same size");
    /* The second chunk does not fit */
    const std::span<const char> two[]{piece("12345678"), piece("123456789")};
    // The first chunk takes 16 of the 24 bytes, and the second would need 8 + 12 = 20 more.
    LUMARA_EXPECT_ABORT(AssetChunk::create(magics, two, destination), "AssetChunk::create(): destData too small");

    /* An array that does not end at a multiple of 4 puts the next chunk off alignment */
    Array<char> out = ArrayAllocator<char>::allocate(6);
    LUMARA_EXPECT_ABORT(appendVersionData(out), "AssetChunkView::AssetChunkView(): data is not 4-byte aligned");
}

TEST(AssetChunk, ImageTileChunk) {
    const std::string hash(32, 'h');
    Array<char> out;
    createImageTileChunk(hash, piece("tile!"), true, out);
    createImageTileChunk(hash, {}, false, out);
    // The payload is the 32 characters of the hash without a terminator, one byte for the flag,
    // then the tile: 32 + 1 + 5 = 38, and 33 without tile data. Padding brings the chunks to 48
    // and 44 bytes.
    EXPECT_EQ(bytesOf(out), Bytes{}
        .text("LMEt").u32(38).text(hash).u8(1).text("tile!").zeros(2)
        .text("LMEt").u32(33).text(hash).u8(0).zeros(3).str());
}

TEST(AssetChunkDeathTest, ImageTileHashLength) {
    Array<char> out;
    // The hash is stored without a length or terminator, so a shorter one would shift the flag and
    // the tile behind it.
    LUMARA_EXPECT_ABORT(createImageTileChunk(std::string(31, 'h'), {}, false, out),
        "createImageTileChunk(): expected hash string of length 32 but got 31");
}

TEST(AssetChunk, ExternalBinChunk) {
    Array<char> out;
    createExternalBinChunk("scene.tiles.bin", out);
    // The name's 15 characters and its terminating zero are counted in the size. They make 16, so
    // no padding follows.
    EXPECT_EQ(bytesOf(out), Bytes{}.text("LMEe").u32(16).text("scene.tiles.bin").u8(0).str());
}

TEST(AssetChunk, MagicDebugOutput) {
    const std::pair<Magic, const char*> cases[]{
        {Magic::ImageTile, "Magic::ImageTile"},
        {Magic::Version, "Magic::Version"},
        {Magic::JsParams, "Magic::JsParams"},
        {Magic::Locale, "Magic(LMEL)"},
        {Magic::Language, "Magic(LMEl)"},
        {Magic(magic('x')), "Magic(LMEx)"},
    };
    // Locale and Language have enumerators but print as their four characters, just like the
    // unknown value at the end. The word behind each value shows that the stream stays usable.
    for(const auto& [value, text]: cases) {
        std::ostringstream out;
        Debug{&out} << value << "after";
        EXPECT_EQ(out.str(), std::string{text} + " after\n");
    }
    // In little-endian memory this number reads 4C 4D 45 4D, the characters LMEM.
    EXPECT_EQ(std::uint32_t(Magic::Mesh), 0x4d454d4cu);
}

}
}
