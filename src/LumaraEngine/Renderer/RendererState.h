#pragma once
// `RendererState`: the renderer's mirror of the GL state that pipeline records change. Every
// pipeline record reaches GL through apply(), which sends only what differs from the values last
// sent, so that per-draw pipeline changes stay cheap. Used on the thread that holds the GL context.

#include <cstdint>

#include "Base/GL/OpenGL.h"
#include "LumaraEngine/Data/Pipeline.h"

namespace LumaraEngine {

struct RendererState {
    // The values last sent to GL.
    Data::Pipeline current;
    // A copy the renderer never reads: the viewport keeps `current` here across a frame to restore
    // the GL state afterwards.
    Data::Pipeline saved;
    // While false the next apply() sends every value regardless of `current`.
    bool valid = false;

    // Sends the GL state of `pipeline` that differs from `current` (all of it while `valid` is
    // false): face culling, depth test, depth mask and function (only while depth testing is on),
    // blending, alpha to coverage, blend function and equation (only while blending is on),
    // stencil test, function and operation. `current` follows every call; `valid` becomes true.
    void apply(const Data::Pipeline& pipeline);
};

// The GL values of the pipeline record's indices. An index outside its table (a damaged record)
// gives the value of the default record: Less for depth, Always for stencil comparisons, One and
// Zero for the source and destination factors, Add and Keep.
GLenum comparisonFunctionGL(std::uint32_t index, GLenum fallback);
GLenum blendFactorGL(std::uint32_t index, GLenum fallback);
GLenum blendEquationGL(std::uint32_t index);
GLenum stencilOperationGL(std::uint32_t index);

}
