#ifndef Base_ByteReads_h
#define Base_ByteReads_h

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace LumaraEngine {

/* The 32- and 64-bit little-endian words of a file's bytes at `offset`, which the caller has checked
   to lie inside `data`; the file formats read with them are little-endian, as is every host we build
   for */
inline std::uint32_t readWord(std::span<const char> data, std::size_t offset) {
    std::uint32_t value;
    std::memcpy(&value, data.data() + offset, 4);
    return value;
}

inline std::uint64_t readLong(std::span<const char> data, std::size_t offset) {
    std::uint64_t value;
    std::memcpy(&value, data.data() + offset, 8);
    return value;
}

}

#endif
