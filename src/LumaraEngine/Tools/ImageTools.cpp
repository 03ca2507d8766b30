/*
 * Allocates, fills, copies, converts and tiles images in main memory, working on byte views of
 * their pixel rows. Rectangle copies end in the four-argument slice(), which checks sizes and
 * bounds before touching memory; tile() builds a padded tile from several such copies, and
 * convert() uses it for equal formats. tile() and tileWrittenRange() share tileCut() and repeat
 * the same strip arithmetic, so a change to one has to be made in the other. Mip generation
 * delegates resizing to a converter and feeds each level into the next.
 */
#include "LumaraEngine/Tools/ImageTools.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <sstream>

#include "Base/Assert.h"
#include "Base/Format.h"

namespace LumaraEngine::ImageTools {

namespace {

// Aborts unless the rectangle lies inside the image. The max corner is exclusive, so it may equal
// the image size, and an empty rectangle passes. `function` carries the caller's name and colon as
// the message prefix.
void checkRect(const char* function, const Vector2i& imageSize, const Range2Di& rect) {
    LUMARA_ASSERT(rect.min().x >= 0 && rect.min().y >= 0 && rect.max().x <= imageSize.x && rect.max().y <= imageSize.y
        && rect.min().x <= rect.max().x && rect.min().y <= rect.max().y,
        function << "rectangle" << rect << "out of range for an image of size" << imageSize);
}

/* Rows [min.y, max.y) × pixel bytes [min.x, max.x) of an image's pixels */
template<class T> StridedArrayView2D<T> rectBytes(const StridedArrayView2D<T>& pixels, std::uint32_t pixelSize, const Range2Di& rect) {
    // The second dimension of the view counts bytes, not pixels, so the x bounds are scaled: x
    // from 2 to 5 at 3 bytes per pixel selects bytes 6 to 15.
    return pixels.slice(std::size_t(rect.min().y), std::size_t(rect.max().y),
        std::size_t(rect.min().x)*pixelSize, std::size_t(rect.max().x)*pixelSize);
}

/* Writes one row pattern into every row of the rectangle; a single fill when the rows are
   contiguous in memory */
void fillRows(const StridedArrayView2D<char>& rows, const char* pattern, bool patternIsOneByte) {
    const std::size_t rowCount = rows.size().first, rowBytes = rows.size().second;
    // Leaving here also means `pattern` is not read for an empty rectangle; fill() passes the data
    // of an empty vector when the width is 0.
    if(!rowCount || !rowBytes) return;
    if(patternIsOneByte) {
        // One memset is possible only if the stride equals the row length. With 9 bytes of pixels
        // in a 12-byte stride it would also overwrite the 3 bytes between rows, which may be
        // padding or pixels outside the rectangle.
        if(rows.stride().first == std::ptrdiff_t(rowBytes)) std::memset(rows.rowData(0), *pattern, rowCount*rowBytes);
        else for(std::size_t y = 0; y != rowCount; ++y) std::memset(rows.rowData(y), *pattern, rowBytes);
        return;
    }
    // Here `pattern` must hold at least rowBytes bytes, a complete row of the rectangle.
    for(std::size_t y = 0; y != rowCount; ++y) std::memcpy(rows.rowData(y), pattern, rowBytes);
}

// The range comparisons here and in is8BitTargetFormat() depend on the declaration order of
// PixelFormat: an enumerator inserted between the bounds would be accepted too.
bool is16BitChannelFormat(PixelFormat format) {
    return (format >= PixelFormat::R16Unorm && format <= PixelFormat::RGBA16Unorm) ||
           (format >= PixelFormat::R16UI && format <= PixelFormat::RGBA16UI);
}

bool is8BitTargetFormat(PixelFormat format) {
    return (format >= PixelFormat::R8Unorm && format <= PixelFormat::RGBA8Unorm) ||
           (format >= PixelFormat::R8UI && format <= PixelFormat::RGBA8UI);
}

}

Image2D allocateWithFormat(PixelFormat format, const Vector2i& size) {
    const PixelStorage storage;
    return Image2D{storage, format, size, std::vector<char>(storage.dataSize(pixelFormatSize(format), size))};
}

CompressedImage2D allocateWithFormat(CompressedPixelFormat format, const Vector2i& size) {
    const Vector3i blockSize = compressedPixelFormatBlockSize(format);
    // Rounds up to whole blocks: 10 × 5 texels in 4 × 4 blocks need 3 × 2 blocks. Negative sizes
    // are clamped to 0 first, since the cast to std::size_t would turn them into huge counts.
    const std::size_t blocksX = std::size_t(std::max(size.x, 0) + blockSize.x - 1)/std::size_t(blockSize.x);
    const std::size_t blocksY = std::size_t(std::max(size.y, 0) + blockSize.y - 1)/std::size_t(blockSize.y);
    return CompressedImage2D{format, size, std::vector<char>(blocksX*blocksY*compressedPixelFormatBlockDataSize(format))};
}

Image2D allocateWithSameFormat(const ImageView2D& image, const Vector2i& size) {
    return Image2D{image.storage(), image.format(), size,
        std::vector<char>(image.storage().dataSize(image.pixelSize(), size))};
}

std::optional<std::vector<Image2D>> generateMips(const ImageView2D& image, Trade::AbstractImageConverter& converter, int maxLevels) {
    const int smallerSide = std::min(image.size().x, image.size().y);
    int levelCount = 0;
    // The smaller side limits the chain, so no level reaches size 0: 256 × 64 allows log2(64) = 6
    // levels, from 128 × 32 down to 4 × 1. An empty image leaves the count at 0, and the result is
    // an empty list, not a failure.
    if(smallerSide > 0) levelCount = std::min(int(std::floor(std::log2(double(smallerSide)))), maxLevels);
    std::vector<Image2D> levels;
    if(levelCount <= 0) return levels;
    levels.reserve(std::size_t(levelCount));

    Vector2i size = image.size();
    for(int i = 0; i != levelCount; ++i) {
        size = Vector2i{size.x >> 1, size.y >> 1};
        // The converter learns its target size through the configuration, so this must be set
        // again before each convert() call.
        converter.configuration().setValue("size", format("{} {}", size.x, size.y));
        // Each level is resized from the one before it, and only the first from the input. A
        // failure discards the levels already made.
        std::optional<Image2D> resized = converter.convert(i == 0 ? image : levels.back().view());
        if(!resized) return std::nullopt;
        /* The level keeps the format of the input; its layout is the one the converter wrote */
        const PixelStorage storage = resized->storage();
        levels.emplace_back(storage, image.format(), size, resized->release());
    }
    return levels;
}

void slice(const ImageView2D& source, const MutableImageView2D& destination, const Range2Di& sourceRect, const Range2Di& destinationRect) {
    LUMARA_ASSERT(sourceRect.size() == destinationRect.size(), "ImageTools::slice(): sizes" << sourceRect.size()
        << "and" << destinationRect.size() << "don't match");
    LUMARA_ASSERT(source.pixelSize() == destination.pixelSize(), "ImageTools::slice(): pixel sizes" << source.pixelSize()
        << "and" << destination.pixelSize() << "don't match");
    checkRect("ImageTools::slice(): source", source.size(), sourceRect);
    checkRect("ImageTools::slice(): destination", destination.size(), destinationRect);
    const StridedArrayView2D<const char> from = source.pixels();
    const StridedArrayView2D<char> to = destination.pixels();
    // Views without data are skipped only after the checks above, so mismatched or out-of-range
    // rectangles abort even then.
    if(from.empty() || to.empty()) return;
    const StridedArrayView2D<const char> fromRect = rectBytes(from, source.pixelSize(), sourceRect);
    const StridedArrayView2D<char> toRect = rectBytes(to, destination.pixelSize(), destinationRect);
    const std::size_t rowBytes = fromRect.size().second;
    if(!rowBytes) return;
    for(std::size_t y = 0; y != fromRect.size().first; ++y)
        std::memmove(toRect.rowData(y), fromRect.rowData(y), rowBytes);
}

void slice(const ImageView2D& source, const MutableImageView2D& destination, const Range2Di& sourceRect) {
    slice(source, destination, sourceRect, Range2Di{Vector2i{0}, destination.size()});
}

void slice(const ImageView2D& source, const MutableImageView2D& destination, const Range2Di& sourceRect, const Vector2i& destinationOffset) {
    slice(source, destination, sourceRect, Range2Di::fromSize(destinationOffset, sourceRect.size()));
}

void byteFill(const MutableImageView2D& destination, const Range2Di& rect, char value) {
    checkRect("ImageTools::byteFill():", destination.size(), rect);
    const StridedArrayView2D<char> pixels = destination.pixels();
    if(pixels.empty()) return;
    // The one-byte pattern is the parameter itself, which outlives the call.
    fillRows(rectBytes(pixels, destination.pixelSize(), rect), &value, true);
}

bool fill(const MutableImageView2D& destination, const Range2Di& rect, const Vector4ub& color) {
    // The format is tested before the rectangle, so an unsupported format returns false even if
    // the rectangle is out of range.
    switch(destination.format()) {
        case PixelFormat::R8Unorm: case PixelFormat::R8UI:
        case PixelFormat::RG8Unorm: case PixelFormat::RG8UI:
        case PixelFormat::RGB8Unorm: case PixelFormat::RGB8UI:
        case PixelFormat::RGBA8Unorm: case PixelFormat::RGBA8UI:
            break;
        default:
            return false;
    }
    checkRect("ImageTools::fill():", destination.size(), rect);
    const StridedArrayView2D<char> pixels = destination.pixels();
    if(pixels.empty()) return true;

    // The formats let through have one byte per channel, so the pixel size is also the channel
    // count.
    const std::uint32_t channels = destination.pixelSize();
    const std::size_t width = std::size_t(rect.sizeX());
    // One row is built and then copied to each row of the rectangle. For RGB8 and colour (1, 2, 3,
    // 4), two pixels become 1 2 3 1 2 3; the unused alpha is dropped.
    std::vector<char> row(width*channels);
    for(std::size_t x = 0; x != width; ++x)
        for(std::uint32_t c = 0; c != channels; ++c) row[x*channels + c] = char(color[glm::length_t(c)]);
    fillRows(rectBytes(pixels, channels, rect), row.data(), channels == 1);
    return true;
}

bool fill(const MutableCompressedImageView2D& destination, std::span<const char> block) {
    const std::size_t blockSize = compressedPixelFormatBlockDataSize(destination.format());
    if(block.size() != blockSize) return false;
    const std::span<char> data = destination.data();
    // The loop below stops on an exact match of offset and size, so a trailing partial block would
    // make it run past the end.
    LUMARA_INTERNAL_ASSERT(data.size() % blockSize == 0);
    for(std::size_t offset = 0; offset != data.size(); offset += blockSize)
        std::memcpy(data.data() + offset, block.data(), blockSize);
    return true;
}

namespace {

/* Where a padded tile lies in source coordinates, and the part of it inside the source */
struct TileCut {
    // Edges of the tile including its padding; they can be negative or exceed the source size.
    // `copied` is the same rectangle clamped to the source.
    int left, top, right, bottom;
    Range2Di copied;
};

/* The cut of tile `tileIndex`, or nothing with the error printed for an index outside the tiles */
std::optional<TileCut> tileCut(const Vector2i& sourceSize, const Vector2i& tileSize, int tileIndex, const Vector2i& padding) {
    LUMARA_ASSERT(tileSize.x > 0 && tileSize.y > 0 && padding.x >= 0 && padding.y >= 0,
        "ImageTools::tile(): invalid tile size" << tileSize << "or padding" << padding);
    const int W = sourceSize.x, H = sourceSize.y;
    // Partial tiles at the right and bottom count as tiles: a width of 257 with 256-texel tiles
    // gives 2 per row.
    const int tilesPerRow = int(std::ceil(float(W)/float(tileSize.x)));
    const int tileRows = int(std::ceil(float(H)/float(tileSize.y)));
    if(tileIndex < 0 || tilesPerRow <= 0 || tileRows <= 0 || tileIndex >= tilesPerRow*tileRows) {
        Error{} << "ImageTools::tile(): tile index" << tileIndex << "out of range for" << std::max(tilesPerRow*tileRows, 0) << "tiles";
        return std::nullopt;
    }
    const int tx = tileIndex % tilesPerRow, ty = tileIndex/tilesPerRow;
    TileCut cut;
    // For 256-texel tiles with padding 4, tile 0 spans -4 to 260 and its right neighbour 252 to
    // 516, so neighbouring tiles overlap by twice the padding.
    cut.left = tx*tileSize.x - padding.x;
    cut.top = ty*tileSize.y - padding.y;
    cut.right = (tx + 1)*tileSize.x + padding.x;
    cut.bottom = (ty + 1)*tileSize.y + padding.y;
    cut.copied = Range2Di{Vector2i{std::max(cut.left, 0), std::max(cut.top, 0)}, Vector2i{std::min(cut.right, W), std::min(cut.bottom, H)}};
    return cut;
}

}

bool tile(const ImageView2D& source, const MutableImageView2D& destination, const Vector2i& tileSize, int tileIndex, const Vector2i& padding) {
    const std::optional<TileCut> cut = tileCut(source.size(), tileSize, tileIndex, padding);
    if(!cut) return false;
    const int W = source.size().x, H = source.size().y;

    /* The padded tile in source coordinates; destination = source − (left, top) */
    const int left = cut->left, top = cut->top, right = cut->right, bottom = cut->bottom;
    const Vector2i origin{left, top};
    const Range2Di copied = cut->copied;
    // Copies the tile and whatever part of its border the source can supply. For tile 0 with
    // padding 4 the origin is (-4, -4), so the source's first texel lands at (4, 4).
    slice(source, destination, copied, copied.min() - origin);

    // The strips below take up to a full padding width from the opposite edge; a smaller source
    // would give rectangles outside it, and slice() would abort.
    if(W < padding.x || H < padding.y) return true;
    if(left >= 0 && top >= 0 && right <= W && bottom <= H) return true;

    // A partial tile sets these flags even with zero padding; its strip widths are then 0 and the
    // slices copy nothing.
    const bool bottomMissing = bottom > copied.max().y, topMissing = top < copied.min().y;
    const bool leftMissing = left < copied.min().x, rightMissing = right > copied.max().x;
    const int copiedRight = copied.max().x - left, copiedBottom = copied.max().y - top;
    /* A strip is as wide as the border part that lies outside the source: all of the padding,
       or less when the source ends inside the border (a width of 257 leaves one column) */
    const int L = std::min(padding.x, copied.min().x - left), R = std::min(padding.x, right - copied.max().x);
    const int T = std::min(padding.y, copied.min().y - top), B = std::min(padding.y, bottom - copied.max().y);
    const int copiedLeft = copied.min().x - left, copiedTop = copied.min().y - top;

    /* Strips wrap around the source, as repeat addressing would */
    if(bottomMissing)
        slice(source, destination, Range2Di{{copied.min().x, 0}, {copied.max().x, B}}, Vector2i{copiedLeft, copiedBottom});
    // The edge strips span just the copied columns or rows. The corners between them are filled
    // separately below.
    if(topMissing)
        slice(source, destination, Range2Di{{copied.min().x, H - T}, {copied.max().x, H}}, Vector2i{copiedLeft, copiedTop - T});
    if(leftMissing)
        slice(source, destination, Range2Di{{W - L, copied.min().y}, {W, copied.max().y}}, Vector2i{copiedLeft - L, copiedTop});
    if(rightMissing)
        slice(source, destination, Range2Di{{0, copied.min().y}, {R, copied.max().y}}, Vector2i{copiedRight, copiedTop});

    // A corner is missing when both adjacent sides are, and it comes from the diagonally opposite
    // corner of the source.
    if(topMissing && leftMissing)
        slice(source, destination, Range2Di{{W - L, H - T}, {W, H}}, Vector2i{copiedLeft - L, copiedTop - T});
    if(bottomMissing && rightMissing)
        slice(source, destination, Range2Di{{0, 0}, {R, B}}, Vector2i{copiedRight, copiedBottom});
    if(bottomMissing && leftMissing)
        slice(source, destination, Range2Di{{W - L, 0}, {W, B}}, Vector2i{copiedLeft - L, copiedBottom});
    if(topMissing && rightMissing)
        slice(source, destination, Range2Di{{0, H - T}, {R, H}}, Vector2i{copiedRight, copiedTop - T});
    return true;
}

Range2Di tileWrittenRange(const Vector2i& sourceSize, const Vector2i& tileSize, int tileIndex, const Vector2i& padding) {
    std::optional<TileCut> cut;
    {
        // tileCut() prints an error for an index outside the tiles, which here is merely answered
        // with an empty range. The message goes to a local stream, and the braces end the
        // redirection right after the call.
        std::ostringstream quiet;
        Error redirect{&quiet, Debug::NoNewlineAtTheEnd};
        cut = tileCut(sourceSize, tileSize, tileIndex, padding);
    }
    if(!cut) return {};
    const Vector2i origin{cut->left, cut->top};
    const Range2Di copied{cut->copied.min() - origin, cut->copied.max() - origin};
    /* A source smaller than the border gets no wrapped strips */
    if(sourceSize.x < padding.x || sourceSize.y < padding.y) return copied;
    /* Each strip is as wide as the part of the border outside the source (see tile()) */
    const Vector2i before{std::min(padding.x, cut->copied.min().x - cut->left), std::min(padding.y, cut->copied.min().y - cut->top)};
    const Vector2i after{std::min(padding.x, cut->right - cut->copied.max().x), std::min(padding.y, cut->bottom - cut->copied.max().y)};
    // For a 257 × 256 source, 256-texel tiles and padding 4, tile 1 copies (0, 4) to (5, 260) in
    // the destination. Adding 4 above, right and below gives (0, 0) to (9, 264).
    return {copied.min() - before, copied.max() + after};
}

bool convert(const ImageView2D& source, const MutableImageView2D& destination) {
    if(source.size() != destination.size()) return false;

    /* Equal formats: a plain copy, so that the destination really holds the source's pixels */
    if(source.format() == destination.format()) {
        if(!source.pixels().empty() && !destination.pixels().empty())
            slice(source, destination, Range2Di{Vector2i{0}, source.size()}, Vector2i{0});
        return true;
    }

    // Only channel width and count have to fit, so Unorm and UI may be mixed. This runs before the
    // check for missing data, so an unsupported pair is false even for views without data.
    if(!is16BitChannelFormat(source.format()) || !is8BitTargetFormat(destination.format()) ||
       pixelFormatChannelCount(source.format()) != pixelFormatChannelCount(destination.format()))
        return false;

    const StridedArrayView2D<const char> from = source.pixels();
    const StridedArrayView2D<char> to = destination.pixels();
    if(from.empty() || to.empty()) return true;

    const std::size_t channels = pixelFormatChannelCount(source.format());
    const std::size_t width = std::size_t(source.size().x);
    // Equals 1/257. The cast below truncates, so 65535 becomes 255 but 65534 becomes 254, and
    // values below 257 become 0.
    constexpr float Factor = 255.0f/65535.0f;
    for(std::size_t y = 0; y != from.size().first; ++y) {
        const char* fromRow = from.rowData(y);
        auto* toRow = reinterpret_cast<std::uint8_t*>(to.rowData(y));
        // Counts channels of real pixels, leaving row padding in the destination unchanged.
        for(std::size_t i = 0; i != width*channels; ++i) {
            std::uint16_t value;
            // Copying the two bytes avoids requiring 2-byte alignment of the row; they are read in
            // the machine's byte order.
            std::memcpy(&value, fromRow + 2*i, 2);
            toRow[i] = std::uint8_t(float(value)*Factor);
        }
    }
    return true;
}

}
