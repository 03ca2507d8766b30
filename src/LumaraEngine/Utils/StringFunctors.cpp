/*
 * Narrows the 64-bit hash to std::size_t, so a 32-bit build keeps its low half.
 */
#include "LumaraEngine/Utils/StringFunctors.h"

#include "LumaraEngine/Utils/MurmurHash2.h"

namespace LumaraEngine {

std::size_t StrHash::operator()(std::string_view text) const {
    return std::size_t(Utils::murmurHash64A(text, 0));
}

}
