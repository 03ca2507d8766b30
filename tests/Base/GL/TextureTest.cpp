/*
 * Uploads known bytes into textures, reads them back through the driver and compares, so that
 * format mapping, row padding, layer addressing and block compression are checked end to end. The
 * usual path is setStorage() to fix format and size, setSubImage() or setCompressedSubImage() from
 * an image view, then image() into an owned Image2D. Failures are expected as printed errors with
 * an empty result, while an unmapped format aborts. The tests of the format table and its printing
 * use plain TEST, as they make no GL calls.
 */
#include <cstring>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "Base/GL/Context.h"
#include "Base/GL/Renderbuffer.h"
#include "Base/GL/Texture2D.h"
#include "Base/GL/Texture2DArray.h"
#include "GLTestSupport.h"
#include "TestSupport.h"

namespace LumaraEngine::GL {
namespace {

class GLTexture: public GLTest {};

// Each value keeps its low eight bits, so 255 or 0xf8 can be written directly although char may be
// signed.
std::vector<char> bytes(std::initializer_list<int> values) {
    std::vector<char> out;
    for(int value: values) out.push_back(char(value));
    return out;
}

TEST(GLTextureFormat, PixelFormatsMapToStorageAndTransfer) {
    struct Case { PixelFormat pixel; TextureFormat texture; GLenum format, type; };
    const Case cases[]{
        {PixelFormat::RGBA8Unorm, TextureFormat::RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},
        {PixelFormat::RGB8Srgb, TextureFormat::SRGB8, GL_RGB, GL_UNSIGNED_BYTE},
        {PixelFormat::R16UI, TextureFormat::R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT},
        {PixelFormat::RG32I, TextureFormat::RG32I, GL_RG_INTEGER, GL_INT},
        {PixelFormat::RGBA16F, TextureFormat::RGBA16F, GL_RGBA, GL_HALF_FLOAT},
        {PixelFormat::R32F, TextureFormat::R32F, GL_RED, GL_FLOAT},
        {PixelFormat::Depth32F, TextureFormat::DepthComponent32F, GL_DEPTH_COMPONENT, GL_FLOAT},
        {PixelFormat::Depth24UnormStencil8UI, TextureFormat::Depth24Stencil8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8},
    };
    for(const Case& c: cases) {
        // The trace prints the format's number, which tells the failing row of the table apart.
        SCOPED_TRACE(std::uint32_t(c.pixel));
        EXPECT_EQ(textureFormat(c.pixel), c.texture);
        EXPECT_EQ(pixelTransfer(c.pixel).format, c.format);
        EXPECT_EQ(pixelTransfer(c.pixel).type, c.type);
    }
    EXPECT_EQ(textureFormat(CompressedPixelFormat::Bc3RGBAUnorm), TextureFormat::CompressedRGBAS3tcDxt5);
    EXPECT_EQ(textureFormat(CompressedPixelFormat::Etc2RGBA8Srgb), TextureFormat::CompressedSRGB8Alpha8Etc2Eac);
    // hasTextureFormat() answers for a format without a GL counterpart, whereas textureFormat()
    // aborts on one. Code that takes formats from outside has to ask first.
    EXPECT_FALSE(hasTextureFormat(PixelFormat::R8Srgb));
    EXPECT_FALSE(hasTextureFormat(CompressedPixelFormat::PvrtcRGB2bppUnorm));
    LUMARA_EXPECT_ABORT(textureFormat(PixelFormat::RG8Srgb), "GL::textureFormat(): unsupported format 10");
}

TEST_F(GLTexture, Texture2DUploadsAndReadsBackALevel) {
    Texture2D texture;
    // Two levels of a 2×2 texture are 2×2 and 1×1. Only level 0 gets pixels below.
    texture.setStorage(2, TextureFormat::RGBA8, {2, 2});
    EXPECT_EQ(texture.size(), Vector2i(2, 2));
    EXPECT_EQ(texture.size(1), Vector2i(1, 1));
    const std::vector<char> pixels = bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    texture.setSubImage(0, {0, 0}, ImageView2D{PixelFormat::RGBA8Unorm, {2, 2}, std::span<const char>{pixels}});
    const Image2D image = texture.image(0, PixelFormat::RGBA8Unorm);
    ASSERT_EQ(image.size(), Vector2i(2, 2));
    // A row is 2 × 4 = 8 bytes, already a multiple of four, so the image read back has no padding
    // and can be compared as one run.
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), image.data().begin()));
}

TEST_F(GLTexture, Texture2DHonoursThePixelStorageOfTheView) {
    /* Three one-byte pixels per row padded to four bytes (the default alignment) */
    Texture2D texture;
    texture.setStorage(1, TextureFormat::R8, {3, 2});
    const std::vector<char> padded = bytes({1, 2, 3, 0, 4, 5, 6, 0});
    texture.setSubImage(0, {0, 0}, ImageView2D{PixelFormat::R8Unorm, {3, 2}, std::span<const char>{padded}});
    const Image2D image = texture.image(0, PixelFormat::R8Unorm);
    const auto rows = image.pixels();
    // An upload that took the rows as tightly packed would start the second one at the padding
    // byte, giving 0, 4, 5 instead of 4, 5, 6.
    EXPECT_EQ(rows[0][2], 3);
    EXPECT_EQ(rows[1][0], 4);
    EXPECT_EQ(rows[1][2], 6);
}

TEST_F(GLTexture, Texture2DStorageFailureIsReported) {
    Texture2D texture;
    TestSupport::CapturedOutput output;
    // GL requires a width of at least 1 for texture storage, so the zero width makes the driver
    // raise the error.
    texture.setStorage(1, TextureFormat::RGBA8, {0, 4});
    EXPECT_EQ(output.errors(), "GL error 0x0501 (GL_INVALID_VALUE) in GL::Texture2D::setStorage()\n");
    EXPECT_EQ(texture.size(), Vector2i(0, 0));
}

TEST_F(GLTexture, Texture2DArrayLayersAreIndependent) {
    Texture2DArray texture;
    texture.setStorage(1, TextureFormat::R32UI, {2, 1, 3});
    EXPECT_EQ(texture.size(), Vector3i(2, 1, 3));
    const std::uint32_t layers[]{10, 11, 20, 21, 30, 31};
    texture.setSubImage(0, {0, 0, 0}, {2, 1, 3}, PixelFormat::R32UI, layers);
    const std::uint32_t replacement[]{99, 98};
    // The z offset of 1 selects the middle layer, and the view replaces just that one. Its 8 bytes
    // are two 32-bit pixels.
    texture.setSubImage(0, {0, 0, 1}, ImageView2D{PixelFormat::R32UI, {2, 1},
        std::span<const char>{reinterpret_cast<const char*>(replacement), 8}});
    for(int layer = 0; layer != 3; ++layer) {
        SCOPED_TRACE(layer);
        const Image2D image = texture.image(0, layer, PixelFormat::R32UI);
        // This has to be an ASSERT, since the memcpy below reads 8 bytes whatever the size is.
        ASSERT_EQ(image.data().size(), 8u);
        std::uint32_t read[2];
        std::memcpy(read, image.data().data(), 8);
        // Layer 2 starts at index 2 × 2 = 4 and must still read 30 and 31; layer 1 must read 99
        // and 98.
        EXPECT_EQ(read[0], layer == 1 ? 99u : layers[2*layer]);
        EXPECT_EQ(read[1], layer == 1 ? 98u : layers[2*layer + 1]);
    }
    TestSupport::CapturedOutput output;
    EXPECT_EQ(texture.image(0, 3, PixelFormat::R32UI).size(), Vector2i(0, 0));
    EXPECT_EQ(output.errors(), "GL::Texture2DArray::image(): layer 3 out of range for 3 layers\n");
}

TEST_F(GLTexture, CompressedBlocksUploadIntoBothKinds) {
    if(!Context::current().isExtensionSupported("GL_EXT_texture_compression_s3tc"))
        GTEST_SKIP() << "the driver has no S3TC";
    /* One BC1 block: both end colours pure red in RGB565, every index 0 */
    const std::vector<char> block = bytes({0x00, 0xf8, 0x00, 0xf8, 0, 0, 0, 0});
    // Colours in a block are little-endian, so the bytes 0x00, 0xf8 are 0xf800, which has just the
    // five red bits set. One 4×4 block covers the whole image.
    const CompressedImageView2D view{CompressedPixelFormat::Bc1RGBAUnorm, {4, 4}, std::span<const char>{block}};

    Texture2D texture;
    texture.setStorage(1, textureFormat(CompressedPixelFormat::Bc1RGBAUnorm), {4, 4});
    texture.setCompressedSubImage(0, {0, 0}, view);
    // Asking for RGBA8 makes the driver decompress the block: 16 pixels of 4 bytes are the 64
    // expected below.
    const Image2D image = texture.image(0, PixelFormat::RGBA8Unorm);
    ASSERT_EQ(image.data().size(), 64u);
    // Bytes 60 to 63 are the last of the 16 pixels, so the block was decoded to its far corner.
    EXPECT_EQ(std::vector<char>(image.data().begin() + 60, image.data().end()), bytes({255, 0, 0, 255}));

    Texture2DArray array;
    array.setStorage(1, textureFormat(CompressedPixelFormat::Bc1RGBAUnorm), {4, 4, 2});
    // The block goes to layer 1 and is read from there; layer 0 stays unwritten.
    array.setCompressedSubImage(0, {0, 0, 1}, view);
    const Image2D layer = array.image(0, 1, PixelFormat::RGBA8Unorm);
    ASSERT_EQ(layer.data().size(), 64u);
    EXPECT_EQ(std::vector<char>(layer.data().begin(), layer.data().begin() + 4), bytes({255, 0, 0, 255}));
}

TEST_F(GLTexture, MovedTexturesKeepTheirObject) {
    Texture2D a;
    a.setStorage(1, TextureFormat::RGBA8, {4, 4});
    const GLuint id = a.id();
    Texture2D b = std::move(a);
    // The moved-from object is read on purpose: it must no longer hold the GL object, or two
    // destructors would delete the same one.
    EXPECT_FALSE(a.isCreated());
    EXPECT_EQ(b.id(), id);
    EXPECT_EQ(b.size(), Vector2i(4, 4));
    Renderbuffer r;
    r.setStorage(TextureFormat::DepthComponent24, {8, 8});
    Renderbuffer s = std::move(r);
    EXPECT_EQ(s.size(), Vector2i(8, 8));
    EXPECT_FALSE(r.isCreated());
}

}
}

namespace LumaraEngine::GL {
namespace {

TEST(GLTextureFormat, PrintsItsName) {
    std::ostringstream out;
    // Debug puts a space between values and ends the line when the temporary is destroyed, which
    // happens before str() is read. A value without a name is printed as its number in
    // hexadecimal.
    Debug{&out} << TextureFormat::RGBA8 << TextureFormat::DepthComponent32F << TextureFormat(0x1234);
    EXPECT_EQ(out.str(), "GL::TextureFormat::RGBA8 GL::TextureFormat::DepthComponent32F GL::TextureFormat(0x1234)\n");
}

}
}
