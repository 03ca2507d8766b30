// Materials and textures for the material shaders of the library, included before their main():
// the helpers that the renderer's generated material decoder calls (a material is a 2 × 2 block
// of the RGBA32UI materials texture on unit 1, packed byte by byte, colours as whole words), the
// alpha mask of ALPHA_MASKED pipelines (texel (1, 1) of the block: mask texture index and the
// threshold's float bits) and, with TEXTURED, sampling a texture by its index: the texture-bounds
// entry on unit 5 places it in the texture atlas (unit 2) or in the virtual atlas, whose tiles the
// indirection texture (unit 4) finds in the tile cache (unit 3).

uniform highp usampler2D materials;
uniform highp usampler2D textureBounds;

ivec2 materialCoordinate(highp uint i) {
    return ivec2(2*int(i % 256u), 2*int(i/256u));
}

uvec4 uintToVec4u(highp uint v) {
    return uvec4(v & 0xFFu, (v >> 8u) & 0xFFu, (v >> 16u) & 0xFFu, v >> 24u);
}

vec4 uintToColor4ub(highp uint v) {
    return vec4(uintToVec4u(v))/255.0;
}

uint uvec2ToUint(uvec2 v) {
    return v.x + 256u*v.y;
}

#ifdef TEXTURED
uniform highp sampler2DArray textures[2];
uniform highp usampler2D indirectionTexture;

const highp float VirtualTileSize = 256.0;
const highp float VirtualCellSize = 260.0;
const highp float VirtualTileBorder = 2.0;

/* Texture `index` at `coordinates`, repeating. Index 0 (no texture) is white; a streamed image of
   which nothing is resident yet is grey. */
highp vec4 sampleTexture(highp uint index, highp vec2 coordinates) {
    if(index == 0u) return vec4(1.0);
    highp uvec4 bounds = texelFetch(textureBounds, ivec2(int(index), 0), 0);
    highp vec2 size = max(vec2(bounds.zw), vec2(1.0));
    /* Derivatives of the unwrapped coordinates, so that the seam of the repetition stays sharp */
    highp vec2 texels = coordinates*size;
    highp vec2 dx = dFdx(texels);
    highp vec2 dy = dFdy(texels);
    highp vec2 inImage = fract(coordinates)*size;

    if(bounds.x != 0xFF00u) {
        /* Texture atlas: layer 8 bits, y and x 12 bits each */
        highp float layer = float(bounds.x >> 8u);
        highp vec2 origin = vec2(float(bounds.y & 0xFFFu), float(((bounds.x & 0xFFu) << 4u) | (bounds.y >> 12u)));
        highp vec2 atlasSize = vec2(textureSize(textures[0], 0).xy);
        /* Half a texel inside the image, so that filtering never reads its neighbours */
        highp vec2 clamped = clamp(inImage, vec2(0.5), size - vec2(0.5));
        return textureGrad(textures[0], vec3((origin + clamped)/atlasSize, layer), dx/atlasSize, dy/atlasSize);
    }

    /* Virtual atlas: the image starts at a whole tile and has one level per halving down to one tile */
    highp vec2 firstTile = vec2(float(bounds.y & 0xFFu), float(bounds.y >> 8u));
    highp float levels = max(ceil(log2(max(size.x, size.y)/VirtualTileSize)), 0.0) + 1.0;
    highp float level = clamp(floor(log2(max(max(length(dx), length(dy)), 1.0e-8))), 0.0, levels - 1.0);
    highp vec2 virtualTexel = firstTile*VirtualTileSize + inImage;
    highp float tileSpan = VirtualTileSize*exp2(level);
    highp uint entry = texelFetch(indirectionTexture, ivec2(virtualTexel/tileSpan), int(level)).r;
    if(entry == 0xFFFFu) return vec4(0.5, 0.5, 0.5, 1.0);
    /* The resident tile may be a coarser one that covers this position */
    highp float residentSpan = tileSpan*exp2(float(entry >> 11u));
    highp vec2 inTile = fract(virtualTexel/residentSpan);
    highp vec2 cell = (VirtualTileBorder + inTile*VirtualTileSize)/VirtualCellSize;
    return textureLod(textures[1], vec3(cell, float(entry & 0x7FFu)), 0.0);
}
#endif

#ifdef ALPHA_MASKED
/* Discards the fragment when its alpha is below the material's threshold; the alpha comes from
   the material's mask texture when it has one, else it is `alpha` */
void alphaMaskTest(highp uint index, highp vec2 coordinates, lowp float alpha) {
    highp uvec2 mask = texelFetch(materials, materialCoordinate(index) + ivec2(1, 1), 0).xy;
#ifdef TEXTURED
    if(mask.x != 0u) alpha = sampleTexture(mask.x, coordinates).a;
#endif
    if(alpha < uintBitsToFloat(mask.y)) discard;
}
#endif
