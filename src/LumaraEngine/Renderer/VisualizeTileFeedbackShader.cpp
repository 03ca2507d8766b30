/*
 * Sets the sampler unit once at construction; a uniform's value stays with its linked program, so
 * draws need not repeat it.
 */
#include "LumaraEngine/Renderer/VisualizeTileFeedbackShader.h"

#include "LumaraEngine/Shaders/InternalShaders.h"

namespace LumaraEngine {

VisualizeTileFeedbackShader::VisualizeTileFeedbackShader():
    FullScreenShaderProgram{"VisualizeTileFeedback",
        Shaders::loadInternalShader("VisualizeTileFeedback.frag", GL::Shader::Type::Fragment)}
{
    setUniform(uniformLocation("tileFeedback"), std::int32_t{0});
}

}
