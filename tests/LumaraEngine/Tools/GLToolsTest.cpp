/*
 * Checks the choice of a compressed texture format and the baking of equirectangular environment
 * maps into an irradiance map and a chain of specular levels of rising roughness. The format
 * choice is run as a pure function of version and extensions first, then against the live context.
 * The bakers get constant images, whose colour has to survive, and a smooth image whose results
 * are compared texel by texel with integrals computed on the CPU. Those references repeat the
 * sampling scheme of the bakers, so mapping, step sizes and sample sequence here have to stay in
 * step with the shaders.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/GL/Context.h"
#include "Base/GL/Texture2D.h"
#include "Base/Image.h"
#include "GLTestSupport.h"
#include "LumaraEngine/Shaders/SpecularProbeBakerShader.h"
#include "LumaraEngine/Tools/GLTools.h"
#include "LumaraEngine/Tools/ImageTools.h"
#include "TestSupport.h"

namespace LumaraEngine::GLTools {
namespace {

/* Compressed-format detection as a function of the version and the extension list */

struct FormatCase {
    const char* name;
    GL::Version version;
    std::vector<std::string> extensions;
    // A value-initialized format means that none is supported.
    CompressedPixelFormat expected;
};

const std::string Astc = "GL_KHR_texture_compression_astc_ldr";
const std::string Bptc = "GL_ARB_texture_compression_bptc";
const std::string S3tc = "GL_EXT_texture_compression_s3tc";
const std::string Es3 = "GL_ARB_ES3_compatibility";

TEST(GLToolsCompressedFormat, PicksTheFirstSupportedFormatInPreferenceOrder) {
    // The order of preference is ASTC, BC7, BC3, ETC2, whatever the order of the extension list.
    // The version can stand in for an extension: BPTC counts as present from 4.2 and ETC2 from
    // 4.3, while S3TC and ASTC have to be listed. The second row has a name that shares a long
    // prefix with the ASTC one, so only a match of the full name may count.
    const FormatCase cases[]{
        {"nothing", GL::Version::GL330, {}, CompressedPixelFormat{}},
        {"unrelated extensions", GL::Version::GL330, {"GL_ARB_debug_output", "GL_KHR_texture_compression_astc_hdr_x", "GL_EXT_texture_compression_rgtc"}, CompressedPixelFormat{}},
        {"all four", GL::Version::GL330, {Es3, S3tc, Bptc, Astc}, CompressedPixelFormat::Astc4x4RGBAUnorm},
        {"ASTC alone", GL::Version::GL330, {Astc}, CompressedPixelFormat::Astc4x4RGBAUnorm},
        {"BPTC and S3TC without ASTC", GL::Version::GL330, {S3tc, Bptc}, CompressedPixelFormat::Bc7RGBAUnorm},
        {"S3TC and ETC2", GL::Version::GL330, {Es3, S3tc}, CompressedPixelFormat::Bc3RGBAUnorm},
        {"ETC2 alone", GL::Version::GL330, {Es3}, CompressedPixelFormat::Etc2RGBA8Unorm},
        {"4.1 without extensions", GL::Version::GL410, {}, CompressedPixelFormat{}},
        {"4.1 with S3TC", GL::Version::GL410, {S3tc}, CompressedPixelFormat::Bc3RGBAUnorm},
        {"BPTC core in 4.2", GL::Version::GL420, {S3tc}, CompressedPixelFormat::Bc7RGBAUnorm},
        {"ETC2 core in 4.3, BPTC wins", GL::Version::GL430, {}, CompressedPixelFormat::Bc7RGBAUnorm},
        {"ASTC still first on 4.6", GL::Version::GL460, {Astc}, CompressedPixelFormat::Astc4x4RGBAUnorm},
    };
    for(const FormatCase& c: cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findSupportedCompressedFormat(c.version, c.extensions), c.expected);
    }
}

using GLToolsGL = GL::GLTest;

TEST_F(GLToolsGL, CompressedFormatOfTheContextCanBeUploaded) {
    GL::Context& context = GL::Context::current();
    const CompressedPixelFormat format = findSupportedCompressedFormat();
    // The overload without arguments has to agree with the explicit one when that is fed from the
    // same context.
    EXPECT_EQ(format, findSupportedCompressedFormat(context.version(), context.extensionStrings()));

    /* Mesa's software rasterizer decodes ASTC LDR (besides BPTC, S3TC and ETC2), the first choice */
    if(context.rendererString().find("llvmpipe") != std::string::npos) {
        EXPECT_EQ(format, CompressedPixelFormat::Astc4x4RGBAUnorm) << context.rendererString();
        EXPECT_EQ(findSupportedCompressedFormat(context.version(), context.extensionStrings()),
            CompressedPixelFormat::Astc4x4RGBAUnorm);
    }
    ASSERT_NE(format, CompressedPixelFormat{}) << context.rendererString();

    /* The answer is a format the context takes: one zero block uploads without a GL error */
    std::vector<char> block(compressedPixelFormatBlockDataSize(format), 0);
    const Vector3i blockSize = compressedPixelFormatBlockSize(format);
    GL::Texture2D texture;
    // The texture is exactly one block large, so the single block of data covers the whole level
    // and its size fits the format.
    texture.setStorage(1, GL::textureFormat(format), {blockSize.x, blockSize.y})
        .setCompressedSubImage(0, {0, 0}, CompressedImageView2D{format, {blockSize.x, blockSize.y}, std::span<const char>{block}});
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLToolsGL, CompressedFormatIsNoneOnceTheContextIsReleased) {
    // The query runs while no context is current. The context is restored before the result is
    // compared, so the fixture has it back even if the comparison fails.
    _context->releaseCurrent();
    const CompressedPixelFormat format = findSupportedCompressedFormat();
    ASSERT_TRUE(_context->makeCurrent());
    EXPECT_EQ(format, CompressedPixelFormat{});
}

/* Environment convolution. The references below compute on the CPU what the bakers compute per
   texel, from the same equirectangular mapping, so that a wrong mapping, step or frame shows. */

constexpr double Pi = 3.141592653589793;

// Maps u to the angle around the y axis and v to the angle from the bottom pole: v = 0 is (0, -1,
// 0), v = 1 is (0, 1, 0), and the centre (0.5, 0.5) is (0, 0, 1).
Vector3d directionFromUv(double u, double v) {
    const double phi = 2.0*Pi*u, theta = Pi*v;
    return glm::normalize(Vector3d{std::sin(phi)*std::sin(theta), -std::cos(theta), -std::cos(phi)*std::sin(theta)});
}

/* A smooth RGBA8 environment (no seam in either direction apart from the poles' rows), so that the
   nearest-texel lookups of CPU and GPU rarely disagree and never by much */
Image2D smoothEnvironment(const Vector2i& size) {
    Image2D image = ImageTools::allocateWithFormat(PixelFormat::RGBA8Unorm, size);
    for(int y = 0; y != size.y; ++y) for(int x = 0; x != size.x; ++x) {
        auto* pixel = reinterpret_cast<std::uint8_t*>(image.mutableData().data() + image.rowStride()*y + 4*x);
        // Red rises with the row, from 8 in the first of 16 rows to 247 in the last. Green and
        // blue are a cosine and a sine over one full turn of columns, so together they tell
        // columns apart and continue smoothly from the right edge to the left one.
        pixel[0] = std::uint8_t(std::lround(255.0*(y + 0.5)/size.y));
        pixel[1] = std::uint8_t(std::lround(255.0*(0.5 + 0.5*std::cos(2.0*Pi*(x + 0.5)/size.x))));
        pixel[2] = std::uint8_t(std::lround(255.0*(0.5 + 0.4*std::sin(2.0*Pi*(x + 0.5)/size.x))));
        pixel[3] = 255;
    }
    return image;
}

// Holds only for images with four bytes per pixel and 8-bit channels. Alpha is dropped, and rows
// are found through the stride.
Vector3d texel(const Image2D& image, int x, int y) {
    const auto* pixel = reinterpret_cast<const std::uint8_t*>(image.data().data() + image.rowStride()*y + 4*x);
    return Vector3d{pixel[0], pixel[1], pixel[2]}/255.0;
}

/* Nearest lookup with repeat wrapping at the texture coordinate of a direction */
Vector3d sample(const Image2D& image, const Vector3d& direction) {
    // This angle starts at a different axis than the one in directionFromUv(), so a round trip
    // adds a quarter turn: u = 0.5 gives the direction (0, 0, 1), which is looked up at u = 0.75.
    const double u = std::atan2(direction.z, direction.x)/(2.0*Pi) + 0.5;
    // The clamp keeps a component that rounding pushed slightly past 1 from turning into NaN in
    // asin().
    const double v = std::asin(std::clamp(direction.y, -1.0, 1.0))/Pi + 0.5;
    const Vector2i size = image.size();
    // Both coordinates can reach exactly 1, one past the last texel: with 32 columns x becomes 32,
    // and the modulo below brings it back to 0.
    const int x = int(std::floor(u*size.x)), y = int(std::floor(v*size.y));
    return texel(image, ((x % size.x) + size.x) % size.x, ((y % size.y) + size.y) % size.y);
}

// Walks the hemisphere around the normal on a regular grid of angles, roughly 252 steps around by
// 63 steps down, and averages the weighted lookups.
Vector3d referenceIrradiance(const Image2D& environment, double u, double v) {
    const Vector3d normal = directionFromUv(u, v);
    // The cross product vanishes for a normal along the y axis. Texel centres never lie on the
    // poles, so the frame is defined for each texel compared here.
    const Vector3d right = glm::normalize(glm::cross(Vector3d{0.0, 1.0, 0.0}, normal));
    const Vector3d up = glm::normalize(glm::cross(normal, right));
    Vector3d sum{0.0};
    double count = 0.0;
    /* Single-precision loop counters, as on the GPU */
    for(float phi = 0.0f; phi < float(2.0*Pi); phi += 0.025f) {
        for(float theta = 0.0f; theta < float(0.5*Pi); theta += 0.025f) {
            const Vector3d tangent{std::sin(theta)*std::cos(phi), std::sin(theta)*std::sin(phi), std::cos(theta)};
            // 0.5 sin(2 theta) equals cos(theta) sin(theta): the cosine weights light by its
            // incidence, the sine makes up for grid cells shrinking towards the normal.
            sum += sample(environment, tangent.x*right + tangent.y*up + tangent.z*normal)*(0.5*std::sin(2.0*theta));
            count += 1.0;
        }
    }
    // The weight averages 1 / Pi over the quarter turn of theta, so the factor Pi makes a constant
    // environment come out with its own colour.
    return Pi*sum/count;
}

// Mirrors the 32 bits around the binary point by swapping halves, then single bits, pairs, nibbles
// and bytes, and scales by 2^-32. Inputs 0, 1, 2, 3 give 0, 0.5, 0.25, 0.75, so the result stays
// below 1.
double radicalInverse(std::uint32_t bits) {
    bits = (bits << 16u) | (bits >> 16u);
    bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
    bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
    bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
    bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
    return double(bits)*2.3283064365386963e-10;
}

// Importance-samples the GGX distribution with 1024 fixed points, taking the view direction to be
// the normal. As the sequence has no randomness, the same texel gives the same result on each run.
Vector3d referenceSpecular(const Image2D& environment, double u, double v, double roughness) {
    const Vector3d normal = directionFromUv(u, v);
    const double alpha = roughness*roughness;
    // A helper axis parallel to the normal would give a zero tangent, so close to the z axis the x
    // axis takes over.
    const Vector3d up = std::abs(normal.z) < 0.999 ? Vector3d{0.0, 0.0, 1.0} : Vector3d{1.0, 0.0, 0.0};
    const Vector3d tangent = glm::normalize(glm::cross(up, normal));
    const Vector3d bitangent = glm::cross(normal, tangent);
    Vector3d sum{0.0};
    double weight = 0.0;
    for(std::uint32_t i = 0; i != 1024; ++i) {
        const double phi = 2.0*Pi*(i/1024.0), y = radicalInverse(i);
        // With roughness 0 the fraction is (1 - y) / (1 - y) = 1, so each halfway vector is the
        // normal itself. With roughness 1 it is 1 - y, which spreads them over the hemisphere. y
        // stays below 1, so the divisor doesn't reach zero.
        const double cosTheta = std::sqrt((1.0 - y)/(1.0 + (alpha*alpha - 1.0)*y));
        const double sinTheta = std::sqrt(1.0 - cosTheta*cosTheta);
        const Vector3d halfway = glm::normalize(tangent*(std::cos(phi)*sinTheta) + bitangent*(std::sin(phi)*sinTheta) + normal*cosTheta);
        // Reflects the normal about the halfway vector, which can point the light below the
        // surface; such samples are left out of both the sum and the weight.
        const Vector3d light = glm::normalize(2.0*glm::dot(normal, halfway)*halfway - normal);
        const double nDotL = std::max(glm::dot(normal, light), 0.0);
        if(nDotL > 0.0) {
            sum += sample(environment, light)*nDotL;
            weight += nDotL;
        }
    }
    // The weight can't be zero: sample 0 has y = 0, so its light direction is the normal and adds
    // 1.
    return sum/weight;
}

/* Largest difference of an RGBA8 result from the reference, in 8-bit steps, over all texels */
template<class Reference> double largestDifference(const Image2D& result, Reference reference) {
    double largest = 0.0;
    for(int y = 0; y != result.size().y; ++y) for(int x = 0; x != result.size().x; ++x) {
        // References are evaluated at texel centres, so column 0 of 32 is at u = 0.5 / 32 =
        // 0.015625.
        const Vector3d expected = reference((x + 0.5)/result.size().x, (y + 0.5)/result.size().y);
        const Vector3d actual = texel(result, x, y);
        for(int c = 0; c != 3; ++c) largest = std::max(largest, std::abs(actual[c] - expected[c])*255.0);
    }
    return largest;
}

// `pixel` has to be exactly one pixel of `format` long, since its size is also the step between
// columns.
Image2D constantImage(PixelFormat format, const Vector2i& size, const std::vector<char>& pixel) {
    Image2D image = ImageTools::allocateWithFormat(format, size);
    for(int y = 0; y != size.y; ++y) for(int x = 0; x != size.x; ++x)
        std::memcpy(image.mutableData().data() + image.rowStride()*y + pixel.size()*x, pixel.data(), pixel.size());
    return image;
}

// Gives the values in the machine's own byte order, as they lie in image memory.
template<class T> std::vector<char> bytes(std::initializer_list<T> values) {
    std::vector<char> out(values.size()*sizeof(T));
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
}

/* Every pixel of `image` holds `channels` values equal to `expected` within `tolerance` */
template<class T> void expectConstant(const Image2D& image, std::initializer_list<T> expected, double tolerance) {
    const std::size_t channels = expected.size();
    for(int y = 0; y != image.size().y; ++y) for(int x = 0; x != image.size().x; ++x) {
        const char* pixel = image.data().data() + image.rowStride()*y + channels*sizeof(T)*x;
        for(std::size_t c = 0; c != channels; ++c) {
            T value;
            // Copying the bytes out avoids reading a `T` through a char pointer of unknown
            // alignment.
            std::memcpy(&value, pixel + c*sizeof(T), sizeof(T));
            // A failed assertion leaves only this function, so an image reports its first bad
            // value and the calling test carries on.
            ASSERT_NEAR(double(value), double(std::data(expected)[c]), tolerance)
                << "pixel" << x << "," << y << "channel" << c;
        }
    }
}

TEST_F(GLToolsGL, ConstantEnvironmentKeepsItsColourInEveryFormat) {
    {
        SCOPED_TRACE("RGBA8, 64x32");
        // Alpha 7 is far from the 255 expected below, so an alpha copied from the input would
        // show.
        const Image2D environment = constantImage(PixelFormat::RGBA8Unorm, {64, 32}, bytes<std::uint8_t>({64, 128, 191, 7}));
        const Image2D irradiance = convoluteEnvironment(environment);
        EXPECT_EQ(irradiance.format(), PixelFormat::RGBA8Unorm);
        EXPECT_EQ(irradiance.size(), Vector2i(64, 32));
        /* The source has no alpha: the result's alpha is 1 */
        expectConstant<std::uint8_t>(irradiance, {64, 128, 191, 255}, 2.0);

        const std::vector<Image2D> specular = convoluteSpecularEnvironment(environment, 4);
        ASSERT_EQ(specular.size(), 4u);
        for(const Image2D& level: specular) expectConstant<std::uint8_t>(level, {64, 128, 191, 255}, 1.0);
    }
    {
        /* 6 × 3 bytes a row, padded to 20 by the default row alignment */
        SCOPED_TRACE("RGB8 with padded rows, 6x4");
        const Image2D environment = constantImage(PixelFormat::RGB8Unorm, {6, 4}, bytes<std::uint8_t>({200, 30, 90}));
        const Image2D irradiance = convoluteEnvironment(environment);
        EXPECT_EQ(irradiance.format(), PixelFormat::RGB8Unorm);
        EXPECT_EQ(irradiance.size(), Vector2i(6, 4));
        EXPECT_EQ(irradiance.data().size(), 4u*20u);
        expectConstant<std::uint8_t>(irradiance, {200, 30, 90}, 2.0);
        for(const Image2D& level: convoluteSpecularEnvironment(environment, 2))
            expectConstant<std::uint8_t>(level, {200, 30, 90}, 1.0);
    }
    {
        /* The RGB8 source clamps high-dynamic-range input to [0, 1] at 8-bit precision */
        SCOPED_TRACE("RGB32F above one, 16x8");
        const Image2D environment = constantImage(PixelFormat::RGB32F, {16, 8}, bytes<float>({2.5f, 0.5f, 0.25f}));
        const Image2D irradiance = convoluteEnvironment(environment);
        EXPECT_EQ(irradiance.format(), PixelFormat::RGB32F);
        // Float channels are compared on a scale of 0 to 1, so the tolerance is written as a
        // number of 8-bit steps divided by 255.
        expectConstant<float>(irradiance, {1.0f, 0.5f, 0.25f}, 2.5/255.0);
        for(const Image2D& level: convoluteSpecularEnvironment(environment, 3))
            expectConstant<float>(level, {1.0f, 0.5f, 0.25f}, 1.5/255.0);
    }
}

TEST_F(GLToolsGL, SpecularChainHalvesEachLevel) {
    const Image2D environment = constantImage(PixelFormat::RGBA8Unorm, {64, 32}, bytes<std::uint8_t>({10, 20, 30, 255}));
    const std::vector<Image2D> levels = convoluteSpecularEnvironment(environment, 4);
    ASSERT_EQ(levels.size(), 4u);
    const Vector2i expected[]{{64, 32}, {32, 16}, {16, 8}, {8, 4}};
    for(std::size_t i = 0; i != levels.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(levels[i].format(), PixelFormat::RGBA8Unorm);
        EXPECT_EQ(levels[i].size(), expected[i]);
        // Rows of four-byte pixels need no padding, so the smallest level takes 8 * 4 * 4 = 128
        // bytes.
        EXPECT_EQ(levels[i].data().size(), std::size_t(expected[i].x*4*expected[i].y));
    }
}

TEST_F(GLToolsGL, SpecularChainBelowTwoLevelsAborts) {
    const Image2D environment = constantImage(PixelFormat::RGBA8Unorm, {4, 4}, bytes<std::uint8_t>({0, 0, 0, 255}));
    LUMARA_EXPECT_ABORT(convoluteSpecularEnvironment(environment, 1),
        "GLTools::convoluteSpecularEnvironment(): expected at least 2 mip levels, got 1");
    LUMARA_EXPECT_ABORT(convoluteSpecularEnvironment(environment, 0),
        "GLTools::convoluteSpecularEnvironment(): expected at least 2 mip levels, got 0");
}

TEST_F(GLToolsGL, MirrorLevelIsTheEnvironmentAQuarterTurnAway) {
    /* With roughness 0 every sample is the normal itself, and looking a direction up again lands a
       quarter of the width further: level 0 is the environment shifted by w / 4 columns */
    const Vector2i size{32, 16};
    const Image2D environment = smoothEnvironment(size);
    const std::vector<Image2D> levels = convoluteSpecularEnvironment(environment, 2);
    ASSERT_EQ(levels.size(), 2u);
    for(int y = 0; y != size.y; ++y) for(int x = 0; x != size.x; ++x) {
        // For 32 columns the shift is 8: column 0 is compared with source column 8, and column 30
        // wraps around to column 6.
        const Vector3d expected = texel(environment, (x + size.x/4) % size.x, y);
        const Vector3d actual = texel(levels[0], x, y);
        // The limit applies to the length over three channels together, so it is stricter than 1.5
        // steps for each of them.
        ASSERT_LT(glm::length(actual - expected)*255.0, 1.5) << x << "," << y;
    }
}

TEST_F(GLToolsGL, BakedMapsMatchTheReferenceIntegrals) {
    const Vector2i size{32, 16};
    const Image2D environment = smoothEnvironment(size);

    const Image2D irradiance = convoluteEnvironment(environment);
    EXPECT_LE(largestDifference(irradiance, [&](double u, double v) {
        return referenceIrradiance(environment, u, v);
    }), 2.0);

    /* Roughness 0, 1/2 and 1 at full, half and quarter size */
    const std::vector<Image2D> levels = convoluteSpecularEnvironment(environment, 3);
    ASSERT_EQ(levels.size(), 3u);
    for(std::size_t i = 0; i != levels.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(levels[i].size(), Vector2i(size.x >> i, size.y >> i));
        // `i` / 2.0 spreads the roughness evenly over three levels; another level count needs
        // another divisor.
        EXPECT_LE(largestDifference(levels[i], [&](double u, double v) {
            return referenceSpecular(environment, u, v, i/2.0);
        }), 2.0);
    }
    /* A rough level is not the mirror one: the roughness reached the shader */
    EXPECT_GT(largestDifference(levels[2], [&](double u, double v) {
        return referenceSpecular(environment, u, v, 0.0);
    }), 10.0);
}

TEST_F(GLToolsGL, BakerProgramsLinkAndFindTheRoughness) {
    Shaders::SpecularProbeBakerShader specular;
    EXPECT_TRUE(specular.isLinked());
    // GL reports a uniform as -1 if the linked program has no active one of that name, which
    // includes one the shader doesn't use.
    EXPECT_NE(specular.roughnessUniform(), -1);
}

}
}
