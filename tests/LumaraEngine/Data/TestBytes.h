#pragma once
// Byte fixtures for the scene data tests: stored buffers and scene file chunks written field by
// field in little-endian order, and conversions between byte arrays and strings for comparing them.

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "LumaraEngine/Array.h"

namespace LumaraEngine::Data::Test {

class Bytes {
public:
    Bytes& u8(std::uint8_t v) { _bytes.push_back(char(v)); return *this; }
    Bytes& u16(std::uint16_t v) { return u8(std::uint8_t(v)).u8(std::uint8_t(v >> 8)); }
    Bytes& i16(std::int16_t v) { return u16(std::uint16_t(v)); }
    Bytes& u32(std::uint32_t v) { return u16(std::uint16_t(v)).u16(std::uint16_t(v >> 16)); }
    Bytes& i32(std::int32_t v) { return u32(std::uint32_t(v)); }
    Bytes& f32(float v) { std::uint32_t bits; std::memcpy(&bits, &v, 4); return u32(bits); }
    // The characters of `text` as they are (no NUL).
    Bytes& text(std::string_view text) { _bytes.append(text); return *this; }
    // `text` in a zero-filled field of `size` bytes; `text` must fit.
    Bytes& field(std::string_view text, std::size_t size) { _bytes.append(text); return zeros(size - text.size()); }
    Bytes& zeros(std::size_t count) { _bytes.append(count, '\0'); return *this; }
    Bytes& bytes(std::span<const char> bytes) { _bytes.append(bytes.data(), bytes.size()); return *this; }
    std::size_t size() const { return _bytes.size(); }
    const std::string& str() const { return _bytes; }

private:
    std::string _bytes;
};

// The bytes as a string, for comparing with a `Bytes` fixture.
inline std::string bytesOf(std::span<const char> bytes) { return {bytes.data(), bytes.size()}; }
inline std::string bytesOf(const Array<char>& bytes) { return {bytes.data(), bytes.size()}; }

// An owned copy of `bytes` (plain `delete[]` storage, not growable).
inline Array<char> copyOf(std::span<const char> bytes) {
    Array<char> copy{bytes.size()};
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    return copy;
}

}
