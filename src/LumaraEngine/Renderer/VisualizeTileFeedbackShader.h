#pragma once
// `VisualizeTileFeedbackShader`: the debug view of the tile-feedback image (one colour per
// requested tile), drawn by the renderer's debug overlays with the internal
// "VisualizeTileFeedback.frag"; the feedback texture is read from unit 0.

#include "LumaraEngine/Shaders/FullScreenShaderProgram.h"

namespace LumaraEngine {

class VisualizeTileFeedbackShader: public Shaders::FullScreenShaderProgram {
public:
    // Compiles and links "VisualizeTileFeedback" (failures are logged by the checks) and points
    // "tileFeedback" at unit 0. Needs a current GL context.
    VisualizeTileFeedbackShader();
};

}
