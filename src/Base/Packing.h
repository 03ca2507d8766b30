#pragma once
// Conversions between floats and their stored forms: IEEE 754 half floats (animation keys, half
// vertex formats) and normalized integers (quantized normals, tangents, colours and weights).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "Base/MathTypes.h"

namespace LumaraEngine::Math {

// A 16-bit IEEE 754 half float as stored (binary16 bits).
struct Half {
    std::uint16_t bits = 0;
    constexpr bool operator==(const Half&) const = default;
};

// The binary16 bits of `value`, rounded to the nearest representable value (ties to even);
// overflow gives infinity, NaN stays NaN.
std::uint16_t packHalf(float value);
// The float of binary16 bits (exact).
float unpackHalf(std::uint16_t value);

// The same, component by component.
template<glm::length_t N> glm::vec<N, std::uint16_t> packHalfVector(const glm::vec<N, float>& value) {
    glm::vec<N, std::uint16_t> out;
    for(glm::length_t i = 0; i != N; ++i) out[i] = packHalf(value[i]);
    return out;
}
template<glm::length_t N> glm::vec<N, float> unpackHalfVector(const glm::vec<N, std::uint16_t>& value) {
    glm::vec<N, float> out;
    for(glm::length_t i = 0; i != N; ++i) out[i] = unpackHalf(value[i]);
    return out;
}

// Float in [0, 1] (unsigned) or [-1, 1] (signed) to the full range of the integer type, rounded to
// the nearest integer: pack<std::int16_t>(1.0f) = 32767, pack<std::uint8_t>(0.5f) = 128. Values
// outside the range are clamped to it first; NaN gives 0.
template<class Integral> requires std::is_integral_v<Integral> Integral pack(float value) {
    static_assert(std::is_integral_v<Integral> && sizeof(Integral) <= 4, "expected an integer type");
    /* In double, so that the 32-bit maximum is exact */
    constexpr double max = double(std::numeric_limits<Integral>::max());
    if(value != value) return Integral{0}; // NaN
    const float clamped = std::is_signed_v<Integral> ? std::clamp(value, -1.0f, 1.0f) : std::clamp(value, 0.0f, 1.0f);
    return Integral(std::round(double(clamped)*max));
}
template<class Integral, glm::length_t N> glm::vec<N, Integral> pack(const glm::vec<N, float>& value) {
    glm::vec<N, Integral> out;
    for(glm::length_t i = 0; i != N; ++i) out[i] = pack<Integral>(value[i]);
    return out;
}

// Normalized integer to float: value / max for unsigned types; for signed types the same, with
// the lowest value (-128, -32768) giving -1 as well.
template<class Integral> requires std::is_integral_v<Integral> float unpack(Integral value) {
    static_assert(std::is_integral_v<Integral> && sizeof(Integral) <= 4, "expected an integer type");
    constexpr double max = double(std::numeric_limits<Integral>::max());
    const float out = float(double(value)/max);
    if constexpr(std::is_signed_v<Integral>) return std::max(out, -1.0f);
    else return out;
}
template<class Integral, glm::length_t N> glm::vec<N, float> unpack(const glm::vec<N, Integral>& value) {
    glm::vec<N, float> out;
    for(glm::length_t i = 0; i != N; ++i) out[i] = unpack(value[i]);
    return out;
}

}
