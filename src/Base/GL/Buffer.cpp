/*
 * Wraps one GL buffer object and moves bytes in and out of its data store. setData() allocates the
 * store and has to come first, since setSubData(), subData(), map() and copy() work on ranges
 * within it. These methods bind the buffer to a copy target themselves and leave it bound there,
 * so callers need no bind() beforehand. Between moves, _size changes only in setData().
 */
#include "Base/GL/Buffer.h"

#include <utility>

namespace LumaraEngine::GL {

Buffer::Buffer(TargetHint targetHint): _targetHint{targetHint} {
    glGenBuffers(1, &_id);
    /* The first bind creates the object; the copy-write target leaves vertex arrays alone */
    glBindBuffer(GL_COPY_WRITE_BUFFER, _id);
}

Buffer::~Buffer() {
    // Uncreated and moved-from buffers have id 0 and are destroyed without a GL call, so they need
    // no current context.
    if(_id) glDeleteBuffers(1, &_id);
}

Buffer::Buffer(Buffer&& other) noexcept:
    _id{std::exchange(other._id, 0)}, _targetHint{other._targetHint}, _size{std::exchange(other._size, 0)} {}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
    // Swapping deletes nothing here: the object this buffer held passes to the other one and lives
    // until that is destroyed or assigned again. Self-assignment changes nothing.
    std::swap(_id, other._id);
    std::swap(_targetHint, other._targetHint);
    std::swap(_size, other._size);
    return *this;
}

Buffer& Buffer::setData(const void* data, std::size_t size, BufferUsage usage) {
    glBindBuffer(GL_COPY_WRITE_BUFFER, _id);
    glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(size), data, GLenum(usage));
    // A failed allocation keeps the previous _size, so size() reports the last upload that
    // succeeded.
    if(checkError("GL::Buffer::setData()")) _size = size;
    return *this;
}

Buffer& Buffer::setSubData(std::size_t offset, const void* data, std::size_t size) {
    if(!size) return *this;
    glBindBuffer(GL_COPY_WRITE_BUFFER, _id);
    glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(offset), GLsizeiptr(size), data);
    checkError("GL::Buffer::setSubData()");
    return *this;
}

std::vector<char> Buffer::subData(std::size_t offset, std::size_t size) {
    std::vector<char> out(size);
    if(!size) return out;
    // Reading through the copy-read target leaves the copy-write binding as it was.
    glBindBuffer(GL_COPY_READ_BUFFER, _id);
    glGetBufferSubData(GL_COPY_READ_BUFFER, GLintptr(offset), GLsizeiptr(size), out.data());
    if(!checkError("GL::Buffer::subData()")) return {};
    return out;
}

void Buffer::bind(Target target) { glBindBuffer(GLenum(target), _id); }

void Buffer::unbind(Target target) { glBindBuffer(GLenum(target), 0); }

void Buffer::bind(Target target, GLuint index) { glBindBufferBase(GLenum(target), index, _id); }

void Buffer::bind(Target target, GLuint index, std::size_t offset, std::size_t size) {
    glBindBufferRange(GLenum(target), index, _id, GLintptr(offset), GLsizeiptr(size));
}

void* Buffer::map(std::size_t offset, std::size_t length, GLbitfield access) {
    glBindBuffer(GL_COPY_WRITE_BUFFER, _id);
    void* pointer = glMapBufferRange(GL_COPY_WRITE_BUFFER, GLintptr(offset), GLsizeiptr(length), access);
    checkError("GL::Buffer::map()");
    return pointer;
}

bool Buffer::unmap() {
    glBindBuffer(GL_COPY_WRITE_BUFFER, _id);
    return glUnmapBuffer(GL_COPY_WRITE_BUFFER) == GL_TRUE;
}

void Buffer::copy(Buffer& read, Buffer& write, std::size_t readOffset, std::size_t writeOffset, std::size_t size) {
    glBindBuffer(GL_COPY_READ_BUFFER, read._id);
    glBindBuffer(GL_COPY_WRITE_BUFFER, write._id);
    glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, GLintptr(readOffset), GLintptr(writeOffset), GLsizeiptr(size));
    checkError("GL::Buffer::copy()");
}

}
