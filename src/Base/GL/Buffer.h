#pragma once
// A GL buffer object (vertex, index, uniform, pixel-pack and indirect data). Move-only; the buffer
// is deleted with the object. Editing binds it to the copy-write target, so a vertex array's index
// buffer binding is never disturbed.

#include <cstddef>
#include <span>
#include <vector>

#include "Base/GL/OpenGL.h"

namespace LumaraEngine::GL {

enum class BufferUsage: GLenum {
    StreamDraw = GL_STREAM_DRAW, StreamRead = GL_STREAM_READ, StreamCopy = GL_STREAM_COPY,
    StaticDraw = GL_STATIC_DRAW, StaticRead = GL_STATIC_READ, StaticCopy = GL_STATIC_COPY,
    DynamicDraw = GL_DYNAMIC_DRAW, DynamicRead = GL_DYNAMIC_READ, DynamicCopy = GL_DYNAMIC_COPY,
};

class Buffer {
public:
    // Binding targets; the hint is the target the buffer is first bound to on creation.
    enum class TargetHint: GLenum {
        Array = GL_ARRAY_BUFFER,
        ElementArray = GL_ELEMENT_ARRAY_BUFFER,
        Uniform = GL_UNIFORM_BUFFER,
        ShaderStorage = GL_SHADER_STORAGE_BUFFER,
        PixelPack = GL_PIXEL_PACK_BUFFER,
        PixelUnpack = GL_PIXEL_UNPACK_BUFFER,
        CopyRead = GL_COPY_READ_BUFFER,
        CopyWrite = GL_COPY_WRITE_BUFFER,
        DrawIndirect = GL_DRAW_INDIRECT_BUFFER,
        Texture = GL_TEXTURE_BUFFER,
    };
    using Target = TargetHint;

    // An uncreated buffer (id 0); needs no context.
    explicit Buffer(NoCreateT) noexcept {}
    // Creates a buffer object (current context required).
    explicit Buffer(TargetHint targetHint = TargetHint::Array);
    ~Buffer();
    Buffer(Buffer&& other) noexcept;
    Buffer& operator=(Buffer&& other) noexcept;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    GLuint id() const { return _id; }
    bool isCreated() const { return _id != 0; }
    TargetHint targetHint() const { return _targetHint; }
    // Bytes of the data store as last set by setData().
    std::size_t size() const { return _size; }

    // Replaces the data store with a copy of `data` (or `size` uninitialized bytes when null).
    Buffer& setData(const void* data, std::size_t size, BufferUsage usage = BufferUsage::StaticDraw);
    template<class T> Buffer& setData(std::span<const T> data, BufferUsage usage = BufferUsage::StaticDraw) {
        return setData(data.data(), data.size_bytes(), usage);
    }
    template<class T> Buffer& setData(const std::vector<T>& data, BufferUsage usage = BufferUsage::StaticDraw) {
        return setData(data.data(), data.size()*sizeof(T), usage);
    }
    // Overwrites bytes from `offset`; the range must lie inside the data store (GL error otherwise).
    Buffer& setSubData(std::size_t offset, const void* data, std::size_t size);
    template<class T> Buffer& setSubData(std::size_t offset, std::span<const T> data) {
        return setSubData(offset, data.data(), data.size_bytes());
    }
    // Reads bytes back (waits for the GPU); empty on a GL error.
    std::vector<char> subData(std::size_t offset, std::size_t size);
    std::vector<char> data() { return subData(0, _size); }

    // Binds to a target; bind(target, index) and bind(target, index, offset, size) bind to an indexed
    // target (uniform, shader storage).
    void bind(Target target);
    static void unbind(Target target);
    void bind(Target target, GLuint index);
    void bind(Target target, GLuint index, std::size_t offset, std::size_t size);

    // Maps a range (GL_MAP_* access bits); null on failure. unmap() is false when the data store
    // was corrupted while mapped.
    void* map(std::size_t offset, std::size_t length, GLbitfield access);
    bool unmap();

    // Copies bytes between two buffers on the GPU.
    static void copy(Buffer& read, Buffer& write, std::size_t readOffset, std::size_t writeOffset, std::size_t size);

private:
    GLuint _id = 0;
    TargetHint _targetHint = TargetHint::Array;
    std::size_t _size = 0;
};

}
