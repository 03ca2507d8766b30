#pragma once
// DDS and KTX2 files written by the tests (and the import fuzz driver's seeds) field by field:
// a 4×4 picture of known pixels in the pixel layouts those files store, the headers around it,
// and Zstandard-packed levels. Header only; a user links libzstd.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <zstd.h>

namespace LumaraEngine::TestSupport {

// Byte c of the picture's pixel (x, y), y = 0 the top row: distinct in every pixel and channel.
inline std::uint8_t knownPixelByte(int x, int y, int c) {
    return std::uint8_t(16*(4*y + x) + 4*c + 1);
}

// The 4×4 picture top row first, `channels` bytes per pixel, each byte c taken from channel
// `order[c]` of the known pixel (255 for an order entry of 255).
inline std::string knownPixels(int channels, const std::vector<int>& order = {0, 1, 2, 3}) {
    std::string out;
    for(int y = 0; y != 4; ++y)
        for(int x = 0; x != 4; ++x)
            for(int c = 0; c != channels; ++c) out += char(order[c] == 255 ? 255 : knownPixelByte(x, y, order[c]));
    return out;
}

// The 4×4 picture `topFirst` (rows top first, `pixelSize` bytes a pixel) as images store it: rows
// bottom first, padded to 4 bytes.
inline std::string storedRows(const std::string& topFirst, std::size_t pixelSize) {
    const std::size_t row = 4*pixelSize, stride = (row + 3)/4*4;
    std::string out(4*stride, '\0');
    for(std::size_t y = 0; y != 4; ++y) out.replace((3 - y)*stride, row, topFirst.substr(y*row, row));
    return out;
}

// `data` as one Zstandard frame.
inline std::string zstdCompressed(const std::string& data) {
    std::string out(ZSTD_compressBound(data.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
    return out;
}

inline void putWord(std::string& out, std::size_t offset, std::uint32_t value) {
    if(out.size() < offset + 4) out.resize(offset + 4, '\0');
    std::memcpy(out.data() + offset, &value, 4);
}

inline void putLong(std::string& out, std::size_t offset, std::uint64_t value) {
    if(out.size() < offset + 8) out.resize(offset + 8, '\0');
    std::memcpy(out.data() + offset, &value, 8);
}

inline std::uint32_t fourCC(const char* code) {
    std::uint32_t value;
    std::memcpy(&value, code, 4);
    return value;
}

// The pixel format part of a DDS header: flags, four-character code, bits per pixel and masks.
struct DdsPixelFormat {
    std::uint32_t flags = 0, code = 0, bitCount = 0, masks[4]{};
};

// A DDS file: "DDS ", the 124-byte header (flags, height, width, pitch, one level, the pixel
// format, caps and `caps2`), the 20-byte DX10 header when `dxgi` is given (2D, one image), then
// `body`.
inline std::string ddsFile(const DdsPixelFormat& pixelFormat, std::uint32_t width, std::uint32_t height, const std::string& body,
    std::uint32_t dxgi = 0, std::uint32_t caps2 = 0)
{
    std::string out = "DDS ";
    putWord(out, 4, 124);
    putWord(out, 8, 0x1 | 0x2 | 0x4 | 0x1000);  /* caps, height, width, pixel format */
    putWord(out, 12, height);
    putWord(out, 16, width);
    putWord(out, 20, width*(pixelFormat.bitCount ? pixelFormat.bitCount/8 : 4));
    putWord(out, 28, 1);
    putWord(out, 76, 32);
    putWord(out, 80, dxgi ? 0x4 : pixelFormat.flags);
    putWord(out, 84, dxgi ? fourCC("DX10") : pixelFormat.code);
    putWord(out, 88, pixelFormat.bitCount);
    for(int i = 0; i != 4; ++i) putWord(out, 92 + 4*i, pixelFormat.masks[i]);
    putWord(out, 108, 0x1000);  /* texture */
    putWord(out, 112, caps2);
    putWord(out, 124, 0);
    if(dxgi) {
        putWord(out, 128, dxgi);
        putWord(out, 132, 3);  /* 2D */
        putWord(out, 136, 0);
        putWord(out, 140, 1);
        putWord(out, 144, 0);
    }
    return out + body;
}

// A KTX2 file with one level: the 80-byte header (`vkFormat`, `typeSize`, width, height, no depth
// and layers, one face, one level, `scheme`), the index (a data format descriptor of 44 bytes whose
// colour model is `colorModel`, no key/values, no global data), one level entry, then `level`
// at the next multiple of 16, its uncompressed length given as `uncompressedLength` (the level's
// size when 0).
inline std::string ktx2File(std::uint32_t vkFormat, std::uint32_t typeSize, std::uint32_t width, std::uint32_t height,
    const std::string& level, std::uint32_t scheme = 0, std::uint64_t uncompressedLength = 0, std::uint8_t colorModel = 1)
{
    std::string out{"\xabKTX 20\xbb\r\n\x1a\n", 12};
    putWord(out, 12, vkFormat);
    putWord(out, 16, typeSize);
    putWord(out, 20, width);
    putWord(out, 24, height);
    putWord(out, 28, 0);
    putWord(out, 32, 0);
    putWord(out, 36, 1);
    putWord(out, 40, 1);
    putWord(out, 44, scheme);
    const std::uint32_t dfdOffset = 80 + 24, dfdLength = 44;
    putWord(out, 48, dfdOffset);
    putWord(out, 52, dfdLength);
    putWord(out, 56, 0);
    putWord(out, 60, 0);
    putLong(out, 64, 0);
    putLong(out, 72, 0);
    const std::uint64_t levelOffset = (dfdOffset + dfdLength + 15)/16*16;
    putLong(out, 80, levelOffset);
    putLong(out, 88, level.size());
    putLong(out, 96, uncompressedLength ? uncompressedLength : level.size());
    /* The descriptor: its total size, then a basic block of 40 bytes naming the colour model */
    putWord(out, dfdOffset, dfdLength);
    putWord(out, dfdOffset + 4, 0);
    putWord(out, dfdOffset + 8, 2u | 40u << 16);
    putWord(out, dfdOffset + 12, colorModel | 1u << 8 | 1u << 16);
    out.resize(std::size_t(levelOffset), '\0');
    return out + level;
}

}
