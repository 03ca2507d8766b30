#pragma once
// Axis-aligned ranges (intervals, rectangles, boxes) given by a min and a max corner, with max
// exclusive: the rectangle packer's free rectangles, bounds of meshes and texture regions.

#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "Base/MathTypes.h"

namespace LumaraEngine::Math {

template<std::size_t dimensions, class T> class Range {
public:
    using VectorType = std::conditional_t<dimensions == 1, T, glm::vec<glm::length_t(dimensions), T>>;

    // A zero range (min and max at the origin).
    constexpr Range() noexcept: _min{}, _max{} {}
    constexpr Range(const VectorType& min, const VectorType& max) noexcept: _min{min}, _max{max} {}

    // A range starting at `min` with the given size.
    static constexpr Range fromSize(const VectorType& min, const VectorType& size) { return {min, min + size}; }
    // A range around `center` reaching `halfSize` to each side.
    static constexpr Range fromCenter(const VectorType& center, const VectorType& halfSize) {
        return {center - halfSize, center + halfSize};
    }

    VectorType& min() { return _min; }
    constexpr const VectorType& min() const { return _min; }
    VectorType& max() { return _max; }
    constexpr const VectorType& max() const { return _max; }

    // max − min.
    constexpr VectorType size() const { return _max - _min; }
    // The middle point, (min + max) / 2.
    constexpr VectorType center() const { return (_min + _max)/T(2); }

    constexpr T sizeX() const requires(dimensions >= 2) { return _max.x - _min.x; }
    constexpr T sizeY() const requires(dimensions >= 2) { return _max.y - _min.y; }
    constexpr T sizeZ() const requires(dimensions >= 3) { return _max.z - _min.z; }

    // Whether `point` lies inside: min <= point < max in every dimension.
    constexpr bool contains(const VectorType& point) const {
        for(std::size_t i = 0; i != dimensions; ++i)
            if(!(component(_min, i) <= component(point, i) && component(point, i) < component(_max, i))) return false;
        return true;
    }
    // Whether `other` lies wholly inside (its max may touch this max).
    constexpr bool contains(const Range& other) const {
        for(std::size_t i = 0; i != dimensions; ++i)
            if(!(component(_min, i) <= component(other._min, i) && component(other._max, i) <= component(_max, i))) return false;
        return true;
    }

    // Moved by `offset`.
    constexpr Range translated(const VectorType& offset) const { return {_min + offset, _max + offset}; }
    // Grown by `padding` on each side (shrunk for negative padding).
    constexpr Range padded(const VectorType& padding) const { return {_min - padding, _max + padding}; }

    constexpr bool operator==(const Range& other) const { return _min == other._min && _max == other._max; }

private:
    static constexpr T component(const VectorType& v, std::size_t i) {
        if constexpr(dimensions == 1) return v;
        else return v[glm::length_t(i)];
    }
    template<std::size_t, class> friend class Range;

    VectorType _min, _max;
};

template<class T> using Range1D = Range<1, T>;
template<class T> using Range2D = Range<2, T>;
template<class T> using Range3D = Range<3, T>;

// The smallest range containing both; a range of zero size counts as empty and is ignored.
template<std::size_t dimensions, class T> Range<dimensions, T> join(const Range<dimensions, T>& a, const Range<dimensions, T>& b) {
    if(a.min() == a.max()) return b;
    if(b.min() == b.max()) return a;
    if constexpr(dimensions == 1) return {std::min(a.min(), b.min()), std::max(a.max(), b.max())};
    else return {glm::min(a.min(), b.min()), glm::max(a.max(), b.max())};
}

// Whether the ranges overlap in a region of non-zero size (touching edges do not count).
template<std::size_t dimensions, class T> bool intersects(const Range<dimensions, T>& a, const Range<dimensions, T>& b) {
    if constexpr(dimensions == 1) return a.max() > b.min() && a.min() < b.max();
    else {
        for(glm::length_t i = 0; i != glm::length_t(dimensions); ++i)
            if(!(a.max()[i] > b.min()[i] && a.min()[i] < b.max()[i])) return false;
        return true;
    }
}

// The overlap of two ranges; a zero range when they do not intersect.
template<std::size_t dimensions, class T> Range<dimensions, T> intersect(const Range<dimensions, T>& a, const Range<dimensions, T>& b) {
    if(!intersects(a, b)) return {};
    if constexpr(dimensions == 1) return {std::max(a.min(), b.min()), std::min(a.max(), b.max())};
    else return {glm::max(a.min(), b.min()), glm::min(a.max(), b.max())};
}

// Fuzzy comparison of both corners.
template<std::size_t dimensions, class T> bool equals(const Range<dimensions, T>& a, const Range<dimensions, T>& b) {
    return equals(a.min(), b.min()) && equals(a.max(), b.max());
}

}

namespace LumaraEngine {

using Range1D = Math::Range1D<float>;
using Range2D = Math::Range2D<float>;
using Range3D = Math::Range3D<float>;
using Range1Di = Math::Range1D<std::int32_t>;
using Range2Di = Math::Range2D<std::int32_t>;
using Range3Di = Math::Range3D<std::int32_t>;

// Prints "Range(min, max)".
template<std::size_t dimensions, class T> Debug& operator<<(Debug& debug, const Math::Range<dimensions, T>& value) {
    return debug << "Range(" << Debug::nospace << value.min() << Debug::nospace << "," << value.max()
        << Debug::nospace << ")";
}

}
