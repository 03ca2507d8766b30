/*
 * Checks the data size when an image is built, lends views into the image's own bytes and hands
 * those bytes out on release().
 */
#include "Base/Image.h"

#include <utility>

namespace LumaraEngine {

Image2D::Image2D(const PixelStorage& storage, PixelFormat format, const Vector2i& size, std::vector<char>&& data):
    _storage{storage}, _format{format}, _pixelSize{pixelFormatSize(format)}, _size{size}, _data{std::move(data)}
{
    // Must read _data, because the parameter has already been moved from.
    const std::size_t required = storage.dataSize(_pixelSize, size);
    LUMARA_ASSERT(_data.size() >= required, "Image: data too small, got" << _data.size()
        << "but expected at least" << required << "bytes");
}

ImageView2D Image2D::view() const {
    // A default-constructed image has pixel size 0 and gives an empty view.
    if(!_pixelSize) return {};
    return ImageView2D{_storage, _format, _size, std::span<const char>{_data}};
}

MutableImageView2D Image2D::mutableView() {
    if(!_pixelSize) return {};
    return MutableImageView2D{_storage, _format, _size, std::span<char>{_data}};
}

std::vector<char> Image2D::release() {
    _size = Vector2i{0};
    return std::exchange(_data, {});
}

std::vector<char> CompressedImage2D::release() {
    _size = Vector2i{0};
    return std::exchange(_data, {});
}

}
