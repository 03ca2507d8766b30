/*
 * Computes on the CPU how much of a pixel a glyph covers, from 16-bit copies of a font's curve and
 * band textures. A sample point picks one horizontal and one vertical band; each band lists the
 * curves to intersect with a ray along its axis, and the two ray results are blended by how near
 * an edge they passed. Every texel read goes through the bounds-checked fetches, so bad offsets
 * show up in a counter. A separate function moves a vertex outwards by a distance measured in
 * pixels.
 */
#include "GlyphEvaluator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/Packing.h"

namespace LumaraEngine::TextKit::Testing {

FontTextures::FontTextures(const Font& font) {
    const FontFileHeader& header = font.header();
    _curveWidth = header.curveTextureWidth;
    _curveHeight = header.curveTextureHeight;
    _bandWidth = header.bandTextureWidth;
    _bandHeight = header.bandTextureHeight;
    // The storage sizes are in bytes and the elements are 16 bits wide, hence the halving.
    _curve.resize(curveTextureStorageSize(header)/2);
    _band.resize(bandTextureStorageSize(header)/2);
    extractFontTextures(font.data(), std::as_writable_bytes(std::span{_curve}), std::as_writable_bytes(std::span{_band}));
}

void FontTextures::curveTexel(const int x, const int y, float (&out)[4]) const {
    if(x < 0 || y < 0 || x >= _curveWidth || y >= _curveHeight) {
        ++outOfRangeFetches;
        std::fill(out, out + 4, 0.0f);
        return;
    }
    const std::uint16_t* texel = _curve.data() + (std::size_t(y)*_curveWidth + x)*4;
    for(int i = 0; i != 4; ++i) out[i] = Math::unpackHalf(texel[i]);
}

void FontTextures::bandTexel(const int x, const int y, std::uint32_t (&out)[2]) const {
    if(x < 0 || y < 0 || x >= _bandWidth || y >= _bandHeight) {
        ++outOfRangeFetches;
        out[0] = out[1] = 0;
        return;
    }
    const std::uint16_t* texel = _band.data() + (std::size_t(y)*_bandWidth + x)*2;
    out[0] = texel[0];
    out[1] = texel[1];
}

namespace {

constexpr int BandWidth = 2048; /* TEXT_BAND_TEXTURE_WIDTH */

struct V2 { float x, y; };

// Continues a glyph's band data on the next row when it runs past the row's end: startX 2040 with
// offset 10 gives 2050, which is texel 2 of row startY + 1.
void bandTexelAt(const FontTextures& textures, const int startX, const int startY, const int offset, std::uint32_t (&out)[2]) {
    const int linear = startX + offset;
    textures.bandTexel(linear % BandWidth, startY + linear/BandWidth, out);
}

float clamp01(const float value) { return std::clamp(value, 0.0f, 1.0f); }

/* textAccumulateCurve */
void accumulateCurve(const V2 p1, const V2 p2, const V2 p3, const float pixelsPerEm, float& coverage, float& weight) {
    // Only the signs of the three y values choose the crossings. Equal ends with the middle point
    // on the other side may cross twice, so both directions are taken.
    const bool s1 = p1.y > 0.0f, s2 = p2.y > 0.0f, s3 = p3.y > 0.0f;
    const bool pair = s1 == s3 && s2 != s1;
    const bool downward = (s1 && !s3) || pair;
    const bool upward = (!s1 && s3) || pair;
    if(!downward && !upward) return;

    // y(t) = a·t² − 2b·t + c. For y values 1, −2, 1 this gives a = 6, b = 3, c = 1 and roots near
    // 0.21 (downward) and 0.79 (upward).
    const float a = p1.y - 2.0f*p2.y + p3.y;
    const float b = p1.y - p2.y;
    const float c = p1.y;
    float tDown, tUp;
    // Nearly straight in y: dividing by a would blow up, so the linear equation c = 2b·t is solved
    // instead.
    if(std::abs(a) < 1.0f/65536.0f) {
        tDown = b != 0.0f ? c/(2.0f*b) : 0.0f;
        tUp = tDown;
    } else {
        // A curve that bends towards the axis without reaching it has a negative discriminant;
        // clamped to 0, both roots coincide and their coverage cancels.
        const float r = std::sqrt(std::max(b*b - a*c, 0.0f));
        tDown = (b - r)/a;
        tUp = (b + r)/a;
    }

    const float ax = p1.x - 2.0f*p2.x + p3.x;
    const float bx = p1.x - p2.x;
    if(downward) {
        const float x = ((ax*tDown - 2.0f*bx)*tDown + p1.x)*pixelsPerEm;
        // The crossing counts fully from half a pixel right of the centre, half at the centre and
        // not at all from half a pixel left. The weight peaks at the centre and reaches 0 at half
        // a pixel.
        coverage += clamp01(x + 0.5f);
        weight = std::max(weight, clamp01(1.0f - std::abs(x)*2.0f));
    }
    if(upward) {
        const float x = ((ax*tUp - 2.0f*bx)*tUp + p1.x)*pixelsPerEm;
        coverage -= clamp01(x + 0.5f);
        weight = std::max(weight, clamp01(1.0f - std::abs(x)*2.0f));
    }
}

}

float glyphCoverageAt(const FontTextures& textures, const float emX, const float emY, const float pixelsPerEmX, const float pixelsPerEmY,
                      const float (&glyphBand)[4], const float (&bandTransform)[4]) {
    int band[4];
    // The integers travel as floats, so they are rounded, not cut.
    for(int i = 0; i != 4; ++i) band[i] = int(glyphBand[i] + 0.5f);
    const int startX = band[0], startY = band[1];
    const int bandX = std::clamp(int(std::floor(emX*bandTransform[0] + bandTransform[2])), 0, band[2]);
    const int bandY = std::clamp(int(std::floor(emY*bandTransform[1] + bandTransform[3])), 0, band[3]);

    float coverageX = 0.0f, weightX = 0.0f;
    std::uint32_t header[2];
    bandTexelAt(textures, startX, startY, bandY, header);
    for(int i = 0; i < int(header[0]); ++i) {
        std::uint32_t curve[2];
        bandTexelAt(textures, startX, startY, int(header[1]) + i, curve);
        float p12[4], p3t[4];
        textures.curveTexel(int(curve[0]), int(curve[1]), p12);
        textures.curveTexel(int(curve[0]) + 1, int(curve[1]), p3t);
        const V2 p1{p12[0] - emX, p12[1] - emY}, p2{p12[2] - emX, p12[3] - emY}, p3{p3t[0] - emX, p3t[1] - emY};
        // Leaving the loop here relies on the list being ordered by falling greatest x: all later
        // curves would add nothing either.
        if(std::max(std::max(p1.x, p2.x), p3.x)*pixelsPerEmX < -0.5f) break;
        accumulateCurve(p1, p2, p3, pixelsPerEmX, coverageX, weightX);
    }

    float coverageY = 0.0f, weightY = 0.0f;
    // Headers of the vertical bands follow those of the horizontal ones: with band[3] = 7, bandX 2
    // is entry 10. A header holds the curve count and the list's offset from the glyph's start.
    bandTexelAt(textures, startX, startY, band[3] + 1 + bandX, header);
    for(int i = 0; i < int(header[0]); ++i) {
        std::uint32_t curve[2];
        bandTexelAt(textures, startX, startY, int(header[1]) + i, curve);
        float p12[4], p3t[4];
        textures.curveTexel(int(curve[0]), int(curve[1]), p12);
        textures.curveTexel(int(curve[0]) + 1, int(curve[1]), p3t);
        const V2 p1{p12[0] - emX, p12[1] - emY}, p2{p12[2] - emX, p12[3] - emY}, p3{p3t[0] - emX, p3t[1] - emY};
        if(std::max(std::max(p1.y, p2.y), p3.y)*pixelsPerEmY < -0.5f) break;
        // Swapping the axes reuses the same solver for the vertical ray. It also flips the sign of
        // the coverage, which the absolute value below removes.
        accumulateCurve({p1.y, p1.x}, {p2.y, p2.x}, {p3.y, p3.x}, pixelsPerEmY, coverageY, weightY);
    }

    const float x = clamp01(std::abs(coverageX));
    const float y = clamp01(std::abs(coverageY));
    const float weights = weightX + weightY;
    // Far from any edge both weights are 0 and the smaller coverage is used, which avoids a
    // division by zero.
    return weights > 1.0f/65536.0f ? (x*weightX + y*weightY)/weights : std::min(x, y);
}

void glyphVertex(float (&position)[2], float (&emCoord)[2], const float (&dilation)[4],
                 const float (&m)[16], const float viewportWidth, const float viewportHeight) {
    /* Column-major: m[column*4 + row] */
    const auto transform = [&](const float x, const float y, const float w, float (&out)[4]) {
        for(int row = 0; row != 4; ++row) out[row] = m[0*4 + row]*x + m[1*4 + row]*y + m[3*4 + row]*w;
    };
    float clip[4], clipCorner[4];
    transform(position[0], position[1], 1.0f, clip);
    // With w = 0 the translation drops out, as a direction needs.
    transform(dilation[0], dilation[1], 0.0f, clipCorner);
    if(clip[3] <= 0.0f) return;
    // Quotient rule for the projected position, scaled to pixels: the speed on screen along the
    // dilation direction.
    const float screenX = (clipCorner[0]*clip[3] - clip[0]*clipCorner[3])/(clip[3]*clip[3])*(0.5f*viewportWidth);
    const float screenY = (clipCorner[1]*clip[3] - clip[1]*clipCorner[3])/(clip[3]*clip[3])*(0.5f*viewportHeight);
    const float pixels = std::sqrt(screenX*screenX + screenY*screenY);
    if(pixels <= 1.0e-6f) return;
    // Makes the shift 0.5·|dilation| pixels long. For dilation (1, 1) at 10 pixels per unit,
    // pixels is 14.14 and d is 0.05, so each axis moves half a pixel.
    const float d = 0.5f*std::sqrt(dilation[0]*dilation[0] + dilation[1]*dilation[1])/pixels;
    position[0] += dilation[0]*d;
    position[1] += dilation[1]*d;
    emCoord[0] += dilation[0]*dilation[2]*d;
    emCoord[1] += dilation[1]*dilation[3]*d;
}

}
