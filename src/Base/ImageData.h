#pragma once
// `Trade::ImageData2D`: a 2D image as an importer delivers it, either uncompressed (pixel format
// and storage) or block-compressed, owning its data. Resource managers and the imported-scene
// cache keep images in this form.

#include <cstddef>
#include <span>
#include <vector>

#include "Base/Image.h"

namespace LumaraEngine::Trade {

class ImageData2D {
public:
    // Uncompressed; `data` must be at least as large as `storage` implies (else aborts).
    ImageData2D(const PixelStorage& storage, PixelFormat format, const Vector2i& size, std::vector<char>&& data);
    ImageData2D(PixelFormat format, const Vector2i& size, std::vector<char>&& data):
        ImageData2D{PixelStorage{}, format, size, std::move(data)} {}
    // Block-compressed.
    ImageData2D(CompressedPixelFormat format, const Vector2i& size, std::vector<char>&& data) noexcept;
    // Takes over an owned image.
    explicit ImageData2D(Image2D&& image);
    explicit ImageData2D(CompressedImage2D&& image) noexcept;

    ImageData2D(ImageData2D&&) noexcept = default;
    ImageData2D& operator=(ImageData2D&&) noexcept = default;
    ImageData2D(const ImageData2D&) = delete;
    ImageData2D& operator=(const ImageData2D&) = delete;

    bool isCompressed() const { return _compressed; }
    // Storage and pixel format of an uncompressed image (aborts for a compressed one).
    const PixelStorage& storage() const;
    PixelFormat format() const;
    std::uint32_t pixelSize() const;
    // Format of a compressed image (aborts for an uncompressed one).
    CompressedPixelFormat compressedFormat() const;
    const Vector2i& size() const { return _size; }
    std::span<const char> data() const { return _data; }
    std::span<char> mutableData() { return _data; }

    // Views (abort when the kind does not match).
    operator ImageView2D() const;
    operator MutableImageView2D();
    operator CompressedImageView2D() const;
    operator MutableCompressedImageView2D();
    StridedArrayView2D<const char> pixels() const { return ImageView2D(*this).pixels(); }
    StridedArrayView2D<char> mutablePixels() { return MutableImageView2D(*this).pixels(); }

    // Gives up the data; the image is empty afterwards.
    std::vector<char> release();

private:
    bool _compressed = false;
    PixelStorage _storage;
    PixelFormat _format{};
    CompressedPixelFormat _compressedFormat{};
    std::uint32_t _pixelSize = 0;
    Vector2i _size{0};
    std::vector<char> _data;
};

}
