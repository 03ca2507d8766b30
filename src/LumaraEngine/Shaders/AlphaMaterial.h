#pragma once
// `Shaders::AlphaMaterial`: the alpha-mask settings that travel beside every material. The scene
// file stores the whole 16 bytes after the material's pipeline index; the renderer uploads the
// first 8 into the materials texture.

#include <cstdint>
#include <type_traits>

namespace LumaraEngine::Shaders {

struct AlphaMaterial {
    std::uint32_t alphaMaskTexture = 0;  // texture index of the alpha mask, 0 for none
    float alphaMaskThreshold = 0.0f;
    std::uint32_t reserved[2]{};         // always zero
};

static_assert(sizeof(AlphaMaterial) == 16 && std::is_trivially_copyable_v<AlphaMaterial>,
    "an alpha material is stored as 16 bytes");

}
