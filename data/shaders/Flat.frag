// Flat: an unlit colour, times the flat texture with TEXTURED, over the generic vertex shader
// (Dynamic.vert). ALPHA_MASKED discards below the material's alpha threshold ("Flat Opaque" and
// "Flat Opaque Textured").
#define SHADER_TYPE_FORWARD
#define FEATURE_ALPHA_MASKED
#define FEATURE_TEXTURED

#define USE_MATERIAL_ID
#if defined(TEXTURED) || defined(ALPHA_MASKED)
#define USE_TEXTURE_COORDS
#endif
precision highp float;

#include "lib/Material.glsl"

struct Material {
    lowp vec4 color;
    mediump uint flatTexture;
};

/* The standard varyings of Dynamic.vert */
flat in mediump uint fragObjectId;
flat in mediump uint fragMaterialId;
in highp vec3 fragPositionWorld;
in highp vec3 fragPositionView;
#ifdef USE_TEXTURE_COORDS
in highp vec2 fragTextureCoords;
#endif

out lowp vec4 outColor;

void main() {
    highp uint matIndex = fragMaterialId;
    {{decoder}}

#ifdef USE_TEXTURE_COORDS
    highp vec2 coordinates = fragTextureCoords;
#else
    highp vec2 coordinates = vec2(0.0);
#endif
    lowp vec4 color = mat.color;
#ifdef TEXTURED
    color *= sampleTexture(mat.flatTexture, coordinates);
#endif
#ifdef ALPHA_MASKED
    alphaMaskTest(matIndex, coordinates, color.a);
#endif
    outColor = color;
}
