#pragma once
// Pixels held in a GL pixel-pack buffer: the target of asynchronous framebuffer read-back. Read
// its data after a Fence inserted behind the read is signaled, so the CPU never stalls.

#include <vector>

#include "Base/GL/Buffer.h"
#include "Base/Image.h"

namespace LumaraEngine::GL {

class BufferImage2D {
public:
    // An image without buffer; needs no context.
    explicit BufferImage2D(NoCreateT) noexcept: _buffer{NoCreate} {}
    // An empty image of `format` with its buffer created (current context required).
    explicit BufferImage2D(PixelFormat format);

    BufferImage2D(BufferImage2D&&) noexcept = default;
    BufferImage2D& operator=(BufferImage2D&&) noexcept = default;

    PixelFormat format() const { return _format; }
    Vector2i size() const { return _size; }
    // Bytes of the pixels (rows packed with an alignment of 4, as GL packs them by default).
    std::size_t dataSize() const;
    Buffer& buffer() { return _buffer; }

    // Makes room for an image of `size` in `format`; the contents are undefined afterwards.
    void setStorage(PixelFormat format, const Vector2i& size, BufferUsage usage = BufferUsage::StreamRead);

    // The pixels read back from the buffer (waits when the read has not finished).
    std::vector<char> data();
    // The same as an image.
    Image2D image();

private:
    Buffer _buffer;
    PixelFormat _format{};
    Vector2i _size{0};
};

}
