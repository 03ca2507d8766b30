/*
 * Builds the full-screen prefilter program from an internal fragment source and keeps its
 * roughness location, which setRoughness() writes to before a draw.
 */
#include "LumaraEngine/Shaders/SpecularProbeBakerShader.h"

#include "LumaraEngine/Shaders/InternalShaders.h"

namespace LumaraEngine::Shaders {

SpecularProbeBakerShader::SpecularProbeBakerShader():
    FullScreenShaderProgram{"Specular IBL", loadInternalShader("SpecularIBLBaker.frag", GL::Shader::Type::Fragment)}
{
    _roughnessUniform = uniformLocation("roughness");
}

SpecularProbeBakerShader& SpecularProbeBakerShader::setRoughness(float roughness) {
    setUniform(_roughnessUniform, roughness);
    return *this;
}

}
