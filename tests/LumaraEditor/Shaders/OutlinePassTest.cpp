/*
 * Tests the pass that draws an outline around a mask, first its arithmetic and then its pixels.
 * The flood spacings and the viewport assertion are checked without creating GL objects. The
 * drawing test needs a context: it uploads a square mask, draws the pass into a cleared colour
 * texture and reads that back to compare the red channel at known distances from the square.
 */
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Base/GL/Framebuffer.h"
#include "Base/GL/Texture2D.h"
#include "GLTestSupport.h"
#include "LumaraEditor/Shaders/EditorShaders.h"
#include "LumaraEditor/Shaders/OutlinePass.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

TEST(OutlinePass, FloodStepsHalveFromTheLargestPowerBelowTheWidth) {
    const struct {
        float width;
        Vector2i size;
        std::vector<std::uint32_t> spacings;
    } cases[]{
        {4.0f, {64, 64}, {2, 1}},
        {2.0f, {64, 64}, {1}},
        {1.5f, {64, 64}, {}},
        {8.0f, {64, 64}, {4, 2, 1}},
        {9.0f, {64, 64}, {8, 4, 2, 1}},
        {0.0f, {64, 64}, {}},
        /* The diagonal of a 1 × 1 viewport is about 1.41 whatever the width */
        {4.0f, {1, 1}, {}},
        {100.0f, {3, 4}, {4, 2, 1}},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(testing::Message() << c.width << " in " << c.size.x << "x" << c.size.y);
        // The first spacing is the largest power of two strictly below the smaller of the width
        // and the viewport diagonal, so 4 starts at 2 but 9 starts at 8. For a width of 100 in 3 ×
        // 4 the diagonal of 5 decides, which gives 4, 2, 1.
        EXPECT_EQ(Shaders::OutlinePass::floodSpacings(c.width, c.size), c.spacings);
    }
}

TEST(OutlinePassDeathTest, ZeroViewportSizeAborts) {
    // Made with NoCreate, so the assertion is reached without a GL context.
    Shaders::OutlinePass pass{GL::NoCreate};
    EXPECT_DEATH(pass.setViewportSize({0, 16}),
        testing::HasSubstr("Assertion vp.product() != 0 failed at src/LumaraEditor/Shaders/OutlinePass.cpp:"));
}

struct OutlinePassTest: GL::GLTest {};

TEST_F(OutlinePassTest, OutlineSurroundsTheMaskWithTheColourForItsWidth) {
    Shaders::initLumaraEditorShaders();
    constexpr int Size = 64;

    /* The mask: a square from (20, 20) to (40, 40) */
    std::vector<char> maskPixels(Size*Size, 0);
    // The upper bounds are exclusive: the mask covers pixels 20 to 39, so 40 is the first pixel
    // outside on the right and above.
    for(int y = 20; y != 40; ++y)
        for(int x = 20; x != 40; ++x) maskPixels[y*Size + x] = char(255);
    GL::Texture2D mask;
    mask.setMinificationFilter(GL::SamplerFilter::Nearest).setMagnificationFilter(GL::SamplerFilter::Nearest)
        .setStorage(1, GL::TextureFormat::R8, {Size, Size})
        .setSubImage(0, {0, 0}, ImageView2D{PixelFormat::R8Unorm, {Size, Size}, std::span<const char>{maskPixels}});

    GL::Texture2D color;
    color.setStorage(1, GL::TextureFormat::RGBA8, {Size, Size});
    GL::Framebuffer target{Range2Di{{0, 0}, {Size, Size}}};
    target.attachTexture(GL::Framebuffer::ColorAttachment{0}, color, 0);
    // Starts from zero red, so any red read back was put there by the pass.
    target.clearColor(0, Color4{0.0f, 0.0f, 0.0f, 0.0f});

    Shaders::OutlinePass pass;
    pass.setViewportSize({Size, Size}).setMaskTexture(mask).setWidth(4.0f).setColor({1.0f, 0.0f, 0.0f, 0.6f});
    pass.draw(target);

    const Image2D image = target.read(Range2Di{{0, 0}, {Size, Size}}, PixelFormat::RGBA8Unorm);
    ASSERT_EQ(image.size(), (Vector2i{Size, Size}));
    // The cast to unsigned char comes before the one to int, as a plain char may be signed and
    // would turn 153 into a negative number.
    const auto red = [&](int x, int y) { return int(static_cast<unsigned char>(image.data()[(y*Size + x)*4])); };
    /* Source alpha blending: red = colour alpha × alpha of the outline */
    const struct {
        const char* name;
        int x, y;
        // An outlined pixel holds 1.0 × 0.6 × 255 = 153. With a width of 4, pixel 17 lies 3 px
        // from the mask's first column and is coloured, while pixel 16 at 4 px is already outside.
        int expected;
    } cases[]{
        {"inside", 30, 30, 0},
        {"inside at the edge", 20, 30, 0},
        {"1 px left", 19, 30, 153},
        {"1 px right", 40, 30, 153},
        {"1 px above", 30, 40, 153}, {"3 px left", 17, 30, 153},
        {"4 px left", 16, 30, 0},
        {"6 px below", 30, 13, 0},
        {"far away", 2, 2, 0},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(red(c.x, c.y), c.expected, 2);
    }
}

}
