// Selection outline, step 3 of 3: blends the outline over the view. A pixel that the flood found a
// covered position for gets "color" with an alpha that falls off over the last pixel of "width"
// pixels from that position; pixels covered by the mask keep what is behind them.
#define SHADER_INTERNAL
#define SHADER_TYPE_SCREENSPACE_QUAD
precision highp float;

uniform highp vec4 viewport;
uniform lowp sampler2D mask;
uniform highp sampler2D positions;
uniform highp float width;
uniform lowp vec4 color;

out lowp vec4 outColor;

void main() {
    highp ivec2 pixel = ivec2(gl_FragCoord.xy - viewport.xy);
    highp vec2 stored = texelFetch(positions, clamp(pixel, ivec2(0), textureSize(positions, 0) - ivec2(1)), 0).rg;
    highp float covered = texelFetch(mask, clamp(pixel, ivec2(0), textureSize(mask, 0) - ivec2(1)), 0).r;
    if(stored.x != 0.0) {
        highp float gap = distance(stored*viewport.zw, gl_FragCoord.xy);
        highp float alpha = (1.0 - covered)*clamp(width - gap, 0.0, 1.0);
        outColor = vec4(color.rgb, color.a*alpha);
    } else {
        outColor = vec4(0.0);
    }
}
