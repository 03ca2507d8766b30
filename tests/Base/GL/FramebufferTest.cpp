/*
 * Checks framebuffers by clearing or blitting into small attached textures and reading the pixels
 * back, so no shaders or meshes are needed. Attachments come first, then the completeness check
 * where a test has one, then the clear and the read. The formats read back take four bytes a
 * pixel, which lets a single helper fetch values from any of these images.
 */
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "Base/GL/BufferImage.h"
#include "Base/GL/Fence.h"
#include "Base/GL/Framebuffer.h"
#include "Base/GL/Renderbuffer.h"
#include "Base/GL/Texture2D.h"
#include "Base/GL/Texture2DArray.h"
#include "GLTestSupport.h"
#include "TestSupport.h"

namespace LumaraEngine::GL {
namespace {

class GLFramebuffer: public GLTest {};

// Steps by the row stride, since rows may be padded, and by four bytes a pixel. memcpy() avoids an
// unaligned or wrongly typed read. On a little-endian machine red is the lowest byte, so opaque
// red is 0xff0000ff. The position is not checked and has to lie inside the image.
std::uint32_t pixelAt(const Image2D& image, int x, int y) {
    std::uint32_t value;
    std::memcpy(&value, image.data().data() + image.rowStride()*y + 4*x, 4);
    return value;
}

TEST_F(GLFramebuffer, ClearedColourReadsBack) {
    Texture2D color;
    color.setStorage(1, TextureFormat::RGBA8, {4, 4});
    Framebuffer framebuffer{Range2Di{{0, 0}, {4, 4}}};
    framebuffer.attachTexture(Framebuffer::ColorAttachment{0}, color, 0);
    ASSERT_EQ(framebuffer.checkStatus(FramebufferTarget::Draw), Framebuffer::Status::Complete);
    framebuffer.clearColor(0, Color4{1.0f, 0.0f, 0.0f, 1.0f});
    // The upper corner is exclusive: from (1, 1) to (3, 4) is 2 × 3 pixels.
    const Image2D image = framebuffer.read(Range2Di{{1, 1}, {3, 4}}, PixelFormat::RGBA8Unorm);
    ASSERT_EQ(image.size(), Vector2i(2, 3));
    EXPECT_EQ(pixelAt(image, 1, 2), 0xff0000ffu);
}

TEST_F(GLFramebuffer, InvalidateIsAHintWithoutErrors) {
    Texture2D color;
    color.setStorage(1, TextureFormat::RGBA8, {2, 2});
    Renderbuffer depth;
    depth.setStorage(TextureFormat::DepthComponent24, {2, 2});
    Framebuffer framebuffer{Range2Di{{0, 0}, {2, 2}}};
    framebuffer.attachTexture(Framebuffer::ColorAttachment{0}, color, 0)
        .attachRenderbuffer(Framebuffer::BufferAttachment::Depth, depth);
    TestSupport::CapturedOutput output;
    // The contents are undefined afterwards, so the test checks just the errors and the status and
    // reads no pixels.
    framebuffer.invalidate({Framebuffer::ColorAttachment{0}, Framebuffer::BufferAttachment::Depth});
    EXPECT_EQ(output.errors(), "");
    EXPECT_EQ(framebuffer.checkStatus(FramebufferTarget::Draw), Framebuffer::Status::Complete);
}

TEST_F(GLFramebuffer, WithoutAttachmentsItIsIncomplete) {
    Framebuffer framebuffer{Range2Di{{0, 0}, {4, 4}}};
    EXPECT_EQ(framebuffer.checkStatus(FramebufferTarget::Draw), Framebuffer::Status::IncompleteMissingAttachment);
}

TEST_F(GLFramebuffer, ArrayLayerAndDepthRenderbufferAttach) {
    Texture2DArray layers;
    layers.setStorage(1, TextureFormat::R32UI, {2, 2, 3});
    Renderbuffer depth;
    depth.setStorage(TextureFormat::DepthComponent24, {2, 2});
    Framebuffer framebuffer{Range2Di{{0, 0}, {2, 2}}};
    // Attaches layer 2 at level 0. The clear below must reach that layer and leave layer 1 alone.
    framebuffer.attachTextureLayer(Framebuffer::ColorAttachment{0}, layers, 2, 0)
        .attachRenderbuffer(Framebuffer::BufferAttachment::Depth, depth);
    ASSERT_EQ(framebuffer.checkStatus(FramebufferTarget::Draw), Framebuffer::Status::Complete);
    // An integer format has to be cleared with integer values, hence the unsigned vector.
    framebuffer.clearColor(0, Vector4ui{7, 0, 0, 0}).clearDepth(1.0f);
    const Image2D layer2 = layers.image(0, 2, PixelFormat::R32UI);
    const Image2D layer1 = layers.image(0, 1, PixelFormat::R32UI);
    EXPECT_EQ(pixelAt(layer2, 1, 1), 7u);
    EXPECT_NE(pixelAt(layer1, 1, 1), 7u);
}

TEST_F(GLFramebuffer, ViewportAppliesWhenBound) {
    Framebuffer framebuffer{Range2Di{{1, 2}, {5, 8}}};
    framebuffer.bind();
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 1);
    EXPECT_EQ(viewport[1], 2);
    // GL reports a size and not a corner: 5 - 1 is 4 wide and 8 - 2 is 6 high.
    EXPECT_EQ(viewport[2], 4);
    EXPECT_EQ(viewport[3], 6);
    // The framebuffer is still bound, so the new viewport has to apply at once, without another
    // bind().
    framebuffer.setViewport(Range2Di{{0, 0}, {3, 3}});
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 3);
}

TEST_F(GLFramebuffer, AsynchronousReadBackThroughAFence) {
    Texture2D color;
    color.setStorage(1, TextureFormat::RGBA8, {3, 3});
    Framebuffer framebuffer{Range2Di{{0, 0}, {3, 3}}};
    framebuffer.attachTexture(Framebuffer::ColorAttachment{0}, color, 0);
    framebuffer.clearColor(0, Color4{0.0f, 1.0f, 0.0f, 1.0f});

    BufferImage2D image{PixelFormat::RGBA8Unorm};
    Fence fence;
    // A fence that has not been inserted yet does not count as signaled.
    EXPECT_FALSE(fence.isSignaled());
    framebuffer.read(Range2Di{{0, 0}, {3, 3}}, image);
    // Inserted after the read, so that its signal means the pixels have arrived in the buffer.
    fence.insert();
    EXPECT_TRUE(fence.isInserted());
    // The timeout is in nanoseconds, here five seconds, so a stuck driver fails the test instead
    // of hanging it.
    ASSERT_TRUE(fence.wait(5'000'000'000ull));
    EXPECT_TRUE(fence.isSignaled());
    EXPECT_EQ(image.size(), Vector2i(3, 3));
    /* Rows of 12 bytes, already 4-aligned */
    EXPECT_EQ(image.dataSize(), 36u);
    const Image2D pixels = image.image();
    ASSERT_EQ(pixels.size(), Vector2i(3, 3));
    // Opaque green: the second and the highest byte are set.
    EXPECT_EQ(pixelAt(pixels, 2, 2), 0xff00ff00u);
}

TEST_F(GLFramebuffer, BlitCopiesBetweenFramebuffers) {
    Texture2D a, b;
    a.setStorage(1, TextureFormat::RGBA8, {2, 2});
    b.setStorage(1, TextureFormat::RGBA8, {2, 2});
    Framebuffer source{Range2Di{{0, 0}, {2, 2}}}, target{Range2Di{{0, 0}, {2, 2}}};
    source.attachTexture(Framebuffer::ColorAttachment{0}, a, 0);
    target.attachTexture(Framebuffer::ColorAttachment{0}, b, 0);
    source.clearColor(0, Color4{0.0f, 0.0f, 1.0f, 1.0f});
    // Clears the target to a different colour, so the blue found below can only have come from the
    // blit.
    target.clearColor(0, Color4{0.0f, 0.0f, 0.0f, 0.0f});
    Framebuffer::blit(source, target, Range2Di{{0, 0}, {2, 2}}, Range2Di{{0, 0}, {2, 2}}, FramebufferClear::Color);
    EXPECT_EQ(pixelAt(target.read(Range2Di{{0, 0}, {2, 2}}, PixelFormat::RGBA8Unorm), 0, 1), 0xffff0000u);
}

}
}
