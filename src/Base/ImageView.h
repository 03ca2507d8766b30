#pragma once
// Non-owning views of 2D images: uncompressed (`ImageView2D`, `MutableImageView2D`) with their
// pixel storage, and block-compressed (`CompressedImageView2D`, `MutableCompressedImageView2D`).
// The image tools, importers and converters take views; `Image2D` and `Trade::ImageData2D` own.

#include <cstddef>
#include <span>
#include <type_traits>

#include "Base/Assert.h"
#include "Base/MathTypes.h"
#include "Base/PixelFormat.h"
#include "Base/PixelStorage.h"
#include "Base/StridedArrayView2D.h"

namespace LumaraEngine {

// `T` is `const char` (read-only view) or `char` (mutable view).
template<class T> class BasicImageView2D {
public:
    // An empty view (no format, zero size, no data).
    BasicImageView2D() noexcept = default;
    // A view of `data` holding an image of `size` laid out as `storage` says. Aborts when the data
    // is smaller than the storage implies.
    BasicImageView2D(const PixelStorage& storage, PixelFormat format, const Vector2i& size, std::span<T> data):
        _storage{storage}, _format{format}, _pixelSize{pixelFormatSize(format)}, _size{size}, _data{data}
    {
        const std::size_t required = storage.dataSize(_pixelSize, size);
        LUMARA_ASSERT(data.size() >= required, "ImageView: data too small, got" << data.size()
            << "but expected at least" << required << "bytes");
    }
    // The same with default storage.
    BasicImageView2D(PixelFormat format, const Vector2i& size, std::span<T> data):
        BasicImageView2D{PixelStorage{}, format, size, data} {}
    // A view without data (its pixels cannot be read; the image tools skip it).
    BasicImageView2D(const PixelStorage& storage, PixelFormat format, const Vector2i& size):
        _storage{storage}, _format{format}, _pixelSize{pixelFormatSize(format)}, _size{size} {}
    BasicImageView2D(PixelFormat format, const Vector2i& size): BasicImageView2D{PixelStorage{}, format, size} {}
    // Mutable to const.
    template<class U, std::enable_if_t<std::is_same_v<const U, T> && !std::is_same_v<U, T>, int> = 0>
    BasicImageView2D(const BasicImageView2D<U>& other) noexcept:
        _storage{other.storage()}, _format{other.format()}, _pixelSize{other.pixelSize()}, _size{other.size()},
        _data{other.data().data(), other.data().size()} {}

    const PixelStorage& storage() const { return _storage; }
    PixelFormat format() const { return _format; }
    // Bytes of one pixel.
    std::uint32_t pixelSize() const { return _pixelSize; }
    const Vector2i& size() const { return _size; }
    // All bytes of the view, including the skipped and padding ones.
    std::span<T> data() const { return _data; }

    // Bytes between two rows.
    std::size_t rowStride() const { return _storage.rowStride(_pixelSize, _size.x); }
    // The pixel bytes as rows (bottom to top, as stored) × (width × pixel size) bytes. Empty when
    // the view has no data.
    StridedArrayView2D<T> pixels() const {
        if(!_data.data()) return {};
        return StridedArrayView2D<T>{_data.data() + _storage.offset(_pixelSize, _size), std::size_t(_size.y),
            std::size_t(_size.x)*_pixelSize, std::ptrdiff_t(rowStride()), 1};
    }
    // The pixels as rows × columns of `U`, which must be the pixel size.
    template<class U> StridedArrayView2D<std::conditional_t<std::is_const_v<T>, const U, U>> pixels() const {
        LUMARA_ASSERT(sizeof(U) == _pixelSize, "ImageView::pixels(): expected type of size" << _pixelSize
            << "but got" << sizeof(U));
        using V = std::conditional_t<std::is_const_v<T>, const U, U>;
        if(!_data.data()) return {};
        return StridedArrayView2D<V>{reinterpret_cast<V*>(_data.data() + _storage.offset(_pixelSize, _size)),
            std::size_t(_size.y), std::size_t(_size.x), std::ptrdiff_t(rowStride()), std::ptrdiff_t(sizeof(U))};
    }

private:
    PixelStorage _storage;
    PixelFormat _format{};
    std::uint32_t _pixelSize = 0;
    Vector2i _size{0};
    std::span<T> _data;
};

using ImageView2D = BasicImageView2D<const char>;
using MutableImageView2D = BasicImageView2D<char>;

// A view of block-compressed data: `size` in texels, blocks packed row by row without padding.
template<class T> class BasicCompressedImageView2D {
public:
    BasicCompressedImageView2D() noexcept = default;
    BasicCompressedImageView2D(CompressedPixelFormat format, const Vector2i& size, std::span<T> data) noexcept:
        _format{format}, _size{size}, _data{data} {}
    template<class U, std::enable_if_t<std::is_same_v<const U, T> && !std::is_same_v<U, T>, int> = 0>
    BasicCompressedImageView2D(const BasicCompressedImageView2D<U>& other) noexcept:
        _format{other.format()}, _size{other.size()}, _data{other.data().data(), other.data().size()} {}

    CompressedPixelFormat format() const { return _format; }
    const Vector2i& size() const { return _size; }
    std::span<T> data() const { return _data; }

private:
    CompressedPixelFormat _format{};
    Vector2i _size{0};
    std::span<T> _data;
};

using CompressedImageView2D = BasicCompressedImageView2D<const char>;
using MutableCompressedImageView2D = BasicCompressedImageView2D<char>;

}
