#pragma once
// `Shaders::PhongShader`: a mesh lit by one light with the Phong model (ambient, diffuse and a
// white specular term), positions and normals (location 5) taken to view space by a
// transformation matrix and a normal matrix. The viewport renders mesh thumbnails with it.

#include "Base/MathTypes.h"
#include "LumaraEditor/Shaders/OverlayShaderProgram.h"

namespace LumaraEngine::Shaders {

class PhongShader: public OverlayShaderProgram {
public:
    // Light at (0, 0, 1, 0) (directional, towards the viewer), diffuse (1, 1, 1, 1), ambient
    // (0, 0, 0, 1), shininess 80, identity matrices. A current GL context is required.
    PhongShader();
    explicit PhongShader(GL::NoCreateT) noexcept: OverlayShaderProgram{GL::NoCreate} {}

    // The light in view space: w 0 a direction towards the light, w 1 a point.
    PhongShader& setLightPosition(const Vector4& position);
    PhongShader& setDiffuseColor(const Color4& color);
    PhongShader& setAmbientColor(const Color4& color);
    PhongShader& setShininess(float shininess);
    PhongShader& setTransformationMatrix(const Matrix4& matrix);
    PhongShader& setNormalMatrix(const Matrix3& matrix);
    PhongShader& setProjectionMatrix(const Matrix4& matrix);

private:
    GLint _lightUniform = -1, _diffuseUniform = -1, _ambientUniform = -1, _shininessUniform = -1,
        _transformationUniform = -1, _normalUniform = -1, _projectionUniform = -1;
};

}
