// Particle: the main texture in the material's colour, modulated by the noise texture scrolled by
// (offsetX, offsetY), over the generic vertex shader (Dynamic.vert). Its pipeline ("Particle")
// blends without writing depth and draws both faces.
#define SHADER_TYPE_FORWARD
#define FEATURE_TEXTURED

#define USE_MATERIAL_ID
#ifdef TEXTURED
#define USE_TEXTURE_COORDS
#endif
precision highp float;

#include "lib/Material.glsl"

struct Material {
    lowp vec4 color;
    mediump uint mainTexture;
    mediump uint noiseTexture;
    lowp float offsetX;
    lowp float offsetY;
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

    lowp vec4 color = mat.color;
#ifdef TEXTURED
    color *= sampleTexture(mat.mainTexture, fragTextureCoords);
    if(mat.noiseTexture != 0u)
        color.a *= sampleTexture(mat.noiseTexture, fragTextureCoords + vec2(mat.offsetX, mat.offsetY)).r;
#endif
    outColor = color;
}
