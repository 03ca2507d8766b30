#pragma once
// The vector, matrix and quaternion types of the whole tree (GLM underneath), the relative fuzzy
// comparison that engine data uses for floats, and stream output of the types. Include
// "Base/Math.h" to get these together with packing, ranges, dual quaternions and bounding spheres.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Base/Debug.h"

namespace LumaraEngine {

namespace Math {

// Vectors of any component type: `Math::Vector<3, std::int16_t>` (the same as `Vector3s`). The GLM
// types stay trivially copyable, so plain default construction leaves them uninitialized: write
// `Vector3{}` for zeros, `Matrix4{1.0f}` for the identity and `Quaternion{1, 0, 0, 0}` (w first)
// or `glm::identity<Quaternion>()` for the identity rotation.
template<glm::length_t size, class T> using Vector = glm::vec<size, T>;

}

using Vector2 = Math::Vector<2, float>;
using Vector3 = Math::Vector<3, float>;
using Vector4 = Math::Vector<4, float>;
using Vector2d = Math::Vector<2, double>;
using Vector3d = Math::Vector<3, double>;
using Vector4d = Math::Vector<4, double>;
using Vector2i = Math::Vector<2, std::int32_t>;
using Vector3i = Math::Vector<3, std::int32_t>;
using Vector4i = Math::Vector<4, std::int32_t>;
using Vector2ui = Math::Vector<2, std::uint32_t>;
using Vector3ui = Math::Vector<3, std::uint32_t>;
using Vector4ui = Math::Vector<4, std::uint32_t>;
using Vector2s = Math::Vector<2, std::int16_t>;
using Vector3s = Math::Vector<3, std::int16_t>;
using Vector4s = Math::Vector<4, std::int16_t>;
using Vector2us = Math::Vector<2, std::uint16_t>;
using Vector3us = Math::Vector<3, std::uint16_t>;
using Vector4us = Math::Vector<4, std::uint16_t>;
using Vector2b = Math::Vector<2, std::int8_t>;
using Vector3b = Math::Vector<3, std::int8_t>;
using Vector4b = Math::Vector<4, std::int8_t>;
using Vector2ub = Math::Vector<2, std::uint8_t>;
using Vector3ub = Math::Vector<3, std::uint8_t>;
using Vector4ub = Math::Vector<4, std::uint8_t>;
// Colours are plain float vectors (red, green, blue and alpha in [0, 1]).
using Color3 = Vector3;
using Color4 = Vector4;
// Column-major float matrices.
using Matrix3 = glm::mat3;
using Matrix4 = glm::mat4;
// Stored x, y, z, w; note that GLM's constructor takes (w, x, y, z).
using Quaternion = glm::quat;

static_assert(std::is_trivially_copyable_v<Vector3> && std::is_trivially_copyable_v<Quaternion> &&
    std::is_trivially_copyable_v<Matrix4>, "math types are copied as bytes into stored buffers");
static_assert(sizeof(Quaternion) == 16, "quaternions are four packed floats");
static_assert(offsetof(Quaternion, x) == 0 && offsetof(Quaternion, w) == 12,
    "quaternions are stored x, y, z, w (GLM_FORCE_QUAT_DATA_WXYZ must not be defined)");

namespace Math {

// The relative tolerance of fuzzy comparisons: 1e-5 for float, 1e-14 for double.
template<class T> constexpr T epsilon();
template<> constexpr float epsilon<float>() { return 1.0e-5f; }
template<> constexpr double epsilon<double>() { return 1.0e-14; }

// Fuzzy equality of two floats: equal bits (infinities included) are equal; when either value is
// zero or the two are closer than the epsilon, the absolute difference must be below it; otherwise
// the difference relative to |a| + |b| must be below the epsilon.
template<class T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
bool equals(T a, T b) {
    if(a == b) return true;
    const T difference = std::abs(a - b);
    if(a == T{} || b == T{} || difference < epsilon<T>()) return difference < epsilon<T>();
    return difference/(std::abs(a) + std::abs(b)) < epsilon<T>();
}

// Integers compare exactly.
template<class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
constexpr bool equals(T a, T b) { return a == b; }

// Vectors, matrices and quaternions compare component by component.
template<glm::length_t N, class T> bool equals(const glm::vec<N, T>& a, const glm::vec<N, T>& b) {
    for(glm::length_t i = 0; i != N; ++i) if(!equals(a[i], b[i])) return false;
    return true;
}
template<glm::length_t C, glm::length_t R, class T>
bool equals(const glm::mat<C, R, T>& a, const glm::mat<C, R, T>& b) {
    for(glm::length_t i = 0; i != C; ++i) if(!equals(a[i], b[i])) return false;
    return true;
}
template<class T> bool equals(const glm::qua<T>& a, const glm::qua<T>& b) {
    return equals(a.x, b.x) && equals(a.y, b.y) && equals(a.z, b.z) && equals(a.w, b.w);
}

}

// Stream output: "Vector(1, 2, 3)", "Matrix(1, 0, 0, 0, 1, 0, 0, 0, 1)" (columns in order),
// "Quaternion({x, y, z}, w)".
template<glm::length_t N, class T> Debug& operator<<(Debug& debug, const glm::vec<N, T>& value) {
    debug << "Vector(" << Debug::nospace;
    for(glm::length_t i = 0; i != N; ++i) {
        if(i) debug << Debug::nospace << ",";
        if constexpr(std::is_same_v<T, std::int8_t> || std::is_same_v<T, std::uint8_t>)
            debug << int(value[i]);
        else
            debug << value[i];
    }
    return debug << Debug::nospace << ")";
}
template<glm::length_t C, glm::length_t R, class T>
Debug& operator<<(Debug& debug, const glm::mat<C, R, T>& value) {
    debug << "Matrix(" << Debug::nospace;
    for(glm::length_t c = 0; c != C; ++c)
        for(glm::length_t r = 0; r != R; ++r) {
            if(c || r) debug << Debug::nospace << ",";
            debug << value[c][r];
        }
    return debug << Debug::nospace << ")";
}
template<class T> Debug& operator<<(Debug& debug, const glm::qua<T>& value) {
    return debug << "Quaternion({" << Debug::nospace << value.x << Debug::nospace << "," << value.y
        << Debug::nospace << "," << value.z << Debug::nospace << "}," << value.w << Debug::nospace << ")";
}
// The same for a stream that is still a temporary (`Debug{} << vector`).
template<glm::length_t N, class T> Debug& operator<<(Debug&& debug, const glm::vec<N, T>& value) { return debug << value; }
template<glm::length_t C, glm::length_t R, class T>
Debug& operator<<(Debug&& debug, const glm::mat<C, R, T>& value) { return debug << value; }
template<class T> Debug& operator<<(Debug&& debug, const glm::qua<T>& value) { return debug << value; }

}
