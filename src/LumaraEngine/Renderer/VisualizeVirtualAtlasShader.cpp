/*
 * Fixes both sampler units at construction, since they stay with the program, and leaves the level
 * as the one value to set between draws.
 */
#include "LumaraEngine/Renderer/VisualizeVirtualAtlasShader.h"

#include "LumaraEngine/Shaders/InternalShaders.h"

namespace LumaraEngine {

VisualizeVirtualAtlasShader::VisualizeVirtualAtlasShader():
    FullScreenShaderProgram{"VisualizeVirtualAtlas",
        Shaders::loadInternalShader("VisualizeVirtualAtlas.frag", GL::Shader::Type::Fragment)}
{
    _layerUniform = uniformLocation("layer");
    setUniform(uniformLocation("indirection"), std::int32_t{0});
    setUniform(uniformLocation("tileCache"), std::int32_t{1});
}

// The level goes into the uniform named "layer".
VisualizeVirtualAtlasShader& VisualizeVirtualAtlasShader::setLayer(std::int32_t level) {
    setUniform(_layerUniform, level);
    return *this;
}

}
