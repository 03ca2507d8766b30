#pragma once
// `Shaders::FlatShader`: one colour for every fragment of a mesh placed by one
// transformation-projection matrix. The viewport draws light gizmos, the frozen culling frustum
// and bounding spheres with it, and the selection mask (in white).

#include "Base/MathTypes.h"
#include "LumaraEditor/Shaders/OverlayShaderProgram.h"

namespace LumaraEngine::Shaders {

class FlatShader: public OverlayShaderProgram {
public:
    // Colour (1, 1, 1, 1) and the identity matrix. A current GL context is required.
    FlatShader();
    explicit FlatShader(GL::NoCreateT) noexcept: OverlayShaderProgram{GL::NoCreate} {}

    FlatShader& setTransformationProjectionMatrix(const Matrix4& matrix);
    FlatShader& setColor(const Color4& color);

private:
    GLint _matrixUniform = -1, _colorUniform = -1;
};

}
