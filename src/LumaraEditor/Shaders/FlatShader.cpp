/*
 * Draws a mesh in one colour, with one matrix applied to its positions; both are uniforms and keep
 * their values from draw to draw until set again.
 */
#include "LumaraEditor/Shaders/FlatShader.h"

namespace LumaraEngine::Shaders {

namespace {

constexpr const char* FlatVertexSource = R"(
layout(location = 0) in highp vec3 position;
uniform highp mat4 transformationProjectionMatrix;
void main() {
    gl_Position = transformationProjectionMatrix*vec4(position, 1.0);
}
)";

constexpr const char* FlatFragmentSource = R"(
uniform lowp vec4 color;
out lowp vec4 fragmentColor;
void main() {
    fragmentColor = color;
}
)";

}

// The locations come first because the setters write through them. Without the defaults GL would
// leave the uniforms zero, and a zero matrix puts every vertex at (0, 0, 0, 0).
FlatShader::FlatShader(): OverlayShaderProgram{FlatVertexSource, {}, FlatFragmentSource} {
    _matrixUniform = uniformLocation("transformationProjectionMatrix");
    _colorUniform = uniformLocation("color");
    setTransformationProjectionMatrix(Matrix4{1.0f});
    setColor({1.0f, 1.0f, 1.0f, 1.0f});
}

FlatShader& FlatShader::setTransformationProjectionMatrix(const Matrix4& matrix) {
    setUniform(_matrixUniform, matrix);
    return *this;
}

FlatShader& FlatShader::setColor(const Color4& color) {
    setUniform(_colorUniform, color);
    return *this;
}

}
