/*
 * Runs the Basis image converter and importer against the program named by LUMARA_TEST_BASISU. The
 * fixture puts that path into the registry's defaults, which plug-ins instantiated afterwards take
 * over; tests that need another setting change it on one instance, or change a default and put it
 * back. Generated pictures are encoded, their headers checked, and the files transcoded to block
 * formats or pixels. As the coding is lossy, decoded pictures are compared by their mean
 * difference, with astcenc as a separate decoder for ASTC.
 */
#include <cstring>
#include <string>
#include <vector>

#include <astcenc.h>
#include <gmock/gmock.h>

#include "Base/PluginRegistry.h"
#include "LumaraEditor/BasisTools.h"
#include "LumaraEngine/Tools/ImageTools.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using testing::HasSubstr;

namespace {

/* A small image with a pattern that differs from texel to texel */
Image2D pattern(PixelFormat format, const Vector2i& size) {
    Image2D image = ImageTools::allocateWithFormat(format, size);
    const std::size_t pixelSize = pixelFormatSize(format);
    for(int y = 0; y != size.y; ++y) {
        char* row = image.mutablePixels().rowData(std::size_t(y));
        // Steps of 5 along a row and 9 between rows, wrapping at 256: byte 3 of row 2 is 3*5 + 2*9
        // = 33, and byte 52 of row 0 is 260 - 256 = 4. Going through rowData keeps the fill
        // independent of how rows are spaced in memory.
        for(std::size_t i = 0; i != std::size_t(size.x)*pixelSize; ++i) row[i] = char(i*5 + std::size_t(y)*9);
    }
    return image;
}

struct BasisPlugins: testing::Test {
    BasisPlugins() {
        // Defaults live in the registry, outside the fixture, so the destructor has to set them
        // again for tests that run later.
        PluginRegistry::setImageConverterDefault("BasisImageConverter", "path", LUMARA_TEST_BASISU);
        PluginRegistry::setImporterDefault("BasisImporter", "path", LUMARA_TEST_BASISU);
    }
    ~BasisPlugins() override {
        PluginRegistry::setImageConverterDefault("BasisImageConverter", "path", "");
        PluginRegistry::setImporterDefault("BasisImporter", "path", "");
        PluginRegistry::setImporterDefault("BasisImporter", "format", "RGBA");
    }

    // The .basis file of `image` made with the registered converter's defaults (which must work).
    static std::vector<char> encode(const Image2D& image, bool uastc = false) {
        std::unique_ptr<Trade::AbstractImageConverter> converter = PluginRegistry::instantiateImageConverter("BasisImageConverter");
        converter->configuration().setValue("uastc", uastc);
        std::optional<std::vector<char>> data = converter->convertToData(image);
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failure is recorded
        // and an empty file is handed back for the caller's own checks to trip over.
        EXPECT_TRUE(data);
        return data ? *data : std::vector<char>{};
    }
    static std::unique_ptr<Trade::AbstractImporter> importer(std::string_view format) {
        std::unique_ptr<Trade::AbstractImporter> out = PluginRegistry::instantiateImporter("BasisImporter");
        // Must be set before openData, which is where an unknown format is refused and the program
        // is run.
        out->configuration().setValue("format", format);
        return out;
    }
};

TEST_F(BasisPlugins, Crc16IsTheFormatsVariant) {
    /* The standard check input of CRC-16 with polynomial 0x1021, initial 0xffff, result inverted */
    EXPECT_EQ(Trade::basisCrc16(std::string_view{"123456789"}), 0xd64e);
    // Without input the initial 0xffff is just inverted, which gives 0.
    EXPECT_EQ(Trade::basisCrc16({}), 0x0000);
}

TEST_F(BasisPlugins, ConverterWritesAValidFile) {
    struct Case { const char* name; PixelFormat format; bool uastc; };
    const Case cases[]{
        {"RGBA ETC1S", PixelFormat::RGBA8Unorm, false},
        {"RGB UASTC", PixelFormat::RGB8Unorm, true},
        {"grey", PixelFormat::R8Unorm, false},
        {"integer channels as bytes", PixelFormat::RG8UI, false},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        const std::vector<char> file = encode(pattern(c.format, {20, 12}), c.uastc);
        std::string error;
        const std::optional<Trade::BasisFileInfo> info = Trade::checkBasisFile(file, error);
        ASSERT_TRUE(info) << error;
        EXPECT_EQ(info->size, (Vector2i{20, 12}));
        EXPECT_EQ(info->textureFormat, c.uastc ? 1u : 0u);
        EXPECT_EQ(info->imageCount, 1u);
    }
}

TEST_F(BasisPlugins, ConverterRefusesWhatItCannotEncode) {
    struct Case { const char* name; PixelFormat format; const char* key; const char* value; const char* error; };
    // The last two rows separate a program that cannot be started from one that starts and fails:
    // /bin/false does nothing but exit with 1.
    const Case cases[]{
        {"16-bit channels", PixelFormat::RGBA16Unorm, nullptr, nullptr, "unsupported pixel format PixelFormat::RGBA16Unorm"},
        {"effort out of range", PixelFormat::RGBA8Unorm, "compression_level", "7", "compression_level 7 is not between 0 and 6"},
        {"no threads", PixelFormat::RGBA8Unorm, "threads", "0", "threads 0 is not at least 1"},
        {"filter that reads as an option", PixelFormat::RGBA8Unorm, "mip_filter", "-output_file", "mip_filter '-output_file' is not a filter name"},
        {"missing program", PixelFormat::RGBA8Unorm, "path", "/nonexistent/basisu", "cannot run /nonexistent/basisu"},
        {"failing program", PixelFormat::RGBA8Unorm, "path", "/bin/false", "/bin/false failed with exit code 1"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Trade::AbstractImageConverter> converter = PluginRegistry::instantiateImageConverter("BasisImageConverter");
        if(c.key) converter->configuration().setValue(c.key, c.value);
        // mip_gen is turned on so that the filter matters for the encode. The inner check replaces
        // a null key, from which a string_view must not be built.
        if(std::string_view{c.key ? c.key : ""} == "mip_filter") converter->configuration().setValue("mip_gen", true);
        TestSupport::CapturedOutput output;
        EXPECT_FALSE(converter->convertToData(pattern(c.format, {8, 8})));
        const std::string errors = output.errors();
        EXPECT_THAT(errors, HasSubstr(std::string{"Trade::BasisImageConverter::convertToData(): "} + c.error));
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    }
}

/* Several images in one call: each file as a call for that image alone gives it, byte for byte;
   an image the program cannot take gets nothing and its own error line, the others still encode;
   a failing program gives nothing for any of them and one line */
TEST_F(BasisPlugins, ConverterEncodesEachOfSeveralImagesOnItsOwn) {
    const Image2D first = pattern(PixelFormat::RGBA8Unorm, {20, 12});
    const Image2D grey = pattern(PixelFormat::R8Unorm, {8, 8});
    const Image2D deep = pattern(PixelFormat::RGBA16Unorm, {8, 8});
    const Image2D last = pattern(PixelFormat::RGB8Unorm, {16, 16});
    // The views refer to the images' own memory, so the four images have to outlive both calls.
    // The 16-bit one stands third, between good ones, to show that results keep their input's
    // position.
    const ImageView2D views[]{first.view(), grey.view(), deep.view(), last.view()};
    std::unique_ptr<Trade::AbstractImageConverter> converter = PluginRegistry::instantiateImageConverter("BasisImageConverter");
    TestSupport::CapturedOutput output;
    const std::vector<std::optional<std::vector<char>>> files = converter->convertEachToData(views);
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(output.errors(), "Trade::BasisImageConverter::convertToData(): unsupported pixel format PixelFormat::RGBA16Unorm\n");
    EXPECT_FALSE(files[2]);
    for(const std::size_t i: {0, 1, 3}) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(files[i]);
        // A fresh converter encodes the same image alone, so equal bytes mean that neither the
        // batch nor its refused member influenced the file.
        const std::vector<char> alone = encode(i == 0 ? first : i == 1 ? grey : last);
        EXPECT_TRUE(*files[i] == alone);
    }

    converter->configuration().setValue("path", "/bin/false");
    TestSupport::CapturedOutput failing;
    const std::vector<std::optional<std::vector<char>>> none = converter->convertEachToData(views);
    ASSERT_EQ(none.size(), 4u);
    for(const auto& file: none) EXPECT_FALSE(file);
    const std::string errors = failing.errors();
    EXPECT_THAT(errors, HasSubstr("/bin/false failed with exit code 1"));
    /* The refused image's line, then the program's */
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << errors;
}

TEST_F(BasisPlugins, HeaderCheckFindsEveryDamage) {
    const std::vector<char> good = encode(pattern(PixelFormat::RGBA8Unorm, {8, 8}));
    // Offset 90 below has to lie inside the file, in the data that starts after the 77 header
    // bytes.
    ASSERT_GT(good.size(), 100u);
    struct Case { const char* name; std::size_t offset; int size; const char* error; };
    /* A byte changed at `offset`, or the file cut to `size` bytes, or `size` bytes appended */
    const Case cases[]{
        {"short", 0, 40, "file too short for a header (40 bytes)"},
        {"signature", 0, 0, "bad signature"},
        {"version", 2, 0, "unsupported version"},
        {"header bytes", 30, 0, "header CRC mismatch"},
        {"data bytes", 90, 0, "data CRC mismatch"},
        {"appended", 0, -1, "data size"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> file = good;
        // The sign of size picks the damage: 40 cuts the file, -1 appends one byte, and 0 flips
        // bits at the offset. XOR with the nonzero 0x5a is sure to change the byte. Offsets 0 and
        // 2 lie before byte 8, where the header CRC's range begins, so signature and version need
        // checks of their own.
        if(c.size > 0) file.resize(std::size_t(c.size));
        else if(c.size < 0) file.push_back('x');
        else file[c.offset] ^= 0x5a;
        std::string error;
        EXPECT_FALSE(Trade::checkBasisFile(file, error));
        EXPECT_THAT(error, HasSubstr(c.error));
    }
}

TEST_F(BasisPlugins, ImporterTranscodesToTheConfiguredFormat) {
    const std::vector<char> file = encode(pattern(PixelFormat::RGBA8Unorm, {20, 12}));
    struct Case { const char* format; CompressedPixelFormat compressed; };
    const Case cases[]{
        {"Bc3RGBA", CompressedPixelFormat::Bc3RGBAUnorm},
        {"Bc7RGBA", CompressedPixelFormat::Bc7RGBAUnorm},
        {"Etc2RGBA", CompressedPixelFormat::Etc2RGBA8Unorm},
        {"Astc4x4RGBA", CompressedPixelFormat::Astc4x4RGBAUnorm},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.format);
        std::unique_ptr<Trade::AbstractImporter> basis = importer(c.format);
        ASSERT_TRUE(basis->openData(file));
        ASSERT_EQ(basis->image2DCount(), 1u);
        const std::optional<Trade::ImageData2D> image = basis->image2D(0);
        ASSERT_TRUE(image);
        ASSERT_TRUE(image->isCompressed());
        EXPECT_EQ(image->compressedFormat(), c.compressed);
        EXPECT_EQ(image->size(), (Vector2i{20, 12}));
        // 20x12 pixels are 5x3 blocks of 4x4, at 16 bytes a block in all four formats: 240 bytes.
        EXPECT_EQ(image->data().size(), 5u*3u*16u);
    }
}

TEST_F(BasisPlugins, ImporterGivesNoImageForRgba) {
    std::unique_ptr<Trade::AbstractImporter> basis = importer("RGBA");
    ASSERT_TRUE(basis->openData(encode(pattern(PixelFormat::RGBA8Unorm, {8, 8}))));
    EXPECT_EQ(basis->image2DCount(), 0u);
}

/* "RGBA8" gives the file's pixels; a header claiming more than the importers' limit is refused
   before the program runs */
TEST_F(BasisPlugins, ImporterGivesRgba8PixelsWithinTheLimit) {
    const Image2D image = pattern(PixelFormat::RGBA8Unorm, {8, 4});
    /* Without the converter's default flip the file's top row is the picture's top, as in files
       from elsewhere */
    PluginRegistry::setImageConverterDefault("BasisImageConverter", "y_flip", "false");
    // encode instantiates its own converter, which is why the flip is changed in the defaults and
    // set back right after.
    std::vector<char> file = encode(image, true);
    PluginRegistry::setImageConverterDefault("BasisImageConverter", "y_flip", "true");
    std::unique_ptr<Trade::AbstractImporter> basis = importer("RGBA8");
    ASSERT_TRUE(basis->openData(file));
    const std::optional<Trade::ImageData2D> pixels = basis->image2D(0);
    ASSERT_TRUE(pixels);
    ASSERT_FALSE(pixels->isCompressed());
    EXPECT_EQ(pixels->format(), PixelFormat::RGBA8Unorm);
    EXPECT_EQ(pixels->size(), (Vector2i{8, 4}));
    /* Rows in the image's order: closer to the picture than to it upside down */
    const auto difference = [&](bool flipped) {
        double sum = 0.0;
        for(std::size_t i = 0; i != pixels->data().size(); ++i) {
            // A row is 8*4 = 32 bytes. Byte 40 is byte 8 of row 1; upside down it is compared with
            // row 3 - 1 = 2, at 2*32 + 8 = 72.
            const std::size_t row = i/32, at = (flipped ? 3 - row : row)*32 + i % 32;
            sum += std::abs(int(std::uint8_t(pixels->data()[i])) - int(std::uint8_t(image.data()[at])));
        }
        return sum/double(pixels->data().size());
    };
    EXPECT_LT(difference(false), 8.0);
    EXPECT_LT(difference(false), difference(true)/2.0);

    /* The first slice's size set to 65535 × 65535 (17 GB of RGBA8), both CRCs made right again */
    const auto word = [&file](std::size_t offset, std::size_t bytes) {
        // Collects bytes low first, so 0x34 0x12 reads as 0x1234. The cast to uint8_t comes first
        // because a negative char would otherwise set all the higher bits.
        std::uint32_t value = 0;
        for(std::size_t i = 0; i != bytes; ++i) value |= std::uint32_t(std::uint8_t(file[offset + i])) << 8*i;
        return value;
    };
    const auto put = [&file](std::size_t offset, std::uint32_t value, std::size_t bytes) {
        for(std::size_t i = 0; i != bytes; ++i) file[offset + i] = char(value >> 8*i);
    };
    // Header byte 65 holds the file offset of the slice descriptions; within the first one, width
    // and height sit at 5 and 7, two bytes each.
    const std::size_t slices = word(65, 4);
    put(slices + 5, 0xffff, 2);
    put(slices + 7, 0xffff, 2);
    // The order matters: the data CRC is stored at byte 12, inside the range 8 to 76 that the
    // header CRC covers, so the header CRC has to be computed last. The data runs from byte 77 to
    // the end and includes the changed slice size.
    put(12, Trade::basisCrc16(std::span<const char>{file}.subspan(77)), 2);
    put(6, Trade::basisCrc16(std::span<const char>{file}.subspan(8, 77 - 8)), 2);
    // With no program to start, a run would end in a "cannot run" error; the size error shows that
    // the limit is checked earlier. 65535*65535*4 is 17179344900, well above the 1 GiB allowed.
    basis->configuration().setValue("path", "/nonexistent/basisu");
    TestSupport::CapturedOutput output;
    EXPECT_FALSE(basis->openData(file));
    EXPECT_EQ(output.errors(), "Trade::BasisImporter::openData(): the image is 65535x65535 RGBA8, 17179344900 bytes decoded, "
        "more than the limit of 1073741824 bytes\n");
}

TEST_F(BasisPlugins, ImporterRefusesBadFilesAndFormats) {
    const std::vector<char> file = encode(pattern(PixelFormat::RGBA8Unorm, {8, 8}));
    struct Case { const char* name; const char* format; std::string data; const char* error; };
    const Case cases[]{
        {"garbage", "Bc7RGBA", "garbage", "file too short"},
        {"unknown format", "Pvrtc", std::string{file.begin(), file.end()}, "unknown format 'Pvrtc'"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Trade::AbstractImporter> basis = importer(c.format);
        TestSupport::CapturedOutput output;
        EXPECT_FALSE(basis->openData(c.data));
        EXPECT_FALSE(basis->isOpened());
        EXPECT_EQ(output.errors(), std::string{"Trade::BasisImporter::openData(): "} + c.error + (std::string_view{c.error} == "file too short" ? " for a header (7 bytes)\n" : "\n"));
    }
    /* A program that cannot transcode */
    std::unique_ptr<Trade::AbstractImporter> basis = importer("Bc3RGBA");
    // File and format are good this time, so the program is the only thing left to fail.
    basis->configuration().setValue("path", "/nonexistent/basisu");
    TestSupport::CapturedOutput output;
    EXPECT_FALSE(basis->openData(file));
    EXPECT_EQ(output.errors(), "Trade::BasisImporter::openData(): cannot run /nonexistent/basisu\n");
}

TEST_F(BasisPlugins, AstcDecodesCloseToTheEncodedPixels) {
    /* A gradient along both axes, so that rows in the wrong order show */
    Image2D image = ImageTools::allocateWithFormat(PixelFormat::RGBA8Unorm, {32, 32});
    for(int y = 0; y != 32; ++y) {
        auto* row = reinterpret_cast<std::uint8_t*>(image.mutablePixels().rowData(std::size_t(y)));
        for(int x = 0; x != 32; ++x) {
            row[4*x + 0] = std::uint8_t(x*8);
            row[4*x + 1] = std::uint8_t(y*8);
            row[4*x + 2] = 128;
            row[4*x + 3] = 255;
        }
    }
    std::unique_ptr<Trade::AbstractImporter> basis = importer("Astc4x4RGBA");
    ASSERT_TRUE(basis->openData(encode(image)));
    const std::optional<Trade::ImageData2D> astc = basis->image2D(0);
    ASSERT_TRUE(astc);

    astcenc_config config;
    astcenc_context* context = nullptr;
    // Blocks of 4x4x1 have to match the format asked of the importer, as the raw block data does
    // not carry its block size.
    ASSERT_EQ(astcenc_config_init(ASTCENC_PRF_LDR, 4, 4, 1, ASTCENC_PRE_FASTEST, ASTCENC_FLG_DECOMPRESS_ONLY, &config), ASTCENC_SUCCESS);
    ASSERT_EQ(astcenc_context_alloc(&config, 1, &context), ASTCENC_SUCCESS);
    std::vector<std::uint8_t> decoded(32*32*4);
    // One pointer for each depth slice; the image is flat, so there is one. astcenc writes through
    // it into decoded, 32*32*4 = 4096 bytes.
    void* slices[]{decoded.data()};
    astcenc_image out{32, 32, 1, ASTCENC_TYPE_U8, slices};
    const astcenc_swizzle swizzle{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    // Expected rather than asserted, so that the context is freed even if decoding fails. The last
    // argument is the thread index, 0 being the only one in a context made for one thread.
    EXPECT_EQ(astcenc_decompress_image(context, reinterpret_cast<const std::uint8_t*>(astc->data().data()),
        astc->data().size(), &out, &swizzle, 0), ASTCENC_SUCCESS);
    astcenc_context_free(context);

    /* Rows come in the image's memory order: the encoder's y flip and the unpacked picture's
       order cancel out */
    const auto* pixels = reinterpret_cast<const std::uint8_t*>(image.data().data());
    double difference = 0.0;
    // Upside down, green would be off by 8*|31 - 2y|, on average 128. Being one of four channels,
    // it puts the mean over all bytes at about 32, well clear of the limit of 10.
    for(std::size_t i = 0; i != decoded.size(); ++i) difference += std::abs(int(decoded[i]) - int(pixels[i]));
    /* ETC1S keeps this gradient within about 6 steps; upside down it would be off by over 30 */
    EXPECT_LT(difference/double(decoded.size()), 10.0);
}

}
