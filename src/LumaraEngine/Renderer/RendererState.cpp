/*
 * Translates pipeline records into GL calls, keeping a mirror so that unchanged values cost no
 * call. Small tables turn record indices into GL enums, with a fallback for indices past their
 * end. apply() walks the state group by group, compares each with `current`, and stores a field
 * only together with sending it. Code that changes any of this state directly has to restore it or
 * update `current`, or later comparisons go wrong.
 */
#include "LumaraEngine/Renderer/RendererState.h"

#include <array>

namespace LumaraEngine {

namespace {

// An entry's position is its encoding in pipeline records, so reordering changes what existing
// records mean. WebGL2Renderer also writes 4 as a literal and expects GL_EQUAL here.
constexpr std::array<GLenum, 8> ComparisonFunctions{
    GL_NEVER, GL_ALWAYS, GL_LESS, GL_LEQUAL, GL_EQUAL, GL_NOTEQUAL, GL_GEQUAL, GL_GREATER};
constexpr std::array<GLenum, 13> BlendFactors{
    GL_ZERO, GL_ONE, GL_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_COLOR, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
    GL_SRC_ALPHA, GL_SRC_ALPHA_SATURATE, GL_ONE_MINUS_SRC_ALPHA, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR,
    GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA};
constexpr std::array<GLenum, 5> BlendEquations{
    GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
// Position is the encoding here too: WebGL2Renderer writes 3 for its overdraw count, which picks
// GL_INCR.
constexpr std::array<GLenum, 8> StencilOperations{
    GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_INCR_WRAP, GL_DECR, GL_DECR_WRAP, GL_INVERT};

void setEnabled(GLenum capability, bool enabled) {
    if(enabled) glEnable(capability);
    else glDisable(capability);
}

}

GLenum comparisonFunctionGL(std::uint32_t index, GLenum fallback) {
    return index < ComparisonFunctions.size() ? ComparisonFunctions[index] : fallback;
}

GLenum blendFactorGL(std::uint32_t index, GLenum fallback) {
    return index < BlendFactors.size() ? BlendFactors[index] : fallback;
}

GLenum blendEquationGL(std::uint32_t index) {
    return index < BlendEquations.size() ? BlendEquations[index] : GL_FUNC_ADD;
}

GLenum stencilOperationGL(std::uint32_t index) {
    return index < StencilOperations.size() ? StencilOperations[index] : GL_KEEP;
}

void RendererState::apply(const Data::Pipeline& p) {
    Data::Pipeline& c = current;
    // Captured once, before any comparison: while `valid` is false, `current` says nothing
    // reliable about GL, so every group below is sent, the gated ones included.
    const bool all = !valid;

    if(all || p.doubleSided != c.doubleSided) {
        setEnabled(GL_CULL_FACE, p.doubleSided == 0);
        c.doubleSided = p.doubleSided;
    }

    if(all || p.depthTest != c.depthTest) {
        setEnabled(GL_DEPTH_TEST, p.depthTest != 0);
        c.depthTest = p.depthTest;
    }

    /* With depth testing off the mask and function do not matter: they are left as they are */
    if(all || p.depthTest) {
        // Compared with the last value sent, not the last one asked for. If a draw without depth
        // test asks for depthWrite 1 while the mask is off, current.depthWrite stays 0, and the
        // next depth-tested draw with 1 still sends the change.
        if(all || p.depthWrite != c.depthWrite) {
            glDepthMask(p.depthWrite ? GL_TRUE : GL_FALSE);
            c.depthWrite = p.depthWrite;
        }
        if(all || p.depthFunction != c.depthFunction) {
            glDepthFunc(comparisonFunctionGL(p.depthFunction, GL_LESS));
            c.depthFunction = p.depthFunction;
        }
    }

    if(all || p.blending != c.blending) {
        setEnabled(GL_BLEND, p.blending != 0);
        c.blending = p.blending;
    }

    if(all || p.sampleAlphaToCoverage != c.sampleAlphaToCoverage) {
        setEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE, p.sampleAlphaToCoverage != 0);
        c.sampleAlphaToCoverage = p.sampleAlphaToCoverage;
    }

    if(all || p.blending) {
        if(all || p.blendSrcRgb != c.blendSrcRgb || p.blendDestRgb != c.blendDestRgb ||
           p.blendSrcAlpha != c.blendSrcAlpha || p.blendDestAlpha != c.blendDestAlpha)
        {
            // All four factors travel in one call, so one changed factor resends the rest.
            glBlendFuncSeparate(blendFactorGL(p.blendSrcRgb, GL_ONE), blendFactorGL(p.blendDestRgb, GL_ZERO),
                blendFactorGL(p.blendSrcAlpha, GL_ONE), blendFactorGL(p.blendDestAlpha, GL_ZERO));
            c.blendSrcRgb = p.blendSrcRgb;
            c.blendDestRgb = p.blendDestRgb;
            c.blendSrcAlpha = p.blendSrcAlpha;
            c.blendDestAlpha = p.blendDestAlpha;
        }
        if(all || p.blendEqRgb != c.blendEqRgb || p.blendEqAlpha != c.blendEqAlpha) {
            glBlendEquationSeparate(blendEquationGL(p.blendEqRgb), blendEquationGL(p.blendEqAlpha));
            c.blendEqRgb = p.blendEqRgb;
            c.blendEqAlpha = p.blendEqAlpha;
        }
    }

    if(all || p.stencilTest != c.stencilTest) {
        setEnabled(GL_STENCIL_TEST, p.stencilTest != 0);
        c.stencilTest = p.stencilTest;
    }

    if(all || p.stencilFunction != c.stencilFunction || p.stencilReference != c.stencilReference ||
       p.stencilMask != c.stencilMask)
    {
        // Sent even while the stencil test is off, unlike the depth and blend groups. The mask
        // here applies to the comparison, not to stencil writes.
        glStencilFunc(comparisonFunctionGL(p.stencilFunction, GL_ALWAYS), GLint(p.stencilReference),
            GLuint(p.stencilMask));
        c.stencilFunction = p.stencilFunction;
        c.stencilReference = p.stencilReference;
        c.stencilMask = p.stencilMask;
    }

    if(all || p.stencilFail != c.stencilFail || p.stencilDepthFail != c.stencilDepthFail ||
       p.stencilPass != c.stencilPass)
    {
        glStencilOp(stencilOperationGL(p.stencilFail), stencilOperationGL(p.stencilDepthFail),
            stencilOperationGL(p.stencilPass));
        c.stencilFail = p.stencilFail;
        c.stencilDepthFail = p.stencilDepthFail;
        c.stencilPass = p.stencilPass;
    }

    valid = true;
}

}
