/*
 * Turns the bytes of a DDS file into one image. Checking and decoding go through the same header
 * reader, which returns either a format and the place of the pixels or a reason for refusal. The
 * check prints that reason; the decode does not look at it, so it may run only on data that passed
 * the check. From there compressed blocks are copied as they are, plain pixels go straight to the
 * row conversion, and pixels in another channel order are first rearranged in a temporary buffer.
 */
#include "Base/DdsImporter.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "Base/ByteReads.h"
#include "Base/Format.h"

namespace LumaraEngine::Trade {

namespace {

// The signature and the header take 128 bytes, so pixels start there, or at byte 148 when the DX10
// header follows.
constexpr std::size_t DdsHeaderSize = 4 + 124;
constexpr std::size_t Dx10HeaderSize = 20;

/* Header flags and capabilities */
constexpr std::uint32_t PixelFormatAlphaPixels = 0x1;
constexpr std::uint32_t PixelFormatFourCC = 0x4;
constexpr std::uint32_t PixelFormatRgb = 0x40;
constexpr std::uint32_t PixelFormatLuminance = 0x20000;
constexpr std::uint32_t Caps2Cubemap = 0x200;
constexpr std::uint32_t Caps2Volume = 0x200000;
constexpr std::uint32_t Dx10Texture2D = 3;
constexpr std::uint32_t Dx10TextureCube = 0x4;

// Packs the first character into the lowest byte: "DXT1" becomes 0x31545844. The array holds four
// characters and the terminator, so a literal of another length does not compile. The casts to an
// unsigned byte keep a negative char from setting the higher bytes.
constexpr std::uint32_t fourCC(const char (&code)[5]) {
    return std::uint32_t(std::uint8_t(code[0])) | std::uint32_t(std::uint8_t(code[1])) << 8 |
        std::uint32_t(std::uint8_t(code[2])) << 16 | std::uint32_t(std::uint8_t(code[3])) << 24;
}

struct CompressedCode {
    std::uint32_t code;
    CompressedPixelFormat format;
};

// Codes may share a format, as DXT2 and DXT3 do, but no code appears twice, so the order of the
// entries does not matter.
constexpr CompressedCode CompressedFourCCs[]{
    {fourCC("DXT1"), CompressedPixelFormat::Bc1RGBAUnorm},
    {fourCC("DXT2"), CompressedPixelFormat::Bc2RGBAUnorm},
    {fourCC("DXT3"), CompressedPixelFormat::Bc2RGBAUnorm},
    {fourCC("DXT4"), CompressedPixelFormat::Bc3RGBAUnorm},
    {fourCC("DXT5"), CompressedPixelFormat::Bc3RGBAUnorm},
    {fourCC("ATI1"), CompressedPixelFormat::Bc4RUnorm},
    {fourCC("BC4U"), CompressedPixelFormat::Bc4RUnorm},
    {fourCC("BC4S"), CompressedPixelFormat::Bc4RSnorm},
    {fourCC("ATI2"), CompressedPixelFormat::Bc5RGUnorm},
    {fourCC("BC5U"), CompressedPixelFormat::Bc5RGUnorm},
    {fourCC("BC5S"), CompressedPixelFormat::Bc5RGSnorm},
};

/* DXGI formats of the DX10 header */
constexpr CompressedCode CompressedDxgiFormats[]{
    {70, CompressedPixelFormat::Bc1RGBAUnorm}, {71, CompressedPixelFormat::Bc1RGBAUnorm}, {72, CompressedPixelFormat::Bc1RGBASrgb},
    {73, CompressedPixelFormat::Bc2RGBAUnorm}, {74, CompressedPixelFormat::Bc2RGBAUnorm}, {75, CompressedPixelFormat::Bc2RGBASrgb},
    {76, CompressedPixelFormat::Bc3RGBAUnorm}, {77, CompressedPixelFormat::Bc3RGBAUnorm}, {78, CompressedPixelFormat::Bc3RGBASrgb},
    {79, CompressedPixelFormat::Bc4RUnorm}, {80, CompressedPixelFormat::Bc4RUnorm}, {81, CompressedPixelFormat::Bc4RSnorm},
    {82, CompressedPixelFormat::Bc5RGUnorm}, {83, CompressedPixelFormat::Bc5RGUnorm}, {84, CompressedPixelFormat::Bc5RGSnorm},
    {94, CompressedPixelFormat::Bc6hRGBUfloat}, {95, CompressedPixelFormat::Bc6hRGBUfloat}, {96, CompressedPixelFormat::Bc6hRGBSfloat},
    {97, CompressedPixelFormat::Bc7RGBAUnorm}, {98, CompressedPixelFormat::Bc7RGBAUnorm}, {99, CompressedPixelFormat::Bc7RGBASrgb},
};

/* Uncompressed DXGI formats whose pixels are copied as they are */
struct UncompressedCode {
    std::uint32_t code;
    PixelFormat format;
};
constexpr UncompressedCode DxgiFormats[]{
    {2, PixelFormat::RGBA32F}, {6, PixelFormat::RGB32F}, {10, PixelFormat::RGBA16F}, {11, PixelFormat::RGBA16Unorm},
    {16, PixelFormat::RG32F}, {28, PixelFormat::RGBA8Unorm}, {29, PixelFormat::RGBA8Srgb}, {34, PixelFormat::RG16F},
    {35, PixelFormat::RG16Unorm}, {41, PixelFormat::R32F}, {49, PixelFormat::RG8Unorm}, {54, PixelFormat::R16F},
    {56, PixelFormat::R16Unorm}, {61, PixelFormat::R8Unorm},
};
/* The legacy header's numeric codes of the same kind of formats */
constexpr UncompressedCode NumericFourCCs[]{
    {36, PixelFormat::RGBA16Unorm}, {111, PixelFormat::R16F}, {112, PixelFormat::RG16F}, {113, PixelFormat::RGBA16F},
    {114, PixelFormat::R32F}, {115, PixelFormat::RG32F}, {116, PixelFormat::RGBA32F},
};

// Undoes `fourCC` for error messages, lowest byte first. One byte outside printable ASCII turns
// the whole result into a decimal number: 117 gives 'u' and then a zero byte, so the text is
// "117".
std::string fourCCName(std::uint32_t code) {
    std::string name;
    for(int i = 0; i != 4; ++i) {
        const char c = char(code >> 8*i);
        if(c < 0x20 || c > 0x7e) return format("{}", code);
        name += c;
    }
    return name;
}

/* What the header says: either an uncompressed format, with the file's byte of each channel in a
   pixel (255 for a channel the file lacks, which becomes 255) when the bytes are rearranged, or a
   compressed one; a reason when the file is not read */
struct Layout {
    // The default value of either format field means "not this kind". An accepted header sets
    // exactly one of the two, and the decoder chooses its path by that.
    PixelFormat format{};
    CompressedPixelFormat compressedFormat{};
    bool swizzled = false;
    std::uint32_t filePixelSize = 0;
    std::uint8_t channelBytes[4]{};
    Vector2i size{0};
    std::size_t dataOffset = DdsHeaderSize;
    // Empty means the header was accepted; otherwise the other fields may be only partly filled.
    std::string error;
};

Layout readHeader(std::span<const char> data) {
    Layout layout;
    const auto fail = [&layout](std::string reason) {
        layout.error = std::move(reason);
        return std::move(layout);
    };
    if(!DdsImporter::hasSignature(data)) return fail("not a DDS file");
    // The size test has to come before the reads, since the signature test vouches for only four
    // bytes. The words at 4 and 76 are the sizes of the header and of its pixel format block.
    if(data.size() < DdsHeaderSize || readWord(data, 4) != 124 || readWord(data, 76) != 32)
        return fail("the DDS header is truncated or damaged");

    const std::uint32_t height = readWord(data, 12), width = readWord(data, 16);
    const std::uint32_t pixelFlags = readWord(data, 80), code = readWord(data, 84), bitCount = readWord(data, 88);
    const std::uint32_t masks[4]{readWord(data, 92), readWord(data, 96), readWord(data, 100), readWord(data, 104)};
    const std::uint32_t caps2 = readWord(data, 112);
    // Both sides must fit the int of `Vector2i`, and a zero width would later make the decoder
    // divide by a row size of zero.
    if(!width || !height || width > 0x7fffffff || height > 0x7fffffff)
        return fail(format("the DDS header gives an image of {}x{} pixels", width, height));
    if(caps2 & Caps2Cubemap) return fail("cube map DDS files are not supported");
    if(caps2 & Caps2Volume) return fail("volume DDS files are not supported");
    layout.size = Vector2i{int(width), int(height)};

    // Tested ahead of the other codes: "DX10" is in neither legacy table and only says that a
    // second header follows, whose own code names the format.
    if((pixelFlags & PixelFormatFourCC) && code == fourCC("DX10")) {
        if(data.size() < DdsHeaderSize + Dx10HeaderSize) return fail("the DDS header is truncated or damaged");
        const std::uint32_t dxgi = readWord(data, 128), dimension = readWord(data, 132), misc = readWord(data, 136),
            arraySize = readWord(data, 140);
        if(dimension != Dx10Texture2D || (misc & Dx10TextureCube) || arraySize > 1)
            return fail("only single 2D DDS textures are supported");
        layout.dataOffset = DdsHeaderSize + Dx10HeaderSize;
        for(const CompressedCode& entry: CompressedDxgiFormats) if(entry.code == dxgi) layout.compressedFormat = entry.format;
        for(const UncompressedCode& entry: DxgiFormats) if(entry.code == dxgi) layout.format = entry.format;
        if(dxgi == 87 || dxgi == 88 || dxgi == 91) {
            /* BGRA, BGRX (opaque) and BGRA sRGB */
            layout.format = dxgi == 91 ? PixelFormat::RGBA8Srgb : PixelFormat::RGBA8Unorm;
            layout.swizzled = true;
            layout.filePixelSize = 4;
            // The index is the output channel and the value its byte in the file, so red comes
            // from byte 2 and blue from byte 0. For code 88 the 255 fills alpha instead of reading
            // the fourth byte.
            const std::uint8_t bytes[4]{2, 1, 0, std::uint8_t(dxgi == 88 ? 255 : 3)};
            std::copy(std::begin(bytes), std::end(bytes), layout.channelBytes);
        }
        if(layout.format == PixelFormat{} && layout.compressedFormat == CompressedPixelFormat{})
            return fail(format("Unsupported DDS format DXGI {}", dxgi));
    } else if(pixelFlags & PixelFormatFourCC) {
        for(const CompressedCode& entry: CompressedFourCCs) if(entry.code == code) layout.compressedFormat = entry.format;
        for(const UncompressedCode& entry: NumericFourCCs) if(entry.code == code) layout.format = entry.format;
        if(layout.format == PixelFormat{} && layout.compressedFormat == CompressedPixelFormat{})
            return fail("Unsupported DDS format " + fourCCName(code));
    } else if(pixelFlags & (PixelFormatRgb|PixelFormatLuminance)) {
        /* Channels given by masks, each a whole byte of the pixel */
        const bool luminance = pixelFlags & PixelFormatLuminance;
        const bool alpha = pixelFlags & PixelFormatAlphaPixels;
        const std::uint32_t channels = luminance ? (alpha ? 2 : 1) : (alpha ? 4 : 3);
        // Luminance files keep alpha in the fourth mask, so it moves to second place here to match
        // the two output channels.
        const std::uint32_t used[4]{masks[0], luminance ? masks[3] : masks[1], masks[2], masks[3]};
        bool bytes = bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32;
        for(std::uint32_t c = 0; bytes && c != channels; ++c) {
            const int shift = std::countr_zero(used[c]);
            // Accepts a mask only if it covers one whole byte inside the pixel: 0x00ff0000 has
            // shift 16, leaves 0xff and gives byte 2. The zero test must stand before the shift,
            // because an empty mask counts 32 zeros and shifting a 32-bit value by 32 is
            // undefined.
            bytes = used[c] && shift % 8 == 0 && (used[c] >> shift) == 0xff && std::uint32_t(shift) < bitCount;
            if(bytes) layout.channelBytes[c] = std::uint8_t(shift/8);
        }
        // The 0xffff mask fails the whole-byte test above, so this case has to be caught before
        // the refusal. It leaves `swizzled` false.
        if(luminance && !alpha && bitCount == 16 && masks[0] == 0xffff) {
            layout.format = PixelFormat::R16Unorm;
        } else if(bytes) {
            layout.format = pixelFormat(PixelFormat::R8Unorm, channels);
            layout.swizzled = true;
            // Counts unused bytes too: 32-bit RGB without alpha has 4 bytes per pixel in the file
            // but 3 channels in the image.
            layout.filePixelSize = bitCount/8;
        } else {
            return fail(format("Unsupported DDS format {} {}-bit with masks {:x} {:x} {:x} {:x}",
                luminance ? "luminance" : "RGB", bitCount, masks[0], masks[1], masks[2], masks[3]));
        }
    } else {
        return fail(format("Unsupported DDS format with pixel format flags {:x}", pixelFlags));
    }
    return layout;
}

}

bool DdsImporter::hasSignature(std::span<const char> data) {
    return data.size() >= 4 && std::memcmp(data.data(), "DDS ", 4) == 0;
}

bool DdsImporter::doCheckData(std::span<const char> data) const {
    const Layout layout = readHeader(data);
    if(layout.error.empty()) return true;
    printError("openData", layout.error);
    return false;
}

std::optional<ImageData2D> DdsImporter::doDecode(std::span<const char> data) {
    const Layout layout = readHeader(data);
    const std::span<const char> body = data.subspan(layout.dataOffset);
    const Vector2i size = layout.size;
    const auto truncated = [&](std::size_t expected) {
        printError("image2D", format("the file is truncated: {} bytes of image data, expected {}", body.size(), expected));
        return std::nullopt;
    };

    if(layout.compressedFormat != CompressedPixelFormat{}) {
        // Rounds each side up to whole 4x4 blocks: 10x6 pixels give 3*2 = 6 blocks. Data after the
        // last of them, such as smaller mip levels, is not copied.
        const std::size_t blocks = (std::size_t(size.x) + 3)/4*((std::size_t(size.y) + 3)/4);
        const std::size_t dataSize = blocks*compressedPixelFormatBlockDataSize(layout.compressedFormat);
        if(!fitsTheLimit(layout.compressedFormat, std::uint64_t(size.x), std::uint64_t(size.y), dataSize)) return std::nullopt;
        if(body.size() < dataSize) return truncated(dataSize);
        return ImageData2D{layout.compressedFormat, size, std::vector<char>(body.begin(), body.begin() + dataSize)};
    }

    if(!fitsTheLimit(layout.format, std::uint64_t(size.x), std::uint64_t(size.y))) return std::nullopt;
    const std::size_t pixelSize = pixelFormatSize(layout.format);
    const std::size_t filePixelSize = layout.swizzled ? layout.filePixelSize : pixelSize;
    const std::size_t fileRow = std::size_t(size.x)*filePixelSize;
    // Divides instead of multiplying, so the test itself cannot overflow. With rows of 12 bytes,
    // 40 bytes hold 3 whole rows, and a height of 4 is reported as truncated with 48 bytes
    // expected.
    if(body.size()/fileRow < std::size_t(size.y)) return truncated(fileRow*std::size_t(size.y));
    if(!layout.swizzled) return fromTopRows(layout.format, size, body.data(), fileRow);

    /* The file's bytes of each pixel rearranged, top row first */
    std::vector<char> rows(std::size_t(size.x)*std::size_t(size.y)*pixelSize);
    const char* from = body.data();
    // Rearranged formats have one byte per channel, so `pixelSize` is also the channel count. The
    // two pointers advance by their own pixel sizes, which skips unused file bytes. With the order
    // 2, 1, 0 the file bytes 10 20 30 become 30 20 10.
    for(char* to = rows.data(); to != rows.data() + rows.size(); to += pixelSize, from += filePixelSize)
        for(std::size_t c = 0; c != pixelSize; ++c)
            to[c] = layout.channelBytes[c] == 255 ? char(0xff) : from[layout.channelBytes[c]];
    return fromTopRows(layout.format, size, rows.data(), std::size_t(size.x)*pixelSize);
}

}
