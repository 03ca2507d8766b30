#pragma once
// The flags of a shader program: set by the caller (paraboloid, multi-draw, pre-Z, no compile log)
// or learned from the fragment source (lights, textured, view position). The scene file stores
// the set with each shader; the renderer's programs use the same bits.

#include <cstdint>

#include "Base/EnumSet.h"

namespace LumaraEngine::Shaders {

enum class ShaderProgramFlag: std::uint8_t {
    Paraboloid = 0x01,   // "#define PARABOLOID" (paraboloid projection for point-light shadows)
    Lights = 0x02,       // the fragment source defines USE_LIGHTS
    Textured = 0x04,     // the fragment source defines TEXTURED
    MultiDraw = 0x08,    // "#define MULTIDRAW" in the vertex header
    PreZ = 0x10,         // "#define PRE_Z_PASS"
    NoCompileLog = 0x20, // no compile log lines
    ViewPosition = 0x40, // the fragment source defines USE_VIEW_POSITION
};
using ShaderProgramFlags = EnumSet<ShaderProgramFlag>;
LUMARA_ENUM_FLAGS(ShaderProgramFlag)

}
