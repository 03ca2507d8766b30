/*
 * Only picks the fragment source and display name; compiling, linking and drawing come from the
 * base class.
 */
#include "LumaraEngine/Shaders/IrradianceProbeBakerShader.h"

#include "LumaraEngine/Shaders/InternalShaders.h"

namespace LumaraEngine::Shaders {

IrradianceProbeBakerShader::IrradianceProbeBakerShader():
    FullScreenShaderProgram{"Irradiance IBL", loadInternalShader("IrradianceIBLBaker.frag", GL::Shader::Type::Fragment)} {}

}
