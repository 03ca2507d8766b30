#pragma once
// The 64-bit MurmurHash2 (MurmurHash64A): the byte hash behind `StrHash`. Its values are fixed by
// the algorithm, so hashes agree across deliverables and runs.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace LumaraEngine::Utils {

// MurmurHash64A of `data` with `seed`; the bytes are read as unsigned, eight at a time
// little-endian.
std::uint64_t murmurHash64A(std::string_view data, std::uint64_t seed = 0);

}
