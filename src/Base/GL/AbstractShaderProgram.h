#pragma once
// The base of every shader program: attaching compiled shaders, linking in two steps (submit now,
// check later), uniform and uniform-block set-up, and drawing meshes, mesh views and lists of views
// (one multi-draw call, or one draw per view where the driver lacks it). Failures are logged and
// returned, never thrown. Move-only; the program is deleted with the object.

#include <initializer_list>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "Base/GL/Mesh.h"
#include "Base/GL/MeshView.h"
#include "Base/GL/Shader.h"
#include "Base/MathTypes.h"

namespace LumaraEngine::GL {

class AbstractShaderProgram {
public:
    explicit AbstractShaderProgram(NoCreateT) noexcept {}
    // Creates a program object (current context required).
    AbstractShaderProgram();
    virtual ~AbstractShaderProgram();
    AbstractShaderProgram(AbstractShaderProgram&& other) noexcept;
    AbstractShaderProgram& operator=(AbstractShaderProgram&& other) noexcept;
    AbstractShaderProgram(const AbstractShaderProgram&) = delete;
    AbstractShaderProgram& operator=(const AbstractShaderProgram&) = delete;

    GLuint id() const { return _id; }
    // Whether the link finished (always true without parallel shader compilation); a program whose
    // link has not finished should not be drawn with yet, or the draw waits.
    bool isLinkFinished() const;
    // Whether the last checkLink() succeeded.
    bool isLinked() const { return _linked; }

    // Makes the program current.
    void use();

    // Draws the mesh (nothing when its count or instance count is 0).
    AbstractShaderProgram& draw(const Mesh& mesh);
    AbstractShaderProgram& draw(const MeshView& view);
    // Draws views of one mesh: one multi-draw call, or one draw per view when instanced.
    AbstractShaderProgram& draw(const Mesh& mesh, std::span<const MeshView> views);
    // Draws `drawCount` indirect commands of `indirect` from byte `offset` (GL 4.3); false (logged)
    // when the context has no indirect multi-draw.
    bool drawIndirect(const Mesh& mesh, Buffer& indirect, std::size_t offset, int drawCount, std::size_t stride = 0);

protected:
    void attachShader(Shader& shader);
    void attachShaders(std::initializer_list<std::reference_wrapper<Shader>> shaders);
    // Before linking: attribute and fragment output locations.
    void bindAttributeLocation(GLuint location, const std::string& name);
    void bindFragmentDataLocation(GLuint location, const std::string& name);
    // Starts linking.
    void submitLink();
    // Waits for the link and reports it: false on failure, with
    // "GL::AbstractShaderProgram::link(): linking failed with the following message:" and the log.
    bool checkLink();
    bool link() { submitLink(); return checkLink(); }

    // The location of a uniform, or -1 with the warning
    // "GL::AbstractShaderProgram: location of uniform '<name>' cannot be retrieved".
    GLint uniformLocation(std::string_view name);
    // The index of a uniform block, or GL_INVALID_INDEX with a like warning.
    GLuint uniformBlockIndex(std::string_view name);
    void setUniformBlockBinding(GLuint blockIndex, GLuint binding);

    // Set uniforms of this program; a location of -1 is ignored, as in GL.
    void setUniform(GLint location, float value);
    void setUniform(GLint location, std::int32_t value);
    void setUniform(GLint location, std::uint32_t value);
    void setUniform(GLint location, const Vector2& value);
    void setUniform(GLint location, const Vector3& value);
    void setUniform(GLint location, const Vector4& value);
    void setUniform(GLint location, const Vector2i& value);
    void setUniform(GLint location, const Vector3i& value);
    void setUniform(GLint location, const Vector4i& value);
    void setUniform(GLint location, const Vector2ui& value);
    void setUniform(GLint location, const Vector3ui& value);
    void setUniform(GLint location, const Vector4ui& value);
    void setUniform(GLint location, const Matrix3& value);
    void setUniform(GLint location, const Matrix4& value);
    void setUniform(GLint location, std::span<const float> values);
    void setUniform(GLint location, std::span<const std::int32_t> values);
    void setUniform(GLint location, std::span<const Vector4> values);
    void setUniform(GLint location, std::span<const Matrix4> values);

private:
    GLuint _id = 0;
    bool _linked = false;
};

}
