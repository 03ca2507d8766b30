#pragma once
// Byte edits of imported-scene cache entries (SceneCacheFile.h has their layout) for the tests and
// the import fuzz driver: where the parts of an entry begin, and the header made right again after
// a change, so that a changed entry reaches the reader past its digest.

#include <cstdint>
#include <cstring>
#include <string>

/* The digest of entries; inline, so that no program needs the library for it */
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace LumaraEngine::TestSupport {

inline std::uint32_t entryU32At(const std::string& bytes, std::size_t at) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

inline void setEntryU32At(std::string& bytes, std::size_t at, std::uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

// The entry's data size and digest made right again after a change to its bytes (which must
// hold the 40-byte header and the key).
inline void sealEntry(std::string& bytes) {
    const std::uint64_t dataSize = bytes.size() - 40 - entryU32At(bytes, 12);
    std::memcpy(bytes.data() + 16, &dataSize, 8);
    const XXH128_hash_t hash = XXH3_128bits(bytes.data() + 40, bytes.size() - 40);
    std::memcpy(bytes.data() + 24, &hash.low64, 8);
    std::memcpy(bytes.data() + 32, &hash.high64, 8);
}

// Where the entry's last line string (the errors) starts.
inline std::size_t entryErrorLinesAt(const std::string& bytes) {
    std::size_t at = 40 + entryU32At(bytes, 12);
    for(int line = 0; line != 2; ++line) at += 4 + entryU32At(bytes, at);
    return at;
}

// Where the entry's scene starts (its image count).
inline std::size_t entrySceneAt(const std::string& bytes) {
    const std::size_t at = entryErrorLinesAt(bytes);
    return at + 4 + entryU32At(bytes, at);
}

// The entry, whose scene has an image, with its first image made a compressed one (of the block
// format `format`) of the largest width an int holds, sealed.
inline std::string entryWithWidestImage(std::string bytes, std::uint32_t format) {
    /* Past the image count and name: compressed, format, alignment, then the width */
    const std::size_t image = entrySceneAt(bytes) + 4;
    const std::size_t flags = image + 4 + entryU32At(bytes, image);
    bytes[flags] = 1;
    setEntryU32At(bytes, flags + 1, format);
    setEntryU32At(bytes, flags + 9, 0x7fffffff);
    sealEntry(bytes);
    return bytes;
}

}
