#pragma once
// The three full-screen programs of the selection outline, built from the editor shader group's
// "OutlineInit.frag" (seeds nearest covered positions from the selection mask), "OutlineStep.frag"
// (one jump-flooding step) and "OutlineDraw.frag" (blends the outline of a width over the target).
// `OutlinePass` drives them; each needs a current GL context.

#include <cstdint>

#include "Base/MathTypes.h"
#include "LumaraEngine/Shaders/FullScreenShaderProgram.h"

namespace LumaraEngine::GL { class Texture2D; }

namespace LumaraEngine::Shaders {

// The name of the editor's shader group, which holds the outline shaders.
inline constexpr const char* EditorShadersGroup = "LumaraEditorShaders";

class OutlineInit: public FullScreenShaderProgram {
public:
    // "OutlineInit" with its "mask" sampler on unit 0.
    OutlineInit();
    // Binds the selection mask to unit 0.
    OutlineInit& bindMaskTexture(GL::Texture2D& texture);
};

class OutlineStep: public FullScreenShaderProgram {
public:
    // "OutlineStep" with its "positions" sampler on unit 1.
    OutlineStep();
    // The distance in pixels of the neighbours this step looks at.
    OutlineStep& setSpacing(std::uint32_t spacing);
    // Binds the positions the step reads to unit 1.
    OutlineStep& bindPositionsTexture(GL::Texture2D& texture);

private:
    GLint _spacingUniform = -1;
};

class OutlineDraw: public FullScreenShaderProgram {
public:
    // "OutlineDraw" with "mask" on unit 0 and "positions" on unit 1.
    OutlineDraw();
    // The outline's width in pixels and its colour.
    OutlineDraw& setWidth(float width);
    OutlineDraw& setColor(const Color4& color);
    OutlineDraw& bindMaskTexture(GL::Texture2D& texture);
    OutlineDraw& bindPositionsTexture(GL::Texture2D& texture);

private:
    GLint _widthUniform = -1, _colorUniform = -1;
};

}
