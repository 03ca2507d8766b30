/*
 * Builds the heat map by overpainting: draw() covers the area given to setViewport() with
 * full-screen draws of rising count, and the stencil test lets a draw replace the colour only
 * where enough fragments were counted.
 */
#include "LumaraEngine/Shaders/OverdrawPass.h"

#include "Base/Assert.h"
#include "LumaraEngine/Data/Pipeline.h"
#include "LumaraEngine/Renderer/RendererState.h"

namespace LumaraEngine::Shaders {

namespace {

/* Comparison and stencil operation indices of the pipeline record */
constexpr std::uint32_t ComparisonLessOrEqual = 3;
constexpr std::uint32_t StencilKeep = 0;

}

Color4 OverdrawPass::rampColor(const int i) {
    const Color4 green{0.15294118f, 0.68235296f, 0.3764706f, 1.0f};
    const Color4 yellow{1.0f, 1.0f, 0.0f, 1.0f};
    const Color4 red{1.0f, 0.0f, 0.0f, 1.0f};
    if(i <= 5) {
        // Count 2 gives a = 0.4, so 0.6 green plus 0.4 yellow. Count 5 gives pure yellow, where
        // the second half takes over.
        const float a = float(i)/5.0f;
        return (1.0f - a)*green + a*yellow;
    }
    const float c = float(i - 5)/5.0f;
    return (1.0f - c)*yellow + c*red;
}

OverdrawPass::OverdrawPass(): _shader{std::make_unique<Overdraw>()} {}

OverdrawPass& OverdrawPass::setViewport(const Range2Di& vp) {
    if(vp.size().x*vp.size().y == 0) LUMARA_INTERNAL_ASSERT_FAILED("vp.size().product() != 0");
    _viewport = vp;
    return *this;
}

void OverdrawPass::draw(GL::Framebuffer& framebuffer, RendererState& state) {
    LUMARA_ASSERT(_shader, "OverdrawPass::draw(): the pass was constructed without a program");
    framebuffer.setViewport(_viewport).bind();

    const Vector2 offset{_viewport.min()};
    const Vector2 size{_viewport.size()};
    // The order must ascend, since the last passing draw sets the colour. A pixel counted 3 times
    // passes for 0 to 3 and keeps colour 3; counting down would leave it with colour 0.
    for(int i = 0; i <= 10; ++i) {
        Data::Pipeline pipeline;
        pipeline.depthTest = 0;
        pipeline.depthWrite = 1;
        pipeline.blending = 0;
        pipeline.stencilTest = 1;
        pipeline.stencilFunction = ComparisonLessOrEqual;
        pipeline.stencilReference = std::uint8_t(i);
        pipeline.stencilMask = 0xff;
        // Keeping the stencil value leaves the counts intact for the following draws.
        pipeline.stencilFail = pipeline.stencilDepthFail = pipeline.stencilPass = StencilKeep;
        state.apply(pipeline);

        _shader->setColor(rampColor(i));
        _shader->setViewport(offset, size);
        _shader->draw();
    }
}

}
