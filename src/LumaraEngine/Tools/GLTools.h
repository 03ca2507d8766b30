#pragma once
// GPU functions of the asset compiler and the window application: baking image-based lighting
// (diffuse irradiance and a roughness-prefiltered specular chain) from an equirectangular
// environment, and picking the block-compressed texture format the GL context supports. Only on the
// thread whose GL context is current; no state is kept between calls.

#include <cstdint>
#include <string>
#include <vector>

#include "Base/GL/OpenGL.h"
#include "Base/Image.h"
#include "Base/ImageView.h"
#include "Base/PixelFormat.h"

namespace LumaraEngine::GLTools {

// The first of Astc4x4RGBAUnorm, Bc7RGBAUnorm, Bc3RGBAUnorm and Etc2RGBA8Unorm that the current GL
// context supports, or CompressedPixelFormat{} (0, no format) when none is or no context is current.
CompressedPixelFormat findSupportedCompressedFormat();
// The same choice for a context of `version` listing `extensions` (ASTC LDR, then BPTC, then S3TC,
// then ETC2; BPTC is core from 4.2 and ETC2 from 4.3 through ES 3 compatibility).
CompressedPixelFormat findSupportedCompressedFormat(GL::Version version, const std::vector<std::string>& extensions);

// The diffuse irradiance of the equirectangular environment `image`: an image of its size and
// pixel format, every channel in [0, 1] at 8-bit precision. Changes the framebuffer binding, the
// viewport and the texture bound to unit 0.
Image2D convoluteEnvironment(const ImageView2D& image);

// `mipCount` images of the environment prefiltered for GGX roughness i / (mipCount - 1), image i of
// size (w >> i, h >> i) and of the input's pixel format. A `mipCount` below 2 aborts. Changes the
// framebuffer binding, the viewport and the texture bound to unit 0.
std::vector<Image2D> convoluteSpecularEnvironment(const ImageView2D& image, std::uint64_t mipCount);

}
