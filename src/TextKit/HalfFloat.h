#pragma once
// Conversions between 32-bit floats and the 16-bit floats of the curve texture. Private to the
// text kit: the font builder packs curve points with them and the tests read them back.

#include <cstdint>

namespace LumaraEngine::TextKit {

// The nearest 16-bit float (ties to even); overflow gives infinity, NaN stays NaN.
std::uint16_t packHalf(float value);

// The exact 32-bit value of a 16-bit float.
float unpackHalf(std::uint16_t value);

}
