/*
 * Checks the overdraw display: the colour ramp over draw counts, the viewport rule, and a whole
 * pass on a 16 × 16 target. The drawing test counts draws twice, in the stencil buffer through
 * scissored draws and in an array on the CPU. The pass then turns the stencil counts into colours,
 * and each pixel read back is compared with the ramp colour of its CPU count. One RendererState
 * goes through both the counting and the pass, so the pass starts from the state the counting
 * left.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Base/GL/Framebuffer.h"
#include "Base/GL/Renderbuffer.h"
#include "Base/GL/Texture2D.h"
#include "GLTestSupport.h"
#include "LumaraEngine/Data/Pipeline.h"
#include "LumaraEngine/Renderer/RendererState.h"
#include "LumaraEngine/Shaders/Overdraw.h"
#include "LumaraEngine/Shaders/OverdrawPass.h"
#include "TestSupport.h"

namespace LumaraEngine::Shaders {
namespace {

// The ramp has two halves of five steps, green to yellow up to 5 and yellow to red up to 10. Pass
// 6 is one step into the second half, so its green channel is 1 - 1/5 = 0.8.
TEST(OverdrawRamp, GreenThroughYellowToRed) {
    struct Case { int pass; Color4 color; };
    const Case cases[]{
        {0, {39.0f/255.0f, 174.0f/255.0f, 96.0f/255.0f, 1.0f}},
        {5, {1.0f, 1.0f, 0.0f, 1.0f}},
        {6, {1.0f, 0.8f, 0.0f, 1.0f}},
        {10, {1.0f, 0.0f, 0.0f, 1.0f}},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.pass);
        const Color4 color = OverdrawPass::rampColor(c.pass);
        for(int i = 0; i != 4; ++i) EXPECT_NEAR(color[i], c.color[i], 1e-6f) << i;
    }
    /* Halfway to yellow: the mean of green and yellow */
    const Color4 two = OverdrawPass::rampColor(2);
    // Two of five steps weigh green with 0.6 and yellow with 0.4. Yellow has no blue, so z below
    // is green's share alone.
    EXPECT_NEAR(two.x, 0.6f*0.15294118f + 0.4f, 1e-6f);
    EXPECT_NEAR(two.z, 0.6f*0.3764706f, 1e-6f);
}

TEST(OverdrawRamp, EmptyViewportAborts) {
    OverdrawPass pass{GL::NoCreate};
    pass.setViewport(Range2Di{{1, 2}, {3, 5}});
    EXPECT_EQ(pass.viewport(), (Range2Di{{1, 2}, {3, 5}}));
    // From (1, 2) to (5, 2) is 4 wide and 0 high, so the product is 0. The death happens in a
    // child process and this one goes on.
    EXPECT_DEATH(pass.setViewport(Range2Di{{1, 2}, {5, 2}}),
        testing::HasSubstr("Assertion vp.size().product() != 0 failed at "));
    /* A pass without a program refuses to draw instead of crashing */
    GL::Framebuffer framebuffer{GL::NoCreate};
    RendererState state;
    LUMARA_EXPECT_ABORT(pass.draw(framebuffer, state),
        "OverdrawPass::draw(): the pass was constructed without a program");
}

class OverdrawGL: public GL::GLTest {
protected:
    void SetUp() override {
        GL::GLTest::SetUp();
        if(HasFatalFailure()) return;
        _color = GL::Texture2D{};
        _color.setStorage(1, GL::TextureFormat::RGBA8, {Size, Size});
        _stencil = GL::Renderbuffer{};
        _stencil.setStorage(GL::TextureFormat::Depth24Stencil8, {Size, Size});
        _framebuffer = GL::Framebuffer{Range2Di{{0, 0}, {Size, Size}}};
        _framebuffer.attachTexture(GL::Framebuffer::ColorAttachment{0}, _color, 0)
            .attachRenderbuffer(GL::Framebuffer::BufferAttachment::DepthStencil, _stencil)
            .clearColor(0, Color4{0.0f, 0.0f, 1.0f, 1.0f})
            .clearDepthStencil(1.0f, 0);
    }

    static constexpr int Size = 16;
    // The fixture is constructed before SetUp() has a context, so the members start without GL
    // objects and get real ones there.
    GL::Texture2D _color{GL::NoCreate};
    GL::Renderbuffer _stencil{GL::NoCreate};
    GL::Framebuffer _framebuffer{GL::NoCreate};
};

TEST_F(OverdrawGL, EachPixelGetsTheColourOfItsDrawCount) {
    /* Overlapping rectangles drawn with stencil increments, as the renderer's overdraw tracking
       counts fragments; the same counts kept on the CPU */
    const Range2Di rectangles[]{
        {{0, 0}, {16, 13}}, {{2, 2}, {12, 12}}, {{4, 4}, {14, 14}}, {{5, 0}, {9, 16}}, {{6, 6}, {8, 8}},
        {{6, 6}, {8, 8}}, {{6, 6}, {7, 7}}, {{6, 6}, {7, 7}}, {{6, 6}, {7, 7}}, {{6, 6}, {7, 7}},
        {{6, 6}, {7, 7}}, {{6, 6}, {7, 7}}, {{6, 6}, {7, 7}}, {{10, 0}, {11, 3}},
    };
    std::vector<int> counts(Size*Size, 0);
    Overdraw counter;
    counter.setColor(Color4{1.0f, 1.0f, 1.0f, 1.0f});
    RendererState state;
    Data::Pipeline increment;
    // Without the depth test no fragment is lost to depth, so each draw adds one to every pixel
    // inside the scissor.
    increment.depthTest = 0;
    increment.stencilTest = 1;
    increment.stencilPass = 3; /* Increment */
    state.apply(increment);
    _framebuffer.bind();
    glEnable(GL_SCISSOR_TEST);
    for(const Range2Di& r: rectangles) {
        glScissor(r.min().x, r.min().y, r.size().x, r.size().y);
        counter.draw();
        for(int y = r.min().y; y != r.max().y; ++y) for(int x = r.min().x; x != r.max().x; ++x)
            ++counts[y*Size + x];
    }
    // Clears obey the scissor, so it has to be off first. Clearing only the colour removes what
    // the counter painted and keeps the stencil counts for the pass.
    glDisable(GL_SCISSOR_TEST);
    _framebuffer.clearColor(0, Color4{0.0f, 0.0f, 1.0f, 1.0f});
    /* Counts from 0 (the top rows) to 13; the viewport below leaves the outer ring out */
    ASSERT_EQ(counts[6*Size + 6], 13);
    ASSERT_EQ(counts[1*Size + 10], 2);
    ASSERT_EQ(counts[14*Size + 1], 0);

    OverdrawPass pass;
    pass.setViewport(Range2Di{{1, 1}, {15, 15}});
    pass.draw(_framebuffer, state);

    const Image2D image = _framebuffer.read(Range2Di{{0, 0}, {Size, Size}}, PixelFormat::RGBA8Unorm);
    const auto* bytes = reinterpret_cast<const unsigned char*>(image.data().data());
    for(int y = 0; y != Size; ++y) for(int x = 0; x != Size; ++x) {
        const unsigned char* p = bytes + 4*(y*Size + x);
        const bool inside = x >= 1 && x < 15 && y >= 1 && y < 15;
        // Counts above 10 share the colour of 10: pixel (6, 6) with 13 draws has to be full red.
        // The outer ring keeps the blue of the clear, which shows that the pass stays in its
        // viewport.
        const Color4 expected = inside ? OverdrawPass::rampColor(std::min(counts[y*Size + x], 10)) :
            Color4{0.0f, 0.0f, 1.0f, 1.0f};
        for(int i = 0; i != 4; ++i)
            ASSERT_NEAR(p[i], expected[i]*255.0f, 1.0f) << x << " " << y << " channel " << i;
    }
    /* The pass counted nothing itself: the stencil state it leaves keeps values */
    EXPECT_EQ(state.current.stencilReference, 10);
    EXPECT_EQ(state.current.stencilFunction, 3u);
    EXPECT_EQ(state.current.stencilPass, 0u);
    EXPECT_EQ(state.current.depthTest, 0);
}

}
}
