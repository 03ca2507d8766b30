// DistanceFieldVector: a vector shape from a signed distance field texture (the field in the red
// channel, 0.5 on the outline), in the material's colour with an outline band around it, over the
// generic vertex shader (Dynamic.vert). Distances above outlineRange.x are inside the shape, those
// between outlineRange.y and outlineRange.x form the outline; "smoothness" widens both edges. Its
// pipeline blends, so the shape's edges stay smooth.
#define SHADER_TYPE_FORWARD
/* Always textured: the distance field is the shape */
#define TEXTURED

#define USE_MATERIAL_ID
#define USE_TEXTURE_COORDS
precision highp float;

#include "lib/Material.glsl"

struct Material {
    lowp vec4 color;
    lowp vec4 outlineColor;
    lowp vec2 outlineRange;
    mediump uint vectorTexture;
    lowp float smoothness;
};

/* The standard varyings of Dynamic.vert */
flat in mediump uint fragObjectId;
flat in mediump uint fragMaterialId;
in highp vec3 fragPositionWorld;
in highp vec3 fragPositionView;
in highp vec2 fragTextureCoords;

out lowp vec4 outColor;

void main() {
    highp uint matIndex = fragMaterialId;
    {{decoder}}

    highp float field = sampleTexture(mat.vectorTexture, fragTextureCoords).r;
    highp float smoothness = max(mat.smoothness, 1.0e-4);
    highp float inside = smoothstep(mat.outlineRange.x - smoothness, mat.outlineRange.x + smoothness, field);
    highp float outline = smoothstep(mat.outlineRange.y - smoothness, mat.outlineRange.y + smoothness, field);
    lowp vec4 color = mix(mat.outlineColor, mat.color, inside);
    outColor = vec4(color.rgb, color.a*max(inside, outline));
}
