/*
 * Lights a mesh per pixel in view space and feeds the GLSL programs below from C++ setters. The
 * constructor compiles both stages through the base class, looks up the uniform locations and then
 * writes a default to each uniform through the same setters callers use. A setter writes straight
 * to the program and keeps no copy on the C++ side, so a value stays in force for later draws
 * until it is set again.
 */
#include "LumaraEditor/Shaders/PhongShader.h"

namespace LumaraEngine::Shaders {

namespace {

constexpr const char* PhongVertexSource = R"(
layout(location = 0) in highp vec3 position;
layout(location = 5) in mediump vec3 normal;
uniform highp mat4 transformationMatrix;
uniform mediump mat3 normalMatrix;
uniform highp mat4 projectionMatrix;
out highp vec3 viewPosition;
out mediump vec3 viewNormal;
void main() {
    highp vec4 transformed = transformationMatrix*vec4(position, 1.0);
    viewPosition = transformed.xyz;
    viewNormal = normalMatrix*normal;
    gl_Position = projectionMatrix*transformed;
}
)";

// View space puts the eye at the origin, so -viewPosition points towards the viewer. A zero normal
// stays zero instead of being normalized, which would divide by zero; diffuse and specular are
// then 0 and only the ambient colour is left. The test on diffuse keeps highlights off surfaces
// turned away from the light. Alpha comes from diffuseColor alone.
constexpr const char* PhongFragmentSource = R"(
uniform highp vec4 lightPosition;
uniform lowp vec4 diffuseColor;
uniform lowp vec4 ambientColor;
uniform mediump float shininess;
in highp vec3 viewPosition;
in mediump vec3 viewNormal;
out lowp vec4 fragmentColor;
void main() {
    highp vec3 toLight = normalize(lightPosition.w == 0.0 ? lightPosition.xyz : lightPosition.xyz - viewPosition);
    mediump vec3 n = length(viewNormal) > 0.0 ? normalize(viewNormal) : vec3(0.0);
    lowp float diffuse = max(dot(n, toLight), 0.0);
    highp vec3 reflected = reflect(-toLight, n);
    lowp float specular = diffuse > 0.0 ? pow(max(dot(normalize(-viewPosition), reflected), 0.0), shininess) : 0.0;
    fragmentColor = vec4(ambientColor.rgb + diffuseColor.rgb*diffuse + vec3(specular), diffuseColor.a);
}
)";

}

PhongShader::PhongShader(): OverlayShaderProgram{PhongVertexSource, {}, PhongFragmentSource} {
    // The lookups need a linked program, which the base constructor has produced by now, and the
    // setters below need the locations.
    _lightUniform = uniformLocation("lightPosition");
    _diffuseUniform = uniformLocation("diffuseColor");
    _ambientUniform = uniformLocation("ambientColor");
    _shininessUniform = uniformLocation("shininess");
    _transformationUniform = uniformLocation("transformationMatrix");
    _normalUniform = uniformLocation("normalMatrix");
    _projectionUniform = uniformLocation("projectionMatrix");
    setLightPosition({0.0f, 0.0f, 1.0f, 0.0f});
    setDiffuseColor({1.0f, 1.0f, 1.0f, 1.0f});
    setAmbientColor({0.0f, 0.0f, 0.0f, 1.0f});
    setShininess(80.0f);
    setTransformationMatrix(Matrix4{1.0f});
    setNormalMatrix(Matrix3{1.0f});
    setProjectionMatrix(Matrix4{1.0f});
}

PhongShader& PhongShader::setLightPosition(const Vector4& position) { setUniform(_lightUniform, position); return *this; }
PhongShader& PhongShader::setDiffuseColor(const Color4& color) { setUniform(_diffuseUniform, color); return *this; }
PhongShader& PhongShader::setAmbientColor(const Color4& color) { setUniform(_ambientUniform, color); return *this; }
PhongShader& PhongShader::setShininess(const float shininess) { setUniform(_shininessUniform, shininess); return *this; }
PhongShader& PhongShader::setTransformationMatrix(const Matrix4& matrix) { setUniform(_transformationUniform, matrix); return *this; }
// Not derived from the transformation matrix: a caller that changes the rotation or scaling there
// has to set this one too, or the lighting keeps the old orientation.
PhongShader& PhongShader::setNormalMatrix(const Matrix3& matrix) { setUniform(_normalUniform, matrix); return *this; }
PhongShader& PhongShader::setProjectionMatrix(const Matrix4& matrix) { setUniform(_projectionUniform, matrix); return *this; }

}
