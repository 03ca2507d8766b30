// Overdraw counting: every fragment writes the same colour, and additive blending sums up how often
// each pixel was drawn.
#define SHADER_INTERNAL
#define SHADER_TYPE_SCREENSPACE_QUAD
precision mediump float;

uniform mediump vec4 color;

out mediump vec4 outColor;

void main() {
    outColor = color;
}
