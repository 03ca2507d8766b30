/*
 * Prints the sampler enums by using their numeric values as indices into name tables.
 */
#include "Base/Sampler.h"

namespace LumaraEngine {

namespace {

// N comes from the table itself, so the range check follows its length; names must stand in enum
// value order. For SamplerFilter, 1 prints "SamplerFilter::Linear" and 7 prints
// "SamplerFilter(7)".
template<std::size_t N> Debug& printName(Debug& debug, const char* type, const char* const(&names)[N], std::uint32_t value) {
    if(value < N) return debug << type << Debug::nospace << "::" << Debug::nospace << names[value];
    return debug << type << Debug::nospace << "(" << Debug::nospace << value << Debug::nospace << ")";
}

}

Debug& operator<<(Debug& debug, SamplerFilter value) {
    static const char* const names[]{"Nearest", "Linear"};
    return printName(debug, "SamplerFilter", names, std::uint32_t(value));
}

Debug& operator<<(Debug& debug, SamplerMipmap value) {
    static const char* const names[]{"Base", "Nearest", "Linear"};
    return printName(debug, "SamplerMipmap", names, std::uint32_t(value));
}

Debug& operator<<(Debug& debug, SamplerWrapping value) {
    static const char* const names[]{"Repeat", "MirroredRepeat", "ClampToEdge", "ClampToBorder", "MirrorClampToEdge"};
    return printName(debug, "SamplerWrapping", names, std::uint32_t(value));
}

}
