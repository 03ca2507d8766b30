// Selection outline, step 1 of 3 (drawn by the 3D viewport's outline pass over the full screen):
// seeds the flood of nearest covered positions from the selection mask on unit 0. A covered pixel
// stores its own centre, an anti-aliased edge pixel the point on the edge that its coverage and the
// mask's gradient give, an uncovered one (0, 0) for "none". Positions are window pixel centres
// divided by the viewport size, to fit the normalized 16-bit target.
#define SHADER_INTERNAL
#define SHADER_TYPE_SCREENSPACE_QUAD
precision highp float;

uniform highp vec4 viewport;
uniform lowp sampler2D mask;

out highp vec2 outPosition;

highp float maskAt(highp ivec2 pixel, highp ivec2 offset) {
    highp ivec2 size = textureSize(mask, 0);
    return texelFetch(mask, clamp(pixel + offset, ivec2(0), size - ivec2(1)), 0).r;
}

void main() {
    highp ivec2 pixel = ivec2(gl_FragCoord.xy - viewport.xy);
    highp vec2 centre = gl_FragCoord.xy;
    highp float a = maskAt(pixel, ivec2(0));
    highp vec2 position;
    if(a < 0.05) {
        position = vec2(0.0);
    } else if(a > 0.95) {
        position = centre;
    } else {
        /* An anti-aliased edge: the Sobel gradient of the mask points across it */
        highp float horizontal = maskAt(pixel, ivec2(-1, -1)) - maskAt(pixel, ivec2(1, -1))
            + 2.0*(maskAt(pixel, ivec2(-1, 0)) - maskAt(pixel, ivec2(1, 0)))
            + maskAt(pixel, ivec2(-1, 1)) - maskAt(pixel, ivec2(1, 1));
        highp float vertical = maskAt(pixel, ivec2(-1, -1)) - maskAt(pixel, ivec2(-1, 1))
            + 2.0*(maskAt(pixel, ivec2(0, -1)) - maskAt(pixel, ivec2(0, 1)))
            + maskAt(pixel, ivec2(1, -1)) - maskAt(pixel, ivec2(1, 1));
        highp vec2 gradient = vec2(horizontal, vertical);
        position = dot(gradient, gradient) < 0.01 ? centre : centre - normalize(gradient)*(1.0 - a);
    }
    outPosition = position/viewport.zw;
}
