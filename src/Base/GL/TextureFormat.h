#pragma once
// Texture storage formats (the GL internal formats) and the translation of the tree's pixel
// formats into them and into the format/type pairs of pixel transfers. Used by textures,
// renderbuffers, framebuffer read-back and the texture atlases.

#include <cstdint>

#include "Base/Debug.h"
#include "Base/GL/OpenGL.h"
#include "Base/PixelFormat.h"

namespace LumaraEngine::GL {

enum class TextureFormat: GLenum {
    R8 = GL_R8, RG8 = GL_RG8, RGB8 = GL_RGB8, RGBA8 = GL_RGBA8,
    R8Snorm = GL_R8_SNORM, RG8Snorm = GL_RG8_SNORM, RGB8Snorm = GL_RGB8_SNORM, RGBA8Snorm = GL_RGBA8_SNORM,
    SRGB8 = GL_SRGB8, SRGB8Alpha8 = GL_SRGB8_ALPHA8,
    R8UI = GL_R8UI, RG8UI = GL_RG8UI, RGB8UI = GL_RGB8UI, RGBA8UI = GL_RGBA8UI,
    R8I = GL_R8I, RG8I = GL_RG8I, RGB8I = GL_RGB8I, RGBA8I = GL_RGBA8I,
    R16 = GL_R16, RG16 = GL_RG16, RGB16 = GL_RGB16, RGBA16 = GL_RGBA16,
    R16Snorm = GL_R16_SNORM, RG16Snorm = GL_RG16_SNORM, RGB16Snorm = GL_RGB16_SNORM, RGBA16Snorm = GL_RGBA16_SNORM,
    R16UI = GL_R16UI, RG16UI = GL_RG16UI, RGB16UI = GL_RGB16UI, RGBA16UI = GL_RGBA16UI,
    R16I = GL_R16I, RG16I = GL_RG16I, RGB16I = GL_RGB16I, RGBA16I = GL_RGBA16I,
    R32UI = GL_R32UI, RG32UI = GL_RG32UI, RGB32UI = GL_RGB32UI, RGBA32UI = GL_RGBA32UI,
    R32I = GL_R32I, RG32I = GL_RG32I, RGB32I = GL_RGB32I, RGBA32I = GL_RGBA32I,
    R16F = GL_R16F, RG16F = GL_RG16F, RGB16F = GL_RGB16F, RGBA16F = GL_RGBA16F,
    R32F = GL_R32F, RG32F = GL_RG32F, RGB32F = GL_RGB32F, RGBA32F = GL_RGBA32F,
    R11FG11FB10F = GL_R11F_G11F_B10F, RGB10A2 = GL_RGB10_A2,
    DepthComponent16 = GL_DEPTH_COMPONENT16, DepthComponent24 = GL_DEPTH_COMPONENT24,
    DepthComponent32F = GL_DEPTH_COMPONENT32F, StencilIndex8 = GL_STENCIL_INDEX8,
    Depth24Stencil8 = GL_DEPTH24_STENCIL8, Depth32FStencil8 = GL_DEPTH32F_STENCIL8,
    // Block-compressed formats (upload only where the driver has them).
    CompressedRGBS3tcDxt1 = GL_COMPRESSED_RGB_S3TC_DXT1_EXT, CompressedRGBAS3tcDxt1 = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT,
    CompressedRGBAS3tcDxt3 = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, CompressedRGBAS3tcDxt5 = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT,
    CompressedRedRgtc1 = GL_COMPRESSED_RED_RGTC1, CompressedSignedRedRgtc1 = GL_COMPRESSED_SIGNED_RED_RGTC1,
    CompressedRGRgtc2 = GL_COMPRESSED_RG_RGTC2, CompressedSignedRGRgtc2 = GL_COMPRESSED_SIGNED_RG_RGTC2,
    CompressedRGBBptcUnsignedFloat = GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, CompressedRGBBptcSignedFloat = GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT,
    CompressedRGBABptcUnorm = GL_COMPRESSED_RGBA_BPTC_UNORM, CompressedSRGBAlphaBptcUnorm = GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM,
    CompressedRGB8Etc2 = GL_COMPRESSED_RGB8_ETC2, CompressedSRGB8Etc2 = GL_COMPRESSED_SRGB8_ETC2,
    CompressedRGB8PunchthroughAlpha1Etc2 = GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2,
    CompressedSRGB8PunchthroughAlpha1Etc2 = GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2,
    CompressedRGBA8Etc2Eac = GL_COMPRESSED_RGBA8_ETC2_EAC, CompressedSRGB8Alpha8Etc2Eac = GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC,
    CompressedR11Eac = GL_COMPRESSED_R11_EAC, CompressedSignedR11Eac = GL_COMPRESSED_SIGNED_R11_EAC,
    CompressedRG11Eac = GL_COMPRESSED_RG11_EAC, CompressedSignedRG11Eac = GL_COMPRESSED_SIGNED_RG11_EAC,
    CompressedRGBAAstc4x4 = GL_COMPRESSED_RGBA_ASTC_4x4_KHR, CompressedSRGB8Alpha8Astc4x4 = GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR,
};

// The format and type of a pixel transfer (glTexSubImage2D, glReadPixels).
struct PixelTransfer {
    GLenum format;
    GLenum type;
};

// The storage format matching a pixel format (RGBA8Unorm → RGBA8, RGB8Srgb → SRGB8,
// Depth32F → DepthComponent32F). Aborts with "GL::textureFormat(): unsupported format <n>" for
// formats GL cannot store (R8Srgb, RG8Srgb).
TextureFormat textureFormat(PixelFormat format);
// The storage format of a compressed format; aborts with
// "GL::textureFormat(): unsupported compressed format <n>" for formats without a GL counterpart.
TextureFormat textureFormat(CompressedPixelFormat format);
// Whether textureFormat() has an answer for the format.
bool hasTextureFormat(PixelFormat format);
bool hasTextureFormat(CompressedPixelFormat format);
// The transfer format and type of a pixel format (RGBA8Unorm → GL_RGBA, GL_UNSIGNED_BYTE; integer
// formats use the _INTEGER formats). Aborts for an unknown format.
PixelTransfer pixelTransfer(PixelFormat format);

// Prints "GL::TextureFormat::RGBA8", or "GL::TextureFormat(0x1234)" for a value without a name.
Debug& operator<<(Debug& debug, TextureFormat value);
inline Debug& operator<<(Debug&& debug, TextureFormat value) { return debug << value; }

}
