/*
 * Holds either uncompressed pixels or compressed blocks in one type, told apart by _compressed,
 * which the constructors set. The accessors and view conversions that depend on the kind assert it
 * first, so callers should ask isCompressed() before using them. The views point into _data and
 * must not outlive it or be used after release().
 */
#include "Base/ImageData.h"

#include <utility>

namespace LumaraEngine::Trade {

ImageData2D::ImageData2D(const PixelStorage& storage, PixelFormat format, const Vector2i& size, std::vector<char>&& data):
    _storage{storage}, _format{format}, _pixelSize{pixelFormatSize(format)}, _size{size}, _data{std::move(data)}
{
    // Measures the member, as the parameter is already moved from. Extra bytes are allowed.
    const std::size_t required = storage.dataSize(_pixelSize, size);
    LUMARA_ASSERT(_data.size() >= required, "Trade::ImageData: data too small, got" << _data.size()
        << "but expected at least" << required << "bytes");
}

// The data size is taken as given here. Storage and pixel size keep their defaults, which is why
// their accessors refuse compressed images.
ImageData2D::ImageData2D(CompressedPixelFormat format, const Vector2i& size, std::vector<char>&& data) noexcept:
    _compressed{true}, _compressedFormat{format}, _size{size}, _data{std::move(data)} {}

// Members are initialised in the order the class declares them, and _data comes last. That order
// matters: release() zeroes the source's size, so _size must have been copied before it runs.
ImageData2D::ImageData2D(Image2D&& image):
    _storage{image.storage()}, _format{image.format()}, _pixelSize{image.pixelSize()}, _size{image.size()},
    _data{image.release()} {}

ImageData2D::ImageData2D(CompressedImage2D&& image) noexcept:
    ImageData2D{image.format(), image.size(), image.release()} {}

const PixelStorage& ImageData2D::storage() const {
    LUMARA_ASSERT(!_compressed, "Trade::ImageData::storage(): the image is compressed");
    return _storage;
}

PixelFormat ImageData2D::format() const {
    LUMARA_ASSERT(!_compressed, "Trade::ImageData::format(): the image is compressed");
    return _format;
}

std::uint32_t ImageData2D::pixelSize() const {
    LUMARA_ASSERT(!_compressed, "Trade::ImageData::pixelSize(): the image is compressed");
    return _pixelSize;
}

CompressedPixelFormat ImageData2D::compressedFormat() const {
    LUMARA_ASSERT(_compressed, "Trade::ImageData::compressedFormat(): the image is not compressed");
    return _compressedFormat;
}

ImageData2D::operator ImageView2D() const {
    LUMARA_ASSERT(!_compressed, "Trade::ImageData: the image is compressed");
    return ImageView2D{_storage, _format, _size, std::span<const char>{_data}};
}

ImageData2D::operator MutableImageView2D() {
    LUMARA_ASSERT(!_compressed, "Trade::ImageData: the image is compressed");
    return MutableImageView2D{_storage, _format, _size, std::span<char>{_data}};
}

ImageData2D::operator CompressedImageView2D() const {
    LUMARA_ASSERT(_compressed, "Trade::ImageData: the image is not compressed");
    return CompressedImageView2D{_compressedFormat, _size, std::span<const char>{_data}};
}

ImageData2D::operator MutableCompressedImageView2D() {
    LUMARA_ASSERT(_compressed, "Trade::ImageData: the image is not compressed");
    return MutableCompressedImageView2D{_compressedFormat, _size, std::span<char>{_data}};
}

std::vector<char> ImageData2D::release() {
    // Only the size and the data are reset; the format and the kind stay as they were.
    _size = Vector2i{0};
    return std::exchange(_data, {});
}

}
