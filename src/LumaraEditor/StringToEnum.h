#pragma once
// `stringToEnum`: reads an enumeration that project records store as a display name, through a
// table of the names in value order. The asset compiler's compiles use it for input types,
// physics shapes and the like.

#include <array>
#include <cstddef>
#include <string_view>

namespace LumaraEngine {

// The display names of an enumeration's values; the position of a name is its value.
template<std::size_t N> using EnumNames = std::array<std::string_view, N>;

// The value at the position of the first name equal to `name` (exact, case-sensitive), or
// `defaultValue` when no name is equal.
template<class T, std::size_t N> T stringToEnum(std::string_view name, T defaultValue, const EnumNames<N>& names) {
    for(std::size_t i = 0; i != N; ++i)
        if(names[i] == name) return T(i);
    return defaultValue;
}

}
