// Background: a screen-aligned backdrop over FullScreenTriangle.vert: a vertical gradient through
// four colour stops from the bottom (colorStop0) to the top (colorStop3) of the view, or with
// TEXTURED and a texture, the texture stretched over the view. The material comes from the
// "material" uniform of the full-screen draw. No built-in pipeline uses it.
#define SHADER_TYPE_SCREENSPACE_QUAD
#define FEATURE_TEXTURED

#define USE_MATERIAL_ID
precision highp float;

#include "lib/Material.glsl"

struct Material {
    lowp vec4 colorStop0;
    lowp vec4 colorStop1;
    lowp vec4 colorStop2;
    lowp vec4 colorStop3;
    mediump uint texture;
};

in highp vec2 textureCoordinates;

uniform highp uint material;

out lowp vec4 outColor;

void main() {
    highp uint matIndex = material;
    {{decoder}}

    highp float height = clamp(textureCoordinates.y, 0.0, 1.0)*3.0;
    lowp vec4 color = height < 1.0 ? mix(mat.colorStop0, mat.colorStop1, height) :
        height < 2.0 ? mix(mat.colorStop1, mat.colorStop2, height - 1.0) :
        mix(mat.colorStop2, mat.colorStop3, height - 2.0);
#ifdef TEXTURED
    if(mat.texture != 0u) color = sampleTexture(mat.texture, textureCoordinates);
#endif
    outColor = vec4(color.rgb, 1.0);
    gl_FragDepth = 1.0;
}
