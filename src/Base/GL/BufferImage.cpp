/*
 * Pairs a pixel-pack buffer with the format and size needed to interpret its bytes; setStorage()
 * sets all three together, and image() turns them back into pixels.
 */
#include "Base/GL/BufferImage.h"

#include "Base/PixelStorage.h"

namespace LumaraEngine::GL {

BufferImage2D::BufferImage2D(PixelFormat format): _buffer{Buffer::TargetHint::PixelPack}, _format{format} {}

std::size_t BufferImage2D::dataSize() const {
    if(_format == PixelFormat{}) return 0;
    return PixelStorage{}.dataSize(pixelFormatSize(_format), _size);
}

void BufferImage2D::setStorage(PixelFormat format, const Vector2i& size, BufferUsage usage) {
    _format = format;
    _size = size;
    _buffer.setData(nullptr, dataSize(), usage);
}

std::vector<char> BufferImage2D::data() {
    return _buffer.subData(0, dataSize());
}

Image2D BufferImage2D::image() {
    std::vector<char> pixels = data();
    // A failed read returns no bytes, which shows here as a size mismatch.
    if(pixels.size() != dataSize()) return {};
    return Image2D{_format, _size, std::move(pixels)};
}

}
