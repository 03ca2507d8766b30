#pragma once
// `VisualizeVirtualAtlasShader`: the debug view of the virtual texture at one level, drawn by the
// renderer's debug overlays with the internal "VisualizeVirtualAtlas.frag": the indirection
// texture on unit 0 says which tile of the tile cache (unit 1) shows where.

#include <cstdint>

#include "LumaraEngine/Shaders/FullScreenShaderProgram.h"

namespace LumaraEngine {

class VisualizeVirtualAtlasShader: public Shaders::FullScreenShaderProgram {
public:
    // Compiles and links "VisualizeVirtualAtlas" (failures are logged by the checks) and points
    // "indirection" at unit 0 and "tileCache" at unit 1. Needs a current GL context.
    VisualizeVirtualAtlasShader();

    // The level of the virtual texture to show.
    VisualizeVirtualAtlasShader& setLayer(std::int32_t level);
    GLint layerUniform() const { return _layerUniform; }

private:
    GLint _layerUniform = -1;
};

}
