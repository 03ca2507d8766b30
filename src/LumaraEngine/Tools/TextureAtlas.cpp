/*
 * Packs images into the layers of one GL array texture and uploads their pixels there. A
 * reservation asks the packers in layer order for a rectangle counted in blocks, then appends
 * texel bounds, layer and full-height flag under one index of three parallel arrays. Uploads look
 * that index up to find their target offset, so reserving comes first. Removal turns the stored
 * bounds back into blocks for the same packer and zeroes the entry instead of erasing it, which
 * keeps later indices valid.
 */
#include "LumaraEngine/Tools/TextureAtlas.h"

#include <algorithm>
#include <utility>

#include "Base/Assert.h"
#include "Base/Debug.h"

namespace LumaraEngine {

namespace {

Vector2i compressedBlockSize(CompressedPixelFormat format) {
    const Vector3i size = compressedPixelFormatBlockSize(format);
    return {size.x, size.y};
}

}

Vector3i TextureAtlas::layerLayout(const Vector2i& size, const Vector2i& maxTextureSize) {
    const int width = std::min({size.x, MaxLayerSize, maxTextureSize.x});
    const int height = std::min({size.y, MaxLayerSize, maxTextureSize.y});
    // Truncation drops a partly filled last layer: 6000 × 4096 with a limit of at least 4096 gives
    // 4096 × 1.46 ÷ 4096 = 1.46, so one layer.
    const int layers = int(float(size.y)*(float(size.x)/float(width))/float(height));
    return {width, height, layers};
}

TextureAtlas::TextureAtlas() noexcept = default;

TextureAtlas::TextureAtlas(PixelFormat format, const Vector2i& size):
    TextureAtlas{GL::textureFormat(format), Vector2i{1, 1}, size} {}

TextureAtlas::TextureAtlas(CompressedPixelFormat format, const Vector2i& size):
    TextureAtlas{GL::textureFormat(format), compressedBlockSize(format), size} {}

TextureAtlas::TextureAtlas(GL::TextureFormat format, const Vector2i& blockSize, const Vector2i& size):
    _blockSize{blockSize}
{
    /* Start from a clean error flag so that only the allocation below is judged */
    while(glGetError() != GL_NO_ERROR) {}

    GLint maxTextureSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    _size = layerLayout(size, Vector2i{maxTextureSize});
    // Texels past the last whole block of a layer are never handed out.
    _sizeInBlocks = {_size.x/blockSize.x, _size.y/blockSize.y};

    Debug{} << "Creating texture atlas with size" << _size << "/" << _sizeInBlocks << "and format"
        << format;

    // A packer's position in this list is its layer number.
    _packers.reserve(_size.z);
    for(int layer = 0; layer != _size.z; ++layer) _packers.emplace_back(_sizeInBlocks);

    _texture = GL::Texture2DArray{};
    _texture.setMagnificationFilter(GL::SamplerFilter::Linear)
        .setMinificationFilter(GL::SamplerFilter::Linear, GL::SamplerMipmap::Linear)
        .setWrapping(GL::SamplerWrapping::ClampToEdge)
        .setStorage(1, format, _size);

    /* The texture reads and logs the GL error itself ("GL error 0x0505 (GL_OUT_OF_MEMORY) in ...")
       and keeps no storage, which is how the failure shows here */
    if(_texture.levelCount() == 0)
        Error{} << "TextureAtlas::TextureAtlas(): Allocating texture failed";
}

TextureAtlas::TextureAtlas(TextureAtlas&& other) noexcept:
    _texture{std::move(other._texture)},
    _imageBounds{std::move(other._imageBounds)},
    _imageLayers{std::move(other._imageLayers)},
    _imageFullHeight{std::move(other._imageFullHeight)},
    _size{std::exchange(other._size, Vector3i{0})},
    _blockSize{std::exchange(other._blockSize, Vector2i{1, 1})},
    _sizeInBlocks{std::exchange(other._sizeInBlocks, Vector2i{0})},
    _packers{std::move(other._packers)}
{
    // With the lists empty, `other` agrees with the zero sizes set above: it counts no images, and
    // a reservation on it returns −1.
    other._imageBounds.clear();
    other._imageLayers.clear();
    other._imageFullHeight.clear();
    other._packers.clear();
}

TextureAtlas& TextureAtlas::operator=(TextureAtlas&& other) noexcept {
    std::swap(_texture, other._texture);
    std::swap(_imageBounds, other._imageBounds);
    std::swap(_imageLayers, other._imageLayers);
    std::swap(_imageFullHeight, other._imageFullHeight);
    std::swap(_size, other._size);
    std::swap(_blockSize, other._blockSize);
    std::swap(_sizeInBlocks, other._sizeInBlocks);
    std::swap(_packers, other._packers);
    return *this;
}

int TextureAtlas::reserveImage(const Vector2i& size, bool fullHeight) {
    return addRect(size, fullHeight);
}

int TextureAtlas::addRect(const Vector2i& size, bool fullHeight) {
    // The division truncates: 10 × 7 texels in 4 × 4 blocks become 2 × 1 blocks, so 8 × 4 texels
    // are reserved and an upload may be no larger than that.
    const Vector2i blocks{size.x/_blockSize.x, size.y/_blockSize.y};
    const Vector2i request{blocks.x, fullHeight ? _sizeInBlocks.y : blocks.y};

    /* An image that covers no whole block, or is taller than a layer, has no place in any layer:
       its bounds would be empty (and could never be given back) or reach outside the texture. */
    const bool placeable = blocks.x > 0 && blocks.y > 0 && blocks.y <= _sizeInBlocks.y
        && request.x <= 65535 && request.y <= 65535;
    // The first layer with room wins, so a later layer is used only when the ones before it refuse
    // the request.
    if(placeable) for(std::size_t layer = 0; layer != _packers.size(); ++layer) {
        const auto rect = _packers[layer].insert(Vector2us{request});
        if(!rect) continue;

        const int index = imageCount();
        // The bounds keep the image's own height even when the packer gave a full column; the flag
        // stored below is what tells removeImage() about the rest.
        _imageBounds.push_back(Vector4us(rect->min().x*_blockSize.x, rect->min().y*_blockSize.y,
            blocks.x*_blockSize.x, blocks.y*_blockSize.y));
        _imageLayers.push_back(std::uint32_t(layer));
        _imageFullHeight.push_back(fullHeight);
        return index;
    }

    Warning{} << "TextureAtlas::setImage(): insufficient atlas size, cannot add image of size:" << size;
    return -1;
}

// An entry with zero bounds, removed or dummy, refuses any image that has a width or height. A bad
// index fails silently, while a size that does not fit is logged.
bool TextureAtlas::canUpload(int index, const Vector2i& size) const {
    if(index < 0 || index >= imageCount()) return false;
    const Vector4us& bounds = _imageBounds[index];
    if(size.x > bounds.z || size.y > bounds.w) {
        Error{} << "TextureAtlas::setImage(): image of size" << size << "exceeds the reserved size"
            << Vector2i{bounds.z, bounds.w} << "of image" << index;
        return false;
    }
    return true;
}

bool TextureAtlas::setImage(int index, const ImageView2D& image) {
    return setImageInternal(index, image);
}

bool TextureAtlas::setImage(int index, const CompressedImageView2D& image) {
    return setImageInternal(index, image);
}

bool TextureAtlas::setImageInternal(int index, const ImageView2D& image) {
    if(!canUpload(index, image.size())) return false;
    const Vector4us& bounds = _imageBounds[index];
    // The third offset component selects the layer. An image smaller than its rectangle fills the
    // corner at the minimum and leaves the other texels as they were.
    _texture.setSubImage(0, Vector3i{bounds.x, bounds.y, int(_imageLayers[index])}, image);
    return true;
}

bool TextureAtlas::setImageInternal(int index, const CompressedImageView2D& image) {
    if(!canUpload(index, image.size())) return false;
    const Vector4us& bounds = _imageBounds[index];
    _texture.setCompressedSubImage(0, Vector3i{bounds.x, bounds.y, int(_imageLayers[index])}, image);
    return true;
}

// No packer is asked, so the entry takes an index but no space.
bool TextureAtlas::addDummyImage() {
    _imageBounds.push_back(Vector4us{0});
    _imageLayers.push_back(0);
    _imageFullHeight.push_back(false);
    return true;
}

Math::Range2D<std::uint16_t> TextureAtlas::blockRange(const Vector4us& bounds) const {
    // The division is exact for stored bounds, because addRect() builds them as multiples of the
    // block size.
    const Vector2us min(bounds.x/_blockSize.x, bounds.y/_blockSize.y);
    return {min, min + Vector2us(bounds.z/_blockSize.x, bounds.w/_blockSize.y)};
}

void TextureAtlas::removeImage(int index) {
    LUMARA_ASSERT(index >= 0 && index < imageCount(), "TextureAtlas::removeImage(): index out of range");
    const Vector4us& bounds = _imageBounds[index];
    RectPacking& packer = _packers[_imageLayers[index]];
    Math::Range2D<std::uint16_t> range = blockRange(bounds);
    /* A full-height reservation claimed the whole column of its layer; give all of it back */
    if(_imageFullHeight[index] && range.min() != range.max()) {
        range.min().y = 0;
        range.max().y = std::uint16_t(_sizeInBlocks.y);
    }
    // The packer aborts on an empty range. The zeroed bounds of an earlier removal produce one, so
    // a rectangle cannot be given back twice through its index.
    packer.remove(range);
    _imageBounds[index] = Vector4us{0};
    _imageLayers[index] = 0;
    _imageFullHeight[index] = false;
}

void TextureAtlas::removeRect(int layer, const Vector4us& bounds) {
    LUMARA_ASSERT(layer >= 0 && std::size_t(layer) < _packers.size(), "TextureAtlas::removeRect(): layer out of range");
    // The height is taken as given: for a full-height reservation the caller has to pass the whole
    // layer height, since no flag is looked up here.
    _packers[layer].remove(blockRange(bounds));
}

}
