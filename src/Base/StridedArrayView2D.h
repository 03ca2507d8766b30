#pragma once
// `StridedArrayView2D<T>`: a non-owning two-dimensional view (rows × columns, each dimension with
// its own byte stride). Used for array vertex attributes (vertices × elements) and for raw
// interleaved attribute bytes (vertices × bytes).

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "Base/Assert.h"
#include "Base/StridedArrayView.h"

namespace LumaraEngine {

template<class T> class StridedArrayView2D {
public:
    using ByteType = std::conditional_t<std::is_const_v<T>, const std::uint8_t, std::uint8_t>;
    // {rows, columns}
    using Size = std::pair<std::size_t, std::size_t>;

    constexpr StridedArrayView2D() noexcept = default;
    // `rows` × `columns` elements; rows `rowStride` bytes apart, elements of a row
    // `columnStride` bytes apart (sizeof(T) when contiguous).
    constexpr StridedArrayView2D(T* data, std::size_t rows, std::size_t columns, std::ptrdiff_t rowStride,
        std::ptrdiff_t columnStride = std::ptrdiff_t(sizeof(T))) noexcept:
        _data{reinterpret_cast<ByteType*>(data)}, _rows{rows}, _columns{columns}, _rowStride{rowStride}, _columnStride{columnStride} {}
    // Mutable to const.
    template<class U, std::enable_if_t<std::is_same_v<const U, T> && !std::is_same_v<U, T>, int> = 0>
    constexpr StridedArrayView2D(const StridedArrayView2D<U>& other) noexcept:
        _data{other.byteData()}, _rows{other.size().first}, _columns{other.size().second},
        _rowStride{other.stride().first}, _columnStride{other.stride().second} {}

    constexpr Size size() const { return {_rows, _columns}; }
    constexpr std::pair<std::ptrdiff_t, std::ptrdiff_t> stride() const { return {_rowStride, _columnStride}; }
    constexpr bool empty() const { return _rows == 0 || _columns == 0; }
    constexpr ByteType* byteData() const { return _data; }
    // Whether the elements of each row are next to each other.
    constexpr bool isRowContiguous() const { return _columnStride == std::ptrdiff_t(sizeof(T)); }

    // Row `i` as a one-dimensional view.
    StridedArrayView<T> operator[](std::size_t i) const {
        LUMARA_ASSERT(i < _rows, "StridedArrayView2D::operator[](): index" << i << "out of range for" << _rows << "rows");
        return StridedArrayView<T>{reinterpret_cast<T*>(_data + std::ptrdiff_t(i)*_rowStride), _columns, _columnStride};
    }
    // Element `j` of row `i`.
    T& operator()(std::size_t i, std::size_t j) const {
        LUMARA_ASSERT(i < _rows && j < _columns, "StridedArrayView2D::operator()(): index {" << Debug::nospace << i
            << Debug::nospace << "," << j << Debug::nospace << "} out of range for {" << Debug::nospace << _rows
            << Debug::nospace << "," << _columns << Debug::nospace << "} elements");
        return *reinterpret_cast<T*>(_data + std::ptrdiff_t(i)*_rowStride + std::ptrdiff_t(j)*_columnStride);
    }
    // Pointer to the first element of row `i` (for contiguous rows).
    T* rowData(std::size_t i) const {
        return reinterpret_cast<T*>(_data + std::ptrdiff_t(i)*_rowStride);
    }

    // Rows [begin, end) and columns [columnBegin, columnEnd).
    StridedArrayView2D slice(std::size_t begin, std::size_t end, std::size_t columnBegin, std::size_t columnEnd) const {
        LUMARA_ASSERT(begin <= end && end <= _rows && columnBegin <= columnEnd && columnEnd <= _columns,
            "StridedArrayView2D::slice(): slice out of range");
        return StridedArrayView2D{reinterpret_cast<T*>(_data + std::ptrdiff_t(begin)*_rowStride + std::ptrdiff_t(columnBegin)*_columnStride),
            end - begin, columnEnd - columnBegin, _rowStride, _columnStride};
    }

private:
    ByteType* _data = nullptr;
    std::size_t _rows = 0, _columns = 0;
    std::ptrdiff_t _rowStride = 0, _columnStride = 0;
};

}
