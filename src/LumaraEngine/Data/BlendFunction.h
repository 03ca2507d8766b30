#pragma once
// `Gfx::BlendFunction`: the blend factors a pipeline's "blendSrcRgb", "blendSrcAlpha",
// "blendDestRgb" and "blendDestAlpha" name, with the one table of their names in project files.
// The pipeline compile reads the names into `Data::Pipeline`; the migrations test names against it.

#include <array>
#include <cstdint>
#include <string_view>

namespace LumaraEngine::Gfx {

// The values are the indices of the renderer's blend factor table and are stored in scene files.
// The two constant-color factors have no name: the web runtime has no blend constant.
enum class BlendFunction: std::uint32_t {
    Zero = 0,
    One = 1,
    ConstantColor = 2,
    OneMinusConstantColor = 3,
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

// The names of the blend functions, for `stringToEnum` (the position of the first equal name);
// `BlendFunctionValues` holds the value at each position.
inline constexpr std::array<std::string_view, 11> BlendFunctionNames{
    "zero", "one", "source color", "one minus source color", "source alpha", "source alpha saturate",
    "one minus source alpha", "destination color", "one minus destination color", "destination alpha",
    "one minus destination alpha"};

inline constexpr std::array<BlendFunction, 11> BlendFunctionValues{
    BlendFunction::Zero, BlendFunction::One, BlendFunction::SourceColor, BlendFunction::OneMinusSourceColor,
    BlendFunction::SourceAlpha, BlendFunction::SourceAlphaSaturate, BlendFunction::OneMinusSourceAlpha,
    BlendFunction::DestinationColor, BlendFunction::OneMinusDestinationColor, BlendFunction::DestinationAlpha,
    BlendFunction::OneMinusDestinationAlpha};

}
