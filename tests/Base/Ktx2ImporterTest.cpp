/*
 * Checks how a KTX2 importer turns files held in memory into 2D images, and how it reports the
 * ones it cannot read. The files are built from known pixels, so an expected result comes from the
 * same bytes that went in. An importer gets its file through openData() first, and image2D(0) is
 * called only once that has succeeded. One test pins the header bytes, the other two walk tables
 * of files that decode and files that must fail.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "Base/Ktx2Importer.h"
#include "ContainerImageFiles.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using namespace LumaraEngine::TestSupport;
using testing::HasSubstr;

namespace {

// Copies by range rather than up to a terminator, so zero bytes in the pixels survive and
// std::string equality compares the full length.
std::string bytesOf(std::span<const char> data) { return {data.begin(), data.end()}; }

/* Vulkan format numbers */
constexpr std::uint32_t R8Unorm = 9, Rgb8Srgb = 29, Rgba8Unorm = 37, Bgra8Unorm = 44, Rgba16Sfloat = 97, Rgba32Sfloat = 109,
    Bc1RgbaUnorm = 133, Bc7Unorm = 145;

}

/* The whole header of a 4×4 RGBA8 file as a KTX2 writer lays it out, byte for byte */
TEST(Ktx2Importer, ReadsTheHeaderLaidOutByteForByte) {
    // Covers the 80-byte fixed header, the 24-byte entry of level 0 and the first 8 bytes of the
    // data format descriptor. Numbers are little-endian. The descriptor starts at 80 + 24 = 104
    // and its 44 bytes end at 148, ahead of the level data at 160.
    const unsigned char header[112]{
        0xab, 'K', 'T', 'X', ' ', '2', '0', 0xbb, '\r', '\n', 0x1a, '\n', 37, 0, 0, 0,     /* identifier, vkFormat */
        1, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0,                                    /* typeSize, width, height, depth */
        0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,                                    /* layers, faces, levels, scheme */
        104, 0, 0, 0, 44, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                 /* dfd, key/values */
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                    /* supercompression data */
        160, 0, 0, 0, 0, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0,                                 /* level 0: offset, length */
        64, 0, 0, 0, 0, 0, 0, 0, 44, 0, 0, 0, 0, 0, 0, 0,                                  /* uncompressed length, dfd size */
    };
    const std::string file = ktx2File(Rgba8Unorm, 1, 4, 4, knownPixels(4));
    ASSERT_EQ(file.size(), 160u + 64u);
    // The length is passed explicitly because the header has zero bytes from offset 13 on, where a
    // C string would end.
    EXPECT_EQ(file.substr(0, sizeof(header)), std::string(reinterpret_cast<const char*>(header), sizeof(header)));
    Trade::Ktx2Importer importer;
    ASSERT_TRUE(importer.openData(file));
    const std::optional<Trade::ImageData2D> image = importer.image2D(0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->format(), PixelFormat::RGBA8Unorm);
    EXPECT_EQ(image->size(), (Vector2i{4, 4}));
    EXPECT_EQ(bytesOf(image->data()), storedRows(knownPixels(4), 4));
}

TEST(Ktx2Importer, DecodesEveryKindItReads) {
    // Four channels of 2 bytes make 8 bytes per pixel, so two runs of 64 bytes fill the 128 of a
    // 4×4 image. The float data below needs four runs, 256 bytes.
    const std::string halfs = knownPixels(4) + knownPixels(4);
    std::string floats;
    for(int i = 0; i != 4; ++i) floats += knownPixels(4);
    // A 4×4 image is a single block: 8 bytes in BC1, 16 in BC7.
    const std::string blocks8 = knownPixels(2).substr(0, 8), blocks16 = knownPixels(1);
    // A row sets one of the two formats and leaves the other at {}. The BGRA8 row is written with
    // channels 0 and 2 exchanged but expects plain RGBA order, so it passes only if decoding swaps
    // them back.
    struct Case {
        const char* name;
        std::string file;
        PixelFormat format;
        CompressedPixelFormat compressedFormat;
        std::string data;     /* stored rows, or the blocks */
    } cases[]{
        {"R8", ktx2File(R8Unorm, 1, 4, 4, knownPixels(1)), PixelFormat::R8Unorm, {}, storedRows(knownPixels(1), 1)},
        {"RGB8 sRGB", ktx2File(Rgb8Srgb, 1, 4, 4, knownPixels(3)), PixelFormat::RGB8Srgb, {}, storedRows(knownPixels(3), 3)},
        {"BGRA8", ktx2File(Bgra8Unorm, 1, 4, 4, knownPixels(4, {2, 1, 0, 3})), PixelFormat::RGBA8Unorm, {}, storedRows(knownPixels(4), 4)},
        {"RGBA16F", ktx2File(Rgba16Sfloat, 2, 4, 4, halfs), PixelFormat::RGBA16F, {}, storedRows(halfs, 8)},
        {"RGBA32F", ktx2File(Rgba32Sfloat, 4, 4, 4, floats), PixelFormat::RGBA32F, {}, storedRows(floats, 16)},
        {"RGBA8 Zstandard", ktx2File(Rgba8Unorm, 1, 4, 4, zstdCompressed(knownPixels(4)), 2, 64), PixelFormat::RGBA8Unorm, {},
            storedRows(knownPixels(4), 4)},
        {"RGBA32F Zstandard", ktx2File(Rgba32Sfloat, 4, 4, 4, zstdCompressed(floats), 2, 256), PixelFormat::RGBA32F, {}, storedRows(floats, 16)},
        {"BC1", ktx2File(Bc1RgbaUnorm, 1, 4, 4, blocks8), {}, CompressedPixelFormat::Bc1RGBAUnorm, blocks8},
        {"BC7 Zstandard", ktx2File(Bc7Unorm, 1, 4, 4, zstdCompressed(blocks16), 2, 16), {}, CompressedPixelFormat::Bc7RGBAUnorm, blocks16},
    };
    for(const Case& data: cases) {
        SCOPED_TRACE(data.name);
        Trade::Ktx2Importer importer;
        ASSERT_TRUE(importer.openData(data.file));
        const std::optional<Trade::ImageData2D> image = importer.image2D(0);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), (Vector2i{4, 4}));
        // Stops the row on a mismatch, since the branch below picks the format accessor by
        // isCompressed().
        ASSERT_EQ(image->isCompressed(), data.compressedFormat != CompressedPixelFormat{});
        if(image->isCompressed()) EXPECT_EQ(image->compressedFormat(), data.compressedFormat);
        else EXPECT_EQ(image->format(), data.format);
        EXPECT_EQ(bytesOf(image->data()), data.data);
    }
}

/* Each bad file fails with one error line, at opening when the header tells, else at decoding */
TEST(Ktx2Importer, RefusesBadFilesWithOneError) {
    const std::string good = ktx2File(Rgba8Unorm, 1, 4, 4, knownPixels(4));
    std::string cube = good, array = good;
    // Offset 36 holds the face count and offset 32 the layer count, so each copy differs from the
    // good file in one header field.
    putWord(cube, 36, 6);
    putWord(array, 32, 3);
    const std::string packed = zstdCompressed(knownPixels(4));
    // The cut header keeps 90 bytes, past the fixed part but short of the level entry's end at
    // 104. The cut level ends at 223 while its entry reaches 160 + 64 = 224, which opening can
    // tell. The huge images need 100000·100000·4 = 40000000000 bytes, beyond 32 bits, and must be
    // refused for the limit although their file holds only a few bytes of level data.
    struct Case {
        const char* name;
        std::string file;
        bool opens;
        const char* error;
    } cases[]{
        {"no identifier", "\xabKTX 11" + good.substr(7), false, "not a KTX2 file"},
        {"header cut", good.substr(0, 90), false, "the KTX2 header is truncated"},
        {"level cut", good.substr(0, good.size() - 1), false, "the KTX2 file is truncated"},
        {"level short", ktx2File(Rgba8Unorm, 1, 4, 4, knownPixels(3)), true, "level 0 holds 48 bytes, expected 64"},
        {"100000 x 100000", ktx2File(Rgba8Unorm, 1, 100000, 100000, knownPixels(4)), true,
            "is 100000x100000 PixelFormat::RGBA8Unorm, 40000000000 bytes decoded, more than the limit of 1073741824 bytes"},
        {"100000 x 100000 Zstandard", ktx2File(Rgba8Unorm, 1, 100000, 100000, packed, 2, 40000000000ull), true,
            "is 100000x100000 PixelFormat::RGBA8Unorm, 40000000000 bytes decoded, more than the limit"},
        {"Zstandard data cut", ktx2File(Rgba8Unorm, 1, 4, 4, packed.substr(0, packed.size() - 4), 2, 64), true,
            "cannot decompress level 0"},
        {"Zstandard garbage", ktx2File(Rgba8Unorm, 1, 4, 4, knownPixels(4), 2, 64), true, "cannot decompress level 0: Unknown frame descriptor"},
        {"ZLIB", ktx2File(Rgba8Unorm, 1, 4, 4, knownPixels(4), 3), false, "Unsupported KTX2 supercompression scheme ZLIB"},
        {"ETC2", ktx2File(147, 1, 4, 4, knownPixels(2)), false, "Unsupported KTX2 format 147"},
        {"no format", ktx2File(0, 1, 4, 4, knownPixels(4)), false, "Unsupported KTX2 format 0"},
        {"cube map", cube, false, "only single 2D KTX2 textures are supported"},
        {"array", array, false, "only single 2D KTX2 textures are supported"},
        {"no pixels high", ktx2File(Rgba8Unorm, 1, 4, 0, knownPixels(4)), false, "the KTX2 header gives an image of 4x0 pixels"},
    };
    for(const Case& data: cases) {
        SCOPED_TRACE(data.name);
        // Made anew for each row and before the importer, so the errors counted below belong to
        // this file alone.
        CapturedOutput output;
        Trade::Ktx2Importer importer;
        ASSERT_EQ(importer.openData(data.file), data.opens) << output.errors();
        if(data.opens) {
            EXPECT_FALSE(importer.image2D(0));
        }
        const std::string errors = output.errors();
        EXPECT_THAT(errors, HasSubstr(data.error));
        // The substring check would still pass with further messages around it; counting line ends
        // rules them out.
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);
    }
}
