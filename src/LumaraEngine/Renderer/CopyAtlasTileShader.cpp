/*
 * Builds the grid-view program and looks its uniform up once, so that the chainable setter can
 * write through the stored location without a name lookup.
 */
#include "LumaraEngine/Renderer/CopyAtlasTileShader.h"

#include "LumaraEngine/Shaders/InternalShaders.h"

namespace LumaraEngine {

CopyAtlasTileShader::CopyAtlasTileShader():
    FullScreenShaderProgram{"CopyAtlasTile", Shaders::loadInternalShader("CopyAtlasTile.frag", GL::Shader::Type::Fragment)}
{
    _layersPerRowUniform = uniformLocation("layersPerRow");
}

CopyAtlasTileShader& CopyAtlasTileShader::setLayersPerRow(std::int32_t count) {
    setUniform(_layersPerRowUniform, count);
    return *this;
}

}
