/*
 * Tracks GPU progress with one sync object: insert() places it, and the other calls poll it or
 * wait on it. Until insert() has run they report failure without calling GL.
 */
#include "Base/GL/Fence.h"

#include <utility>

namespace LumaraEngine::GL {

Fence::~Fence() {
    if(_sync) glDeleteSync(_sync);
}

Fence::Fence(Fence&& other) noexcept: _sync{std::exchange(other._sync, nullptr)} {}

Fence& Fence::operator=(Fence&& other) noexcept {
    std::swap(_sync, other._sync);
    return *this;
}

Fence& Fence::insert() {
    if(_sync) glDeleteSync(_sync);
    _sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    return *this;
}

bool Fence::isSignaled() {
    if(!_sync) return false;
    GLint status = GL_UNSIGNALED;
    // This query does not flush, so polling relies on the glFlush() in insert() to get the fence
    // to the GPU.
    glGetSynciv(_sync, GL_SYNC_STATUS, 1, nullptr, &status);
    return status == GL_SIGNALED;
}

bool Fence::wait(std::uint64_t timeoutNanoseconds) {
    if(!_sync) return false;
    const GLenum result = glClientWaitSync(_sync, GL_SYNC_FLUSH_COMMANDS_BIT, timeoutNanoseconds);
    return result == GL_ALREADY_SIGNALED || result == GL_CONDITION_SATISFIED;
}

GLenum Fence::clientWaitSync(std::uint64_t timeoutNanoseconds) {
    if(!_sync) return GL_WAIT_FAILED;
    return glClientWaitSync(_sync, 0, timeoutNanoseconds);
}

}
