#pragma once
// How the pixels of an uncompressed image lie in memory: row alignment, an optional row length and
// image height that differ from the image size, and pixels, rows and images to skip at the start.
// Images, image views and the image tools compute strides and data sizes from it.

#include <cstddef>
#include <cstdint>

#include "Base/MathTypes.h"

namespace LumaraEngine {

class PixelStorage {
public:
    // Rows aligned to 4 bytes, row length and image height taken from the image, nothing skipped.
    constexpr PixelStorage() noexcept = default;

    // Row alignment in bytes: 1, 2, 4 or 8 (aborts otherwise).
    int alignment() const { return _alignment; }
    PixelStorage& setAlignment(int alignment);
    // Pixels per row in memory; 0 means the image width.
    int rowLength() const { return _rowLength; }
    PixelStorage& setRowLength(int length) { _rowLength = length; return *this; }
    // Rows per image in memory; 0 means the image height.
    int imageHeight() const { return _imageHeight; }
    PixelStorage& setImageHeight(int height) { _imageHeight = height; return *this; }
    // Pixels (x), rows (y) and images (z) skipped at the start of the data.
    Vector3i skip() const { return _skip; }
    PixelStorage& setSkip(const Vector3i& skip) { _skip = skip; return *this; }

    // Bytes between the starts of two rows of an image `width` pixels wide, padded to the alignment.
    std::size_t rowStride(std::size_t pixelSize, int width) const;
    // Bytes from the start of the data to the first pixel of the image.
    std::size_t offset(std::size_t pixelSize, const Vector2i& size) const;
    // Bytes an image of `size` needs with this storage: the offset plus every (padded) row.
    std::size_t dataSize(std::size_t pixelSize, const Vector2i& size) const;

    bool operator==(const PixelStorage&) const = default;

private:
    int _alignment = 4;
    int _rowLength = 0;
    int _imageHeight = 0;
    Vector3i _skip{0};
};

}
