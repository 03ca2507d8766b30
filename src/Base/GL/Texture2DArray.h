#pragma once
// A 2D array texture with immutable storage (texture atlas layers, shadow maps, font curve and band
// data). Move-only; deleted with the object.

#include "Base/GL/Sampler.h"
#include "Base/GL/TextureFormat.h"
#include "Base/Image.h"
#include "Base/ImageView.h"
#include "Base/MathTypes.h"

namespace LumaraEngine::GL {

class Texture2DArray {
public:
    explicit Texture2DArray(NoCreateT) noexcept {}
    // Creates a texture object (current context required).
    Texture2DArray();
    ~Texture2DArray();
    Texture2DArray(Texture2DArray&& other) noexcept;
    Texture2DArray& operator=(Texture2DArray&& other) noexcept;
    Texture2DArray(const Texture2DArray&) = delete;
    Texture2DArray& operator=(const Texture2DArray&) = delete;

    GLuint id() const { return _id; }
    bool isCreated() const { return _id != 0; }
    TextureFormat format() const { return _format; }
    // Width, height and layer count of level 0 as set by setStorage(); zero before.
    Vector3i size() const { return _size; }
    int levelCount() const { return _levels; }

    // Allocates `levels` levels of width × height × layers; once only.
    Texture2DArray& setStorage(int levels, TextureFormat format, const Vector3i& size);
    // Uploads one layer's pixels: `offset` is x, y and the layer.
    Texture2DArray& setSubImage(int level, const Vector3i& offset, const ImageView2D& image);
    // Uploads `size.z` layers of tightly packed pixels of `format` from `data`.
    Texture2DArray& setSubImage(int level, const Vector3i& offset, const Vector3i& size, PixelFormat format, const void* data);
    // Uploads one layer's compressed blocks: `offset` is x, y (block-aligned) and the layer.
    Texture2DArray& setCompressedSubImage(int level, const Vector3i& offset, const CompressedImageView2D& image);
    Texture2DArray& generateMipmap();

    Texture2DArray& setMinificationFilter(SamplerFilter filter, SamplerMipmap mipmap = SamplerMipmap::Base);
    Texture2DArray& setMagnificationFilter(SamplerFilter filter);
    Texture2DArray& setWrapping(SamplerWrapping wrapping);
    Texture2DArray& setMaxLevel(int level);
    Texture2DArray& setCompareMode(bool compareRefToTexture);

    Texture2DArray& bind(GLuint unit);
    static void unbind(GLuint unit);

    // Reads one layer of a level back in `format` (waits for the GPU); empty on a GL error.
    Image2D image(int level, int layer, PixelFormat format);

private:
    GLuint _id = 0;
    TextureFormat _format{};
    Vector3i _size{0};
    int _levels = 0;
};

}
