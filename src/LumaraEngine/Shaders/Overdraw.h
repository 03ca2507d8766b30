#pragma once
// The overdraw heat-map program: a full-screen pass over the internal "Overdraw.frag" that writes
// one uniform colour. OverdrawPass draws it once per overdraw count against the stencil buffer.

#include "Base/MathTypes.h"
#include "LumaraEngine/Shaders/FullScreenShaderProgram.h"

namespace LumaraEngine::Shaders {

class Overdraw: public FullScreenShaderProgram {
public:
    // Compiles and links "Overdraw" (failures are logged by the shader checks). Needs a current GL
    // context.
    Overdraw();

    // Sets the colour every fragment gets.
    Overdraw& setColor(const Color4& color);

private:
    GLint _colorUniform = -1;
};

}
