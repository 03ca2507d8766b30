#pragma once
// A transform feedback object: buffer ranges that a vertex stage writes its outputs into, and the
// begin/end bracket around the draws that feed them (with rasterizer discard for vertex-only
// passes such as GPU skinning). The program names its outputs before linking
// (glTransformFeedbackVaryings). Move-only; deleted with the object.

#include <cstddef>

#include "Base/GL/Buffer.h"
#include "Base/GL/OpenGL.h"

namespace LumaraEngine::GL {

class TransformFeedback {
public:
    explicit TransformFeedback(NoCreateT) noexcept {}
    // Creates a transform feedback object (current context required).
    TransformFeedback();
    ~TransformFeedback();
    TransformFeedback(TransformFeedback&& other) noexcept;
    TransformFeedback& operator=(TransformFeedback&& other) noexcept;
    TransformFeedback(const TransformFeedback&) = delete;
    TransformFeedback& operator=(const TransformFeedback&) = delete;

    GLuint id() const { return _id; }

    // Binds the object to the transform feedback target.
    TransformFeedback& bind();
    // Outputs of binding point `index` go to bytes offset..offset + size of `buffer` (binds).
    TransformFeedback& attachBuffer(GLuint index, Buffer& buffer, std::size_t offset, std::size_t size);
    // Removes the buffer of binding point `index` (binds).
    TransformFeedback& detachBuffer(GLuint index);

    // Starts capturing primitives of `primitive` (GL_POINTS, GL_LINES or GL_TRIANGLES); the draws
    // until end() must use that primitive. Binds the object.
    void begin(GLenum primitive);
    void end();

private:
    GLuint _id = 0;
};

}
