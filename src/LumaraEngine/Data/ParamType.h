#pragma once
// `Data::ParamType`: the type of a JavaScript component parameter, as the component types declare
// it and as the parameter values store it (16-bit flags, stored in scene files).

#include <cstdint>

#include "Base/Debug.h"

namespace LumaraEngine::Data {

enum class ParamType: std::uint16_t {
    Bool = 2,
    Int = 4,
    Float = 8,
    String = 16,
    Enum = 32,
    Object = 64,
    Mesh = 128,
    Texture = 256,
    Material = 512,
    Animation = 1024,
    Skin = 2048,
    Color = 4096,
    // The types whose value is an integer: Bool, Int, Enum, Object, Mesh, Texture, Material,
    // Animation and Skin.
    IntType = 4070,
};

// Whether `type` shares a bit with IntType (its value is an integer).
constexpr bool isIntType(ParamType type) {
    return std::uint16_t(type) & std::uint16_t(ParamType::IntType);
}

// Prints "ParamType::Float" and so on (IntType included); other values as "ParamType(0x1)" with the
// value's low 8 bits.
Debug& operator<<(Debug& debug, ParamType value);
inline Debug& operator<<(Debug&& debug, ParamType value) { return debug << value; }

}
