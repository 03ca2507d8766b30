/*
 * Looks the colour uniform up once at construction, so that setColor() can write it directly and
 * be chained with other calls.
 */
#include "LumaraEngine/Shaders/Overdraw.h"

#include "LumaraEngine/Shaders/InternalShaders.h"

namespace LumaraEngine::Shaders {

Overdraw::Overdraw(): FullScreenShaderProgram{"Overdraw", loadInternalShader("Overdraw.frag", GL::Shader::Type::Fragment)} {
    _colorUniform = uniformLocation("color");
}

Overdraw& Overdraw::setColor(const Color4& color) {
    setUniform(_colorUniform, color);
    return *this;
}

}
