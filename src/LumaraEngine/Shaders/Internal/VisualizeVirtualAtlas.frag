// Debug view: the virtual texture atlas at one level. Each indirection texel names the cache slot
// (bits 0-10) of the tile to show and the level difference (bits 11-15) to the level that tile
// belongs to; the tile is sampled from the tile cache, whose 260-pixel cells hold 256-pixel tiles
// with a 2-pixel border. Black where no tile is resident (0xFFFF).
#define SHADER_INTERNAL
#define SHADER_TYPE_SCREENSPACE_QUAD
precision highp float;

uniform highp usampler2D indirection;
uniform highp sampler2DArray tileCache;
uniform highp vec4 viewport;
uniform int layer;

out mediump vec4 outColor;

const highp float TileSize = 256.0;
const highp float CellSize = 260.0;
const highp float Border = 2.0;

void main() {
    highp vec2 position = (gl_FragCoord.xy - viewport.xy)/viewport.zw;
    if(any(lessThan(position, vec2(0.0))) || any(greaterThanEqual(position, vec2(1.0)))) discard;
    /* Tiles of this level, and the position of this pixel in the level's tile grid; the first
       tile row is at the top */
    ivec2 tiles = textureSize(indirection, layer);
    highp vec2 grid = vec2(position.x, 1.0 - position.y)*vec2(tiles);
    ivec2 tile = ivec2(grid);
    highp uint texel = texelFetch(indirection, tile, layer).r;
    if(texel == 0xFFFFu) {
        outColor = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
    highp uint slot = texel & 0x7FFu;
    highp uint difference = texel >> 11u;
    /* The coarser tile covers 2^difference tiles of this level; find where inside it we are */
    highp float scale = exp2(float(difference));
    highp vec2 inTile = fract(grid/scale);
    highp vec2 cellCoordinates = (Border + inTile*TileSize)/CellSize;
    outColor = vec4(texture(tileCache, vec3(cellCoordinates, float(slot))).rgb, 1.0);
}
