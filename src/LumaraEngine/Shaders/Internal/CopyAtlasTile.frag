// Debug view: the layers of a 2D array texture side by side, layersPerRow of them in each row,
// the first row at the top of the viewport rectangle (offset and size in window pixels). Cells
// past the last layer stay black.
#define SHADER_INTERNAL
#define SHADER_TYPE_SCREENSPACE_QUAD
precision highp float;

uniform highp sampler2DArray atlas;
uniform highp vec4 viewport;
uniform int layersPerRow;

out mediump vec4 outColor;

void main() {
    highp vec2 position = (gl_FragCoord.xy - viewport.xy)/viewport.zw;
    if(any(lessThan(position, vec2(0.0))) || any(greaterThanEqual(position, vec2(1.0)))) discard;
    int perRow = max(layersPerRow, 1);
    int layers = textureSize(atlas, 0).z;
    int rows = (layers + perRow - 1)/perRow;
    highp vec2 cell = vec2(position.x*float(perRow), (1.0 - position.y)*float(max(rows, 1)));
    int layer = int(cell.y)*perRow + int(cell.x);
    if(layer >= layers) {
        outColor = vec4(0.0, 0.0, 0.0, 1.0);
        return;
    }
    highp vec2 inCell = vec2(fract(cell.x), 1.0 - fract(cell.y));
    outColor = vec4(texture(atlas, vec3(inCell, float(layer))).rgb, 1.0);
}
