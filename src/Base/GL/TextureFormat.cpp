/*
 * Translates the engine's pixel formats into what OpenGL needs: the internal format a texture is
 * stored in, and the format and type pair that describes pixels in client memory. Uncompressed
 * formats go through a constant table indexed by the enum value, compressed ones through a switch,
 * and in both a 0 means there is no storage format. The has functions report that 0 as false,
 * while textureFormat() asserts on it, so a caller unsure of a format can ask first. The code
 * makes no GL calls, so it needs no current context, and it does not check driver support.
 */
#include "Base/GL/TextureFormat.h"

#include <cstdio>

#include "Base/Assert.h"

namespace LumaraEngine::GL {

namespace {

// One row of the table. The storage format and the transfer pair are separate because a format can
// lack the first and still have the second: R8Srgb has no storage format here, yet its bytes are
// described by GL_RED and GL_UNSIGNED_BYTE.
struct FormatEntry {
    // Names the row for the reader. The lookup goes by position and does not compare this field,
    // so a row in the wrong place would give another format's values without an assertion.
    PixelFormat pixelFormat;
    GLenum textureFormat; /* 0: GL cannot store it */
    // Integer formats need the _INTEGER variants, because GL rejects a transfer between integer
    // storage and a normalized or float layout. RGBA8UI therefore pairs with GL_RGBA_INTEGER and
    // RGBA8Unorm with GL_RGBA, although both take four unsigned bytes per pixel.
    GLenum format;
    // Describes the layout in client memory and not the stored precision. Depth24Unorm is stored
    // with 24 bits but transferred as GL_UNSIGNED_INT, four bytes per pixel; the packed type of
    // Depth32FStencil8UI takes eight.
    GLenum type;
};

// Rows must follow the order of the PixelFormat values, starting at 1 and without gaps, since the
// position is the key: R8Unorm in row 0 is found for value 1, RGBA8Unorm in row 3 for value 4. A
// format added in the middle of the enum needs its row at the same place, or the rows after it
// shift by one against their values. Linear and sRGB variants share their transfer pair and differ
// only in the storage format, which is what makes GL decode the colours on sampling.
constexpr FormatEntry Formats[]{
    {PixelFormat::R8Unorm, GL_R8, GL_RED, GL_UNSIGNED_BYTE},
    {PixelFormat::RG8Unorm, GL_RG8, GL_RG, GL_UNSIGNED_BYTE},
    {PixelFormat::RGB8Unorm, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE},
    {PixelFormat::RGBA8Unorm, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},
    {PixelFormat::R8Snorm, GL_R8_SNORM, GL_RED, GL_BYTE},
    {PixelFormat::RG8Snorm, GL_RG8_SNORM, GL_RG, GL_BYTE},
    {PixelFormat::RGB8Snorm, GL_RGB8_SNORM, GL_RGB, GL_BYTE},
    {PixelFormat::RGBA8Snorm, GL_RGBA8_SNORM, GL_RGBA, GL_BYTE},
    {PixelFormat::R8Srgb, 0, GL_RED, GL_UNSIGNED_BYTE},
    {PixelFormat::RG8Srgb, 0, GL_RG, GL_UNSIGNED_BYTE},
    {PixelFormat::RGB8Srgb, GL_SRGB8, GL_RGB, GL_UNSIGNED_BYTE},
    {PixelFormat::RGBA8Srgb, GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE},
    {PixelFormat::R8UI, GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE},
    {PixelFormat::RG8UI, GL_RG8UI, GL_RG_INTEGER, GL_UNSIGNED_BYTE},
    {PixelFormat::RGB8UI, GL_RGB8UI, GL_RGB_INTEGER, GL_UNSIGNED_BYTE},
    {PixelFormat::RGBA8UI, GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE},
    {PixelFormat::R8I, GL_R8I, GL_RED_INTEGER, GL_BYTE},
    {PixelFormat::RG8I, GL_RG8I, GL_RG_INTEGER, GL_BYTE},
    {PixelFormat::RGB8I, GL_RGB8I, GL_RGB_INTEGER, GL_BYTE},
    {PixelFormat::RGBA8I, GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE},
    {PixelFormat::R16Unorm, GL_R16, GL_RED, GL_UNSIGNED_SHORT},
    {PixelFormat::RG16Unorm, GL_RG16, GL_RG, GL_UNSIGNED_SHORT},
    {PixelFormat::RGB16Unorm, GL_RGB16, GL_RGB, GL_UNSIGNED_SHORT},
    {PixelFormat::RGBA16Unorm, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT},
    {PixelFormat::R16Snorm, GL_R16_SNORM, GL_RED, GL_SHORT},
    {PixelFormat::RG16Snorm, GL_RG16_SNORM, GL_RG, GL_SHORT},
    {PixelFormat::RGB16Snorm, GL_RGB16_SNORM, GL_RGB, GL_SHORT},
    {PixelFormat::RGBA16Snorm, GL_RGBA16_SNORM, GL_RGBA, GL_SHORT},
    {PixelFormat::R16UI, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT},
    {PixelFormat::RG16UI, GL_RG16UI, GL_RG_INTEGER, GL_UNSIGNED_SHORT},
    {PixelFormat::RGB16UI, GL_RGB16UI, GL_RGB_INTEGER, GL_UNSIGNED_SHORT},
    {PixelFormat::RGBA16UI, GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT},
    {PixelFormat::R16I, GL_R16I, GL_RED_INTEGER, GL_SHORT},
    {PixelFormat::RG16I, GL_RG16I, GL_RG_INTEGER, GL_SHORT},
    {PixelFormat::RGB16I, GL_RGB16I, GL_RGB_INTEGER, GL_SHORT},
    {PixelFormat::RGBA16I, GL_RGBA16I, GL_RGBA_INTEGER, GL_SHORT},
    {PixelFormat::R32UI, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT},
    {PixelFormat::RG32UI, GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT},
    {PixelFormat::RGB32UI, GL_RGB32UI, GL_RGB_INTEGER, GL_UNSIGNED_INT},
    {PixelFormat::RGBA32UI, GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT},
    {PixelFormat::R32I, GL_R32I, GL_RED_INTEGER, GL_INT},
    {PixelFormat::RG32I, GL_RG32I, GL_RG_INTEGER, GL_INT},
    {PixelFormat::RGB32I, GL_RGB32I, GL_RGB_INTEGER, GL_INT},
    {PixelFormat::RGBA32I, GL_RGBA32I, GL_RGBA_INTEGER, GL_INT},
    {PixelFormat::R16F, GL_R16F, GL_RED, GL_HALF_FLOAT},
    {PixelFormat::RG16F, GL_RG16F, GL_RG, GL_HALF_FLOAT},
    {PixelFormat::RGB16F, GL_RGB16F, GL_RGB, GL_HALF_FLOAT},
    {PixelFormat::RGBA16F, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT},
    {PixelFormat::R32F, GL_R32F, GL_RED, GL_FLOAT},
    {PixelFormat::RG32F, GL_RG32F, GL_RG, GL_FLOAT},
    {PixelFormat::RGB32F, GL_RGB32F, GL_RGB, GL_FLOAT},
    {PixelFormat::RGBA32F, GL_RGBA32F, GL_RGBA, GL_FLOAT},
    {PixelFormat::Depth16Unorm, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT},
    {PixelFormat::Depth24Unorm, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT},
    {PixelFormat::Depth32F, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT},
    {PixelFormat::Stencil8UI, GL_STENCIL_INDEX8, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE},
    {PixelFormat::Depth16UnormStencil8UI, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8},
    {PixelFormat::Depth24UnormStencil8UI, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8},
    {PixelFormat::Depth32FStencil8UI, GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV},
};

// Returns the row for a format, or null if its value lies outside the table. The table has 59
// rows, so values 1 to 59 are accepted, while 0 and 60 give null. The pointer refers to constant
// static data and stays valid, but callers have to test it before reading.
const FormatEntry* find(PixelFormat format) {
    const std::uint32_t index = std::uint32_t(format);
    // The test for 0 matters because index - 1 is unsigned and would wrap to the largest value.
    // The upper bound is computed from the array, so it follows added rows.
    if(index < 1 || index > sizeof(Formats)/sizeof(Formats[0])) return nullptr;
    return &Formats[index - 1];
}

// Picks the GL constant for a block-compressed format, or 0 if there is no case for it. Both
// compressed overloads below go through this one switch, so the query and the conversion cannot
// disagree. Unlike the table above, it does not depend on the enum's numeric order.
GLenum compressed(CompressedPixelFormat format) {
    switch(format) {
        // BC1 to BC3 are GL's S3TC formats, but the numbers differ: BC1 is DXT1, BC2 is DXT3 and
        // BC3 is DXT5. BC1 appears as RGB and as RGBA because the same 8-byte blocks can be read
        // with or without one-bit alpha.
        case CompressedPixelFormat::Bc1RGBUnorm: return GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
        // The sRGB S3TC constants have no enumerator in TextureFormat. The value still passes
        // through unchanged, since the enum has GLenum as its underlying type, but it prints as a
        // hexadecimal number.
        case CompressedPixelFormat::Bc1RGBSrgb: return GL_COMPRESSED_SRGB_S3TC_DXT1_EXT;
        case CompressedPixelFormat::Bc1RGBAUnorm: return GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
        case CompressedPixelFormat::Bc1RGBASrgb: return GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT;
        case CompressedPixelFormat::Bc2RGBAUnorm: return GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
        case CompressedPixelFormat::Bc2RGBASrgb: return GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT;
        case CompressedPixelFormat::Bc3RGBAUnorm: return GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        case CompressedPixelFormat::Bc3RGBASrgb: return GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT;
        // BC4 and BC5 are the one-channel and two-channel RGTC formats. They come in unsigned and
        // signed variants, and there is no sRGB one.
        case CompressedPixelFormat::Bc4RUnorm: return GL_COMPRESSED_RED_RGTC1;
        case CompressedPixelFormat::Bc4RSnorm: return GL_COMPRESSED_SIGNED_RED_RGTC1;
        case CompressedPixelFormat::Bc5RGUnorm: return GL_COMPRESSED_RG_RGTC2;
        case CompressedPixelFormat::Bc5RGSnorm: return GL_COMPRESSED_SIGNED_RG_RGTC2;
        // BC6H holds three half-float channels without alpha. Its variants differ in whether
        // negative values can be stored, so the choice has to match the data.
        case CompressedPixelFormat::Bc6hRGBUfloat: return GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT;
        case CompressedPixelFormat::Bc6hRGBSfloat: return GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT;
        case CompressedPixelFormat::Bc7RGBAUnorm: return GL_COMPRESSED_RGBA_BPTC_UNORM;
        case CompressedPixelFormat::Bc7RGBASrgb: return GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM;
        case CompressedPixelFormat::EacR11Unorm: return GL_COMPRESSED_R11_EAC;
        case CompressedPixelFormat::EacR11Snorm: return GL_COMPRESSED_SIGNED_R11_EAC;
        case CompressedPixelFormat::EacRG11Unorm: return GL_COMPRESSED_RG11_EAC;
        case CompressedPixelFormat::EacRG11Snorm: return GL_COMPRESSED_SIGNED_RG11_EAC;
        case CompressedPixelFormat::Etc2RGB8Unorm: return GL_COMPRESSED_RGB8_ETC2;
        case CompressedPixelFormat::Etc2RGB8Srgb: return GL_COMPRESSED_SRGB8_ETC2;
        case CompressedPixelFormat::Etc2RGB8A1Unorm: return GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2;
        case CompressedPixelFormat::Etc2RGB8A1Srgb: return GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2;
        // Full alpha adds an EAC block to the ETC2 colour block, which doubles the size to 16
        // bytes per 4x4 pixels.
        case CompressedPixelFormat::Etc2RGBA8Unorm: return GL_COMPRESSED_RGBA8_ETC2_EAC;
        case CompressedPixelFormat::Etc2RGBA8Srgb: return GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC;
        // The ASTC names carry the block size in pixels, and each block takes 16 bytes whatever
        // its size. 4x4 thus costs 8 bits per pixel and 8x8 costs 2. A 100x100 image in 12x12
        // blocks needs 9 by 9 blocks, 1296 bytes, because partly covered blocks at the edge count
        // in full.
        case CompressedPixelFormat::Astc4x4RGBAUnorm: return GL_COMPRESSED_RGBA_ASTC_4x4_KHR;
        case CompressedPixelFormat::Astc4x4RGBASrgb: return GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR;
        // From 5x4 on, the block sizes have no enumerator in TextureFormat, so the result prints
        // as a number, such as GL::TextureFormat(0x93b1) for this one.
        case CompressedPixelFormat::Astc5x4RGBAUnorm: return GL_COMPRESSED_RGBA_ASTC_5x4_KHR;
        case CompressedPixelFormat::Astc5x4RGBASrgb: return GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x4_KHR;
        case CompressedPixelFormat::Astc5x5RGBAUnorm: return GL_COMPRESSED_RGBA_ASTC_5x5_KHR;
        case CompressedPixelFormat::Astc5x5RGBASrgb: return GL_COMPRESSED_SRGB8_ALPHA8_ASTC_5x5_KHR;
        case CompressedPixelFormat::Astc6x5RGBAUnorm: return GL_COMPRESSED_RGBA_ASTC_6x5_KHR;
        case CompressedPixelFormat::Astc6x5RGBASrgb: return GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x5_KHR;
        case CompressedPixelFormat::Astc6x6RGBAUnorm: return GL_COMPRESSED_RGBA_ASTC_6x6_KHR;
        case CompressedPixelFormat::Astc6x6RGBASrgb: return GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x6_KHR;
        case CompressedPixelFormat::Astc8x5RGBAUnorm: return GL_COMPRESSED_RGBA_ASTC_8x5_KHR;
        case CompressedPixelFormat::Astc8x5RGBASrgb: return GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x5_KHR;
        case CompressedPixelFormat::Astc8x6RGBAUnorm: return GL_COMPRESSED_RGBA_ASTC_8x6_KHR;
        case CompressedPixelFormat::Astc8x6RGBASrgb: return GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x6_KHR;
        case CompressedPixelFormat::Astc8x8RGBAUnorm: return GL_COMPRESSED_RGBA_ASTC_8x8_KHR;
        case CompressedPixelFormat::Astc8x8RGBASrgb: return GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x8_KHR;
        case CompressedPixelFormat::Astc10x5RGBAUnorm: return GL_COMPRESSED_RGBA_ASTC_10x5_KHR;
        case CompressedPixelFormat::Astc10x5RGBASrgb: return GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x5_KHR;
        case CompressedPixelFormat::Astc10x6RGBAUnorm: return GL_COMPRESSED_RGBA_ASTC_10x6_KHR;
        case CompressedPixelFormat::Astc10x6RGBASrgb: return GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x6_KHR;
        case CompressedPixelFormat::Astc10x8RGBAUnorm: return GL_COMPRESSED_RGBA_ASTC_10x8_KHR;
        case CompressedPixelFormat::Astc10x8RGBASrgb: return GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x8_KHR;
        case CompressedPixelFormat::Astc10x10RGBAUnorm: return GL_COMPRESSED_RGBA_ASTC_10x10_KHR;
        case CompressedPixelFormat::Astc10x10RGBASrgb: return GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x10_KHR;
        case CompressedPixelFormat::Astc12x10RGBAUnorm: return GL_COMPRESSED_RGBA_ASTC_12x10_KHR;
        case CompressedPixelFormat::Astc12x10RGBASrgb: return GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x10_KHR;
        case CompressedPixelFormat::Astc12x12RGBAUnorm: return GL_COMPRESSED_RGBA_ASTC_12x12_KHR;
        case CompressedPixelFormat::Astc12x12RGBASrgb: return GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x12_KHR;
        default: return 0;
    }
}

}

// Two conditions make this false: a value outside the table and a row whose storage format is 0.
// The null test has to come first, as the second operand reads through the pointer.
bool hasTextureFormat(PixelFormat format) {
    const FormatEntry* entry = find(format);
    return entry && entry->textureFormat;
}

// Takes the storage format from the row that find() returns. R8Srgb gets past the lookup but fails
// on its 0, while value 0 fails on the null pointer; both end in the same message.
TextureFormat textureFormat(PixelFormat format) {
    const FormatEntry* entry = find(format);
    LUMARA_ASSERT(entry && entry->textureFormat, "GL::textureFormat(): unsupported format" << std::uint32_t(format));
    return TextureFormat(entry->textureFormat);
}

// Stays true for a format that the current driver cannot handle, as only the mapping is tested.
bool hasTextureFormat(CompressedPixelFormat format) { return compressed(format) != 0; }

// The result may be a value without an enumerator, so a switch over it needs a path for unnamed
// values, as operator<< below has.
TextureFormat textureFormat(CompressedPixelFormat format) {
    const GLenum value = compressed(format);
    LUMARA_ASSERT(value, "GL::textureFormat(): unsupported compressed format" << std::uint32_t(format));
    return TextureFormat(value);
}

// Asks only for a row and not for a storage format, so it also answers where textureFormat() would
// assert: R8Srgb gives GL_RED and GL_UNSIGNED_BYTE. There is no overload for compressed formats,
// because GL's compressed uploads take the internal format in place of such a pair.
PixelTransfer pixelTransfer(PixelFormat format) {
    const FormatEntry* entry = find(format);
    LUMARA_ASSERT(entry, "GL::pixelTransfer(): unknown format" << std::uint32_t(format));
    return {entry->format, entry->type};
}

// Each enumerator has its own case that returns, and a value without one leaves the switch and is
// printed as a number. With no default label, a compiler that warns about unhandled enumerators
// can point out a newly added one.
Debug& operator<<(Debug& debug, TextureFormat value) {
    switch(value) {
        case TextureFormat::R8: return debug << "GL::TextureFormat::R8";
        case TextureFormat::RG8: return debug << "GL::TextureFormat::RG8";
        case TextureFormat::RGB8: return debug << "GL::TextureFormat::RGB8";
        case TextureFormat::RGBA8: return debug << "GL::TextureFormat::RGBA8";
        case TextureFormat::R8Snorm: return debug << "GL::TextureFormat::R8Snorm";
        case TextureFormat::RG8Snorm: return debug << "GL::TextureFormat::RG8Snorm";
        case TextureFormat::RGB8Snorm: return debug << "GL::TextureFormat::RGB8Snorm";
        case TextureFormat::RGBA8Snorm: return debug << "GL::TextureFormat::RGBA8Snorm";
        case TextureFormat::SRGB8: return debug << "GL::TextureFormat::SRGB8";
        case TextureFormat::SRGB8Alpha8: return debug << "GL::TextureFormat::SRGB8Alpha8";
        case TextureFormat::R8UI: return debug << "GL::TextureFormat::R8UI";
        case TextureFormat::RG8UI: return debug << "GL::TextureFormat::RG8UI";
        case TextureFormat::RGB8UI: return debug << "GL::TextureFormat::RGB8UI";
        case TextureFormat::RGBA8UI: return debug << "GL::TextureFormat::RGBA8UI";
        case TextureFormat::R8I: return debug << "GL::TextureFormat::R8I";
        case TextureFormat::RG8I: return debug << "GL::TextureFormat::RG8I";
        case TextureFormat::RGB8I: return debug << "GL::TextureFormat::RGB8I";
        case TextureFormat::RGBA8I: return debug << "GL::TextureFormat::RGBA8I";
        case TextureFormat::R16: return debug << "GL::TextureFormat::R16";
        case TextureFormat::RG16: return debug << "GL::TextureFormat::RG16";
        case TextureFormat::RGB16: return debug << "GL::TextureFormat::RGB16";
        case TextureFormat::RGBA16: return debug << "GL::TextureFormat::RGBA16";
        case TextureFormat::R16Snorm: return debug << "GL::TextureFormat::R16Snorm";
        case TextureFormat::RG16Snorm: return debug << "GL::TextureFormat::RG16Snorm";
        case TextureFormat::RGB16Snorm: return debug << "GL::TextureFormat::RGB16Snorm";
        case TextureFormat::RGBA16Snorm: return debug << "GL::TextureFormat::RGBA16Snorm";
        case TextureFormat::R16UI: return debug << "GL::TextureFormat::R16UI";
        case TextureFormat::RG16UI: return debug << "GL::TextureFormat::RG16UI";
        case TextureFormat::RGB16UI: return debug << "GL::TextureFormat::RGB16UI";
        case TextureFormat::RGBA16UI: return debug << "GL::TextureFormat::RGBA16UI";
        case TextureFormat::R16I: return debug << "GL::TextureFormat::R16I";
        case TextureFormat::RG16I: return debug << "GL::TextureFormat::RG16I";
        case TextureFormat::RGB16I: return debug << "GL::TextureFormat::RGB16I";
        case TextureFormat::RGBA16I: return debug << "GL::TextureFormat::RGBA16I";
        case TextureFormat::R32UI: return debug << "GL::TextureFormat::R32UI";
        case TextureFormat::RG32UI: return debug << "GL::TextureFormat::RG32UI";
        case TextureFormat::RGB32UI: return debug << "GL::TextureFormat::RGB32UI";
        case TextureFormat::RGBA32UI: return debug << "GL::TextureFormat::RGBA32UI";
        case TextureFormat::R32I: return debug << "GL::TextureFormat::R32I";
        case TextureFormat::RG32I: return debug << "GL::TextureFormat::RG32I";
        case TextureFormat::RGB32I: return debug << "GL::TextureFormat::RGB32I";
        case TextureFormat::RGBA32I: return debug << "GL::TextureFormat::RGBA32I";
        case TextureFormat::R16F: return debug << "GL::TextureFormat::R16F";
        case TextureFormat::RG16F: return debug << "GL::TextureFormat::RG16F";
        case TextureFormat::RGB16F: return debug << "GL::TextureFormat::RGB16F";
        case TextureFormat::RGBA16F: return debug << "GL::TextureFormat::RGBA16F";
        case TextureFormat::R32F: return debug << "GL::TextureFormat::R32F";
        case TextureFormat::RG32F: return debug << "GL::TextureFormat::RG32F";
        case TextureFormat::RGB32F: return debug << "GL::TextureFormat::RGB32F";
        case TextureFormat::RGBA32F: return debug << "GL::TextureFormat::RGBA32F";
        // This format and RGB10A2 have no row in the table, so textureFormat() does not produce
        // them; code gets them by naming the enumerator.
        case TextureFormat::R11FG11FB10F: return debug << "GL::TextureFormat::R11FG11FB10F";
        case TextureFormat::RGB10A2: return debug << "GL::TextureFormat::RGB10A2";
        case TextureFormat::DepthComponent16: return debug << "GL::TextureFormat::DepthComponent16";
        case TextureFormat::DepthComponent24: return debug << "GL::TextureFormat::DepthComponent24";
        case TextureFormat::DepthComponent32F: return debug << "GL::TextureFormat::DepthComponent32F";
        case TextureFormat::StencilIndex8: return debug << "GL::TextureFormat::StencilIndex8";
        case TextureFormat::Depth24Stencil8: return debug << "GL::TextureFormat::Depth24Stencil8";
        case TextureFormat::Depth32FStencil8: return debug << "GL::TextureFormat::Depth32FStencil8";
        case TextureFormat::CompressedRGBS3tcDxt1: return debug << "GL::TextureFormat::CompressedRGBS3tcDxt1";
        case TextureFormat::CompressedRGBAS3tcDxt1: return debug << "GL::TextureFormat::CompressedRGBAS3tcDxt1";
        case TextureFormat::CompressedRGBAS3tcDxt3: return debug << "GL::TextureFormat::CompressedRGBAS3tcDxt3";
        case TextureFormat::CompressedRGBAS3tcDxt5: return debug << "GL::TextureFormat::CompressedRGBAS3tcDxt5";
        case TextureFormat::CompressedRedRgtc1: return debug << "GL::TextureFormat::CompressedRedRgtc1";
        case TextureFormat::CompressedSignedRedRgtc1: return debug << "GL::TextureFormat::CompressedSignedRedRgtc1";
        case TextureFormat::CompressedRGRgtc2: return debug << "GL::TextureFormat::CompressedRGRgtc2";
        case TextureFormat::CompressedSignedRGRgtc2: return debug << "GL::TextureFormat::CompressedSignedRGRgtc2";
        case TextureFormat::CompressedRGBBptcUnsignedFloat: return debug << "GL::TextureFormat::CompressedRGBBptcUnsignedFloat";
        case TextureFormat::CompressedRGBBptcSignedFloat: return debug << "GL::TextureFormat::CompressedRGBBptcSignedFloat";
        case TextureFormat::CompressedRGBABptcUnorm: return debug << "GL::TextureFormat::CompressedRGBABptcUnorm";
        case TextureFormat::CompressedSRGBAlphaBptcUnorm: return debug << "GL::TextureFormat::CompressedSRGBAlphaBptcUnorm";
        case TextureFormat::CompressedRGB8Etc2: return debug << "GL::TextureFormat::CompressedRGB8Etc2";
        case TextureFormat::CompressedSRGB8Etc2: return debug << "GL::TextureFormat::CompressedSRGB8Etc2";
        case TextureFormat::CompressedRGB8PunchthroughAlpha1Etc2: return debug << "GL::TextureFormat::CompressedRGB8PunchthroughAlpha1Etc2";
        case TextureFormat::CompressedSRGB8PunchthroughAlpha1Etc2: return debug << "GL::TextureFormat::CompressedSRGB8PunchthroughAlpha1Etc2";
        case TextureFormat::CompressedRGBA8Etc2Eac: return debug << "GL::TextureFormat::CompressedRGBA8Etc2Eac";
        case TextureFormat::CompressedSRGB8Alpha8Etc2Eac: return debug << "GL::TextureFormat::CompressedSRGB8Alpha8Etc2Eac";
        case TextureFormat::CompressedR11Eac: return debug << "GL::TextureFormat::CompressedR11Eac";
        case TextureFormat::CompressedSignedR11Eac: return debug << "GL::TextureFormat::CompressedSignedR11Eac";
        case TextureFormat::CompressedRG11Eac: return debug << "GL::TextureFormat::CompressedRG11Eac";
        case TextureFormat::CompressedSignedRG11Eac: return debug << "GL::TextureFormat::CompressedSignedRG11Eac";
        case TextureFormat::CompressedRGBAAstc4x4: return debug << "GL::TextureFormat::CompressedRGBAAstc4x4";
        case TextureFormat::CompressedSRGB8Alpha8Astc4x4: return debug << "GL::TextureFormat::CompressedSRGB8Alpha8Astc4x4";
    }
    // The longest text is 29 characters for an eight-digit value, 30 with the terminator, so 40
    // bytes are enough.
    char text[40];
    // Pads to at least four lower-case digits, so a value of 0 prints as
    // GL::TextureFormat(0x0000).
    std::snprintf(text, sizeof(text), "GL::TextureFormat(0x%04x)", unsigned(value));
    return debug << text;
}

}
