#pragma once
// `StridedArrayView<T>`: a non-owning view of `size` elements `stride` bytes apart, for reading and
// writing one attribute of interleaved vertex data and similar layouts.

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "Base/Assert.h"

namespace LumaraEngine {

template<class T> class StridedArrayView {
public:
    using ByteType = std::conditional_t<std::is_const_v<T>, const std::uint8_t, std::uint8_t>;

    constexpr StridedArrayView() noexcept = default;
    // `data` points at the first element; `stride` may be zero or negative.
    constexpr StridedArrayView(T* data, std::size_t size, std::ptrdiff_t stride) noexcept:
        _data{reinterpret_cast<ByteType*>(data)}, _size{size}, _stride{stride} {}
    // A contiguous span.
    template<class U, std::enable_if_t<std::is_convertible_v<U(*)[], T(*)[]>, int> = 0>
    constexpr StridedArrayView(std::span<U> values) noexcept:
        StridedArrayView{values.data(), values.size(), std::ptrdiff_t(sizeof(T))} {}
    // Mutable to const.
    template<class U, std::enable_if_t<std::is_same_v<const U, T> && !std::is_same_v<U, T>, int> = 0>
    constexpr StridedArrayView(const StridedArrayView<U>& other) noexcept:
        _data{other.byteData()}, _size{other.size()}, _stride{other.stride()} {}

    constexpr std::size_t size() const { return _size; }
    constexpr bool empty() const { return _size == 0; }
    constexpr std::ptrdiff_t stride() const { return _stride; }
    constexpr ByteType* byteData() const { return _data; }

    T& operator[](std::size_t i) const {
        LUMARA_ASSERT(i < _size, "StridedArrayView::operator[](): index" << i << "out of range for" << _size << "elements");
        return *reinterpret_cast<T*>(_data + std::ptrdiff_t(i)*_stride);
    }

    // Elements [begin, end).
    StridedArrayView slice(std::size_t begin, std::size_t end) const {
        LUMARA_ASSERT(begin <= end && end <= _size, "StridedArrayView::slice(): slice [" << Debug::nospace
            << begin << Debug::nospace << ":" << Debug::nospace << end << Debug::nospace << "] out of range for" << _size << "elements");
        return StridedArrayView{reinterpret_cast<T*>(_data + std::ptrdiff_t(begin)*_stride), end - begin, _stride};
    }

    // Every `step`-th element.
    StridedArrayView every(std::size_t step) const {
        LUMARA_ASSERT(step, "StridedArrayView::every(): expected a non-zero step");
        return StridedArrayView{reinterpret_cast<T*>(_data), (_size + step - 1)/step, _stride*std::ptrdiff_t(step)};
    }

    // The same memory seen as another type of the same or smaller size (e.g. a member).
    template<class U> StridedArrayView<U> reinterpret(std::size_t byteOffset = 0) const {
        return StridedArrayView<U>{reinterpret_cast<U*>(_data + byteOffset), _size, _stride};
    }

    class Iterator {
    public:
        Iterator(ByteType* data, std::ptrdiff_t stride): _data{data}, _stride{stride} {}
        T& operator*() const { return *reinterpret_cast<T*>(_data); }
        Iterator& operator++() { _data += _stride; return *this; }
        bool operator==(const Iterator& other) const { return _data == other._data; }
    private:
        ByteType* _data;
        std::ptrdiff_t _stride;
    };
    Iterator begin() const { return {_data, _stride}; }
    Iterator end() const { return {_data + std::ptrdiff_t(_size)*_stride, _stride}; }

private:
    ByteType* _data = nullptr;
    std::size_t _size = 0;
    std::ptrdiff_t _stride = 0;
};

}
