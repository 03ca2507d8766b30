#pragma once
// The render-state enumerations that pipeline records store as display names (compare functions,
// blend functions, blend equations), with their one name table each. The pipeline compile reads
// records through them and the project migrations check blend-function names against the same
// table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "LumaraEditor/StringToEnum.h"

namespace LumaraEngine::Gfx {

// Depth and stencil comparisons; the value is the index the pipeline record stores.
enum class CompareFunction: std::uint32_t {
    Never = 0,
    Always = 1,
    Less = 2,
    LessOrEqual = 3,
    Equal = 4,
    NotEqual = 5,
    GreaterOrEqual = 6,
    Greater = 7,
};

// Blend factors. Values 2 and 3 (the constant-colour factors) are not offered in projects and
// have no name.
enum class BlendFunction: std::uint32_t {
    Zero = 0,
    One = 1,
    SourceColor = 4,
    OneMinusSourceColor = 5,
    SourceAlpha = 6,
    SourceAlphaSaturate = 7,
    OneMinusSourceAlpha = 8,
    DestinationColor = 9,
    OneMinusDestinationColor = 10,
    DestinationAlpha = 11,
    OneMinusDestinationAlpha = 12,
};

enum class BlendEquation: std::uint32_t {
    Add = 0,
    Subtract = 1,
    ReverseSubtract = 2,
    Min = 3,
    Max = 4,
};

inline constexpr EnumNames<8> CompareFunctionNames{"never", "always", "less", "less or equal", "equal",
    "not equal", "greater or equal", "greater"};

// Eleven names; `BlendFunctionValues` gives the value of each position.
inline constexpr EnumNames<11> BlendFunctionNames{"zero", "one", "source color", "one minus source color",
    "source alpha", "source alpha saturate", "one minus source alpha", "destination color",
    "one minus destination color", "destination alpha", "one minus destination alpha"};
inline constexpr std::array<BlendFunction, 11> BlendFunctionValues{BlendFunction::Zero, BlendFunction::One,
    BlendFunction::SourceColor, BlendFunction::OneMinusSourceColor, BlendFunction::SourceAlpha,
    BlendFunction::SourceAlphaSaturate, BlendFunction::OneMinusSourceAlpha, BlendFunction::DestinationColor,
    BlendFunction::OneMinusDestinationColor, BlendFunction::DestinationAlpha, BlendFunction::OneMinusDestinationAlpha};

inline constexpr EnumNames<5> BlendEquationNames{"add", "subtract", "reverse subtract", "min", "max"};

}

namespace LumaraEngine {

// The value named `name` (exact, case-sensitive), else `defaultValue`.
inline Gfx::CompareFunction stringToEnum(std::string_view name, Gfx::CompareFunction defaultValue) {
    return stringToEnum(name, defaultValue, Gfx::CompareFunctionNames);
}
// The value named `name` through the name and value tables, else `defaultValue`.
inline Gfx::BlendFunction stringToEnum(std::string_view name, Gfx::BlendFunction defaultValue) {
    for(std::size_t i = 0; i != Gfx::BlendFunctionNames.size(); ++i)
        if(Gfx::BlendFunctionNames[i] == name) return Gfx::BlendFunctionValues[i];
    return defaultValue;
}
inline Gfx::BlendEquation stringToEnum(std::string_view name, Gfx::BlendEquation defaultValue) {
    return stringToEnum(name, defaultValue, Gfx::BlendEquationNames);
}

}
