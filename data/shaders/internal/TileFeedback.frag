// Tile feedback of the virtual texture: drawn at a sixteenth of the view's resolution, each pixel
// writes, per texture of its surface (at most four, one per channel), the virtual-atlas tile that
// sampling it would need: bits 0-11 the tile column and 12-23 the tile row in the grid of the
// sampled level, 24-27 one past the last level to keep resident, 28-31 the sampled level.
// 0xFFFFFFFF means no request (no texture, or one in the uncompressed atlas).
//
// Meshes (over Dynamic.vert): "textureCount" is the number of texture parameters T of the
// pipeline's material; the texture-bounds entries of object o are entries o*T .. o*T + T - 1 of
// the bounds list bound to unit 5, OBJECTS_PER_ROW entries per texel row. The sky (over
// FullScreenTriangle.vert, with SKY defined before this source): "textureCount" is the sky
// texture's index in the renderer's texture-bounds texture on unit 5.
//
// Not "#define SHADER_INTERNAL": the project gets a shader record of type "tile feedback" and the
// pipeline "TileFeedback" for it, which is how the renderer finds its feedback programs.
#define SHADER_TYPE_TILE_FEEDBACK
#ifndef SKY
#define USE_TEXTURE_COORDS
#endif
precision highp float;

uniform highp usampler2D textureBounds;
uniform highp uint textureCount;

#ifdef SKY
in highp vec2 textureCoordinates;
uniform highp mat4 inverseProjectionMatrix;
uniform highp vec4 viewToWorld[2];
#else
/* The standard varyings of Dynamic.vert */
flat in mediump uint fragObjectId;
flat in mediump uint fragMaterialId;
in highp vec3 fragPositionWorld;
in highp vec3 fragPositionView;
in highp vec2 fragTextureCoords;
#endif

out highp uvec4 outFeedback;

const highp uint NoRequest = 0xFFFFFFFFu;
const highp float TileSize = 256.0;
const highp float Pi = 3.14159265;

/* The request for a texture whose bounds entry is `bounds`, sampled at `coordinates` (repeating) */
highp uint tileRequest(highp uvec4 bounds, highp vec2 coordinates) {
    /* Only images of the virtual atlas (layer 255) are streamed */
    if(bounds.x != 0xFF00u) return NoRequest;
    highp vec2 size = vec2(bounds.zw);
    if(size.x < 1.0 || size.y < 1.0) return NoRequest;
    highp vec2 firstTile = vec2(float(bounds.y & 0xFFu), float(bounds.y >> 8u));

    /* Levels of the image's tile pyramid: the last one fits into a single tile */
    highp float levels = max(ceil(log2(max(size.x, size.y)/TileSize)), 0.0) + 1.0;
    /* The level the full-resolution view samples: this pass has 16 times fewer pixels per axis */
    highp vec2 texels = coordinates*size;
    highp float texelsPerPixel = max(length(dFdx(texels)), length(dFdy(texels)));
    highp float level = clamp(floor(log2(max(texelsPerPixel, 1.0e-8)) - 4.0), 0.0, levels - 1.0);

    highp vec2 virtualTexel = firstTile*TileSize + fract(coordinates)*size;
    highp uvec2 tile = uvec2(floor(virtualTexel/(TileSize*exp2(level))));
    return (tile.x & 0xFFFu) | ((tile.y & 0xFFFu) << 12u) | (uint(levels) << 24u) | (uint(level) << 28u);
}

#ifdef SKY
highp vec3 rotate(highp vec4 q, highp vec3 v) {
    return v + 2.0*cross(q.xyz, cross(q.xyz, v) + q.w*v);
}
#endif

void main() {
    outFeedback = uvec4(NoRequest);
#ifdef SKY
    /* The view direction of this pixel in world space, as equirectangular coordinates */
    highp vec4 view = inverseProjectionMatrix*vec4(textureCoordinates*2.0 - vec2(1.0), 1.0, 1.0);
    highp vec3 direction = normalize(rotate(viewToWorld[0], view.xyz/view.w));
    highp vec2 coordinates = vec2(atan(direction.x, -direction.z)/(2.0*Pi) + 0.5,
        acos(clamp(direction.y, -1.0, 1.0))/Pi);
    if(textureCount != 0u)
        outFeedback.x = tileRequest(texelFetch(textureBounds, ivec2(int(textureCount), 0), 0), coordinates);
#else
    highp uint count = min(textureCount, 4u);
    for(highp uint t = 0u; t < count; ++t) {
        highp uint entry = fragObjectId*textureCount + t;
        highp ivec2 texel = ivec2(int(entry & uint(OBJECTS_PER_ROW_MASK)), int(entry >> uint(OBJECTS_PER_ROW_LOG2)));
        outFeedback[t] = tileRequest(texelFetch(textureBounds, texel, 0), fragTextureCoords);
    }
#endif
}
