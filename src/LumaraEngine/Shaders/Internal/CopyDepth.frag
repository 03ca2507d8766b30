// Debug view: one layer of a depth array texture (a shadow map) as grey, inside the viewport
// rectangle (offset and size in window pixels).
#define SHADER_INTERNAL
#define SHADER_TYPE_SCREENSPACE_QUAD
precision highp float;

uniform highp sampler2DArray depthTexture;
uniform highp vec4 viewport;
uniform int layer;

out mediump vec4 outColor;

void main() {
    highp vec2 position = (gl_FragCoord.xy - viewport.xy)/viewport.zw;
    if(any(lessThan(position, vec2(0.0))) || any(greaterThanEqual(position, vec2(1.0)))) discard;
    highp float depth = texture(depthTexture, vec3(position, float(layer))).r;
    outColor = vec4(vec3(depth), 1.0);
}
