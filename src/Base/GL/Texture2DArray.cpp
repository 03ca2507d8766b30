/*
 * Wraps a GL 2D array texture, whose z coordinate selects the layer in storage sizes and upload
 * offsets. Methods that touch the texture bind it on the active unit and leave it bound there.
 * setStorage() must come first, because uploads need allocated levels and image() checks layers
 * against the recorded size. Uploads take one image for one layer or a tightly packed block for
 * several, while read-back fetches a whole level and cuts one layer out.
 */
#include "Base/GL/Texture2DArray.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Base/GL/PixelStorageState.h"

namespace LumaraEngine::GL {

Texture2DArray::Texture2DArray() {
    glGenTextures(1, &_id);
    glBindTexture(GL_TEXTURE_2D_ARRAY, _id);
}

Texture2DArray::~Texture2DArray() {
    // Skips GL for id 0, so uncreated and moved-from objects need no context here.
    if(_id) glDeleteTextures(1, &_id);
}

Texture2DArray::Texture2DArray(Texture2DArray&& other) noexcept:
    _id{std::exchange(other._id, 0)}, _format{other._format}, _size{other._size}, _levels{other._levels} {}

// The texture held before moves to the source and is deleted with it.
Texture2DArray& Texture2DArray::operator=(Texture2DArray&& other) noexcept {
    std::swap(_id, other._id);
    std::swap(_format, other._format);
    std::swap(_size, other._size);
    std::swap(_levels, other._levels);
    return *this;
}

Texture2DArray& Texture2DArray::setStorage(int levels, TextureFormat format, const Vector3i& size) {
    glBindTexture(GL_TEXTURE_2D_ARRAY, _id);
    // The z size is the layer count. It stays the same on every level, while width and height
    // halve.
    glTexStorage3D(GL_TEXTURE_2D_ARRAY, levels, GLenum(format), size.x, size.y, size.z);
    // A failed allocation leaves the recorded format, size and level count as they were.
    if(checkError("GL::Texture2DArray::setStorage()")) {
        _format = format;
        _size = size;
        _levels = levels;
        // Keeps sampling within the allocated levels and overrides an earlier setMaxLevel().
        glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAX_LEVEL, levels - 1);
    }
    return *this;
}

Texture2DArray& Texture2DArray::setSubImage(int level, const Vector3i& offset, const ImageView2D& image) {
    Implementation::applyUnpackStorage(image.storage());
    const PixelTransfer transfer = pixelTransfer(image.format());
    glBindTexture(GL_TEXTURE_2D_ARRAY, _id);
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, level, offset.x, offset.y, offset.z, image.size().x, image.size().y, 1,
        transfer.format, transfer.type, image.data().data());
    checkError("GL::Texture2DArray::setSubImage()");
    return *this;
}

// Writes size.z layers starting at offset.z from one block. The caller's data must hold size.x ×
// size.y × size.z pixels in `format`, layer after layer; its length isn't passed, so it can't be
// checked here.
Texture2DArray& Texture2DArray::setSubImage(int level, const Vector3i& offset, const Vector3i& size, PixelFormat format, const void* data) {
    PixelStorage packed;
    // Alignment 1 means rows follow each other without padding. With alignment 4, a row of three
    // 3-byte pixels would be taken as 12 bytes instead of 9, shifting the rows after it.
    packed.setAlignment(1);
    Implementation::applyUnpackStorage(packed);
    const PixelTransfer transfer = pixelTransfer(format);
    glBindTexture(GL_TEXTURE_2D_ARRAY, _id);
    glTexSubImage3D(GL_TEXTURE_2D_ARRAY, level, offset.x, offset.y, offset.z, size.x, size.y, size.z,
        transfer.format, transfer.type, data);
    checkError("GL::Texture2DArray::setSubImage()");
    return *this;
}

Texture2DArray& Texture2DArray::setCompressedSubImage(int level, const Vector3i& offset, const CompressedImageView2D& image) {
    // Resets row length and skips from an earlier upload and unbinds the unpack buffer, so the
    // pointer below refers to the image's memory.
    Implementation::applyUnpackStorage(PixelStorage{});
    glBindTexture(GL_TEXTURE_2D_ARRAY, _id);
    // The byte count comes from the view's data and must match what GL computes from size and
    // format, or the upload fails with a GL error.
    glCompressedTexSubImage3D(GL_TEXTURE_2D_ARRAY, level, offset.x, offset.y, offset.z, image.size().x, image.size().y, 1,
        GLenum(textureFormat(image.format())), GLsizei(image.data().size()), image.data().data());
    checkError("GL::Texture2DArray::setCompressedSubImage()");
    return *this;
}

Texture2DArray& Texture2DArray::generateMipmap() {
    glBindTexture(GL_TEXTURE_2D_ARRAY, _id);
    // Works on each layer separately; layers are never blended together, unlike the depth slices
    // of a 3D texture.
    glGenerateMipmap(GL_TEXTURE_2D_ARRAY);
    return *this;
}

Texture2DArray& Texture2DArray::setMinificationFilter(SamplerFilter filter, SamplerMipmap mipmap) {
    glBindTexture(GL_TEXTURE_2D_ARRAY, _id);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GLint(minificationFilter(filter, mipmap)));
    return *this;
}

Texture2DArray& Texture2DArray::setMagnificationFilter(SamplerFilter filter) {
    glBindTexture(GL_TEXTURE_2D_ARRAY, _id);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GLint(filter));
    return *this;
}

// Only S and T are set, as the layer coordinate of an array texture isn't wrapped but clamped to
// the existing layers.
Texture2DArray& Texture2DArray::setWrapping(SamplerWrapping wrapping) {
    glBindTexture(GL_TEXTURE_2D_ARRAY, _id);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GLint(wrapping));
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GLint(wrapping));
    return *this;
}

// The level is an index, not a count: 0 restricts sampling to the base level.
Texture2DArray& Texture2DArray::setMaxLevel(int level) {
    glBindTexture(GL_TEXTURE_2D_ARRAY, _id);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAX_LEVEL, level);
    return *this;
}

Texture2DArray& Texture2DArray::setCompareMode(bool compareRefToTexture) {
    glBindTexture(GL_TEXTURE_2D_ARRAY, _id);
    // With comparison on, the shader samples through a shadow sampler and gets the comparison
    // result instead of the stored depth.
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_COMPARE_MODE, compareRefToTexture ? GL_COMPARE_REF_TO_TEXTURE : GL_NONE);
    return *this;
}

// Leaves `unit` active, so a later setter on another array texture would replace this binding.
Texture2DArray& Texture2DArray::bind(GLuint unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D_ARRAY, _id);
    return *this;
}

// Clears only the array target of the unit; a 2D texture bound to the same unit stays, as each
// target has its own binding.
void Texture2DArray::unbind(GLuint unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
}

Image2D Texture2DArray::image(int level, int layer, PixelFormat format) {
    // Checked before any GL call, since the layer is used below to index the buffer. Before
    // setStorage() the layer count is 0, so every layer is rejected.
    if(layer < 0 || layer >= _size.z) {
        Error{} << "GL::Texture2DArray::image(): layer" << layer << "out of range for" << _size.z << "layers";
        return {};
    }
    // Only width and height shrink with the level: 256×256 with 6 layers is 64×64 with 6 layers at
    // level 2.
    const Vector2i levelSize{std::max(1, _size.x >> level), std::max(1, _size.y >> level)};
    const std::size_t pixelSize = pixelFormatSize(format);
    PixelStorage packed;
    // Without row padding, each layer takes the same number of bytes and starts right after the
    // one before, which the slicing below depends on.
    packed.setAlignment(1);
    const std::size_t layerSize = packed.dataSize(pixelSize, levelSize);
    /* GL 3.3 reads whole levels only; take the one layer out of it */
    std::vector<char> all(layerSize*std::size_t(_size.z));
    Implementation::applyPackStorage(packed);
    // A bound pack buffer would make GL treat the vector's address as an offset into that buffer.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    const PixelTransfer transfer = pixelTransfer(format);
    glBindTexture(GL_TEXTURE_2D_ARRAY, _id);
    // Writes every layer of the level, which is why the buffer holds _size.z layers.
    glGetTexImage(GL_TEXTURE_2D_ARRAY, level, transfer.format, transfer.type, all.data());
    if(!checkError("GL::Texture2DArray::image()")) return {};
    // Copies the bytes of the requested layer: for a 5×3 level with 1-byte pixels a layer is 15
    // bytes, so layer 2 is the range from 30 up to but not including 45.
    std::vector<char> data(all.begin() + std::ptrdiff_t(layerSize*layer), all.begin() + std::ptrdiff_t(layerSize*(layer + 1)));
    return Image2D{packed, format, levelSize, std::move(data)};
}

}
