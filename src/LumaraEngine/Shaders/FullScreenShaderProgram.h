#pragma once
// The base of every pass that draws one full-screen triangle with a fragment shader of its own
// (auxiliary renderer views, bloom, overdraw, the environment bakers): the vertex stage is the
// internal "FullScreenTriangle.vert", the mesh has three vertices and no buffers.

#include <string_view>

#include "Base/GL/AbstractShaderProgram.h"
#include "Base/GL/Mesh.h"
#include "Base/MathTypes.h"

namespace LumaraEngine::Shaders {

class FullScreenShaderProgram: public GL::AbstractShaderProgram {
public:
    // Prints "Compiling <displayName>", compiles "FullScreenTriangle.vert" and `fragment` (both
    // submitted before either is checked) and links them. Compile and link failures are logged by
    // the shader and program checks; the program is then unusable. A current GL context is required.
    FullScreenShaderProgram(std::string_view displayName, GL::Shader&& fragment);

    // Location of the "viewport" uniform; -1 when the fragment shader has none.
    GLint viewportUniform() const { return _viewportUniform; }

    // Sets "viewport" to (offset, size) in window pixels; nothing when the uniform does not exist.
    FullScreenShaderProgram& setViewport(const Vector2& offset, const Vector2& size);
    // Draws the three-vertex triangle with this program.
    FullScreenShaderProgram& draw();

    using GL::AbstractShaderProgram::draw;

private:
    GLint _viewportUniform = -1;
    GL::Mesh _mesh;
};

}
