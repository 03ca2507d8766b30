// A custom material shader: a colour, with TEXTURED multiplied by the flat texture's sample from
// the texture atlas and blended with the colour by `textureBlend`.
#define SHADER_TYPE_FORWARD
#define FEATURE_TEXTURED

#define USE_MATERIAL_ID
#ifdef TEXTURED
#define USE_TEXTURE_COORDS
#endif
precision highp float;

#include "lib/Material.glsl"

/* The layout the material records fill; the texture fields are used with TEXTURED */
struct Material {
    lowp vec4 color;
    mediump uint flatTexture;
    lowp float textureBlend;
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

Material decodeMaterial(uint matIndex) {
    {{decoder}}
    return mat;
}

void main() {
    Material mat = decodeMaterial(fragMaterialId);
    lowp vec4 color = mat.color;
#ifdef TEXTURED
    lowp vec4 sampled = sampleTexture(mat.flatTexture, fragTextureCoords);
    color = mix(color, sampled*color, mat.textureBlend);
#endif
    outColor = color;
}
