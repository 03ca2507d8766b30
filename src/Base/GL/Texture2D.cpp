/*
 * Wraps a GL 2D texture: storage, uploads, sampling state and read-back. Methods that touch the
 * texture bind it first, on whichever unit is active, and leave it bound there, so a setter called
 * after bind(3) replaces the binding of unit 3. setStorage() comes before uploads and read-back,
 * as it allocates the levels and records the size that image() relies on. Uploads and read-back
 * set the global pixel storage state themselves instead of relying on what an earlier transfer
 * left.
 */
#include "Base/GL/Texture2D.h"

#include <algorithm>
#include <utility>

#include "Base/GL/PixelStorageState.h"

namespace LumaraEngine::GL {

// The first word of the GL name is the filter within a level, the last the choice between levels:
// Nearest with mipmap Linear gives GL_NEAREST_MIPMAP_LINEAR.
GLenum minificationFilter(SamplerFilter filter, SamplerMipmap mipmap) {
    const bool linear = filter == SamplerFilter::Linear;
    switch(mipmap) {
        case SamplerMipmap::Base: return linear ? GL_LINEAR : GL_NEAREST;
        case SamplerMipmap::Nearest: return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        case SamplerMipmap::Linear: return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    }
    return GL_NEAREST;
}

Texture2D::Texture2D() {
    glGenTextures(1, &_id);
    glBindTexture(GL_TEXTURE_2D, _id);
}

Texture2D::~Texture2D() {
    // The guard keeps uncreated and moved-from objects from calling GL, so they can be destroyed
    // without a context.
    if(_id) glDeleteTextures(1, &_id);
}

Texture2D::Texture2D(Texture2D&& other) noexcept:
    _id{std::exchange(other._id, 0)}, _format{other._format}, _size{other._size}, _levels{other._levels} {}

// Swaps all state, so the texture held before is deleted with the source object.
Texture2D& Texture2D::operator=(Texture2D&& other) noexcept {
    std::swap(_id, other._id);
    std::swap(_format, other._format);
    std::swap(_size, other._size);
    std::swap(_levels, other._levels);
    return *this;
}

Vector2i Texture2D::size(int level) const {
    // Each level halves both sides, rounding down, and the clamp keeps the shorter side at 1:
    // 256×64 at level 7 is 2×1, as 64 >> 7 would be 0.
    return {std::max(1, _size.x >> level), std::max(1, _size.y >> level)};
}

Texture2D& Texture2D::setStorage(int levels, TextureFormat format, const Vector2i& size) {
    glBindTexture(GL_TEXTURE_2D, _id);
    glTexStorage2D(GL_TEXTURE_2D, levels, GLenum(format), size.x, size.y);
    // Format, size and level count change only on success, so they keep describing storage that
    // exists.
    if(checkError("GL::Texture2D::setStorage()")) {
        _format = format;
        _size = size;
        _levels = levels;
        // Limits sampling to the allocated levels: 4 levels give a maximum of 3. This replaces a
        // value set earlier with setMaxLevel().
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    }
    return *this;
}

Texture2D& Texture2D::setSubImage(int level, const Vector2i& offset, const ImageView2D& image) {
    // Also unbinds any pixel unpack buffer; with one bound, GL would take the data pointer as an
    // offset into it.
    Implementation::applyUnpackStorage(image.storage());
    const PixelTransfer transfer = pixelTransfer(image.format());
    glBindTexture(GL_TEXTURE_2D, _id);
    glTexSubImage2D(GL_TEXTURE_2D, level, offset.x, offset.y, image.size().x, image.size().y,
        transfer.format, transfer.type, image.data().data());
    checkError("GL::Texture2D::setSubImage()");
    return *this;
}

Texture2D& Texture2D::setCompressedSubImage(int level, const Vector2i& offset, const CompressedImageView2D& image) {
    // Default storage clears row length and skips left by an earlier upload, and unbinds the
    // unpack buffer so the blocks are read from memory.
    Implementation::applyUnpackStorage(PixelStorage{});
    glBindTexture(GL_TEXTURE_2D, _id);
    glCompressedTexSubImage2D(GL_TEXTURE_2D, level, offset.x, offset.y, image.size().x, image.size().y,
        GLenum(textureFormat(image.format())), GLsizei(image.data().size()), image.data().data());
    checkError("GL::Texture2D::setCompressedSubImage()");
    return *this;
}

Texture2D& Texture2D::generateMipmap() {
    glBindTexture(GL_TEXTURE_2D, _id);
    // Overwrites the levels above the base up to the maximum level, so call it after uploading
    // level 0.
    glGenerateMipmap(GL_TEXTURE_2D);
    return *this;
}

Texture2D& Texture2D::setMinificationFilter(SamplerFilter filter, SamplerMipmap mipmap) {
    glBindTexture(GL_TEXTURE_2D, _id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(minificationFilter(filter, mipmap)));
    return *this;
}

Texture2D& Texture2D::setMagnificationFilter(SamplerFilter filter) {
    glBindTexture(GL_TEXTURE_2D, _id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(filter));
    return *this;
}

Texture2D& Texture2D::setWrapping(SamplerWrapping wrapping) {
    glBindTexture(GL_TEXTURE_2D, _id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(wrapping));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(wrapping));
    return *this;
}

// Takes effect where the wrapping is ClampToBorder.
Texture2D& Texture2D::setBorderColor(const Color4& color) {
    glBindTexture(GL_TEXTURE_2D, _id);
    // GL reads four consecutive floats from this address, so the colour's components must lie
    // contiguously from x on.
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, &color.x);
    return *this;
}

Texture2D& Texture2D::setMaxLevel(int level) {
    glBindTexture(GL_TEXTURE_2D, _id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, level);
    return *this;
}

Texture2D& Texture2D::setCompareMode(bool compareRefToTexture) {
    glBindTexture(GL_TEXTURE_2D, _id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, compareRefToTexture ? GL_COMPARE_REF_TO_TEXTURE : GL_NONE);
    return *this;
}

// The unit stays active afterwards, so later binds and setters act on it.
Texture2D& Texture2D::bind(GLuint unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, _id);
    return *this;
}

void Texture2D::unbind(GLuint unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The same storage object sizes the buffer, configures GL's packing and describes the returned
// image; all three must agree or GL would write rows where the buffer or image doesn't expect
// them.
Image2D Texture2D::image(int level, PixelFormat format) {
    const Vector2i levelSize = size(level);
    PixelStorage storage;
    std::vector<char> data(storage.dataSize(pixelFormatSize(format), levelSize));
    Implementation::applyPackStorage(storage);
    // applyPackStorage() leaves the pack buffer binding alone, so it is cleared here; otherwise GL
    // would write into that buffer instead of the vector.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    const PixelTransfer transfer = pixelTransfer(format);
    glBindTexture(GL_TEXTURE_2D, _id);
    glGetTexImage(GL_TEXTURE_2D, level, transfer.format, transfer.type, data.data());
    if(!checkError("GL::Texture2D::image()")) return {};
    return Image2D{storage, format, levelSize, std::move(data)};
}

}
