#pragma once
// The common ground of the GL layer: the OpenGL entry points (through libepoxy, which must come
// before any other GL header), the tag for objects that are not created yet, the GL versions the
// tree knows and the check of the GL error flag.

#include <cstdint>
#include <string_view>

#include <epoxy/gl.h>

namespace LumaraEngine::GL {

// Tag for constructors that leave the GL object uncreated (id 0), so that no context is needed.
struct NoCreateT { explicit constexpr NoCreateT() = default; };
inline constexpr NoCreateT NoCreate{};

// Desktop GL versions, numbered major × 100 + minor × 10 (also the GLSL version number).
enum class Version: std::int32_t {
    None = 0,
    GL330 = 330,
    GL400 = 400,
    GL410 = 410,
    GL420 = 420,
    GL430 = 430,
    GL440 = 440,
    GL450 = 450,
    GL460 = 460,
};

// Reads (and clears) the GL error flags; on an error prints "GL error 0x0502 (GL_INVALID_OPERATION)
// in <where>" and returns false. Never throws.
bool checkError(std::string_view where);

}
