#pragma once
// Texture sampling state shared by the texture classes: filters, mipmap selection and wrapping.

#include "Base/GL/OpenGL.h"

namespace LumaraEngine::GL {

enum class SamplerFilter: GLenum { Nearest = GL_NEAREST, Linear = GL_LINEAR };
// Mipmap selection combined with the minification filter; Base samples level 0 only.
enum class SamplerMipmap { Base, Nearest, Linear };
enum class SamplerWrapping: GLenum {
    Repeat = GL_REPEAT,
    MirroredRepeat = GL_MIRRORED_REPEAT,
    ClampToEdge = GL_CLAMP_TO_EDGE,
    ClampToBorder = GL_CLAMP_TO_BORDER,
};

// The GL minification filter of a filter and mipmap selection (Linear + Linear → GL_LINEAR_MIPMAP_LINEAR).
GLenum minificationFilter(SamplerFilter filter, SamplerMipmap mipmap);

}
