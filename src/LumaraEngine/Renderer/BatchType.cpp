/*
 * Maps a batch type to its qualified name for debug output.
 */
#include "LumaraEngine/Renderer/BatchType.h"

#include <cstdint>

namespace LumaraEngine {

Debug& operator<<(Debug& debug, BatchType value) {
    switch(value) {
        case BatchType::Unknown: return debug << "BatchType::Unknown";
        case BatchType::Mesh: return debug << "BatchType::Mesh";
        case BatchType::Text: return debug << "BatchType::Text";
    }
    // Widened to a pointer so that Debug prints the byte in hexadecimal, not as a character.
    return debug << "BatchType(" << Debug::nospace
        << reinterpret_cast<const void*>(std::uintptr_t(std::uint8_t(value))) << Debug::nospace << ")";
}

}
