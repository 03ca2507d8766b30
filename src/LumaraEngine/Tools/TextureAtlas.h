#pragma once
// Many images in one GL 2D array texture: each image gets a rectangle of one layer, packed per
// layer in whole compression blocks, and is addressed by a small image index that is never reused.
// The renderer keeps its images in one (bounds and layers go into its texture-bounds table).

#include <cstdint>
#include <vector>

#include "Base/GL/Texture2DArray.h"
#include "Base/ImageView.h"
#include "Base/MathTypes.h"
#include "Base/PixelFormat.h"
#include "LumaraEngine/Tools/RectPacking.h"

namespace LumaraEngine {

class TextureAtlas {
public:
    // The largest layer side an atlas ever asks for.
    static constexpr int MaxLayerSize = 4096;

    // Width, height and layer count for a requested size when GL allows layers of at most
    // `maxTextureSize`: sides cut to min(request, 4096, limit), layers = request area ÷ layer area
    // (single precision, truncated), so 8192 × 4096 gives two 4096 × 4096 layers.
    static Vector3i layerLayout(const Vector2i& size, const Vector2i& maxTextureSize);

    // An empty atlas: no GL texture, no layers, no images.
    TextureAtlas() noexcept;
    // An atlas of uncompressed pixels (block size 1 × 1).
    TextureAtlas(PixelFormat format, const Vector2i& size);
    // An atlas of block-compressed data; images are placed in whole blocks.
    TextureAtlas(CompressedPixelFormat format, const Vector2i& size);
    // Creates the texture (a current GL context is required) with one level of the layers that
    // layerLayout() gives for `size`; a GL allocation failure is logged and leaves the atlas usable.
    TextureAtlas(GL::TextureFormat format, const Vector2i& blockSize, const Vector2i& size);

    TextureAtlas(const TextureAtlas&) = delete;
    TextureAtlas& operator=(const TextureAtlas&) = delete;
    // Leaves `other` an empty atlas.
    TextureAtlas(TextureAtlas&& other) noexcept;
    // Swaps the two atlases' contents.
    TextureAtlas& operator=(TextureAtlas&& other) noexcept;

    // Claims a rectangle for an image of `size` texels (cut down to whole blocks) and returns its
    // new image index, or −1 with a warning when no layer has room. `fullHeight` claims the whole
    // height of a layer for the image's column.
    int reserveImage(const Vector2i& size, bool fullHeight);
    // The same as reserveImage().
    int addRect(const Vector2i& size, bool fullHeight);

    // Uploads an image's pixels into its reserved rectangle. False, uploading nothing, when `index`
    // is no image index or the image is larger than its reserved rectangle.
    bool setImage(int index, const ImageView2D& image);
    // Uploads an image's compressed blocks into its reserved rectangle; false as above.
    bool setImage(int index, const CompressedImageView2D& image);
    bool setImageInternal(int index, const ImageView2D& image);
    bool setImageInternal(int index, const CompressedImageView2D& image);

    // Appends an image index with zero bounds on layer 0 (a placeholder that is never removed).
    bool addDummyImage();
    // Gives an image's rectangle back to its layer and zeroes its entry. Aborts with
    // "TextureAtlas::removeImage(): index out of range" for no image index, and (through the
    // packer) for an image that was already removed or is the dummy image.
    void removeImage(int index);
    // Gives back a rectangle of `layer` given as x, y, width and height in texels, without touching
    // any image entry. Aborts with "TextureAtlas::removeRect(): layer out of range" for no layer.
    void removeRect(int layer, const Vector4us& bounds);

    // x, y, width and height in texels inside its layer, per image index; zero for removed images.
    const std::vector<Vector4us>& imageBounds() const { return _imageBounds; }
    // The layer of each image index.
    const std::vector<std::uint32_t>& imageLayers() const { return _imageLayers; }
    int imageCount() const { return int(_imageBounds.size()); }

    // Layer width, layer height and layer count; zero for an empty atlas.
    Vector3i size() const { return _size; }
    Vector2i blockSize() const { return _blockSize; }
    // Layer size in blocks.
    Vector2i sizeInBlocks() const { return _sizeInBlocks; }
    // One packer per layer, counted in blocks.
    const std::vector<RectPacking>& packers() const { return _packers; }

    // The array texture to bind for drawing (not created for an empty atlas).
    GL::Texture2DArray& texture() { return _texture; }

private:
    // The rectangle in blocks that an image entry occupies.
    Math::Range2D<std::uint16_t> blockRange(const Vector4us& bounds) const;
    // Whether `index` is an image index and `size` fits into its reserved rectangle (logged if not).
    bool canUpload(int index, const Vector2i& size) const;

    GL::Texture2DArray _texture{GL::NoCreate};
    std::vector<Vector4us> _imageBounds;
    std::vector<std::uint32_t> _imageLayers;
    // Images whose reservation claimed the layer's full height; removal gives the whole column back.
    std::vector<bool> _imageFullHeight;
    Vector3i _size{0};
    Vector2i _blockSize{1, 1};
    Vector2i _sizeInBlocks{0};
    std::vector<RectPacking> _packers;
};

}
