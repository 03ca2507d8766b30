/*
 * Converts between 32-bit and 16-bit floats purely with integer operations on their bits: the sign
 * moves across, the exponent is rebiased between 127 and 15, and the mantissa loses or gains 13
 * bits.
 */
#include "TextKit/HalfFloat.h"

#include <bit>

namespace LumaraEngine::TextKit {

std::uint16_t packHalf(const float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const std::uint32_t exponent = (bits >> 23) & 0xFFu;
    std::uint32_t mantissa = bits & 0x7FFFFFu;

    if(exponent == 0xFF) /* infinity or NaN, keeping NaN a NaN */
        return std::uint16_t(sign | 0x7C00u | (mantissa ? 0x200u | (mantissa >> 13) : 0u));

    const int halfExponent = int(exponent) - 127 + 15;
    // Finite values too large for the format become infinity here; 65520 gets past this test, but
    // rounding below carries it from 0x7BFF to 0x7C00, also infinity.
    if(halfExponent >= 31) return std::uint16_t(sign | 0x7C00u);

    if(halfExponent <= 0) {
        /* Subnormal or zero: shift the mantissa with its implicit one into place */
        if(halfExponent < -10) return std::uint16_t(sign);
        mantissa |= 0x800000u;
        // The shift runs from 14 to 24, so 2^-24 gives exactly 1, while 2^-25 is a tie that rounds
        // to the even 0.
        const unsigned shift = unsigned(14 - halfExponent);
        std::uint32_t result = mantissa >> shift;
        const std::uint32_t remainder = mantissa & ((1u << shift) - 1u);
        const std::uint32_t halfway = 1u << (shift - 1);
        // Rounding 0x3FF up gives 0x400, which is already the encoding of the smallest normal
        // number.
        if(remainder > halfway || (remainder == halfway && (result & 1u))) ++result;
        return std::uint16_t(sign | result);
    }

    std::uint32_t result = (std::uint32_t(halfExponent) << 10) | (mantissa >> 13);
    const std::uint32_t remainder = mantissa & 0x1FFFu;
    /* A carry out of the mantissa correctly bumps the exponent, up to infinity */
    if(remainder > 0x1000u || (remainder == 0x1000u && (result & 1u))) ++result;
    return std::uint16_t(sign | result);
}

float unpackHalf(const std::uint16_t value) {
    const std::uint32_t sign = std::uint32_t(value & 0x8000u) << 16;
    const std::uint32_t exponent = (value >> 10) & 0x1Fu;
    std::uint32_t mantissa = value & 0x3FFu;

    if(exponent == 0x1F)
        return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
    if(exponent == 0) {
        if(!mantissa) return std::bit_cast<float>(sign);
        /* Subnormal: normalize */
        int e = -1;
        // Counts the shifts that bring the leading one to bit 10: mantissa 1 takes ten, so e is 9
        // and the exponent field 103, which is 2^-24.
        do { ++e; mantissa <<= 1; } while(!(mantissa & 0x400u));
        return std::bit_cast<float>(sign | (std::uint32_t(127 - 15 - e) << 23) | ((mantissa & 0x3FFu) << 13));
    }
    return std::bit_cast<float>(sign | ((exponent + 127 - 15) << 23) | (mantissa << 13));
}

}
