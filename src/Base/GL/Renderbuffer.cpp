/*
 * Owns one GL renderbuffer name and allocates its storage. Both storage methods bind the object
 * first and leave it bound, and record the size only once GL reports no error.
 */
#include "Base/GL/Renderbuffer.h"

#include <utility>

namespace LumaraEngine::GL {

Renderbuffer::Renderbuffer() {
    glGenRenderbuffers(1, &_id);
    glBindRenderbuffer(GL_RENDERBUFFER, _id);
}

Renderbuffer::~Renderbuffer() {
    if(_id) glDeleteRenderbuffers(1, &_id);
}

// Zeroing the source id keeps its destructor from deleting the name that now belongs here.
Renderbuffer::Renderbuffer(Renderbuffer&& other) noexcept: _id{std::exchange(other._id, 0)}, _size{other._size} {}

// Swapping hands the old renderbuffer to the source, whose destructor deletes it later;
// self-assignment changes nothing.
Renderbuffer& Renderbuffer::operator=(Renderbuffer&& other) noexcept {
    std::swap(_id, other._id);
    std::swap(_size, other._size);
    return *this;
}

Renderbuffer& Renderbuffer::setStorage(TextureFormat format, const Vector2i& size) {
    glBindRenderbuffer(GL_RENDERBUFFER, _id);
    glRenderbufferStorage(GL_RENDERBUFFER, GLenum(format), size.x, size.y);
    // On failure the previously recorded size is kept.
    if(checkError("GL::Renderbuffer::setStorage()")) _size = size;
    return *this;
}

Renderbuffer& Renderbuffer::setStorageMultisample(int samples, TextureFormat format, const Vector2i& size) {
    glBindRenderbuffer(GL_RENDERBUFFER, _id);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GLenum(format), size.x, size.y);
    if(checkError("GL::Renderbuffer::setStorageMultisample()")) _size = size;
    return *this;
}

}
