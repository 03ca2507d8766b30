#pragma once
// A CPU reference of the text shaders (data/shaders/internal/lib/Slug.frag): the same steps in the same order
// on the font's extracted textures, so that tests can check glyph coverage against FreeType's
// rasteriser and the vertex dilation against known projections.

#include <cstdint>
#include <vector>

#include "TextKit/Font.h"
#include "TextKit/TextLayout.h"

namespace LumaraEngine::TextKit::Testing {

// The two textures of a font, read as the shaders read them.
class FontTextures {
public:
    explicit FontTextures(const Font& font);

    // texelFetch of the curve texture (RGBA16F) and the band texture (RG16UI). A fetch outside the
    // texture returns zeros and counts in `outOfRangeFetches`.
    void curveTexel(int x, int y, float (&out)[4]) const;
    void bandTexel(int x, int y, std::uint32_t (&out)[2]) const;

    mutable int outOfRangeFetches = 0;

private:
    std::vector<std::uint16_t> _curve, _band;
    int _curveWidth, _curveHeight, _bandWidth, _bandHeight;
};

// textGlyphCoverageAt: the coverage of the pixel centred at (emX, emY).
float glyphCoverageAt(const FontTextures& textures, float emX, float emY, float pixelsPerEmX, float pixelsPerEmY,
                      const float (&glyphBand)[4], const float (&bandTransform)[4]);

// textGlyphVertex: dilates a vertex for a column-major object-to-clip matrix and a viewport size.
void glyphVertex(float (&position)[2], float (&emCoord)[2], const float (&dilation)[4],
                 const float (&objectToClip)[16], float viewportWidth, float viewportHeight);

}
