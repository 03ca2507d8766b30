/*
 * Exercises the CPU image helpers: allocation, mip generation, rectangle copies, fills, cutting a
 * source into bordered tiles, and conversion from 16 to 8 bits. The copy and tile cases read from
 * an image whose texels encode their own coordinates, so a single comparison tells where a texel
 * came from. Tile destinations start out filled with a marker, which makes texels that were not
 * written visible too. Expected failures come in two kinds that callers have to tell apart: a
 * false or empty result, and an abort with a message.
 */
#include <cstring>
#include <string>
#include <vector>

#include "Base/StbResizeImageConverter.h"
#include "LumaraEngine/Tools/ImageTools.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

/* A source whose every texel names its own coordinates: (x low, x high, y low, y high) */
Image2D coordinateImage(const Vector2i& size) {
    Image2D image = ImageTools::allocateWithFormat(PixelFormat::RGBA8Unorm, size);
    const StridedArrayView2D<Vector4ub> pixels = image.mutableView().pixels<Vector4ub>();
    // Coordinates are split into two bytes since the sources are wider than 256 texels: x = 300 is
    // stored as 44 and 1, because 256 + 44 = 300. The pixel view is indexed by row first, then
    // column.
    for(int y = 0; y != size.y; ++y)
        for(int x = 0; x != size.x; ++x)
            pixels(std::size_t(y), std::size_t(x)) = Vector4ub{x & 0xff, x >> 8, y & 0xff, y >> 8};
    return image;
}

// Has to use the same encoding as coordinateImage(), as it gives the expected value for source
// texel (x, y).
Vector4ub texel(int x, int y) { return Vector4ub{x & 0xff, x >> 8, y & 0xff, y >> 8}; }

Vector4ub at(const Image2D& image, int x, int y) {
    return image.view().pixels<Vector4ub>()(std::size_t(y), std::size_t(x));
}

// Read as coordinates this would be 0xeeee = 61166 on both axes, far outside the sources used
// here, so no copied texel can be mistaken for it.
const Vector4ub Untouched{0xee, 0xee, 0xee, 0xee};

Image2D markedDestination(int size) {
    Image2D destination = ImageTools::allocateWithFormat(PixelFormat::RGBA8Unorm, {size, size});
    ImageTools::byteFill(destination, Range2Di{Vector2i{0}, Vector2i{size}}, char(0xee));
    return destination;
}

/* Resizes like the real converter, but fails from the given call on */
class FailingConverter: public Trade::StbResizeImageConverter {
public:
    // Calls are counted from 1, so a value of 3 lets two conversions succeed.
    explicit FailingConverter(int failAt): _failAt{failAt} {}
    int calls = 0;
private:
    std::optional<Image2D> doConvert(const ImageView2D& image) override {
        // The counter goes up before the comparison, so `calls` includes the failed call, and
        // later calls fail as well.
        if(++calls >= _failAt) return std::nullopt;
        return StbResizeImageConverter::doConvert(image);
    }
    int _failAt;
};

}

TEST(ImageTools, AllocateZeroedImagesOfTheFormatsSize) {
    const Image2D rgb = ImageTools::allocateWithFormat(PixelFormat::RGB8Unorm, {3, 2});
    EXPECT_EQ(rgb.format(), PixelFormat::RGB8Unorm);
    EXPECT_EQ(rgb.storage(), PixelStorage{});
    // A row has 3 * 3 = 9 bytes, padded to 12 by the default alignment of four, and there are two
    // rows.
    EXPECT_EQ(rgb.data().size(), 24u);
    EXPECT_EQ(std::string(rgb.data().data(), 24), std::string(24, '\0'));

    // Partly covered blocks count in full: 5 texels need two blocks of 4 in each direction, and 13
    // x 11 needs two blocks each way of 12 x 10.
    EXPECT_EQ(ImageTools::allocateWithFormat(CompressedPixelFormat::Bc1RGBAUnorm, {5, 5}).data().size(), 2u*2u*8u);
    EXPECT_EQ(ImageTools::allocateWithFormat(CompressedPixelFormat::Astc12x10RGBAUnorm, {13, 11}).data().size(), 2u*2u*16u);
    EXPECT_EQ(ImageTools::allocateWithFormat(CompressedPixelFormat::Bc3RGBAUnorm, {256, 256}).data().size(), 64u*64u*16u);

    /* Same storage, skip included in the data size */
    std::vector<char> data(200);
    PixelStorage storage;
    storage.setAlignment(1).setRowLength(10).setSkip({2, 1, 0});
    const ImageView2D view{storage, PixelFormat::RG8UI, {4, 4}, std::span<const char>{data}};
    const Image2D same = ImageTools::allocateWithSameFormat(view, {6, 3});
    EXPECT_EQ(same.storage(), storage);
    EXPECT_EQ(same.format(), PixelFormat::RG8UI);
    EXPECT_EQ(same.size(), Vector2i(6, 3));
    // A row is 10 pixels of two bytes, so 20 bytes. Two skipped pixels take 4 bytes and one
    // skipped row 20, followed by three rows of 60 bytes in total, which makes 84.
    EXPECT_EQ(same.data().size(), 2u*2u + 20u + 3u*20u);
}

TEST(ImageTools, GenerateMipsHalvesDownToTheLimit) {
    const Image2D image = ImageTools::allocateWithFormat(PixelFormat::RGBA8Unorm, {1024, 512});
    Trade::StbResizeImageConverter converter;

    // The result leaves out the source itself, so the first entry is already half its size.
    const std::optional<std::vector<Image2D>> two = ImageTools::generateMips(image, converter, 2);
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[0].size(), Vector2i(512, 256));
    EXPECT_EQ((*two)[1].size(), Vector2i(256, 128));
    EXPECT_EQ((*two)[1].format(), PixelFormat::RGBA8Unorm);
    // The target size is handed to the converter through its configuration, which afterwards still
    // holds the size of the last level.
    EXPECT_EQ(converter.configuration().value("size"), "256 128");

    const std::optional<std::vector<Image2D>> all = ImageTools::generateMips(image, converter, 20);
    ASSERT_TRUE(all);
    // The limit of 20 isn't reached. Halving 1024 x 512 ends at 2 x 1 after nine levels, because a
    // side of length 1 stops the chain and no 1 x 1 level follows.
    ASSERT_EQ(all->size(), 9u);
    for(std::size_t i = 0; i != 9; ++i)
        EXPECT_EQ((*all)[i].size(), Vector2i(512 >> i, 256 >> i));
    EXPECT_EQ(all->back().size(), Vector2i(2, 1));

    // A width of 1 can't be halved even though the height could. That is a success with an empty
    // list, unlike the missing value returned on failure.
    const Image2D thin = ImageTools::allocateWithFormat(PixelFormat::R8Unorm, {1, 64});
    const std::optional<std::vector<Image2D>> none = ImageTools::generateMips(thin, converter, 20);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(ImageTools, GenerateMipsFailsWhenTheConverterFails) {
    const Image2D image = ImageTools::allocateWithFormat(PixelFormat::RGBA8Unorm, {16, 16});
    FailingConverter converter{3};
    // The third of four levels fails, which discards the two finished ones; the call count shows
    // that no fourth conversion is tried.
    EXPECT_FALSE(ImageTools::generateMips(image, converter, 4));
    EXPECT_EQ(converter.calls, 3);
}

TEST(ImageTools, SliceCopiesRectanglesAcrossStorages) {
    const Image2D source = coordinateImage({8, 8});
    /* A destination with tight rows, a row length and skipped pixels */
    PixelStorage storage;
    // A row takes 7 * 4 = 28 bytes, so the view's first pixel lies at byte 2 * 28 + 4 = 60 of the
    // data.
    storage.setAlignment(1).setRowLength(7).setSkip({1, 2, 0});
    std::vector<char> data(storage.dataSize(4, {5, 5}), char(0xee));
    const MutableImageView2D destination{storage, PixelFormat::RGBA8Unorm, {5, 5}, std::span<char>{data}};

    // The rectangle excludes its maximum, so 3 x 2 pixels land in columns 1 to 3 and rows 2 to 3.
    ImageTools::slice(source, destination, Range2Di{{2, 3}, {5, 5}}, Vector2i{1, 2});
    const StridedArrayView2D<const Vector4ub> pixels = ImageView2D{destination}.pixels<Vector4ub>();
    // Indices are row, then column. The two copied pixels are opposite corners of the rectangle;
    // the untouched ones lie just right of it and diagonally above it.
    EXPECT_EQ(pixels(2, 1), texel(2, 3));
    EXPECT_EQ(pixels(3, 3), texel(4, 4));
    EXPECT_EQ(pixels(2, 4), Untouched);
    EXPECT_EQ(pixels(1, 1), Untouched);

    Image2D whole = ImageTools::allocateWithFormat(PixelFormat::RGBA8Unorm, {2, 2});
    // Without an offset the rectangle has to be as large as the destination, as the first abort
    // below shows.
    ImageTools::slice(source, whole, Range2Di{{6, 6}, {8, 8}});
    EXPECT_EQ(at(whole, 1, 1), texel(7, 7));

    LUMARA_EXPECT_ABORT(ImageTools::slice(source, whole, Range2Di{{0, 0}, {3, 2}}),
        "ImageTools::slice(): sizes Vector(3, 2) and Vector(2, 2) don't match");
    Image2D rgb = ImageTools::allocateWithFormat(PixelFormat::RGB8Unorm, {2, 2});
    LUMARA_EXPECT_ABORT(ImageTools::slice(source, rgb, Range2Di{{0, 0}, {2, 2}}),
        "ImageTools::slice(): pixel sizes 4 and 3 don't match");
    // This rectangle has the right size, so it is the bounds check that stops it, one row and one
    // column past the source.
    LUMARA_EXPECT_ABORT(ImageTools::slice(source, whole, Range2Di{{7, 7}, {9, 9}}),
        "ImageTools::slice(): source rectangle Range(Vector(7, 7), Vector(9, 9)) out of range for an image of size Vector(8, 8)");
}

TEST(ImageTools, FillWritesTheChannelsOfTheFormat) {
    /* RGB8: three bytes per pixel, the row padding stays */
    Image2D rgb = ImageTools::allocateWithFormat(PixelFormat::RGB8Unorm, {3, 2});
    // An RGB format takes the first three components of the colour, so the 40 appears nowhere in
    // the expected bytes.
    EXPECT_TRUE(ImageTools::fill(rgb, Range2Di{{1, 0}, {3, 2}}, Vector4ub{10, 20, 30, 40}));
    // One pixel left of the rectangle, two filled pixels and three bytes of padding make up the 12
    // bytes of a row.
    const std::string expectedRow = std::string(3, '\0') + "\x0a\x14\x1e\x0a\x14\x1e" + std::string(3, '\0');
    EXPECT_EQ(std::string(rgb.data().data(), 12), expectedRow);
    EXPECT_EQ(std::string(rgb.data().data() + 12, 12), expectedRow);

    struct Case {
        PixelFormat format;
        bool supported;
        std::string pixel;
    };
    // Supported are the 8-bit linear formats listed, with as many bytes written as the format has
    // channels. 16-bit, sRGB and float formats are refused.
    const Case cases[]{
        {PixelFormat::R8Unorm, true, "\x0a"}, {PixelFormat::RG8UI, true, "\x0a\x14"},
        {PixelFormat::RGBA8Unorm, true, "\x0a\x14\x1e\x28"}, {PixelFormat::RGBA8UI, true, "\x0a\x14\x1e\x28"},
        {PixelFormat::R16Unorm, false, ""}, {PixelFormat::RGBA8Srgb, false, ""}, {PixelFormat::RGBA32F, false, ""},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(pixelFormatSize(c.format));
        Image2D image = ImageTools::allocateWithFormat(c.format, {1, 1});
        EXPECT_EQ(ImageTools::fill(image, Range2Di{{0, 0}, {1, 1}}, Vector4ub{10, 20, 30, 40}), c.supported);
        // A refused fill has to leave the zeros from the allocation in place.
        const std::string expected = c.supported ? c.pixel : std::string(pixelFormatSize(c.format), '\0');
        EXPECT_EQ(std::string(image.data().data(), expected.size()), expected);
    }

    Image2D bytes = ImageTools::allocateWithFormat(PixelFormat::RG16F, {2, 2});
    // byteFill() repeats one byte whatever the channel type is. The range is the first pixel of
    // the second row, which is bytes 8 to 11 of 16.
    ImageTools::byteFill(bytes, Range2Di{{0, 1}, {1, 2}}, char(0x7f));
    EXPECT_EQ(std::string(bytes.data().data(), 16), std::string(8, '\0') + std::string(4, '\x7f') + std::string(4, '\0'));
}

TEST(ImageTools, CompressedFillRepeatsOneBlock) {
    CompressedImage2D image = ImageTools::allocateWithFormat(CompressedPixelFormat::Bc1RGBAUnorm, {8, 4});
    const std::string block = "ABCDEFGH";
    EXPECT_TRUE(ImageTools::fill(image, std::span<const char>{block.data(), 8}));
    // 8 x 4 texels are two BC1 blocks of eight bytes each.
    EXPECT_EQ(std::string(image.data().data(), image.data().size()), block + block);
    // A block of the wrong length is reported through the return value, whereas image data that
    // isn't a whole number of blocks, 12 bytes below, ends in an assertion.
    EXPECT_FALSE(ImageTools::fill(image, std::span<const char>{block.data(), 7}));

    std::vector<char> uneven(12);
    EXPECT_DEATH(ImageTools::fill(MutableCompressedImageView2D{CompressedPixelFormat::Bc1RGBAUnorm, {4, 4}, std::span<char>{uneven}},
        std::span<const char>{block.data(), 8}), ::testing::HasSubstr("Assertion data.size() % blockSize == 0 failed at "));
}

/* Tile 0 of a 512 × 512 source: the copy at (2, 2), top and left strips and the corner wrap */
TEST(ImageTools, TileWrapsTheBordersOfTheFirstTile) {
    const Image2D source = coordinateImage({512, 512});
    Image2D destination = markedDestination(260);
    // The destination side is the tile plus a border on both sides: 2 + 256 + 2 = 260.
    EXPECT_TRUE(ImageTools::tile(source, destination, {256, 256}, 0, {2, 2}));
    // At 259 the position is inside the right and bottom border. The source goes on there, so the
    // value is plain texel 257 and not a wrapped one.
    for(const int d: {2, 100, 259}) {
        EXPECT_EQ(at(destination, d, d), texel(d - 2, d - 2));
        EXPECT_EQ(at(destination, d, 0), texel(d - 2, 510));      /* top rows from rows 510, 511 */
        EXPECT_EQ(at(destination, d, 1), texel(d - 2, 511));
        EXPECT_EQ(at(destination, 0, d), texel(510, d - 2));      /* left columns from 510, 511 */
        EXPECT_EQ(at(destination, 1, d), texel(511, d - 2));
    }
    // Corners wrap on both axes at once, so the top left one comes from the bottom right of the
    // source.
    EXPECT_EQ(at(destination, 0, 0), texel(510, 510));
    EXPECT_EQ(at(destination, 1, 1), texel(511, 511));
}

/* Tile 3 (column 1, row 1) of a 300 × 300 source: a 46 × 46 copy, strips after the image's edge */
TEST(ImageTools, TilePlacesTheWrappedStripsOfAPartialTile) {
    const Image2D source = coordinateImage({300, 300});
    Image2D destination = markedDestination(260);
    // The tile begins at texel 256, and its left and top borders exist in the source, so the copy
    // starts two texels earlier at 254. From there to 299 it is 46 texels, placed at (0, 0).
    EXPECT_TRUE(ImageTools::tile(source, destination, {256, 256}, 3, {2, 2}));
    EXPECT_EQ(at(destination, 0, 0), texel(254, 254));
    EXPECT_EQ(at(destination, 45, 45), texel(299, 299));
    for(const int d: {0, 20, 45}) {
        EXPECT_EQ(at(destination, d, 46), texel(254 + d, 0));     /* bottom strip from rows 0, 1 */
        EXPECT_EQ(at(destination, d, 47), texel(254 + d, 1));
        EXPECT_EQ(at(destination, 46, d), texel(0, 254 + d));     /* right strip from columns 0, 1 */
        EXPECT_EQ(at(destination, 47, d), texel(1, 254 + d));
    }
    EXPECT_EQ(at(destination, 46, 46), texel(0, 0));
    EXPECT_EQ(at(destination, 47, 47), texel(1, 1));
    // The wrapped strips end at 47, so these points start right behind them; the rest of the
    // destination keeps its marker.
    for(const Vector2i untouched: {Vector2i{48, 0}, Vector2i{0, 48}, Vector2i{48, 48}, Vector2i{259, 259}, Vector2i{47, 48}})
        EXPECT_EQ(at(destination, untouched.x, untouched.y), Untouched) << untouched.x << " " << untouched.y;
}

/* Tile 0 of a 257 × 257 source: the copy leaves one column and one row of the border outside the
   source, and only those wrap */
TEST(ImageTools, TileWrapsOnlyTheBorderPartOutsideTheSource) {
    const Image2D source = coordinateImage({257, 257});
    Image2D destination = markedDestination(260);
    EXPECT_TRUE(ImageTools::tile(source, destination, {256, 256}, 0, {2, 2}));
    // The copy covers 257 texels from position 2 to 258, which leaves only position 259 to be
    // wrapped at the far side.
    for(const int d: {2, 100, 258}) {
        EXPECT_EQ(at(destination, d, d), texel(d - 2, d - 2));
        EXPECT_EQ(at(destination, 259, d), texel(0, d - 2));      /* right column from column 0 */
        EXPECT_EQ(at(destination, d, 259), texel(d - 2, 0));      /* bottom row from row 0 */
    }
    EXPECT_EQ(at(destination, 259, 259), texel(0, 0));
    // Column 0 is two texels left of the source and wraps to 257 - 2 = 255, while row 259 is one
    // past its end and wraps to 0. The next check is the same with the axes swapped.
    EXPECT_EQ(at(destination, 0, 259), texel(255, 0));
    EXPECT_EQ(at(destination, 259, 0), texel(0, 255));
}

TEST(ImageTools, TileOfATinySourceWritesNoBorder) {
    // One texel is less than the border of two, so there is nothing to take whole strips from and
    // only the texel itself is written.
    const Image2D source = coordinateImage({1, 1});
    Image2D destination = markedDestination(260);
    EXPECT_TRUE(ImageTools::tile(source, destination, {256, 256}, 0, {2, 2}));
    EXPECT_EQ(at(destination, 2, 2), texel(0, 0));
    for(const Vector2i untouched: {Vector2i{0, 0}, Vector2i{1, 2}, Vector2i{2, 3}, Vector2i{3, 2}, Vector2i{2, 1}})
        EXPECT_EQ(at(destination, untouched.x, untouched.y), Untouched);
}

/* An index past the source's tiles would place strips outside the tile */
TEST(ImageTools, TileRejectsAnIndexOutOfRange) {
    const Image2D source = coordinateImage({300, 300});
    Image2D destination = markedDestination(260);
    // Has to exist before the calls, so that their messages are captured.
    TestSupport::CapturedOutput output;
    // 300 texels need two tiles of 256 per axis, so valid indices are 0 to 3 and both neighbours
    // of that range are tried.
    EXPECT_FALSE(ImageTools::tile(source, destination, {256, 256}, 4, {2, 2}));
    EXPECT_FALSE(ImageTools::tile(source, destination, {256, 256}, -1, {2, 2}));
    EXPECT_EQ(output.errors(), "ImageTools::tile(): tile index 4 out of range for 4 tiles\n"
        "ImageTools::tile(): tile index -1 out of range for 4 tiles\n");
    EXPECT_EQ(at(destination, 0, 0), Untouched);
    EXPECT_EQ(at(destination, 100, 100), Untouched);
}

/* The range is exactly the texels tile() changes: interior, edge, corner and partial tiles, a
   source ending inside the border, and one smaller than the border */
TEST(ImageTools, TileWrittenRangeIsWhatTheTileWrites) {
    struct Case { Vector2i size; int index; };
    // Tiles are numbered row by row. A 513 x 260 source has three columns and two rows, so index 2
    // is the end of the first row, a single source column wide, and index 5 is the last corner.
    const Case cases[]{
        {{512, 512}, 0}, {{768, 768}, 4}, {{300, 300}, 3}, {{300, 200}, 1}, {{257, 257}, 0},
        {{513, 260}, 2}, {{513, 260}, 5}, {{100, 40}, 0}, {{1, 1}, 0}, {{600, 1}, 2},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(testing::Message{} << c.size.x << "x" << c.size.y << " tile " << c.index);
        const Image2D source = coordinateImage(c.size);
        Image2D destination = markedDestination(260);
        ASSERT_TRUE(ImageTools::tile(source, destination, {256, 256}, c.index, {2, 2}));
        const Range2Di range = ImageTools::tileWrittenRange(c.size, {256, 256}, c.index, {2, 2});
        int wrong = 0;
        for(int y = 0; y != 260; ++y)
            for(int x = 0; x != 260; ++x) {
                const bool inside = x >= range.min().x && x < range.max().x && y >= range.min().y && y < range.max().y;
                // Counts both kinds of mismatch: a texel written outside the range and one left
                // alone inside it. One total over the 260 x 260 texels keeps the output short.
                if(inside != (at(destination, x, y) != Untouched)) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }
    // An index that tile() rejects has an empty range, in line with nothing being written.
    EXPECT_EQ(ImageTools::tileWrittenRange({300, 300}, {256, 256}, 4, {2, 2}).size(), (Vector2i{0, 0}));
}

TEST(ImageTools, ConvertTruncatesSixteenToEightBits) {
    // Eight 16-bit channels make two RGBA pixels of eight bytes each.
    const std::vector<std::uint16_t> deep{0xffff, 0x8000, 0x0100, 0x0101, 0, 257, 65534, 514};
    const ImageView2D source{PixelFormat::RGBA16Unorm, {2, 1}, std::span<const char>{reinterpret_cast<const char*>(deep.data()), 16}};
    Image2D destination = ImageTools::allocateWithFormat(PixelFormat::RGBA8Unorm, {2, 1});
    EXPECT_TRUE(ImageTools::convert(source, destination));
    // The results are the values divided by 257 and rounded down: 0xffff gives 255, 65534 gives
    // 254 and 0x0100 gives 0. For 0x8000 this is 127, where taking the high byte would give 128.
    EXPECT_EQ(std::string(destination.data().data(), 8), std::string("\xff\x7f\x00\x01\x00\x01\xfe\x02", 8));

    /* Every supported pair, by channel count and kind */
    for(std::uint32_t channels = 1; channels <= 4; ++channels)
        for(PixelFormat from: {PixelFormat::R16Unorm, PixelFormat::R16UI})
            for(PixelFormat to: {PixelFormat::R8Unorm, PixelFormat::R8UI}) {
                // Eight bytes hold the largest pixel, four channels of 16 bits; narrower formats
                // use just the start of them.
                const std::vector<char> pixels(8, char(0xff));
                Image2D out = ImageTools::allocateWithFormat(pixelFormat(to, channels), {1, 1});
                EXPECT_TRUE(ImageTools::convert(ImageView2D{pixelFormat(from, channels), {1, 1}, std::span<const char>{pixels}}, out));
                // Looking at the last channel shows that the conversion got through the whole
                // pixel.
                EXPECT_EQ(std::uint8_t(out.data()[channels - 1]), 255);
            }

    // Same number of pixels but width and height swapped. Mismatched sizes, channel counts and
    // types are refused through the return value, without an abort.
    Image2D wrongSize = ImageTools::allocateWithFormat(PixelFormat::RGBA8Unorm, {1, 2});
    EXPECT_FALSE(ImageTools::convert(source, wrongSize));
    Image2D wrongChannels = ImageTools::allocateWithFormat(PixelFormat::RGB8Unorm, {2, 1});
    EXPECT_FALSE(ImageTools::convert(source, wrongChannels));
    Image2D floats = ImageTools::allocateWithFormat(PixelFormat::RGBA32F, {2, 1});
    EXPECT_FALSE(ImageTools::convert(source, floats));

    /* Views without data convert nothing but report a supported pair */
    EXPECT_TRUE(ImageTools::convert(ImageView2D{PixelFormat::RG16UI, {2, 2}}, MutableImageView2D{PixelFormat::RG8Unorm, {2, 2}}));
    // Half floats are no supported source, and that is reported even with no data to convert.
    EXPECT_FALSE(ImageTools::convert(ImageView2D{PixelFormat::RG16F, {2, 2}}, MutableImageView2D{PixelFormat::RG8Unorm, {2, 2}}));
}

/* Equal formats report success, so the destination must really hold the source's pixels */
TEST(ImageTools, ConvertBetweenEqualFormatsCopies) {
    const std::vector<char> pixels{1, 2, 3, 4, 5, 6};
    // Source rows are tight at three bytes while the destination pads them to four, so the copy
    // has to go row by row. One block copy would put the 4 into the padding byte.
    const ImageView2D source{PixelStorage{}.setAlignment(1), PixelFormat::RGB8Unorm, {1, 2}, std::span<const char>{pixels}};
    Image2D destination = ImageTools::allocateWithFormat(PixelFormat::RGB8Unorm, {1, 2});
    EXPECT_TRUE(ImageTools::convert(source, destination));
    EXPECT_EQ(std::string(destination.data().data(), 8), std::string("\x01\x02\x03\x00\x04\x05\x06\x00", 8));
}
