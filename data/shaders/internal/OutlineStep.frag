// Selection outline, step 2 of 3: one jump-flooding step. Each pixel looks at the stored positions
// of the nine pixels at offsets (-1, 0, 1) × "spacing" around it (the pass halves the spacing from
// step to step) and keeps the one nearest to its own centre, the first one on ties; (0, 0) stands
// for "none" and is ignored. Positions are stored divided by the viewport size.
#define SHADER_INTERNAL
#define SHADER_TYPE_SCREENSPACE_QUAD
#define FLT_MAX 3.402823466e+38
precision highp float;

uniform highp vec4 viewport;
uniform highp sampler2D positions;
uniform highp uint spacing;

out highp vec2 outPosition;

void main() {
    highp ivec2 pixel = ivec2(gl_FragCoord.xy - viewport.xy);
    highp ivec2 size = textureSize(positions, 0);
    highp vec2 centre = gl_FragCoord.xy;
    highp vec2 nearest = vec2(0.0);
    highp float nearestDistance = FLT_MAX;
    for(int dy = -1; dy <= 1; ++dy) for(int dx = -1; dx <= 1; ++dx) {
        highp ivec2 neighbour = clamp(pixel + ivec2(dx, dy)*int(spacing), ivec2(0), size - ivec2(1));
        highp vec2 stored = texelFetch(positions, neighbour, 0).rg;
        if(stored.x == 0.0) continue;
        highp vec2 position = stored*viewport.zw;
        highp vec2 difference = position - centre;
        highp float squaredDistance = dot(difference, difference);
        if(squaredDistance < nearestDistance) {
            nearestDistance = squaredDistance;
            nearest = stored;
        }
    }
    outPosition = nearest;
}
