/*
 * Follows image data from format numbers and row layout through views and owned images to the PNG,
 * stb and content-detecting importers and the converters, then covers the plug-in registry,
 * configuration, scene and animation data. Encoded input is mostly built in memory by makePng() or
 * written out as bytes, so that expected pixels do not depend on the code under test. Images are
 * bottom row first in memory, which is why expectations list the last row of a PNG as row 0. Bad
 * input is expected to give an empty result and an exact message in a CapturedOutput, while misuse
 * of an interface, such as a wrong index or type, is expected to abort.
 */
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "Base/AbstractSceneConverter.h"
#include "Base/AnyImageImporter.h"
#include "Base/AnimationData.h"
#include "Base/Configuration.h"
#include "Base/ImageData.h"
#include "Base/PixelFormat.h"
#include "Base/PluginRegistry.h"
#include "Base/PngImageConverter.h"
#include "Base/PngImporter.h"
#include "Base/SceneData.h"
#include "Base/StbImageImporter.h"
#include "Base/StbResizeImageConverter.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

// The flag leaves out the newline that Debug otherwise appends, so the result can be compared with
// a bare name.
template<class T> std::string printed(const T& value) {
    std::ostringstream out;
    Debug{&out, Debug::NoNewlineAtTheEnd} << value;
    return out.str();
}

/* A PNG encoder independent of libpng, so that decoding is checked against bytes made here:
   signature, IHDR, optional extra chunks, one zlib-compressed IDAT of unfiltered rows (top row
   first, as PNG stores them), IEND */
void appendChunk(std::string& out, const char* type, const std::string& payload) {
    // The length counts the payload alone, without the type and the checksum: an IHDR chunk says
    // 13 although it takes 25 bytes in the file.
    const auto length = std::uint32_t(payload.size());
    // PNG numbers are big-endian. Shifting the value, rather than copying its memory, gives the
    // same bytes on any host: 13 becomes 0, 0, 0, 13.
    const char lengthBytes[4]{char(length >> 24), char(length >> 16), char(length >> 8), char(length)};
    // The explicit count matters, because the array has no terminator and usually contains zero
    // bytes.
    out.append(lengthBytes, 4);
    const std::string body = std::string{type, 4} + payload;
    out += body;
    // The checksum covers the type and the payload but not the length, hence the separate body
    // string.
    const auto crc = std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
    const char crcBytes[4]{char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
    out.append(crcBytes, 4);
}

// Rows are given packed and in file byte order, so 16-bit samples come high byte first. Nothing
// checks them against the declared size, and the tests of the size limits use this to declare huge
// images without passing a row.
std::string makePng(std::uint32_t width, std::uint32_t height, int bitDepth, int colorType,
    const std::vector<std::string>& rowsTopDown, const std::vector<std::pair<const char*, std::string>>& extraChunks = {})
{
    // The count of 8 is the full length of the PNG signature.
    std::string out{"\x89PNG\r\n\x1a\n", 8};
    std::string header;
    for(std::uint32_t v: {width, height}) {
        const char bytes[4]{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        header.append(bytes, 4);
    }
    header += char(bitDepth);
    // Colour types in PNG are 0 for grey, 2 for RGB, 3 for palette, 4 for grey with alpha and 6
    // for RGBA.
    header += char(colorType);
    // The last three header bytes are the compression method, the filter method and the
    // interlacing; zero means deflate, the standard filters and no interlacing.
    header += std::string(3, '\0');
    appendChunk(out, "IHDR", header);
    // A palette and its transparency have to come before the pixel data, so extra chunks go
    // between IHDR and IDAT, in the order given.
    for(const auto& chunk: extraChunks) appendChunk(out, chunk.first, chunk.second);
    std::string raw;
    // Each row starts with its filter type, and 0 means unfiltered. Without that byte the first
    // sample would be taken for a filter number.
    for(const std::string& row: rowsTopDown) raw += '\0' + row;
    // compressBound() gives the worst case, so the buffer is large enough for any content.
    // compress() then overwrites compressedSize with the length it really used.
    uLongf compressedSize = compressBound(uLong(raw.size()));
    std::string compressed(compressedSize, '\0');
    compress(reinterpret_cast<Bytef*>(compressed.data()), &compressedSize, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    // Without this cut the unused tail of the buffer would become part of the IDAT chunk.
    compressed.resize(compressedSize);
    appendChunk(out, "IDAT", compressed);
    appendChunk(out, "IEND", {});
    return out;
}

// A string rather than a vector, so that the result can serve as a row, a chunk payload or a whole
// file and be compared with rowBytes().
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for(int v: values) out += char(v);
    return out;
}

// A failed open and a failed decode both give an empty result. The file is the caller's and
// outlives both calls, so it does not matter here whether the importer copies the data or refers
// to it.
std::optional<Trade::ImageData2D> importWith(Trade::AbstractImporter& importer, const std::string& file) {
    if(!importer.openData(std::span<const char>{file.data(), file.size()})) return std::nullopt;
    return importer.image2D(0);
}

// The second dimension of the untyped view is the number of pixel bytes in a row, without padding:
// a row of two RGB8 pixels gives 6 bytes although the next row starts 8 bytes further on.
std::string rowBytes(const Trade::ImageData2D& image, std::size_t row) {
    const StridedArrayView2D<const char> pixels = image.pixels();
    return std::string{pixels.rowData(row), pixels.size().second};
}

}

/* The numbers are stored in files; a table of fixed points of both enumerations */
TEST(PixelFormat, NumbersAreTheStoredOnes) {
    const std::pair<PixelFormat, std::uint32_t> formats[]{
        {PixelFormat::R8Unorm, 1}, {PixelFormat::RGBA8Unorm, 4}, {PixelFormat::R8Srgb, 9}, {PixelFormat::RGBA8UI, 16},
        {PixelFormat::R16Unorm, 21}, {PixelFormat::RGBA16Unorm, 24}, {PixelFormat::R16UI, 29}, {PixelFormat::RGBA16UI, 32},
        {PixelFormat::RGBA32UI, 40}, {PixelFormat::R16F, 45}, {PixelFormat::RGBA32F, 52},
        {PixelFormat::Depth16Unorm, 53}, {PixelFormat::Depth32FStencil8UI, 59},
    };
    // The listed formats are spread over the enumeration, so an enumerator inserted without a
    // number of its own shifts the ones behind it and fails here. One added before R16Unorm, for
    // example, would turn its 21 into 22 and change the meaning of stored files.
    for(const auto& [format, number]: formats) EXPECT_EQ(std::uint32_t(format), number) << printed(format);

    const std::pair<CompressedPixelFormat, std::uint32_t> compressed[]{
        {CompressedPixelFormat::Bc1RGBUnorm, 1}, {CompressedPixelFormat::Bc3RGBAUnorm, 7},
        {CompressedPixelFormat::Bc7RGBAUnorm, 15}, {CompressedPixelFormat::EacR11Unorm, 17},
        {CompressedPixelFormat::Etc2RGBA8Unorm, 25}, {CompressedPixelFormat::Astc4x4RGBAUnorm, 27},
        {CompressedPixelFormat::Astc12x12RGBAF, 68}, {CompressedPixelFormat::Astc3x3x3RGBAUnorm, 69},
        {CompressedPixelFormat::Astc6x6x6RGBAF, 98}, {CompressedPixelFormat::PvrtcRGB2bppUnorm, 99},
        {CompressedPixelFormat::PvrtcRGBA4bppSrgb, 106},
    };
    // The same check for compressed formats, whose numbers start at 1 again, independently of the
    // uncompressed ones.
    for(const auto& [format, number]: compressed) EXPECT_EQ(std::uint32_t(format), number) << printed(format);
}

TEST(PixelFormat, SizesChannelsAndBlocks) {
    EXPECT_EQ(pixelFormatSize(PixelFormat::R8Unorm), 1u);
    EXPECT_EQ(pixelFormatSize(PixelFormat::RGB16Unorm), 6u);
    EXPECT_EQ(pixelFormatSize(PixelFormat::RG16F), 4u);
    EXPECT_EQ(pixelFormatSize(PixelFormat::RGBA32F), 16u);
    // Sizes are those of a pixel in memory, not of its used bits: 24-bit depth takes 4 bytes, and
    // 32-bit depth with 8-bit stencil takes 8, not 5.
    EXPECT_EQ(pixelFormatSize(PixelFormat::Depth24Unorm), 4u);
    EXPECT_EQ(pixelFormatSize(PixelFormat::Depth32FStencil8UI), 8u);
    EXPECT_EQ(pixelFormatChannelCount(PixelFormat::RGB8Srgb), 3u);
    EXPECT_EQ(pixelFormatChannelCount(PixelFormat::R32I), 1u);
    // The two-argument form keeps the component type and changes the channel count, up or down.
    EXPECT_EQ(pixelFormat(PixelFormat::RGBA16Unorm, 1), PixelFormat::R16Unorm);
    EXPECT_EQ(pixelFormat(PixelFormat::R8UI, 3), PixelFormat::RGB8UI);

    // Block sizes have three dimensions so that the 3D ASTC formats fit in; the 2D ones have a
    // depth of 1.
    EXPECT_EQ(compressedPixelFormatBlockSize(CompressedPixelFormat::Bc1RGBAUnorm), Vector3i(4, 4, 1));
    EXPECT_EQ(compressedPixelFormatBlockDataSize(CompressedPixelFormat::Bc1RGBAUnorm), 8u);
    EXPECT_EQ(compressedPixelFormatBlockDataSize(CompressedPixelFormat::Bc3RGBAUnorm), 16u);
    EXPECT_EQ(compressedPixelFormatBlockSize(CompressedPixelFormat::Astc12x10RGBASrgb), Vector3i(12, 10, 1));
    EXPECT_EQ(compressedPixelFormatBlockSize(CompressedPixelFormat::Astc5x4x4RGBAF), Vector3i(5, 4, 4));
    // At 2 bits per pixel a block of 8 × 4 = 32 pixels is 64 bits, which gives the 8 bytes
    // expected next.
    EXPECT_EQ(compressedPixelFormatBlockSize(CompressedPixelFormat::PvrtcRGBA2bppUnorm), Vector3i(8, 4, 1));
    EXPECT_EQ(compressedPixelFormatBlockDataSize(CompressedPixelFormat::PvrtcRGBA2bppUnorm), 8u);

    EXPECT_EQ(printed(PixelFormat::RGBA16UI), "PixelFormat::RGBA16UI");
    // A number without an enumerator still prints, so that an error message can name a bad value
    // read from a file.
    EXPECT_EQ(printed(PixelFormat(0xdead)), "PixelFormat(0xdead)");
    EXPECT_EQ(printed(CompressedPixelFormat::Etc2RGBA8Unorm), "CompressedPixelFormat::Etc2RGBA8Unorm");
    // Numbering starts at 1, so a value-initialized format is invalid and is caught instead of
    // passing for a real one.
    LUMARA_EXPECT_ABORT(pixelFormatSize(PixelFormat{}), "pixelFormatSize(): invalid format PixelFormat(0x0)");
}

TEST(PixelStorage, RowsArePaddedAndSkipsAddAnOffset) {
    const PixelStorage storage;
    EXPECT_EQ(storage.rowStride(3, 3), 12u);     /* 9 bytes padded to 12 */
    // The last row is counted with its padding as well, 2 × 12 = 24. A buffer of 12 + 9 = 21 bytes
    // would be too small by this rule.
    EXPECT_EQ(storage.dataSize(3, {3, 2}), 24u);
    // Alignment 1 switches the padding off: 2 × 9 = 18.
    EXPECT_EQ(PixelStorage{}.setAlignment(1).dataSize(3, {3, 2}), 18u);

    PixelStorage skipped;
    skipped.setRowLength(5).setSkip({1, 2, 0});
    // A row length that is set replaces the width in the stride: 5 × 4 = 20, although the image is
    // 3 pixels wide.
    EXPECT_EQ(skipped.rowStride(4, 3), 20u);
    // One skipped pixel is 4 bytes and two skipped rows are 2 × 20, so the first pixel is at byte
    // 44.
    EXPECT_EQ(skipped.offset(4, {3, 2}), 4u + 2*20u);
    // The size starts at the beginning of the buffer and so includes the skipped part: 44 + 2 × 20
    // = 84.
    EXPECT_EQ(skipped.dataSize(4, {3, 2}), 4u + 2*20u + 2*20u);
    LUMARA_EXPECT_ABORT(PixelStorage{}.setAlignment(3), "PixelStorage::setAlignment(): expected 1, 2, 4 or 8 but got 3");
}

TEST(ImageView, PixelsRespectStorageAndTooSmallDataAborts) {
    /* 2×2 RG8 pixels inside a row length of 3 with one skipped pixel and row */
    std::vector<char> data(40, '\0');
    PixelStorage storage;
    storage.setRowLength(3).setSkip({1, 1, 0});
    // The view needs 10 + 2 × 8 = 26 bytes, so the 40 above are enough for construction to pass
    // its size check.
    const MutableImageView2D view{storage, PixelFormat::RG8Unorm, {2, 2}, std::span<char>{data}};
    view.pixels<Vector2ub>()(1, 1) = {7, 9};
    /* row stride 8 (6 padded), offset 8 + 2, pixel (1, 1) at 10 + 8 + 2 */
    EXPECT_EQ(data[20], 7);
    // Both channels are looked up in the plain vector, which checks the address and not merely
    // that the view agrees with itself.
    EXPECT_EQ(data[21], 9);

    std::vector<char> small(10);
    // The inner parentheses keep the commas of the braced list from being taken as separate macro
    // arguments. The 24 bytes are two rows of 9 padded to 12.
    LUMARA_EXPECT_ABORT((ImageView2D{PixelFormat::RGB8Unorm, {3, 2}, std::span<const char>{small}}),
        "ImageView: data too small, got 10 but expected at least 24 bytes");
}

TEST(ImageData, KindAccessorsCheckCompression) {
    Trade::ImageData2D image{PixelFormat::RGBA8Unorm, {1, 1}, std::vector<char>(4, 'x')};
    EXPECT_FALSE(image.isCompressed());
    EXPECT_EQ(image.format(), PixelFormat::RGBA8Unorm);
    // The conversion gives a view on the same image, so its size has to match.
    EXPECT_EQ(ImageView2D(image).size(), Vector2i(1, 1));

    Trade::ImageData2D compressed{CompressedPixelFormat::Bc1RGBAUnorm, {4, 4}, std::vector<char>(8)};
    EXPECT_TRUE(compressed.isCompressed());
    EXPECT_EQ(compressed.compressedFormat(), CompressedPixelFormat::Bc1RGBAUnorm);
    // Each accessor aborts on the other kind of image, so a caller has to look at isCompressed()
    // before asking for a format.
    LUMARA_EXPECT_ABORT(compressed.format(), "Trade::ImageData::format(): the image is compressed");
    LUMARA_EXPECT_ABORT(image.compressedFormat(), "Trade::ImageData::compressedFormat(): the image is not compressed");

    /* Taking over an owned image keeps storage and pixels */
    Image2D owned{PixelStorage{}.setAlignment(1), PixelFormat::RGB8Unorm, {1, 2}, std::vector<char>{'a', 'b', 'c', 'd', 'e', 'f'}};
    // The six bytes suit alignment 1 only; with the default of 4 two rows of 3 bytes would need 8.
    // Losing the storage on the way would therefore also break the row read below.
    const Trade::ImageData2D adopted{std::move(owned)};
    EXPECT_EQ(adopted.storage().alignment(), 1);
    EXPECT_EQ(rowBytes(adopted, 1), "def");
}

/* Decoding: formats by colour type and depth, rows stored bottom to top, 16-bit values exact */
TEST(PngImporter, DecodesEveryColorTypeBottomRowFirst) {
    // Both rows are kept so that a missing flip shows. Images of a single row list the same bytes
    // twice, since row 0 and the last row coincide.
    struct Case {
        const char* name;
        std::string file;
        PixelFormat format;
        Vector2i size;
        std::string bottomRow, topRow;
    };
    // In the 1-bit case 0x80 holds the bits 1 and 0 for the two pixels, which widen to 255 and 0.
    // In the palette case the row has the indices 1 and 0, so the second colour comes first; the
    // transparency table has one entry, and the colour without an entry gets alpha 255.
    const Case cases[]{
        {"grey 8", makePng(2, 2, 8, 0, {bytes({1, 2}), bytes({3, 4})}), PixelFormat::R8Unorm, {2, 2}, bytes({3, 4}), bytes({1, 2})},
        {"grey-alpha 8", makePng(1, 2, 8, 4, {bytes({1, 2}), bytes({3, 4})}), PixelFormat::RG8Unorm, {1, 2}, bytes({3, 4}), bytes({1, 2})},
        {"rgb 8", makePng(1, 2, 8, 2, {bytes({255, 0, 0}), bytes({0, 0, 255})}), PixelFormat::RGB8Unorm, {1, 2},
            bytes({0, 0, 255}), bytes({255, 0, 0})},
        /* big-endian in the file, little-endian in memory */
        {"rgba 16", makePng(1, 2, 16, 6, {bytes({0xff, 0xff, 0x80, 0x00, 0x01, 0x00, 0x12, 0x34}), bytes({0, 1, 0, 2, 0, 3, 0, 4})}),
            PixelFormat::RGBA16Unorm, {1, 2}, bytes({1, 0, 2, 0, 3, 0, 4, 0}), bytes({0xff, 0xff, 0x00, 0x80, 0x00, 0x01, 0x34, 0x12})},
        /* 1-bit grey widened to 8 bits */
        {"grey 1", makePng(2, 1, 1, 0, {bytes({0x80})}), PixelFormat::R8Unorm, {2, 1}, bytes({255, 0}), bytes({255, 0})},
        /* palette with a transparency entry expands to RGBA */
        {"palette", makePng(2, 1, 8, 3, {bytes({1, 0})}, {{"PLTE", bytes({10, 20, 30, 40, 50, 60})}, {"tRNS", bytes({128})}}),
            PixelFormat::RGBA8Unorm, {2, 1}, bytes({40, 50, 60, 255, 10, 20, 30, 128}), bytes({40, 50, 60, 255, 10, 20, 30, 128})},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        Trade::PngImporter importer;
        const std::optional<Trade::ImageData2D> image = importWith(importer, c.file);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->format(), c.format);
        EXPECT_EQ(image->size(), c.size);
        // Decoded images use the default storage, so narrow rows are padded to 4 bytes. That is
        // why rows are compared one at a time, not the data as a whole.
        EXPECT_EQ(image->storage(), PixelStorage{});
        EXPECT_EQ(rowBytes(*image, 0), c.bottomRow);
        EXPECT_EQ(rowBytes(*image, std::size_t(c.size.y - 1)), c.topRow);
    }
}

TEST(PngImporter, BrokenFilesAreErrors) {
    Trade::PngImporter importer;
    // Asking for an image before opening a file is a caller's mistake and aborts, unlike the bad
    // files below, which are reported and return nothing.
    LUMARA_EXPECT_ABORT(importer.image2D(0), "Trade::AbstractImporter::image2D(): no file opened");

    TestSupport::CapturedOutput output;
    EXPECT_FALSE(importer.openData(std::span<const char>{"GIF89a", 6}));
    // A refused file must leave the importer closed, or a later image2D() would work on nothing.
    EXPECT_FALSE(importer.isOpened());
    EXPECT_EQ(output.errors(), "Trade::PngImporter::openData(): wrong file signature\n");

    std::string file = makePng(4, 4, 8, 2, std::vector<std::string>(4, std::string(12, 'x')));
    // IEND takes 12 bytes, so cutting 20 also removes the last 8 bytes of IDAT: its checksum and
    // the end of its compressed data.
    file.resize(file.size() - 20);
    // Opening still succeeds, because the damage is far behind the signature. It comes to light
    // only when the pixels are decoded.
    ASSERT_TRUE(importer.openData(std::span<const char>{file.data(), file.size()}));
    EXPECT_FALSE(importer.image2D(0));
    // Just the start of the message is compared, as the rest is a description of the damage.
    EXPECT_THAT(output.errors(), ::testing::HasSubstr("Trade::PngImporter::image2D(): error while reading PNG file:"));
}

TEST(PngImporter, IdOutOfRangeAborts) {
    const std::string file = makePng(1, 1, 8, 0, {bytes({0})});
    Trade::PngImporter importer;
    // The file has to be open, otherwise the abort would be the one for a missing file and not the
    // range check. The single image has index 0, so 1 is the first bad index.
    ASSERT_TRUE(importer.openData(std::span<const char>{file.data(), file.size()}));
    LUMARA_EXPECT_ABORT(importer.image2D(1), "Trade::AbstractImporter::image2D(): index 1 out of range for 1 entries");
}

/* libpng writes, an independent decoder reads: same pixels, same orientation */
TEST(PngImageConverter, RoundTripsThroughBothDecoders) {
    // Two rows of 6 bytes, each padded to 8 as the default storage wants. The zeros must not reach
    // the file.
    const std::vector<char> pixels{1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    const ImageView2D image{PixelFormat::RGB8Unorm, {2, 2}, std::span<const char>{pixels}};
    Trade::PngImageConverter converter;
    const std::optional<std::vector<char>> file = converter.convertToData(image);
    ASSERT_TRUE(file);
    // Raw pointers are listed because elements of an initializer_list are const and a unique_ptr
    // could not be moved out. Each gets its owner at the top of its pass.
    for(Trade::AbstractImporter* importer: std::initializer_list<Trade::AbstractImporter*>{
        std::make_unique<Trade::PngImporter>().release(), std::make_unique<Trade::StbImageImporter>().release()})
    {
        std::unique_ptr<Trade::AbstractImporter> owned{importer};
        ASSERT_TRUE(owned->openData(*file));
        const std::optional<Trade::ImageData2D> decoded = owned->image2D(0);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->format(), PixelFormat::RGB8Unorm);
        // If the converter and PngImporter both forgot to flip the rows, the two mistakes would
        // cancel out; reading with the second decoder makes that visible.
        EXPECT_EQ(rowBytes(*decoded, 0), bytes({1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(rowBytes(*decoded, 1), bytes({7, 8, 9, 10, 11, 12}));
    }

    /* 16-bit values survive exactly */
    const std::vector<std::uint16_t> deep{0xffff, 0x8000, 0x0100, 0x0001};
    // Two RG16 pixels are 8 bytes. Values such as 0x0100 and 0x0001 differ only in byte order, so
    // a missing swap between memory and the big-endian file would turn one into the other.
    const ImageView2D deepImage{PixelFormat::RG16Unorm, {2, 1}, std::span<const char>{reinterpret_cast<const char*>(deep.data()), 8}};
    const std::optional<std::vector<char>> deepFile = converter.convertToData(deepImage);
    ASSERT_TRUE(deepFile);
    Trade::PngImporter importer;
    ASSERT_TRUE(importer.openData(*deepFile));
    const std::optional<Trade::ImageData2D> deepDecoded = importer.image2D(0);
    ASSERT_TRUE(deepDecoded);
    EXPECT_EQ(deepDecoded->format(), PixelFormat::RG16Unorm);
    EXPECT_EQ(rowBytes(*deepDecoded, 0), std::string(reinterpret_cast<const char*>(deep.data()), 8));

    TestSupport::CapturedOutput output;
    // Four floats are exactly 16 bytes, so the view is valid and the pixel format is the only
    // reason for the refusal.
    const std::vector<char> floats(16);
    EXPECT_FALSE(converter.convertToData(ImageView2D{PixelFormat::R32F, {2, 2}, std::span<const char>{floats}}));
    EXPECT_EQ(output.errors(), "Trade::PngImageConverter::convertToData(): unsupported pixel format PixelFormat::R32F\n");
}

/* Every compression level gives the same pixels back; level 0 stores them (the file is larger
   than the pixels), a level out of range is refused */
TEST(PngImageConverter, CompressionLevelKeepsThePixels) {
    std::vector<char> pixels(64*64*4);
    // The pattern repeats every 64 bytes and a row is 256 bytes, so the rows are alike and any
    // real compression makes the file much smaller than the 16384 bytes of pixels.
    for(std::size_t i = 0; i != pixels.size(); ++i) pixels[i] = char((i*7) & 0x3f);
    const ImageView2D image{PixelFormat::RGBA8Unorm, {64, 64}, std::span<const char>{pixels}};
    struct Case { const char* level; bool stored; };
    // A null level leaves the configuration untouched, to check the default too.
    const Case cases[]{{nullptr, false}, {"0", true}, {"1", false}, {"9", false}};
    for(const Case& c: cases) {
        SCOPED_TRACE(c.level ? c.level : "default");
        Trade::PngImageConverter converter;
        if(c.level) converter.configuration().setValue("compression_level", c.level);
        const std::optional<std::vector<char>> file = converter.convertToData(image);
        ASSERT_TRUE(file);
        // Comparing two booleans tests both directions: level 0 must come out larger than the
        // pixels, because headers and filter bytes are added, and the other levels must not.
        EXPECT_EQ(file->size() > pixels.size(), c.stored) << file->size();
        Trade::StbImageImporter importer;
        ASSERT_TRUE(importer.openData(*file));
        const std::optional<Trade::ImageData2D> decoded = importer.image2D(0);
        ASSERT_TRUE(decoded);
        // Rows of 256 bytes need no padding, so the whole data can be compared at once.
        EXPECT_EQ(std::string(decoded->data().data(), decoded->data().size()), std::string(pixels.data(), pixels.size()));
    }

    TestSupport::CapturedOutput output;
    Trade::PngImageConverter converter;
    // 10 is the first value past the range. It is set as a number here and as text above, and the
    // converter reads both.
    converter.configuration().setValue("compression_level", 10);
    EXPECT_FALSE(converter.convertToData(image));
    EXPECT_EQ(output.errors(), "Trade::PngImageConverter::convertToData(): compression_level 10 is not between 0 and 9\n");
}

TEST(PngImageConverter, FailedFileWriteIsReported) {
    TestSupport::CapturedOutput output;
    const std::vector<char> pixels(4);
    Trade::PngImageConverter converter;
    // Encoding works for this image, so the failure is that of writing the file, and the message
    // comes from the base class.
    EXPECT_FALSE(converter.convertToFile(ImageView2D{PixelFormat::RGBA8Unorm, {1, 1}, std::span<const char>{pixels}},
        "/nonexistent-folder/out.png"));
    EXPECT_EQ(output.errors(), "Trade::AbstractImageConverter::convertToFile(): cannot write to file /nonexistent-folder/out.png\n");

    TestSupport::TemporaryFolder folder;
    const std::string path = (folder.path()/"out.png").string();
    // The same converter is used again, so a failed write must not keep it from writing the next
    // file.
    ASSERT_TRUE(converter.convertToFile(ImageView2D{PixelFormat::RGBA8Unorm, {1, 1}, std::span<const char>{pixels}}, path));
    Trade::PngImporter importer;
    EXPECT_TRUE(importer.openFile(path));
}

/* A PNG of a few dozen bytes can declare 60000 × 60000 RGBA16 pixels (28.8 GB), an HDR or TGA
   header likewise: the importers refuse such an image from its header, naming the file, before
   allocating its pixels, and so an image of no width, which has no pixels to give. (stb_image
   itself refuses PNGs past 2^30 pixel bytes when opening.) */
TEST(PngImporter, ImagesOutsideTheSizeLimitsAreRefusedBeforeDecoding) {
    // The limit is 2^30 = 1073741824 bytes, the number the messages below have to contain.
    EXPECT_EQ(Trade::PngImporter::MaxImageDataSize, std::size_t{1} << 30);
    EXPECT_EQ(Trade::StbImageImporter::MaxImageDataSize, std::size_t{1} << 30);
    /* 18-byte header of an uncompressed 32-bit TGA, sizes little-endian */
    const auto tga = [](int width, int height) {
        // Each size is split into a low and a high byte: 16385 is 0x4001, which gives 1 and then
        // 64.
        return bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, width & 0xff, width >> 8, height & 0xff, height >> 8, 32, 8});
    };
    // Factories instead of importers, so that each pass below starts with a fresh one that has not
    // opened anything yet.
    const auto png = [] { return std::make_unique<Trade::PngImporter>(); };
    const auto stb = [] { return std::make_unique<Trade::StbImageImporter>(); };
    const auto any = [] { return std::make_unique<Trade::AnyImageImporter>(); };
    // The sizes in the messages are width × height × bytes per pixel: 60000 × 60000 × 8 =
    // 28800000000, which does not fit into 32 bits, so the product has to be computed in a wider
    // type. 16384 × 16385 × 4 = 1073807360 is one row of 65536 bytes over the limit and catches a
    // check that is slightly off.
    const struct {
        const char* name;
        std::string file;
        std::function<std::unique_ptr<Trade::AbstractImporter>()> importer;
        const char* error;  /* between the file and its description */
        const char* declared;
    } cases[]{
        {"PNG 60000x60000 RGBA16", makePng(60000, 60000, 16, 6, {}), png, "Trade::PngImporter::image2D():",
            "is 60000x60000 PixelFormat::RGBA16Unorm, 28800000000 bytes decoded, more than the limit of 1073741824 bytes\n"},
        {"PNG 60000x60000 RGBA16, any importer", makePng(60000, 60000, 16, 6, {}), any, "Trade::PngImporter::image2D():",
            "is 60000x60000 PixelFormat::RGBA16Unorm, 28800000000 bytes decoded, more than the limit of 1073741824 bytes\n"},
        /* Just past 1 GiB */
        {"PNG 16384x16385 RGBA8", makePng(16384, 16385, 8, 6, {}), png, "Trade::PngImporter::image2D():",
            "is 16384x16385 PixelFormat::RGBA8Unorm, 1073807360 bytes decoded, more than the limit of 1073741824 bytes\n"},
        {"HDR 60000x60000", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 60000 +X 60000\n", stb, "Trade::StbImageImporter::image2D():",
            "is 60000x60000 PixelFormat::RGB32F, 43200000000 bytes decoded, more than the limit of 1073741824 bytes\n"},
        {"TGA 16384x16385, any importer", tga(16384, 16385), any, "Trade::StbImageImporter::image2D():",
            "is 16384x16385 PixelFormat::RGBA8Unorm, 1073807360 bytes decoded, more than the limit of 1073741824 bytes\n"},
        {"HDR 0x1", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 0\n", stb, "Trade::StbImageImporter::image2D():",
            "is 0x1 PixelFormat::RGB32F, an image without pixels\n"},
    };
    TestSupport::TemporaryFolder folder;
    for(const auto& c: cases) {
        // The name has no extension, so the importer has to be chosen by content when opening the
        // file, just as for data in memory.
        const std::string path = folder.write("huge", c.file).string();
        for(const bool fromFile: {true, false}) {
            SCOPED_TRACE(std::string{c.name} + (fromFile ? ", file" : ", data"));
            const std::unique_ptr<Trade::AbstractImporter> importer = c.importer();
            // Opening must succeed, since these cases are about the refusal in image2D().
            ASSERT_TRUE(fromFile ? importer->openFile(path) : importer->openData(std::span<const char>{c.file}));
            TestSupport::CapturedOutput output;
            EXPECT_FALSE(importer->image2D(0));
            // The message names the path when there is one and says "the image" for data in
            // memory.
            EXPECT_EQ(output.errors(), std::string{c.error} + " " + (fromFile ? path : std::string{"the image"}) + " " + c.declared);
        }
    }
}

TEST(AnyImageImporter, PicksTheDecoderByContent) {
    /* A 2×1 24-bit BMP (bottom-up rows in BGR order, padded to 4 bytes) */
    std::string bmp = bytes({'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,
        40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 8, 0, 0, 0,
        0x13, 0x0b, 0, 0, 0x13, 0x0b, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        30, 20, 10, 60, 50, 40, 0, 0});
    // One importer opens several files in turn here, so each opening has to replace the previous
    // decoder and its image.
    Trade::AnyImageImporter importer;
    const std::optional<Trade::ImageData2D> fromBmp = importWith(importer, bmp);
    ASSERT_TRUE(fromBmp);
    EXPECT_EQ(fromBmp->format(), PixelFormat::RGB8Unorm);
    // The stored bytes 30, 20, 10 are blue, green, red, so the decoded pixel is 10, 20, 30. The
    // two padding bytes of the file row are gone.
    EXPECT_EQ(rowBytes(*fromBmp, 0), bytes({10, 20, 30, 40, 50, 60}));

    /* The same file top-down (a negative height) and 2×2, rows stored bottom row first */
    std::string topDown = bytes({'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,
        40, 0, 0, 0, 2, 0, 0, 0, 0xfe, 0xff, 0xff, 0xff, 1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0,
        0x13, 0x0b, 0, 0, 0x13, 0x0b, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        30, 20, 10, 60, 50, 40, 0, 0, 3, 2, 1, 6, 5, 4, 0, 0});
    // The height bytes 0xfe, 0xff, 0xff, 0xff are -2 as a little-endian number, which means two
    // rows stored from the top. The second row of the file is therefore row 0 of the image.
    const std::optional<Trade::ImageData2D> fromTopDownBmp = importWith(importer, topDown);
    ASSERT_TRUE(fromTopDownBmp);
    EXPECT_EQ(fromTopDownBmp->size(), Vector2i(2, 2));
    EXPECT_EQ(rowBytes(*fromTopDownBmp, 0), bytes({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(rowBytes(*fromTopDownBmp, 1), bytes({10, 20, 30, 40, 50, 60}));

    const std::optional<Trade::ImageData2D> fromPng = importWith(importer, makePng(1, 1, 16, 0, {bytes({0x12, 0x34})}));
    ASSERT_TRUE(fromPng);
    EXPECT_EQ(fromPng->format(), PixelFormat::R16Unorm);
    // The 16-bit depth is kept, and the big-endian sample 0x1234 is stored low byte first in
    // memory.
    EXPECT_EQ(rowBytes(*fromPng, 0), bytes({0x34, 0x12}));

    TestSupport::CapturedOutput output;
    // Data without a known signature still goes to a decoder, as the StbImageImporter in the
    // message shows.
    EXPECT_FALSE(importer.openData(std::span<const char>{"nothing", 7}));
    EXPECT_THAT(output.errors(), ::testing::HasSubstr("Trade::StbImageImporter::openData(): unsupported or damaged image:"));
}

TEST(AnyImageImporter, SignaturesTellImagesFromOtherFiles) {
    using namespace std::string_literals;
    // The s suffix keeps the zero bytes inside the prefixes; as plain C strings they would end at
    // the first one. WebP and WAV both start with RIFF and differ in the four letters after the
    // size, so the first four bytes are not enough to decide.
    const struct { const char* name; std::string prefix; bool image; } cases[]{
        {"PNG", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, true},
        {"JPEG", "\xff\xd8\xff\xe0\0\x10JFIF"s, true},
        {"GIF", "GIF89a\x01\0\x01\0"s, true},
        {"BMP", "BM>\0\0\0"s, true},
        {"PSD", "8BPS\0\x01"s, true},
        {"HDR", "#?RADIANCE\nFORMAT="s, true},
        {"HDR, RGBE", "#?RGBE\n"s, true},
        {"DDS", "DDS |\0\0\0"s, true},
        {"KTX2", "\xabKTX 20\xbb\r\n\x1a\n"s, true},
        {"Basis", "sB\x13\0"s, true},
        {"WebP", "RIFF\x24\0\0\0WEBPVP8 "s, true},
        {"TIFF", "II*\0\x08\0\0\0"s, true},
        {"EXR", "\x76\x2f\x31\x01\x02\0\0\0"s, true},
        {"JPEG 2000", "\0\0\0\x0cjP  \r\n\x87\n"s, true},
        {"ICO", "\0\0\x01\0\x01\0"s, true},
        {"GLB", "glTF\x02\0\0\0"s, false},
        {"MP4", "\0\0\0\x18ftypmp42"s, false},
        {"WAV", "RIFF\x24\0\0\0WAVEfmt "s, false},
        {"ZIP", "PK\x03\x04"s, false},
        {"text", "{\"asset\": {}}"s, false},
        {"empty", ""s, false},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        // A caller that reads SignatureSize bytes from the start of a file must get enough for a
        // decision, so no prefix here may be longer.
        ASSERT_LE(c.prefix.size(), Trade::AnyImageImporter::SignatureSize);
        // The prefixes are shorter than real files and one is empty, so the check also has to
        // respect the length it is given.
        EXPECT_EQ(Trade::AnyImageImporter::hasImageSignature(std::span<const char>{c.prefix}), c.image);
    }
}

TEST(StbResizeImageConverter, ResizesToTheConfiguredSizeKeepingFormatAndAlignment) {
    /* 4×4 RGB of one colour: every resized pixel keeps it */
    std::vector<char> pixels(4*12);
    // A row is 12 bytes and needs no padding, so the channel follows from i % 3 across the whole
    // buffer.
    for(std::size_t i = 0; i != pixels.size(); ++i) pixels[i] = char(i % 3 == 0 ? 200 : i % 3 == 1 ? 100 : 50);
    const ImageView2D image{PixelFormat::RGB8Unorm, {4, 4}, std::span<const char>{pixels}};
    Trade::StbResizeImageConverter converter;
    // The size is text, width and then height, so "3 1" shrinks both directions by different
    // factors.
    converter.configuration().setValue("size", "3 1");
    const std::optional<Image2D> resized = converter.convert(image);
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->format(), PixelFormat::RGB8Unorm);
    EXPECT_EQ(resized->size(), Vector2i(3, 1));
    EXPECT_EQ(resized->data().size(), 12u);     /* 9 bytes padded to 4 */
    // Only the 9 pixel bytes are compared; the 3 bytes behind them are padding.
    EXPECT_EQ(std::string(resized->data().data(), 9), bytes({200, 100, 50, 200, 100, 50, 200, 100, 50}));

    TestSupport::CapturedOutput output;
    Trade::StbResizeImageConverter unconfigured;
    EXPECT_FALSE(unconfigured.convert(image));
    const std::vector<char> depth(16);
    // This converter has its size set, so the format is what it refuses. The two failures
    // therefore give two different messages, in the order of the calls.
    EXPECT_FALSE(converter.convert(ImageView2D{PixelFormat::Depth32F, {2, 2}, std::span<const char>{depth}}));
    EXPECT_EQ(output.errors(), "Trade::StbResizeImageConverter::convert(): output size was not specified\n"
        "Trade::StbResizeImageConverter::convert(): unsupported format PixelFormat::Depth32F\n");
}

TEST(PluginRegistry, CreatesBuiltInsByNameWithDefaults) {
    for(const char* name: {"PngImporter", "StbImageImporter", "AnyImageImporter"}) {
        EXPECT_TRUE(PluginRegistry::hasImporter(name)) << name;
        EXPECT_TRUE(PluginRegistry::instantiateImporter(name)) << name;
    }
    for(const char* name: {"PngImageConverter", "StbResizeImageConverter"})
        EXPECT_TRUE(PluginRegistry::instantiateImageConverter(name)) << name;

    // A default set in the registry goes into the configuration of converters created afterwards,
    // as the next two statements check.
    EXPECT_TRUE(PluginRegistry::setImageConverterDefault("StbResizeImageConverter", "size", "2 2"));
    const std::unique_ptr<Trade::AbstractImageConverter> converter = PluginRegistry::instantiateImageConverter("StbResizeImageConverter");
    EXPECT_EQ(converter->configuration().value("size"), "2 2");
    // The default belongs to the registry, not to this test, so it must not stay at 2 2 for tests
    // that run later in the same process.
    PluginRegistry::setImageConverterDefault("StbResizeImageConverter", "size", "");

    TestSupport::CapturedOutput output;
    EXPECT_FALSE(PluginRegistry::instantiateImporter("NoSuchImporter"));
    EXPECT_FALSE(PluginRegistry::setImporterDefault("NoSuchImporter", "a", "b"));
    // The two refused calls leave a single line between them, so the caller of the other one
    // learns of the failure from the return value alone.
    EXPECT_EQ(output.errors(), "PluginRegistry: plugin NoSuchImporter is not known\n");
}

/* A library that registers a plug-in unregisters it from a static destructor, which may run after
   the registry's own static objects would be gone (here: constructed before the registry, so
   destroyed after it); the exit must not touch a destroyed registry */
struct UnregisteredAtExit {
    // This also runs when the test that registers the name was filtered out, so the registry may
    // be asked to remove a name it does not know.
    ~UnregisteredAtExit() { PluginRegistry::unregisterImporter("ExitImporter"); }
} unregisteredAtExit;

// The entry is left registered on purpose, for the destructor above to remove. A failure would
// show as a crash at exit, after the test itself has passed.
TEST(PluginRegistry, LibrariesMayUnregisterAtExit) {
    PluginRegistry::registerImporter("ExitImporter", []() -> std::unique_ptr<Trade::AbstractImporter> {
        return std::make_unique<Trade::PngImporter>();
    });
    EXPECT_TRUE(PluginRegistry::hasImporter("ExitImporter"));
}

TEST(PluginRegistry, SceneConvertersAreRegisteredByName) {
    // The type overrides nothing, so its conversions are those of the base class.
    struct FakeOptimizer: Trade::AbstractSceneConverter {};
    EXPECT_FALSE(PluginRegistry::hasSceneConverter("FakeOptimizer"));
    PluginRegistry::registerSceneConverter("FakeOptimizer",
        []() -> std::unique_ptr<Trade::AbstractSceneConverter> { return std::make_unique<FakeOptimizer>(); });
    EXPECT_TRUE(PluginRegistry::hasSceneConverter("FakeOptimizer"));
    // The exact list expects that nothing else in this test program has a scene converter
    // registered at this point.
    EXPECT_EQ(PluginRegistry::sceneConverterNames(), std::vector<std::string>{"FakeOptimizer"});
    // The default has to be set between registering and creating: an unknown name is refused, and
    // an existing instance is not what is checked here.
    EXPECT_TRUE(PluginRegistry::setSceneConverterDefault("FakeOptimizer", "simplify", "true"));
    const std::unique_ptr<Trade::AbstractSceneConverter> converter = PluginRegistry::instantiateSceneConverter("FakeOptimizer");
    ASSERT_TRUE(converter);
    EXPECT_EQ(converter->configuration().value("simplify"), "true");

    /* The base class converts nothing */
    TestSupport::CapturedOutput output;
    MeshData mesh{MeshPrimitive::Triangles, 3};
    EXPECT_FALSE(converter->convert(mesh));
    EXPECT_FALSE(converter->convertInPlace(mesh));
    EXPECT_EQ(output.errors(), "Trade::AbstractSceneConverter::convert(): mesh conversion not supported\n"
        "Trade::AbstractSceneConverter::convertInPlace(): in-place mesh conversion not supported\n");

    // The registry outlives the test, so the entry is removed again, which at the same time checks
    // that the name is forgotten.
    PluginRegistry::unregisterSceneConverter("FakeOptimizer");
    EXPECT_FALSE(PluginRegistry::hasSceneConverter("FakeOptimizer"));
    EXPECT_FALSE(PluginRegistry::instantiateSceneConverter("FakeOptimizer"));
    // The output still holds the two conversion errors from above, so just the part from the last
    // "PluginRegistry" on is compared.
    EXPECT_EQ(output.errors().substr(output.errors().rfind("PluginRegistry")), "PluginRegistry: plugin FakeOptimizer is not known\n");
}

TEST(Configuration, ValuesReadAsTheRequestedType) {
    Configuration configuration;
    configuration.setValue("size", "512 256");
    // Values are given as numbers, a boolean and text; each is read back below as the type asked
    // for.
    configuration.setValue("threads", 4);
    configuration.setValue("flip", true);
    configuration.setValue("scale", 0.5f);
    EXPECT_EQ(configuration.value("size"), "512 256");
    EXPECT_EQ(configuration.value<int>("threads"), 4);
    EXPECT_TRUE(configuration.value<bool>("flip"));
    EXPECT_FLOAT_EQ(configuration.value<float>("scale"), 0.5f);
    // A missing value reads as zero, the same as a stored 0, so hasValue() is needed to tell them
    // apart.
    EXPECT_EQ(configuration.value<int>("missing"), 0);
    EXPECT_FALSE(configuration.hasValue("missing"));
    configuration.removeValue("size");
    EXPECT_FALSE(configuration.hasValue("size"));
}

TEST(SceneData, ChildrenComeInFieldOrder) {
    Trade::SceneData scene{6};
    // The scene has six objects but no parent field yet, so even the root, -1, has no children.
    EXPECT_TRUE(scene.childrenFor(-1).empty());
    // Each pair is an object and its parent. The objects are out of numerical order, so 3 before 1
    // and 5 before 2 below show that the field order is kept and nothing is sorted.
    scene.parents = {{{3, -1}, {5, 3}, {1, -1}, {2, 3}}};
    EXPECT_EQ(scene.childrenFor(-1), (std::vector<std::uint32_t>{3, 1}));
    EXPECT_EQ(scene.childrenFor(3), (std::vector<std::uint32_t>{5, 2}));
    // Without the field an object has no transformation, which is told by an empty result and not
    // by an identity.
    EXPECT_FALSE(scene.translationRotationScalingFor(3));
    scene.translationsRotationsScalings = {{{3, Vector3{1.0f}, Quaternion{}, Vector3{2.0f}}}};
    ASSERT_TRUE(scene.translationRotationScalingFor(3));
    EXPECT_EQ(scene.translationRotationScalingFor(3)->scaling, Vector3{2.0f});
}

TEST(AnimationData, DurationSpansAllTracksAndValuesAreTyped) {
    // One buffer holds both tracks: 2 keys at byte 0, 2 vectors at 8, 3 keys at 32 and 3
    // quaternions at 44, 92 bytes in total.
    std::vector<char> data(2*4 + 2*12 + 3*4 + 3*16);
    auto* keys = reinterpret_cast<float*>(data.data());
    keys[0] = 0.5f; keys[1] = 2.0f;
    auto* moreKeys = reinterpret_cast<float*>(data.data() + 32);
    moreKeys[0] = 0.25f; moreKeys[1] = 1.0f; moreKeys[2] = 1.5f;
    // Each view is a pointer, a count and a stride in bytes. The pointers lead into data, so the
    // buffer must not be reallocated from here on.
    std::vector<Trade::AnimationTrackData> tracks{
        {Trade::AnimationTrackType::Vector3, Trade::AnimationTrackType::Vector3, Trade::AnimationTrackTarget::Translation3D, 4,
            {keys, 2, 4}, {data.data() + 8, 2, 12}},
        {Trade::AnimationTrackType::Quaternion, Trade::AnimationTrackType::Quaternion, Trade::AnimationTrackTarget::Rotation3D, 7,
            {moreKeys, 3, 4}, {data.data() + 44, 3, 16}},
    };
    // Moving a vector hands over its memory without copying, so the views in the tracks stay
    // valid.
    const Trade::AnimationData animation{std::move(data), std::move(tracks)};
    // The start is the smaller first key, 0.25 from the second track, and the end is the larger
    // last key, 2.0 from the first. Looking at one track would get one of them wrong.
    EXPECT_EQ(animation.duration(), Range1D(0.25f, 2.0f));
    EXPECT_EQ(animation.trackTarget(1), 7u);
    EXPECT_EQ(animation.trackValues<Quaternion>(1).size(), 3u);
    // The type is checked before the values are viewed, as a quaternion read as a 3D vector would
    // give wrong numbers without any error.
    LUMARA_EXPECT_ABORT(animation.trackValues<Vector3>(1),
        "Trade::AnimationData::trackValues(): improper type requested for Trade::AnimationTrackType::Quaternion");
    EXPECT_EQ(printed(Trade::AnimationTrackType::CubicHermite3D), "Trade::AnimationTrackType::CubicHermite3D");
}

TEST(AnyImageImporter, SpecialFilesAreRefusedWithoutBlocking) {
    TestSupport::TemporaryFolder folder;
    // The name looks like that of an image, so the refusal has to come from the kind of file.
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
    const std::filesystem::path fifo = folder.path()/"image.png";
    TestSupport::makeFifo(fifo);
    // The prefixes differ because AnyImageImporter reports the problem from its own openFile(),
    // while the other two use the one of the base class.
    const struct {
        const char* name;
        std::function<std::unique_ptr<Trade::AbstractImporter>()> importer;
        const char* prefix;
    } cases[]{
        {"any", [] { return std::make_unique<Trade::AnyImageImporter>(); }, "Trade::AnyImageImporter::openFile():"},
        {"png", [] { return std::make_unique<Trade::PngImporter>(); }, "Trade::AbstractImporter::openFile():"},
        {"stb", [] { return std::make_unique<Trade::StbImageImporter>(); }, "Trade::AbstractImporter::openFile():"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Trade::AbstractImporter> importer = c.importer();
        // Starting with true makes the test fail if the call never gets to store its result.
        bool opened = true;
        std::string error;
        EXPECT_TRUE(TestSupport::returnsWithoutBlockingOn(fifo, [&] {
            /* Output redirections are per thread, and the call runs on a thread of its own */
            std::ostringstream printed;
            {
                // The inner scope ends the redirection before the text is read from the stream.
                Error redirect{&printed};
                opened = importer->openFile(fifo.string());
            }
            error = printed.str();
        }));
        EXPECT_FALSE(opened);
        // The exact text also shows that the file was refused for its kind, not for its content.
        EXPECT_EQ(error, std::string{c.prefix} + " " + fifo.string() + " is not a file\n");
    }
}
