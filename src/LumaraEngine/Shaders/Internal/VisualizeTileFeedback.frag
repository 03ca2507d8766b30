// Debug view: the tile feedback image, one colour per feedback value (bits 0-11 tile column, 12-23
// tile row, 28-31 sampled level) inside the viewport rectangle; black where no tile was sampled.
#define SHADER_INTERNAL
#define SHADER_TYPE_SCREENSPACE_QUAD
precision highp float;

uniform highp usampler2D tileFeedback;
uniform highp vec4 viewport;

out mediump vec4 outColor;

void main() {
    highp vec2 position = (gl_FragCoord.xy - viewport.xy)/viewport.zw;
    if(any(lessThan(position, vec2(0.0))) || any(greaterThanEqual(position, vec2(1.0)))) discard;
    ivec2 size = textureSize(tileFeedback, 0);
    highp uint value = texelFetch(tileFeedback, ivec2(position*vec2(size)), 0).r;
    if(value == 0xFFFFFFFFu) {
        outColor = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
    highp uint x = value & 0xFFFu;
    highp uint y = (value >> 12u) & 0xFFFu;
    highp uint level = (value >> 28u) & 0xFu;
    outColor = vec4(float(x % 16u)/15.0, float(y % 16u)/15.0, float(level)/15.0, 1.0);
}
