/*
 * Draws a mesh with its vertex colours interpolated across each triangle and no lighting; one
 * matrix takes positions straight to clip space, so callers multiply projection and transformation
 * themselves.
 */
#include "LumaraEditor/Shaders/VertexColorShader.h"

namespace LumaraEngine::Shaders {

namespace {

constexpr const char* VertexColorVertexSource = R"(
layout(location = 0) in highp vec3 position;
layout(location = 2) in lowp vec4 color;
uniform highp mat4 transformationProjectionMatrix;
out lowp vec4 interpolatedColor;
void main() {
    interpolatedColor = color;
    gl_Position = transformationProjectionMatrix*vec4(position, 1.0);
}
)";

constexpr const char* VertexColorFragmentSource = R"(
in lowp vec4 interpolatedColor;
out lowp vec4 fragmentColor;
void main() {
    fragmentColor = interpolatedColor;
}
)";

}

VertexColorShader::VertexColorShader(): OverlayShaderProgram{VertexColorVertexSource, {}, VertexColorFragmentSource} {
    // The location has to be known before the setter on the next line uses it to write the
    // identity default.
    _matrixUniform = uniformLocation("transformationProjectionMatrix");
    setTransformationProjectionMatrix(Matrix4{1.0f});
}

VertexColorShader& VertexColorShader::setTransformationProjectionMatrix(const Matrix4& matrix) {
    setUniform(_matrixUniform, matrix);
    return *this;
}

}
