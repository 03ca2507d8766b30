#pragma once
// The full-screen program that bakes the diffuse irradiance of an equirectangular environment
// ("IrradianceIBLBaker.frag"). The environment is read from texture unit 0.

#include "LumaraEngine/Shaders/FullScreenShaderProgram.h"

namespace LumaraEngine::Shaders {

class IrradianceProbeBakerShader: public FullScreenShaderProgram {
public:
    // Compiles and links the program "Irradiance IBL" (current GL context required).
    IrradianceProbeBakerShader();
};

}
