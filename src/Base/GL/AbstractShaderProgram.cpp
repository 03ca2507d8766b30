/*
 * Wraps an OpenGL program object from creation through linking to drawing. Derived classes attach
 * shaders, submit the link and check it, then look up locations and set uniforms. The draw
 * functions make the program current, bind the mesh and issue calls from the counts and offsets
 * that the mesh or its views supply. Both drawing and uniform setting change the context's current
 * program and leave it changed.
 */
#include "Base/GL/AbstractShaderProgram.h"

#include <utility>
#include <vector>

#include <glm/gtc/type_ptr.hpp>

#include "Base/Debug.h"
#include "Base/GL/Context.h"

namespace LumaraEngine::GL {

namespace {

// Expects the program and mesh to be bound already. For indexed meshes baseVertex is added to each
// index; for the others it is the first vertex to draw.
void drawRange(const Mesh& mesh, int count, int baseVertex, int instanceCount, std::size_t indexOffset) {
    if(!count || !instanceCount) return;
    const GLenum primitive = meshPrimitive(mesh.primitive());
    if(mesh.isIndexed()) {
        const GLenum type = meshIndexType(mesh.indexType());
        // With an index buffer bound, GL reads this pointer argument as a byte offset into that
        // buffer, not as an address.
        const void* offset = reinterpret_cast<const void*>(indexOffset);
        if(instanceCount == 1) glDrawElementsBaseVertex(primitive, count, type, offset, baseVertex);
        else glDrawElementsInstancedBaseVertex(primitive, count, type, offset, instanceCount, baseVertex);
    } else {
        if(instanceCount == 1) glDrawArrays(primitive, baseVertex, count);
        else glDrawArraysInstanced(primitive, baseVertex, count, instanceCount);
    }
}

}

AbstractShaderProgram::AbstractShaderProgram(): _id{glCreateProgram()} {}

AbstractShaderProgram::~AbstractShaderProgram() {
    // An id of 0 marks a moved-from or NoCreate object, which makes no GL call here and so needs
    // no context to be destroyed.
    if(_id) glDeleteProgram(_id);
}

AbstractShaderProgram::AbstractShaderProgram(AbstractShaderProgram&& other) noexcept:
    _id{std::exchange(other._id, 0)}, _linked{other._linked} {}

AbstractShaderProgram& AbstractShaderProgram::operator=(AbstractShaderProgram&& other) noexcept {
    // Swapping hands the old program to `other`, whose destructor deletes it later.
    std::swap(_id, other._id);
    std::swap(_linked, other._linked);
    return *this;
}

bool AbstractShaderProgram::isLinkFinished() const {
    // Starts as finished, so without either extension the answer is true and no query is made.
    // Both extensions use the same value for the completion token, so one query serves them.
    GLint done = GL_TRUE;
    if(epoxy_has_gl_extension("GL_KHR_parallel_shader_compile") || epoxy_has_gl_extension("GL_ARB_parallel_shader_compile"))
        glGetProgramiv(_id, GL_COMPLETION_STATUS_KHR, &done);
    return done == GL_TRUE;
}

void AbstractShaderProgram::use() { glUseProgram(_id); }

AbstractShaderProgram& AbstractShaderProgram::draw(const Mesh& mesh) {
    // Returns before touching any state, so an empty draw leaves the current program and mesh
    // binding alone.
    if(!mesh.count() || !mesh.instanceCount()) return *this;
    use();
    mesh.bind();
    drawRange(mesh, mesh.count(), mesh.baseVertex(), mesh.instanceCount(), mesh.indexOffset());
    return *this;
}

AbstractShaderProgram& AbstractShaderProgram::draw(const MeshView& view) {
    if(!view.count() || !view.instanceCount()) return *this;
    use();
    view.mesh().bind();
    drawRange(view.mesh(), view.count(), view.baseVertex(), view.instanceCount(), view.indexOffset());
    return *this;
}

// Primitive, index type and binding come from `mesh`, and view.mesh() is not consulted, so the
// views must belong to that mesh. Instanced views are drawn during the loop and the rest in one
// call after it. For views A (one instance), B (five instances) and C (one instance), B is drawn
// first, then A and C together, so the order of the span is not kept.
AbstractShaderProgram& AbstractShaderProgram::draw(const Mesh& mesh, std::span<const MeshView> views) {
    if(views.empty()) return *this;
    use();
    mesh.bind();
    std::vector<GLsizei> counts;
    std::vector<GLint> baseVertices;
    std::vector<const void*> offsets;
    counts.reserve(views.size());
    for(const MeshView& view: views) {
        if(!view.count() || !view.instanceCount()) continue;
        /* Instanced views have no multi-draw form; draw them on their own */
        if(view.instanceCount() != 1) {
            drawRange(mesh, view.count(), view.baseVertex(), view.instanceCount(), view.indexOffset());
            continue;
        }
        // The three arrays are parallel: entry i of each describes the same draw, so they must
        // grow together.
        counts.push_back(view.count());
        baseVertices.push_back(view.baseVertex());
        offsets.push_back(reinterpret_cast<const void*>(view.indexOffset()));
    }
    // Reached with nothing collected when each view was empty or instanced; the latter have
    // already been drawn.
    if(counts.empty()) return *this;
    const GLenum primitive = meshPrimitive(mesh.primitive());
    if(mesh.isIndexed())
        glMultiDrawElementsBaseVertex(primitive, counts.data(), meshIndexType(mesh.indexType()), offsets.data(),
            GLsizei(counts.size()), baseVertices.data());
    else
        glMultiDrawArrays(primitive, baseVertices.data(), counts.data(), GLsizei(counts.size()));
    return *this;
}

bool AbstractShaderProgram::drawIndirect(const Mesh& mesh, Buffer& indirect, std::size_t offset, int drawCount, std::size_t stride) {
    // Support is tested before the draw count, so an unsupported context returns false even for
    // zero commands. When Context has no current instance, the test is skipped.
    if(Context::hasCurrent() && !Context::current().isMultiDrawIndirectSupported()) {
        Error{} << "GL::AbstractShaderProgram::drawIndirect(): the context has no indirect multi-draw";
        return false;
    }
    if(drawCount <= 0) return true;
    use();
    mesh.bind();
    // The commands are read from the buffer bound to this target, which makes the pointer below a
    // byte offset into it. A stride of 0 tells GL that the commands are tightly packed.
    indirect.bind(Buffer::Target::DrawIndirect);
    const GLenum primitive = meshPrimitive(mesh.primitive());
    const void* pointer = reinterpret_cast<const void*>(offset);
    if(mesh.isIndexed())
        glMultiDrawElementsIndirect(primitive, meshIndexType(mesh.indexType()), pointer, drawCount, GLsizei(stride));
    else
        glMultiDrawArraysIndirect(primitive, pointer, drawCount, GLsizei(stride));
    Buffer::unbind(Buffer::Target::DrawIndirect);
    return checkError("GL::AbstractShaderProgram::drawIndirect()");
}

// Nothing here detaches shaders again, so GL keeps an attached shader alive until the program is
// deleted, even if the shader is deleted earlier.
void AbstractShaderProgram::attachShader(Shader& shader) { glAttachShader(_id, shader.id()); }

void AbstractShaderProgram::attachShaders(std::initializer_list<std::reference_wrapper<Shader>> shaders) {
    for(Shader& shader: shaders) attachShader(shader);
}

void AbstractShaderProgram::bindAttributeLocation(GLuint location, const std::string& name) {
    glBindAttribLocation(_id, location, name.c_str());
}

void AbstractShaderProgram::bindFragmentDataLocation(GLuint location, const std::string& name) {
    glBindFragDataLocation(_id, location, name.c_str());
}

// Reads no status back, since that query can block until the driver is done. A caller can submit
// several programs, poll isLinkFinished() and only then call checkLink().
void AbstractShaderProgram::submitLink() { glLinkProgram(_id); }

bool AbstractShaderProgram::checkLink() {
    GLint success = GL_FALSE, logLength = 0;
    glGetProgramiv(_id, GL_LINK_STATUS, &success);
    glGetProgramiv(_id, GL_INFO_LOG_LENGTH, &logLength);
    std::string log;
    // The reported length includes the terminating NUL, so 1 means an empty log. For a length of
    // 10, GL writes 9 characters and the NUL, and the string is cut back to 9. Trailing newlines
    // are then stripped, so a log made up only of them raises no warning.
    if(logLength > 1) {
        log.resize(std::size_t(logLength));
        glGetProgramInfoLog(_id, logLength, nullptr, log.data());
        log.resize(std::size_t(logLength - 1));
        while(!log.empty() && (log.back() == '\n' || log.back() == '\0')) log.pop_back();
    }
    // Stored for isLinked(), which therefore stays false after submitLink() on a new program until
    // this check has run.
    _linked = success == GL_TRUE;
    if(!_linked) {
        Error{} << "GL::AbstractShaderProgram::link(): linking failed with the following message:\n"
            << Debug::nospace << log;
    } else if(!log.empty()) {
        Warning{} << "GL::AbstractShaderProgram::link(): linking succeeded with the following message:\n"
            << Debug::nospace << log;
    }
    return _linked;
}

GLint AbstractShaderProgram::uniformLocation(std::string_view name) {
    // A string_view need not end in a NUL, which GL requires, hence the copy.
    const std::string terminated{name};
    const GLint location = glGetUniformLocation(_id, terminated.c_str());
    // GL also reports -1 for a declared uniform that the linker removed as unused, so this is a
    // warning and the caller may go on with the location.
    if(location == -1)
        Warning{} << "GL::AbstractShaderProgram: location of uniform '" << Debug::nospace << terminated
            << Debug::nospace << "' cannot be retrieved";
    return location;
}

GLuint AbstractShaderProgram::uniformBlockIndex(std::string_view name) {
    const std::string terminated{name};
    const GLuint index = glGetUniformBlockIndex(_id, terminated.c_str());
    if(index == GL_INVALID_INDEX)
        Warning{} << "GL::AbstractShaderProgram: index of uniform block '" << Debug::nospace << terminated
            << Debug::nospace << "' cannot be retrieved";
    return index;
}

// Addresses the program by id, so unlike setUniform() it does not change the current program.
void AbstractShaderProgram::setUniformBlockBinding(GLuint blockIndex, GLuint binding) {
    glUniformBlockBinding(_id, blockIndex, binding);
}

// The glUniform calls act on the current program, not on a named one, so each overload calls use()
// first. Without it the value would go to whichever program was used last.
void AbstractShaderProgram::setUniform(GLint location, float value) { use(); glUniform1f(location, value); }
void AbstractShaderProgram::setUniform(GLint location, std::int32_t value) { use(); glUniform1i(location, value); }
void AbstractShaderProgram::setUniform(GLint location, std::uint32_t value) { use(); glUniform1ui(location, value); }
void AbstractShaderProgram::setUniform(GLint location, const Vector2& value) { use(); glUniform2fv(location, 1, &value.x); }
void AbstractShaderProgram::setUniform(GLint location, const Vector3& value) { use(); glUniform3fv(location, 1, &value.x); }
void AbstractShaderProgram::setUniform(GLint location, const Vector4& value) { use(); glUniform4fv(location, 1, &value.x); }
void AbstractShaderProgram::setUniform(GLint location, const Vector2i& value) { use(); glUniform2iv(location, 1, &value.x); }
void AbstractShaderProgram::setUniform(GLint location, const Vector3i& value) { use(); glUniform3iv(location, 1, &value.x); }
void AbstractShaderProgram::setUniform(GLint location, const Vector4i& value) { use(); glUniform4iv(location, 1, &value.x); }
void AbstractShaderProgram::setUniform(GLint location, const Vector2ui& value) { use(); glUniform2uiv(location, 1, &value.x); }
void AbstractShaderProgram::setUniform(GLint location, const Vector3ui& value) { use(); glUniform3uiv(location, 1, &value.x); }
void AbstractShaderProgram::setUniform(GLint location, const Vector4ui& value) { use(); glUniform4uiv(location, 1, &value.x); }
void AbstractShaderProgram::setUniform(GLint location, const Matrix3& value) {
    use();
    // GL_FALSE means no transposition: glm stores matrices column by column, as GL expects.
    glUniformMatrix3fv(location, 1, GL_FALSE, glm::value_ptr(value));
}
void AbstractShaderProgram::setUniform(GLint location, const Matrix4& value) {
    use();
    glUniformMatrix4fv(location, 1, GL_FALSE, glm::value_ptr(value));
}
void AbstractShaderProgram::setUniform(GLint location, std::span<const float> values) {
    use();
    // The count is in array elements, not bytes: a span of 3 floats sets 3 consecutive elements
    // starting at `location`.
    glUniform1fv(location, GLsizei(values.size()), values.data());
}
void AbstractShaderProgram::setUniform(GLint location, std::span<const std::int32_t> values) {
    use();
    glUniform1iv(location, GLsizei(values.size()), values.data());
}
void AbstractShaderProgram::setUniform(GLint location, std::span<const Vector4> values) {
    use();
    // Indexing an empty span is undefined, so null is passed instead; with a count of 0 GL reads
    // nothing from it. The Matrix4 overload does the same.
    glUniform4fv(location, GLsizei(values.size()), values.empty() ? nullptr : &values[0].x);
}
void AbstractShaderProgram::setUniform(GLint location, std::span<const Matrix4> values) {
    use();
    glUniformMatrix4fv(location, GLsizei(values.size()), GL_FALSE, values.empty() ? nullptr : glm::value_ptr(values[0]));
}

}
