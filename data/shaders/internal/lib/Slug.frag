/* Text glyphs drawn straight from their outlines: the glyph functions that the shader library's
   Text.frag includes ("lib/Slug.frag", compiled into the editor shader group).

   A font's glyphs are closed contours of quadratic Bézier curves in em units. The curve texture
   (RGBA16F, one layer per font) holds a curve in two neighbouring texels, (p1.xy, p2.xy) and
   (p3.xy, -); the band texture (RG16UI, 2048 texels wide, one layer per font) holds, per glyph,
   the headers of its horizontal and then its vertical bands, (curve count, offset), followed by
   curve lists of (x, y) curve texel locations. Offsets count in texels from the glyph's first
   texel, row after row. Horizontal band lists are sorted by decreasing largest x, vertical ones
   by decreasing largest y.

   A pixel's coverage comes from two rays from its centre, one along +x (through the horizontal
   band it lies in) and one along +y (through its vertical band). Each crossing of a curve adds
   or removes the part of the pixel on the far side of the crossing, clamped to the pixel; the two
   results are blended by how close their crossings lie to the pixel centre.

   Glyph vertex attributes (the MeshDataFlag::Slug layout, stride 68):
     location 0  (custom 4) vec2 position       object position in the text plane (z = 0)
     location 11 (custom 5) vec2 emCoord        glyph coordinate in em units
     location 12 (custom 6) vec4 glyphBand      band data texel x, y; last vertical band; last
                                                horizontal band (pass on flat)
     location 13 (custom 7) vec4 bandTransform  band = floor(emCoord*xy + zw) (pass on flat)
     location 14 (custom 8) vec4 dilation       outward corner vector xy; em per object unit zw
     location 2  (custom 9) vec4 color          the layout's text colour on glyphs, its effect
                                                colour on the outline glyphs behind them (the
                                                text manager's are (1, 1, 1, 1) and (1, 1, 1, 0):
                                                alpha tells the two apart)

   This file holds the fragment stage; lib/Slug.vert the vertex stage. The CPU reference evaluator
   of the text kit's tests follows these functions step by step; keep the two in agreement. */

const int TEXT_BAND_TEXTURE_WIDTH = 2048;

ivec3 textBandTexel(ivec2 glyphStart, int offset, int layer)
{
    int linear = glyphStart.x + offset;
    return ivec3(linear % TEXT_BAND_TEXTURE_WIDTH, glyphStart.y + linear/TEXT_BAND_TEXTURE_WIDTH, layer);
}

/* Adds one curve's crossings of the ray from the origin along +x. p1, p2, p3 are relative to the
   pixel centre in em units, pixelsPerEm scales x to pixels. A crossing where the curve goes
   downwards (y decreasing) adds, one going upwards removes, the covered part of the pixel. */
void textAccumulateCurve(vec2 p1, vec2 p2, vec2 p3, float pixelsPerEm, inout float coverage, inout float weight)
{
    /* Which crossings exist follows from the signs of the y coordinates alone: ends on different
       sides give one crossing in the direction from p1's side to p3's, ends on the same side with
       the control point on the other give a pair (which cancels when the curve misses the ray). */
    bool s1 = p1.y > 0.0;
    bool s2 = p2.y > 0.0;
    bool s3 = p3.y > 0.0;
    bool pair = s1 == s3 && s2 != s1;
    bool downward = (s1 && !s3) || pair;
    bool upward = (!s1 && s3) || pair;
    if(!downward && !upward) return;

    /* y(t) = a t² − 2 b t + c; the root (b − r)/a always has y decreasing, (b + r)/a increasing */
    float a = p1.y - 2.0*p2.y + p3.y;
    float b = p1.y - p2.y;
    float c = p1.y;
    float tDown;
    float tUp;
    if(abs(a) < 1.0/65536.0) {
        tDown = b != 0.0 ? c/(2.0*b) : 0.0;
        tUp = tDown;
    } else {
        float r = sqrt(max(b*b - a*c, 0.0));
        tDown = (b - r)/a;
        tUp = (b + r)/a;
    }

    float ax = p1.x - 2.0*p2.x + p3.x;
    float bx = p1.x - p2.x;
    if(downward) {
        float x = ((ax*tDown - 2.0*bx)*tDown + p1.x)*pixelsPerEm;
        coverage += clamp(x + 0.5, 0.0, 1.0);
        weight = max(weight, clamp(1.0 - abs(x)*2.0, 0.0, 1.0));
    }
    if(upward) {
        float x = ((ax*tUp - 2.0*bx)*tUp + p1.x)*pixelsPerEm;
        coverage -= clamp(x + 0.5, 0.0, 1.0);
        weight = max(weight, clamp(1.0 - abs(x)*2.0, 0.0, 1.0));
    }
}

/* Fragment stage, with the pixel size given: the coverage (0 to 1) of the pixel centred at emCoord
   of the glyph whose band data glyphBand and bandTransform describe, in font layer `layer`. */
float textGlyphCoverageAt(vec2 emCoord, vec2 pixelsPerEm, vec4 glyphBand, vec4 bandTransform,
                          sampler2DArray curveTexture, usampler2DArray bandTexture, int layer)
{
    ivec4 band = ivec4(glyphBand + 0.5);
    ivec2 glyphStart = band.xy;
    ivec2 bandIndex = clamp(ivec2(floor(emCoord*bandTransform.xy + bandTransform.zw)), ivec2(0), band.zw);

    /* Ray along +x through the horizontal band */
    float coverageX = 0.0;
    float weightX = 0.0;
    uvec2 header = texelFetch(bandTexture, textBandTexel(glyphStart, bandIndex.y, layer), 0).xy;
    for(int i = 0; i < int(header.x); ++i) {
        ivec2 curve = ivec2(texelFetch(bandTexture, textBandTexel(glyphStart, int(header.y) + i, layer), 0).xy);
        vec4 p12 = texelFetch(curveTexture, ivec3(curve, layer), 0) - emCoord.xyxy;
        vec2 p3 = texelFetch(curveTexture, ivec3(curve.x + 1, curve.y, layer), 0).xy - emCoord;
        /* This and every further curve lie entirely behind the pixel */
        if(max(max(p12.x, p12.z), p3.x)*pixelsPerEm.x < -0.5) break;
        textAccumulateCurve(p12.xy, p12.zw, p3, pixelsPerEm.x, coverageX, weightX);
    }

    /* Ray along +y through the vertical band, with x and y swapped */
    float coverageY = 0.0;
    float weightY = 0.0;
    header = texelFetch(bandTexture, textBandTexel(glyphStart, band.w + 1 + bandIndex.x, layer), 0).xy;
    for(int i = 0; i < int(header.x); ++i) {
        ivec2 curve = ivec2(texelFetch(bandTexture, textBandTexel(glyphStart, int(header.y) + i, layer), 0).xy);
        vec4 p12 = texelFetch(curveTexture, ivec3(curve, layer), 0) - emCoord.xyxy;
        vec2 p3 = texelFetch(curveTexture, ivec3(curve.x + 1, curve.y, layer), 0).xy - emCoord;
        if(max(max(p12.y, p12.w), p3.y)*pixelsPerEm.y < -0.5) break;
        textAccumulateCurve(p12.yx, p12.wz, p3.yx, pixelsPerEm.y, coverageY, weightY);
    }

    float x = clamp(abs(coverageX), 0.0, 1.0);
    float y = clamp(abs(coverageY), 0.0, 1.0);
    float weights = weightX + weightY;
    return weights > 1.0/65536.0 ? (x*weightX + y*weightY)/weights : min(x, y);
}

/* Fragment stage: the coverage of this fragment's pixel, its size taken from the screen-space
   derivatives of emCoord. */
float textGlyphCoverage(vec2 emCoord, vec4 glyphBand, vec4 bandTransform,
                        sampler2DArray curveTexture, usampler2DArray bandTexture, int layer)
{
    vec2 emPerPixel = vec2(length(vec2(dFdx(emCoord.x), dFdy(emCoord.x))),
                           length(vec2(dFdx(emCoord.y), dFdy(emCoord.y))));
    vec2 pixelsPerEm = 1.0/max(emPerPixel, vec2(1.0/65536.0));
    return textGlyphCoverageAt(emCoord, pixelsPerEm, glyphBand, bandTransform, curveTexture, bandTexture, layer);
}
