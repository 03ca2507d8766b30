/*
 * Builds whole DDS files in memory, opens them with the importer and compares the decoded images
 * with expected bytes. One pattern helper, knownPixels(), fills the files and also gives the
 * expected pixels, with a channel order added where file and image differ. Uncompressed images are
 * compared with storedRows(), block-compressed ones with the untouched blocks. Damaged or
 * unsupported files go through the same two steps, openData() and then image2D(), and have to
 * leave a single error line. One header is written out by hand and checked against ddsFile(), the
 * builder the remaining cases rely on.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "Base/DdsImporter.h"
#include "ContainerImageFiles.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using namespace LumaraEngine::TestSupport;
using testing::HasSubstr;

namespace {

// Copies by iterator, so zero bytes inside the pixels are kept and one EXPECT_EQ compares both
// length and content.
std::string bytesOf(std::span<const char> data) { return {data.begin(), data.end()}; }

// An empty result means that either opening or decoding failed; the caller can't tell which. The
// importer is destroyed on return, so the tests read the image after its importer is gone.
std::optional<Trade::ImageData2D> decode(const std::string& file) {
    Trade::DdsImporter importer;
    if(!importer.openData(file)) return std::nullopt;
    return importer.image2D(0);
}

/* A 4×4 picture of 32-bit pixels in B, G, R, A byte order with the legacy header's masks */
constexpr DdsPixelFormat Bgra8{0x41, 0, 32, {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000}};

}

/* The whole header as a DDS writer lays it out, byte for byte */
TEST(DdsImporter, ReadsTheHeaderLaidOutByteForByte) {
    // Numbers are stored low byte first: 0x07, 0x10 is 0x1007, and 0, 0, 0xff, 0 is the red mask
    // 0x00ff0000 that Bgra8 also has. The pitch of 16 is 4 pixels of 4 bytes.
    const unsigned char header[128]{
        'D', 'D', 'S', ' ', 124, 0, 0, 0, 0x07, 0x10, 0, 0, 4, 0, 0, 0,    /* size, flags, height */
        4, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,                   /* width, pitch, depth, levels */
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0,                   /* reserved, pixel format size */
        0x41, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0, 0, 0, 0xff, 0,             /* RGB + alpha, 32 bits, red mask */
        0, 0xff, 0, 0, 0xff, 0, 0, 0, 0, 0, 0, 0xff, 0x00, 0x10, 0, 0,     /* green, blue, alpha masks, caps */
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    };
    // The length is passed explicitly because the header holds zero bytes, at which a plain C
    // string would end. The order {2, 1, 0, 3} writes blue first, as the masks say.
    const std::string file = std::string(reinterpret_cast<const char*>(header), sizeof(header)) + knownPixels(4, {2, 1, 0, 3});
    // Ties ddsFile() to the handwritten bytes, so a mistake in the builder shows here and not as
    // an odd importer failure elsewhere.
    EXPECT_EQ(file, ddsFile(Bgra8, 4, 4, knownPixels(4, {2, 1, 0, 3})));
    const std::optional<Trade::ImageData2D> image = decode(file);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->format(), PixelFormat::RGBA8Unorm);
    EXPECT_EQ(image->size(), (Vector2i{4, 4}));
    // The expected pixels use the plain channel order while the file has blue first, so this
    // passes only if red and blue are swapped on import.
    EXPECT_EQ(bytesOf(image->data()), storedRows(knownPixels(4), 4));
}

TEST(DdsImporter, DecodesEveryKindItReads) {
    // knownPixels(4) is 64 bytes for the 4×4 picture; two of them make 128, which is 8 bytes a
    // pixel. The bytes need not be sensible half floats, since the same bytes are expected back.
    const std::string halfs = knownPixels(4) + knownPixels(4);
    std::string floats;
    // Four times 64 bytes gives 256, or 16 bytes for each of the 16 pixels.
    for(int i = 0; i != 4; ++i) floats += knownPixels(4);
    // The two formats with an unused fourth channel differ: legacy RGBX, whose alpha mask is 0,
    // shrinks to three channels, while DX10 BGRX8 stays at four with alpha filled with 255.
    struct Case {
        const char* name;
        std::string file;
        PixelFormat format;
        std::string pixels;     /* stored rows */
    } cases[]{
        {"legacy BGR", ddsFile({0x40, 0, 24, {0xff0000, 0x00ff00, 0x0000ff, 0}}, 4, 4, knownPixels(3, {2, 1, 0})),
            PixelFormat::RGB8Unorm, storedRows(knownPixels(3), 3)},
        {"legacy RGBX", ddsFile({0x40, 0, 32, {0xff, 0xff00, 0xff0000, 0}}, 4, 4, knownPixels(4)),
            PixelFormat::RGB8Unorm, storedRows(knownPixels(3), 3)},
        {"luminance", ddsFile({0x20000, 0, 8, {0xff, 0, 0, 0}}, 4, 4, knownPixels(1)),
            PixelFormat::R8Unorm, storedRows(knownPixels(1), 1)},
        {"luminance alpha", ddsFile({0x20001, 0, 16, {0xff, 0, 0, 0xff00}}, 4, 4, knownPixels(2)),
            PixelFormat::RG8Unorm, storedRows(knownPixels(2), 2)},
        {"16-bit luminance", ddsFile({0x20000, 0, 16, {0xffff, 0, 0, 0}}, 4, 4, knownPixels(2)),
            PixelFormat::R16Unorm, storedRows(knownPixels(2), 2)},
        {"half floats by number", ddsFile({0x4, 113}, 4, 4, halfs), PixelFormat::RGBA16F, storedRows(halfs, 8)},
        {"DX10 RGBA8", ddsFile({}, 4, 4, knownPixels(4), 28), PixelFormat::RGBA8Unorm, storedRows(knownPixels(4), 4)},
        {"DX10 BGRX8", ddsFile({}, 4, 4, knownPixels(4, {2, 1, 0, 3}), 88), PixelFormat::RGBA8Unorm,
            storedRows(knownPixels(4, {0, 1, 2, 255}), 4)},
        {"DX10 RGBA32F", ddsFile({}, 4, 4, floats, 2), PixelFormat::RGBA32F, storedRows(floats, 16)},
        {"DX10 R8", ddsFile({}, 4, 4, knownPixels(1), 61), PixelFormat::R8Unorm, storedRows(knownPixels(1), 1)},
    };
    for(const Case& data: cases) {
        SCOPED_TRACE(data.name);
        const std::optional<Trade::ImageData2D> image = decode(data.file);
        // A fatal check, since the lines below dereference the image. It ends the whole test, so
        // the cases after a failing one don't run.
        ASSERT_TRUE(image);
        ASSERT_FALSE(image->isCompressed());
        EXPECT_EQ(image->format(), data.format);
        EXPECT_EQ(image->size(), (Vector2i{4, 4}));
        EXPECT_EQ(bytesOf(image->data()), data.pixels);
    }
}

/* BC1 to BC7 come out as the file's blocks */
TEST(DdsImporter, KeepsBlockCompressedDataAsItIs) {
    // A 4×4 picture is a single block, which takes 8 bytes in BC1 and BC4 and 16 in the other
    // formats listed here. knownPixels(1) is exactly 16 bytes long.
    const std::string blocks8 = knownPixels(2).substr(0, 8), blocks16 = knownPixels(1);
    struct Case {
        const char* name;
        std::string file;
        CompressedPixelFormat format;
        // Expected back unchanged, without storedRows(). Sizes round up to whole blocks: 5×3 needs
        // 2 × 1 blocks, so 16 bytes of BC1.
        std::string blocks;
    } cases[]{
        {"DXT1", ddsFile({0x4, fourCC("DXT1")}, 4, 4, blocks8), CompressedPixelFormat::Bc1RGBAUnorm, blocks8},
        {"DXT3", ddsFile({0x4, fourCC("DXT3")}, 4, 4, blocks16), CompressedPixelFormat::Bc2RGBAUnorm, blocks16},
        {"DXT5", ddsFile({0x4, fourCC("DXT5")}, 4, 4, blocks16), CompressedPixelFormat::Bc3RGBAUnorm, blocks16},
        {"ATI1", ddsFile({0x4, fourCC("ATI1")}, 4, 4, blocks8), CompressedPixelFormat::Bc4RUnorm, blocks8},
        {"BC5S", ddsFile({0x4, fourCC("BC5S")}, 4, 4, blocks16), CompressedPixelFormat::Bc5RGSnorm, blocks16},
        {"DX10 BC6H", ddsFile({}, 4, 4, blocks16, 95), CompressedPixelFormat::Bc6hRGBUfloat, blocks16},
        {"DX10 BC7 sRGB", ddsFile({}, 4, 4, blocks16, 99), CompressedPixelFormat::Bc7RGBASrgb, blocks16},
        /* 5×3 pixels: two blocks by one */
        {"DXT1 of partial blocks", ddsFile({0x4, fourCC("DXT1")}, 5, 3, blocks8 + blocks8), CompressedPixelFormat::Bc1RGBAUnorm,
            blocks8 + blocks8},
    };
    for(const Case& data: cases) {
        SCOPED_TRACE(data.name);
        const std::optional<Trade::ImageData2D> image = decode(data.file);
        ASSERT_TRUE(image);
        ASSERT_TRUE(image->isCompressed());
        EXPECT_EQ(image->compressedFormat(), data.format);
        EXPECT_EQ(bytesOf(image->data()), data.blocks);
    }
}

/* Each bad file fails with one error line, at opening when the header tells, else at decoding */
TEST(DdsImporter, RefusesBadFilesWithOneError) {
    // 128 bytes of header and 64 of pixels. Cutting it to 100 bytes therefore damages the header,
    // while dropping the last 5 leaves a whole header and 59 bytes of pixels.
    const std::string good = ddsFile(Bgra8, 4, 4, knownPixels(4));
    struct Case {
        const char* name;
        std::string file;
        // Whether openData() is to succeed. Missing pixel data and excessive sizes are reported by
        // image2D(), header faults and unsupported kinds by openData().
        bool opens;
        // The huge pictures carry just 64 bytes of data yet expect the limit message, so the limit
        // has to be checked before truncation. Their sizes also need 64-bit arithmetic: 100000 ×
        // 100000 × 4 is 40000000000, and 25000 × 25000 BC1 blocks of 8 bytes are 5000000000.
        const char* error;
    } cases[]{
        {"no signature", "PNG " + good.substr(4), false, "not a DDS file"},
        {"header cut", good.substr(0, 100), false, "the DDS header is truncated or damaged"},
        {"pixels cut", good.substr(0, good.size() - 5), true, "the file is truncated: 59 bytes of image data, expected 64"},
        {"blocks cut", ddsFile({0x4, fourCC("DXT5")}, 8, 8, std::string(40, 'x')), true,
            "the file is truncated: 40 bytes of image data, expected 64"},
        {"100000 x 100000", ddsFile(Bgra8, 100000, 100000, knownPixels(4)), true,
            "is 100000x100000 PixelFormat::RGBA8Unorm, 40000000000 bytes decoded, more than the limit of 1073741824 bytes"},
        {"100000 x 100000 BC1", ddsFile({0x4, fourCC("DXT1")}, 100000, 100000, knownPixels(4)), true,
            "is 100000x100000 CompressedPixelFormat::Bc1RGBAUnorm, 5000000000 bytes decoded, more than the limit"},
        {"no pixels wide", ddsFile(Bgra8, 0, 4, knownPixels(4)), false, "the DDS header gives an image of 0x4 pixels"},
        {"YUV", ddsFile({0x4, fourCC("YUY2")}, 4, 4, knownPixels(2)), false, "Unsupported DDS format YUY2"},
        {"DXGI R10G10B10A2", ddsFile({}, 4, 4, knownPixels(4), 24), false, "Unsupported DDS format DXGI 24"},
        {"R5G6B5", ddsFile({0x40, 0, 16, {0xf800, 0x07e0, 0x001f, 0}}, 4, 4, knownPixels(2)), false,
            "Unsupported DDS format RGB 16-bit with masks f800 7e0 1f 0"},
        {"cube map", ddsFile(Bgra8, 4, 4, knownPixels(4), 0, 0xfe00), false, "cube map DDS files are not supported"},
        {"volume", ddsFile(Bgra8, 4, 4, knownPixels(4), 0, 0x200000), false, "volume DDS files are not supported"},
    };
    for(const Case& data: cases) {
        SCOPED_TRACE(data.name);
        // A new capture for each case keeps one case's errors out of the next one's count.
        CapturedOutput output;
        Trade::DdsImporter importer;
        ASSERT_EQ(importer.openData(data.file), data.opens) << output.errors();
        // Decoding is tried only after a successful opening, so for a refused file the error line
        // comes from openData() alone.
        if(data.opens) {
            EXPECT_FALSE(importer.image2D(0));
        }
        const std::string errors = output.errors();
        EXPECT_THAT(errors, HasSubstr(data.error));
        // Counting newlines catches a failure that is reported twice on its way up, which the
        // substring check would let through.
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);
    }
}
