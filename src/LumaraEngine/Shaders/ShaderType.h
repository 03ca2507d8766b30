#pragma once
// `Shaders::ShaderType`: what a packaged shader is used for. The asset compiler maps the project's
// shader types to it and the scene file stores it with each shader as one byte.

#include <cstdint>

namespace LumaraEngine::Shaders {

enum class ShaderType: std::uint8_t {
    ScreenSpaceQuad = 0,
    Forward = 1,
    Depth = 2,
    TileFeedback = 3,
    Skinning = 4,
    Text = 5,
    MeshVisualizer = 6,
};

}
