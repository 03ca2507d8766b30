#include "Base/Packing.h"

#include <bit>
#include <cmath>

namespace LumaraEngine::Math {

std::uint16_t packHalf(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const std::uint32_t exponent = (bits >> 23) & 0xffu;
    const std::uint32_t mantissa = bits & 0x7fffffu;

    /* Infinity stays infinity, NaN stays a (quiet) NaN */
    if(exponent == 0xff)
        return std::uint16_t(sign | 0x7c00u | (mantissa ? 0x200u | (mantissa >> 13) : 0u));

    const int halfExponent = int(exponent) - 127 + 15;
    if(halfExponent >= 31) return std::uint16_t(sign | 0x7c00u);

    /* Subnormal half (or zero): the value is m · 2^-24 with m = M · 2^(halfExponent − 14) for the
       24-bit mantissa M with its implicit bit. Below half of the smallest subnormal it is zero. */
    if(halfExponent <= 0) {
        if(halfExponent < -11 || exponent == 0) return std::uint16_t(sign);
        const std::uint64_t full = mantissa | 0x800000u;
        const unsigned shift = unsigned(14 - halfExponent);
        std::uint64_t out = full >> shift;
        const std::uint64_t remainder = full & ((std::uint64_t{1} << shift) - 1);
        const std::uint64_t halfway = std::uint64_t{1} << (shift - 1);
        if(remainder > halfway || (remainder == halfway && (out & 1))) ++out;
        return std::uint16_t(sign | out);
    }

    /* Normal half; a carry out of the mantissa correctly bumps the exponent, up to infinity */
    std::uint32_t out = sign | (std::uint32_t(halfExponent) << 10) | (mantissa >> 13);
    const std::uint32_t remainder = mantissa & 0x1fffu;
    if(remainder > 0x1000u || (remainder == 0x1000u && (out & 1))) ++out;
    return std::uint16_t(out);
}

float unpackHalf(std::uint16_t value) {
    const std::uint32_t sign = std::uint32_t(value & 0x8000u) << 16;
    const std::uint32_t exponent = (value >> 10) & 0x1fu;
    const std::uint32_t mantissa = value & 0x3ffu;

    if(exponent == 0) {
        const float magnitude = std::ldexp(float(mantissa), -24);
        return sign ? -magnitude : magnitude;
    }
    if(exponent == 0x1f)
        return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
    return std::bit_cast<float>(sign | ((exponent - 15 + 127) << 23) | (mantissa << 13));
}

}
