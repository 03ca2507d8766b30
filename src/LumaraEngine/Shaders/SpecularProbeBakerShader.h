#pragma once
// The full-screen program that prefilters an equirectangular environment for one GGX roughness
// ("SpecularIBLBaker.frag"). The environment is read from texture unit 0.

#include "LumaraEngine/Shaders/FullScreenShaderProgram.h"

namespace LumaraEngine::Shaders {

class SpecularProbeBakerShader: public FullScreenShaderProgram {
public:
    // Compiles and links the program "Specular IBL" and looks up "roughness" (current GL context
    // required).
    SpecularProbeBakerShader();

    // Location of the "roughness" uniform; -1 when the program did not link.
    GLint roughnessUniform() const { return _roughnessUniform; }
    // Sets the roughness the next draw prefilters for, 0 (mirror) to 1.
    SpecularProbeBakerShader& setRoughness(float roughness);

private:
    GLint _roughnessUniform = -1;
};

}
