/*
 * Owns one GL transform feedback object and wraps its binding, buffer and capture calls; id 0
 * marks an empty object that deletes nothing.
 */
#include "Base/GL/TransformFeedback.h"

#include <utility>

namespace LumaraEngine::GL {

TransformFeedback::TransformFeedback() { glGenTransformFeedbacks(1, &_id); }

TransformFeedback::~TransformFeedback() {
    if(_id) glDeleteTransformFeedbacks(1, &_id);
}

TransformFeedback::TransformFeedback(TransformFeedback&& other) noexcept: _id{std::exchange(other._id, 0)} {}

// Swaps, so the old object is deleted when other is destroyed.
TransformFeedback& TransformFeedback::operator=(TransformFeedback&& other) noexcept {
    std::swap(_id, other._id);
    return *this;
}

TransformFeedback& TransformFeedback::bind() {
    glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, _id);
    return *this;
}

TransformFeedback& TransformFeedback::attachBuffer(GLuint index, Buffer& buffer, std::size_t offset, std::size_t size) {
    // Indexed buffer bindings belong to the bound transform feedback object.
    bind();
    glBindBufferRange(GL_TRANSFORM_FEEDBACK_BUFFER, index, buffer.id(), GLintptr(offset), GLsizeiptr(size));
    return *this;
}

TransformFeedback& TransformFeedback::detachBuffer(GLuint index) {
    bind();
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, index, 0);
    return *this;
}

void TransformFeedback::begin(GLenum primitive) {
    bind();
    glBeginTransformFeedback(primitive);
}

// Acts on whichever object is bound, so the one from begin() must still be.
void TransformFeedback::end() {
    glEndTransformFeedback();
}

}
