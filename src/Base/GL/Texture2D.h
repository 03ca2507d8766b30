#pragma once
// A 2D texture with immutable storage: upload of plain and block-compressed images, sampling
// state and read-back. Move-only; deleted with the object. Used for render targets, the
// transformations textures and the texture atlases.

#include "Base/GL/Sampler.h"
#include "Base/GL/TextureFormat.h"
#include "Base/Image.h"
#include "Base/ImageView.h"
#include "Base/MathTypes.h"

namespace LumaraEngine::GL {

class Texture2D {
public:
    // An uncreated texture (id 0); needs no context.
    explicit Texture2D(NoCreateT) noexcept {}
    // Creates a texture object (current context required).
    Texture2D();
    ~Texture2D();
    Texture2D(Texture2D&& other) noexcept;
    Texture2D& operator=(Texture2D&& other) noexcept;
    Texture2D(const Texture2D&) = delete;
    Texture2D& operator=(const Texture2D&) = delete;

    GLuint id() const { return _id; }
    bool isCreated() const { return _id != 0; }
    TextureFormat format() const { return _format; }
    // Size of level 0 as set by setStorage(); zero before.
    Vector2i size() const { return _size; }
    // Size of a level (halved per level, at least 1).
    Vector2i size(int level) const;
    int levelCount() const { return _levels; }

    // Allocates `levels` levels of `size`; once only. A GL error is logged, never thrown.
    Texture2D& setStorage(int levels, TextureFormat format, const Vector2i& size);
    // Uploads pixels into a level at `offset`; the view's format must suit the storage format.
    Texture2D& setSubImage(int level, const Vector2i& offset, const ImageView2D& image);
    // Uploads compressed blocks into a level at `offset` (block-aligned).
    Texture2D& setCompressedSubImage(int level, const Vector2i& offset, const CompressedImageView2D& image);
    Texture2D& generateMipmap();

    Texture2D& setMinificationFilter(SamplerFilter filter, SamplerMipmap mipmap = SamplerMipmap::Base);
    Texture2D& setMagnificationFilter(SamplerFilter filter);
    Texture2D& setWrapping(SamplerWrapping wrapping);
    Texture2D& setBorderColor(const Color4& color);
    Texture2D& setMaxLevel(int level);
    // Depth textures: compare against the reference value (sampler2DShadow) or read raw depth.
    Texture2D& setCompareMode(bool compareRefToTexture);

    // Binds to a texture unit.
    Texture2D& bind(GLuint unit);
    static void unbind(GLuint unit);

    // Reads a level back in `format` (waits for the GPU); an empty image on a GL error.
    Image2D image(int level, PixelFormat format);

private:
    GLuint _id = 0;
    TextureFormat _format{};
    Vector2i _size{0};
    int _levels = 0;
};

}
