/*
 * Looks the layer uniform up at construction; the setter then writes through the stored location
 * and returns the shader for chaining.
 */
#include "LumaraEngine/Renderer/CopyDepthShader.h"

#include "LumaraEngine/Shaders/InternalShaders.h"

namespace LumaraEngine {

CopyDepthShader::CopyDepthShader():
    FullScreenShaderProgram{"CopyDepth", Shaders::loadInternalShader("CopyDepth.frag", GL::Shader::Type::Fragment)}
{
    _layerUniform = uniformLocation("layer");
}

CopyDepthShader& CopyDepthShader::setLayer(std::int32_t layer) {
    setUniform(_layerUniform, layer);
    return *this;
}

}
