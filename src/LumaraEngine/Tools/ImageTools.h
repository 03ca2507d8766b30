#pragma once
// CPU-side image operations of the asset compiler: allocating images, converting 16-bit channels
// to 8 bits, filling with a colour or a repeated compressed block, building mip chains with a
// resizing converter and cutting padded tiles for the tile-stack texture atlas. Reentrant; GL is
// never touched. Rectangles have an exclusive max corner, x before y.

#include <optional>
#include <span>
#include <vector>

#include "Base/AbstractImageConverter.h"
#include "Base/Image.h"
#include "Base/Range.h"

namespace LumaraEngine::ImageTools {

// An image of `format` and `size` with default storage (rows aligned to 4 bytes), all bytes zero.
Image2D allocateWithFormat(PixelFormat format, const Vector2i& size);
// A compressed image of `size` texels: ceil(w / block width) × ceil(h / block height) blocks of
// the format's block size, all bytes zero.
CompressedImage2D allocateWithFormat(CompressedPixelFormat format, const Vector2i& size);
// An image of `size` with the pixel storage and format of `image`; its data has the size the
// storage implies (skip included), all bytes zero.
Image2D allocateWithSameFormat(const ImageView2D& image, const Vector2i& size);

// The mip levels below `image`: min(floor(log2(min(w, h))), maxLevels) images, each half the
// previous one (rounded down), from the largest to the smallest, made by `converter` (a resizing
// converter that reads its configuration value "size"). Empty optional when the converter fails.
std::optional<std::vector<Image2D>> generateMips(const ImageView2D& image, Trade::AbstractImageConverter& converter, int maxLevels);

// Copies the pixels of `sourceRect` in `source` into `destinationRect` of `destination`. The
// rectangles must have equal sizes, lie inside their images, and the pixel sizes must match;
// otherwise aborts.
void slice(const ImageView2D& source, const MutableImageView2D& destination, const Range2Di& sourceRect, const Range2Di& destinationRect);
// Copies `sourceRect` into the whole destination (whose size must be the rectangle's).
void slice(const ImageView2D& source, const MutableImageView2D& destination, const Range2Di& sourceRect);
// Copies `sourceRect` to the same-sized rectangle starting at `destinationOffset`.
void slice(const ImageView2D& source, const MutableImageView2D& destination, const Range2Di& sourceRect, const Vector2i& destinationOffset);

// Sets every byte of every pixel in `rect` to `value`. Aborts when `rect` leaves the image.
void byteFill(const MutableImageView2D& destination, const Range2Di& rect, char value);
// Writes `color` (r, g, b, a, as many channels as the format has) into every pixel of `rect` of
// an R8/RG8/RGB8/RGBA8 Unorm or UI image. False, writing nothing, for any other format.
bool fill(const MutableImageView2D& destination, const Range2Di& rect, const Vector4ub& color);
// Repeats `block` over the whole compressed image. False when `block` is not exactly the
// format's block size; aborts when the image is not a whole number of blocks.
bool fill(const MutableCompressedImageView2D& destination, std::span<const char> block);

// Copies tile `tileIndex` (row-major, tiles of `tileSize` covering `source`) with a border of
// `padding` texels into `destination` (at least tileSize + 2 × padding large). Border texels
// outside the source wrap around as repeat addressing would; destination texels beyond a partial
// tile's wrapped border keep their content. False, with an error printed, for a tile index
// outside the source's tiles.
bool tile(const ImageView2D& source, const MutableImageView2D& destination, const Vector2i& tileSize, int tileIndex, const Vector2i& padding);
// The destination texels `tile()` writes for the same arguments, one rectangle (the copy with its
// wrapped border); the rest keeps its content. An empty range for a tile index outside the source's
// tiles.
Range2Di tileWrittenRange(const Vector2i& sourceSize, const Vector2i& tileSize, int tileIndex, const Vector2i& padding);

// Converts 16-bit Unorm/UI pixels to 8-bit Unorm/UI pixels of the same channel count, each
// channel becoming trunc(v × 255 / 65535); equal formats are copied. False for different sizes or
// any other format pair. Views without data are left alone (true for a supported pair).
bool convert(const ImageView2D& source, const MutableImageView2D& destination);

}
