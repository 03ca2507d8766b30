#pragma once
// `CopyDepthShader`: the debug view of one layer of a depth array texture (a shadow map) as grey,
// drawn by the renderer's debug overlays with the internal "CopyDepth.frag". The depth texture is
// read from texture unit 0 and must not compare (compare mode none).

#include <cstdint>

#include "LumaraEngine/Shaders/FullScreenShaderProgram.h"

namespace LumaraEngine {

class CopyDepthShader: public Shaders::FullScreenShaderProgram {
public:
    // Compiles and links "CopyDepth" (failures are logged by the checks). Needs a current GL context.
    CopyDepthShader();

    // The layer to show.
    CopyDepthShader& setLayer(std::int32_t layer);
    GLint layerUniform() const { return _layerUniform; }

private:
    GLint _layerUniform = -1;
};

}
