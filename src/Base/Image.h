#pragma once
// Owned 2D images: `Image2D` (uncompressed, with pixel storage) and `CompressedImage2D` (blocks).
// Results of the image tools and of image converters; they convert to views for reading and writing.

#include <cstddef>
#include <span>
#include <vector>

#include "Base/ImageView.h"

namespace LumaraEngine {

class Image2D {
public:
    // An empty image (no format, zero size, no data).
    Image2D() noexcept = default;
    // Takes `data`, which must be at least as large as `storage` implies for `size` (else aborts).
    Image2D(const PixelStorage& storage, PixelFormat format, const Vector2i& size, std::vector<char>&& data);
    Image2D(PixelFormat format, const Vector2i& size, std::vector<char>&& data):
        Image2D{PixelStorage{}, format, size, std::move(data)} {}

    Image2D(Image2D&&) noexcept = default;
    Image2D& operator=(Image2D&&) noexcept = default;
    Image2D(const Image2D&) = delete;
    Image2D& operator=(const Image2D&) = delete;

    const PixelStorage& storage() const { return _storage; }
    PixelFormat format() const { return _format; }
    std::uint32_t pixelSize() const { return _pixelSize; }
    const Vector2i& size() const { return _size; }
    std::span<const char> data() const { return _data; }
    std::span<char> mutableData() { return _data; }
    std::size_t rowStride() const { return _storage.rowStride(_pixelSize, _size.x); }

    // Views of the whole image.
    operator ImageView2D() const { return view(); }
    operator MutableImageView2D() { return mutableView(); }
    ImageView2D view() const;
    MutableImageView2D mutableView();
    StridedArrayView2D<const char> pixels() const { return view().pixels(); }
    StridedArrayView2D<char> mutablePixels() { return mutableView().pixels(); }

    // Gives up the data; the image is empty afterwards.
    std::vector<char> release();

private:
    PixelStorage _storage;
    PixelFormat _format{};
    std::uint32_t _pixelSize = 0;
    Vector2i _size{0};
    std::vector<char> _data;
};

class CompressedImage2D {
public:
    CompressedImage2D() noexcept = default;
    // Takes `data`, the blocks of an image of `size` texels.
    CompressedImage2D(CompressedPixelFormat format, const Vector2i& size, std::vector<char>&& data) noexcept:
        _format{format}, _size{size}, _data{std::move(data)} {}

    CompressedImage2D(CompressedImage2D&&) noexcept = default;
    CompressedImage2D& operator=(CompressedImage2D&&) noexcept = default;
    CompressedImage2D(const CompressedImage2D&) = delete;
    CompressedImage2D& operator=(const CompressedImage2D&) = delete;

    CompressedPixelFormat format() const { return _format; }
    const Vector2i& size() const { return _size; }
    std::span<const char> data() const { return _data; }
    std::span<char> mutableData() { return _data; }

    operator CompressedImageView2D() const { return {_format, _size, std::span<const char>{_data}}; }
    operator MutableCompressedImageView2D() { return {_format, _size, std::span<char>{_data}}; }

    std::vector<char> release();

private:
    CompressedPixelFormat _format{};
    Vector2i _size{0};
    std::vector<char> _data;
};

}
