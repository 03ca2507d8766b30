#include "LumaraEngine/Tools/GLTools.h"

#include <algorithm>

#include "Base/Assert.h"
#include "Base/GL/Context.h"
#include "Base/GL/Framebuffer.h"
#include "Base/GL/Texture2D.h"
#include "Base/Range.h"
#include "LumaraEngine/Shaders/IrradianceProbeBakerShader.h"
#include "LumaraEngine/Shaders/SpecularProbeBakerShader.h"
#include "LumaraEngine/Tools/ImageTools.h"

namespace LumaraEngine::GLTools {

namespace {

bool hasExtension(const std::vector<std::string>& extensions, std::string_view name) {
    return std::find(extensions.begin(), extensions.end(), name) != extensions.end();
}

/* The environment as the bakers sample it: one RGB8 level, nearest filtering, repeating. Bound to
   unit 0, where both programs' "environment" sampler reads; setting up another texture afterwards
   binds that one to the active unit, so the callers bind the environment again before drawing. */
GL::Texture2D uploadEnvironment(const ImageView2D& image) {
    GL::Texture2D texture;
    texture.setStorage(1, GL::TextureFormat::RGB8, image.size())
        .setSubImage(0, {0, 0}, image)
        .setMagnificationFilter(GL::SamplerFilter::Nearest)
        .setMinificationFilter(GL::SamplerFilter::Nearest, GL::SamplerMipmap::Base)
        .setWrapping(GL::SamplerWrapping::Repeat)
        .bind(0);
    return texture;
}

/* `value` >> `times`, 0 once every bit is shifted out (a shift by the type's width or more would
   be undefined) */
int halved(int value, std::uint64_t times) {
    return times >= 31 ? 0 : value >> times;
}

/* Reads `size` pixels from the framebuffer's origin into a fresh image of `format`. When the
   read fails (logged by the read itself) the image stays zero-filled. */
Image2D readInto(GL::Framebuffer& framebuffer, PixelFormat format, const Vector2i& size) {
    Image2D result = ImageTools::allocateWithFormat(format, size);
    const Image2D read = framebuffer.read(Range2Di{{0, 0}, size}, format);
    if(read.data().size() == result.data().size())
        std::copy(read.data().begin(), read.data().end(), result.mutableData().begin());
    return result;
}

}

CompressedPixelFormat findSupportedCompressedFormat(GL::Version version, const std::vector<std::string>& extensions) {
    if(hasExtension(extensions, "GL_KHR_texture_compression_astc_ldr"))
        return CompressedPixelFormat::Astc4x4RGBAUnorm;
    if(int(version) >= int(GL::Version::GL420) || hasExtension(extensions, "GL_ARB_texture_compression_bptc"))
        return CompressedPixelFormat::Bc7RGBAUnorm;
    if(hasExtension(extensions, "GL_EXT_texture_compression_s3tc"))
        return CompressedPixelFormat::Bc3RGBAUnorm;
    if(int(version) >= int(GL::Version::GL430) || hasExtension(extensions, "GL_ARB_ES3_compatibility"))
        return CompressedPixelFormat::Etc2RGBA8Unorm;
    return CompressedPixelFormat{};
}

CompressedPixelFormat findSupportedCompressedFormat() {
    if(!GL::Context::hasCurrent()) return CompressedPixelFormat{};
    const GL::Context& context = GL::Context::current();
    return findSupportedCompressedFormat(context.version(), context.extensionStrings());
}

Image2D convoluteEnvironment(const ImageView2D& image) {
    const Vector2i size = image.size();
    Shaders::IrradianceProbeBakerShader shader;
    GL::Texture2D environment = uploadEnvironment(image);

    GL::Texture2D target;
    target.setStorage(1, GL::TextureFormat::RGBA8, size);
    GL::Framebuffer framebuffer{Range2Di{{0, 0}, size}};
    framebuffer.attachTexture(GL::Framebuffer::ColorAttachment{0}, target, 0);

    framebuffer.bind();
    environment.bind(0);
    shader.draw();
    return readInto(framebuffer, image.format(), size);
}

std::vector<Image2D> convoluteSpecularEnvironment(const ImageView2D& image, std::uint64_t mipCount) {
    LUMARA_ASSERT(mipCount >= 2,
        "GLTools::convoluteSpecularEnvironment(): expected at least 2 mip levels, got" << mipCount);
    const Vector2i size = image.size();
    GL::Texture2D environment = uploadEnvironment(image);

    /* Every level renders into the corner of one full-size target */
    GL::Texture2D target;
    target.setStorage(1, GL::TextureFormat::RGBA8, size);
    GL::Framebuffer framebuffer{Range2Di{{0, 0}, size}};
    framebuffer.attachTexture(GL::Framebuffer::ColorAttachment{0}, target, 0);
    Shaders::SpecularProbeBakerShader shader;
    /* Creating the target went through unit 0: put the environment back there */
    environment.bind(0);

    std::vector<Image2D> levels;
    levels.reserve(mipCount);
    for(std::uint64_t i = 0; i != mipCount; ++i) {
        const Vector2i levelSize{halved(size.x, i), halved(size.y, i)};
        framebuffer.setViewport(Range2Di{{0, 0}, levelSize}).bind();
        shader.setRoughness(float(i)/float(mipCount - 1));
        shader.draw();
        levels.push_back(readInto(framebuffer, image.format(), levelSize));
    }
    return levels;
}

}
