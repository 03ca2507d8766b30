#pragma once
// `CopyAtlasTileShader`: the debug view of a 2D array texture's layers side by side in a grid
// (the texture atlas, the tile cache), drawn by the renderer's debug overlays with the internal
// "CopyAtlasTile.frag". The array texture is read from texture unit 0.

#include <cstdint>

#include "LumaraEngine/Shaders/FullScreenShaderProgram.h"

namespace LumaraEngine {

class CopyAtlasTileShader: public Shaders::FullScreenShaderProgram {
public:
    // Compiles and links "CopyAtlasTile" (failures are logged by the checks). Needs a current GL
    // context.
    CopyAtlasTileShader();

    // Layers per row of the grid.
    CopyAtlasTileShader& setLayersPerRow(std::int32_t count);
    GLint layersPerRowUniform() const { return _layersPerRowUniform; }

private:
    GLint _layersPerRowUniform = -1;
};

}
