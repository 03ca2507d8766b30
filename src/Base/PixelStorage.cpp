/*
 * Works out row strides, start offsets and total byte sizes of pixel data; dataSize() builds on
 * offset() and both build on rowStride(), so row padding is decided in one place.
 */
#include "Base/PixelStorage.h"

#include "Base/Assert.h"

namespace LumaraEngine {

PixelStorage& PixelStorage::setAlignment(int alignment) {
    LUMARA_ASSERT(alignment == 1 || alignment == 2 || alignment == 4 || alignment == 8,
        "PixelStorage::setAlignment(): expected 1, 2, 4 or 8 but got" << alignment);
    _alignment = alignment;
    return *this;
}

std::size_t PixelStorage::rowStride(std::size_t pixelSize, int width) const {
    const std::size_t rowBytes = std::size_t(_rowLength ? _rowLength : width)*pixelSize;
    // Rounds up to a multiple of the alignment: 3 pixels of 3 bytes are 9 bytes, and with
    // alignment 4 (9 + 3)/4*4 gives 12.
    return (rowBytes + std::size_t(_alignment) - 1)/std::size_t(_alignment)*std::size_t(_alignment);
}

std::size_t PixelStorage::offset(std::size_t pixelSize, const Vector2i& size) const {
    const std::size_t stride = rowStride(pixelSize, size.x);
    const std::size_t rows = std::size_t(_imageHeight ? _imageHeight : size.y);
    return std::size_t(_skip.x)*pixelSize + std::size_t(_skip.y)*stride + std::size_t(_skip.z)*stride*rows;
}

std::size_t PixelStorage::dataSize(std::size_t pixelSize, const Vector2i& size) const {
    if(size.x <= 0 || size.y <= 0) return 0;
    return offset(pixelSize, size) + rowStride(pixelSize, size.x)*std::size_t(size.y);
}

}
