#pragma once
// `Shaders::VertexColorShader`: a mesh in the colours of its vertices (colour attribute, location
// 2), placed by one transformation-projection matrix. The viewport draws axis triads with it.

#include "Base/MathTypes.h"
#include "LumaraEditor/Shaders/OverlayShaderProgram.h"

namespace LumaraEngine::Shaders {

class VertexColorShader: public OverlayShaderProgram {
public:
    // The identity matrix. A current GL context is required.
    VertexColorShader();
    explicit VertexColorShader(GL::NoCreateT) noexcept: OverlayShaderProgram{GL::NoCreate} {}

    VertexColorShader& setTransformationProjectionMatrix(const Matrix4& matrix);

private:
    GLint _matrixUniform = -1;
};

}
