#pragma once
// `Data::Magic`: the first four bytes of every chunk of the scene file and the files beside it, the
// letters "LME" and one kind letter, read as a little-endian 32-bit number.

#include <cstdint>

#include "Base/Debug.h"

namespace LumaraEngine::Data {

constexpr std::uint32_t magic(char kind) {
    return std::uint32_t('L') | std::uint32_t('M') << 8 | std::uint32_t('E') << 16 |
        std::uint32_t(std::uint8_t(kind)) << 24;
}

enum class Magic: std::uint32_t {
    Skin = magic('B'),
    Font = magic('F'),
    Image = magic('I'),
    Mesh = magic('M'),
    PhysX = magic('P'),
    Rendering = magic('R'),
    Scene = magic('S'),
    Texture = magic('T'),
    Version = magic('V'),
    Animation = magic('a'),
    Draw = magic('d'),
    External = magic('e'),
    JsParams = magic('j'),
    Material = magic('m'),
    Pipeline = magic('p'),
    Shader = magic('s'),
    ImageTile = magic('t'),
    Locale = magic('L'),
    Language = magic('l'),
};

// Prints "Magic::ImageTile" and so on; locale, language and unknown magics print their four bytes
// as characters: "Magic(LMEL)".
Debug& operator<<(Debug& debug, Magic value);
inline Debug& operator<<(Debug&& debug, Magic value) { return debug << value; }

}
