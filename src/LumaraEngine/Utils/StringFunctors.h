#pragma once
// `StrHash`, `StrEq`, `StrLess`: hash, equality and ordering of strings by their bytes, for hash
// maps and ordered containers keyed by strings (lookups may pass any string view).

#include <cstddef>
#include <string_view>

namespace LumaraEngine {

// The 64-bit MurmurHash2 of the bytes with seed 0 (a terminating NUL is not part of the view).
struct StrHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const;
};

// Same length and same bytes.
struct StrEq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

// Bytewise lexicographic order, a shorter prefix first.
struct StrLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a < b; }
};

}
