#pragma once
// Texture sampling settings as importers deliver them and texture records store them. The numbers
// are stored in files and must never change.

#include <cstdint>

#include "Base/Debug.h"

namespace LumaraEngine {

// Filtering within one mip level.
enum class SamplerFilter: std::uint32_t { Nearest = 0, Linear = 1 };
// Filtering between mip levels (Base: no mip levels used).
enum class SamplerMipmap: std::uint32_t { Base = 0, Nearest = 1, Linear = 2 };
// Addressing outside [0, 1].
enum class SamplerWrapping: std::uint32_t {
    Repeat = 0, MirroredRepeat = 1, ClampToEdge = 2, ClampToBorder = 3, MirrorClampToEdge = 4
};

// "SamplerFilter::Linear" and so on; unknown values print as a number.
Debug& operator<<(Debug& debug, SamplerFilter value);
Debug& operator<<(Debug& debug, SamplerMipmap value);
Debug& operator<<(Debug& debug, SamplerWrapping value);

}
