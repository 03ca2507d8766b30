// Phong: the editor's default lit material. Ambient, diffuse and specular light from every light
// of the scene with shadows, over the generic vertex shader (Dynamic.vert). Pipelines switch on:
//   ALPHA_MASKED   discard below the material's alpha threshold ("Phong Opaque" and its variants)
//   TEXTURED       diffuse, emissive, normal and lightmap textures, texture coordinate set 0
//   WITH_EMISSIVE  adds the emissive colour (times the emissive texture)
//   WITH_FOG       fades into the fog colour with distance (its alpha is the density)
//   NORMAL_MAPPING the normal texture in the mesh's tangent frame (with TEXTURED)
//   LIGHTMAP       baked light from the lightmap texture on texture coordinate set 1 (with TEXTURED)
//   SHADOW_NORMAL_OFFSET_SLOPE_SCALE, SHADOW_NORMAL_OFFSET_UV_ONLY, DEPRECATED_LIGHT_ATTENUATION
//                  see lib/Lights.glsl
#define SHADER_TYPE_FORWARD
#define FEATURE_ALPHA_MASKED
#define FEATURE_TEXTURED
#define FEATURE_WITH_EMISSIVE
#define FEATURE_WITH_FOG
#define FEATURE_NORMAL_MAPPING
#define FEATURE_LIGHTMAP
#define FEATURE_SHADOW_NORMAL_OFFSET_SLOPE_SCALE
#define FEATURE_SHADOW_NORMAL_OFFSET_UV_ONLY
#define FEATURE_DEPRECATED_LIGHT_ATTENUATION

#define USE_MATERIAL_ID
#define USE_LIGHTS
#define USE_NORMAL
#define USE_VIEW_POSITION
#if defined(TEXTURED) || defined(ALPHA_MASKED)
#define USE_TEXTURE_COORDS
#endif
#if defined(TEXTURED) && defined(NORMAL_MAPPING)
#define USE_TANGENT
#endif
#if defined(TEXTURED) && defined(LIGHTMAP)
#define USE_TEXTURE_COORDS_1
#endif
precision highp float;

#include "lib/Material.glsl"
#include "lib/Lights.glsl"

struct Material {
    lowp vec4 ambientColor;
    lowp vec4 diffuseColor;
    lowp vec4 specularColor;
    lowp vec4 emissiveColor;
    lowp vec4 fogColor;
    mediump uint diffuseTexture;
    mediump uint emissiveTexture;
    mediump uint normalTexture;
    mediump uint lightmapTexture;
    lowp float lightmapFactor;
    lowp uint shininess;
};

/* The standard varyings of Dynamic.vert */
flat in mediump uint fragObjectId;
flat in mediump uint fragMaterialId;
in highp vec3 fragPositionWorld;
in highp vec3 fragPositionView;
in mediump vec3 fragNormal;
#ifdef USE_TEXTURE_COORDS
in highp vec2 fragTextureCoords;
#endif
#ifdef USE_TEXTURE_COORDS_1
in highp vec2 fragTextureCoords1;
#endif
#ifdef USE_TANGENT
in mediump vec4 fragTangent;
#endif

uniform highp vec3 viewPositionWorld;

out lowp vec4 outColor;

void main() {
    highp uint matIndex = fragMaterialId;
    {{decoder}}

#ifdef USE_TEXTURE_COORDS
    highp vec2 coordinates = fragTextureCoords;
#else
    highp vec2 coordinates = vec2(0.0);
#endif
    lowp vec4 diffuse = mat.diffuseColor;
#ifdef TEXTURED
    diffuse *= sampleTexture(mat.diffuseTexture, coordinates);
#endif
#ifdef ALPHA_MASKED
    alphaMaskTest(matIndex, coordinates, diffuse.a);
#endif

    highp vec3 normal = normalize(fragNormal);
    if(!gl_FrontFacing) normal = -normal;
#ifdef USE_TANGENT
    if(mat.normalTexture != 0u) {
        highp vec3 tangent = normalize(fragTangent.xyz - normal*dot(normal, fragTangent.xyz));
        highp vec3 bitangent = cross(normal, tangent)*fragTangent.w;
        highp vec3 perturbed = sampleTexture(mat.normalTexture, coordinates).xyz*2.0 - vec3(1.0);
        normal = normalize(tangent*perturbed.x + bitangent*perturbed.y + normal*perturbed.z);
    }
#endif

    highp vec3 color = mat.ambientColor.rgb*diffuse.rgb;
#ifdef USE_TEXTURE_COORDS_1
    color += diffuse.rgb*sampleTexture(mat.lightmapTexture, fragTextureCoords1).rgb*mat.lightmapFactor;
#endif

    highp vec3 toView = normalize(viewPositionWorld - fragPositionWorld);
    highp float shininess = max(float(mat.shininess), 1.0);
    highp vec3 specular = mat.specularColor.rgb*mat.specularColor.a;
    for(highp uint light = 0u; light < lightTotal(); ++light) {
        highp vec3 toLight;
        highp vec3 radiance;
        lightAt(light, fragPositionWorld, normal, -fragPositionView.z, toLight, radiance);
        highp float lambert = max(dot(normal, toLight), 0.0);
        if(lambert <= 0.0) continue;
        highp float highlight = pow(max(dot(normal, normalize(toLight + toView)), 0.0), shininess);
        color += radiance*(diffuse.rgb*lambert + specular*highlight);
    }

#ifdef WITH_EMISSIVE
    highp vec3 emissive = mat.emissiveColor.rgb;
#ifdef TEXTURED
    emissive *= sampleTexture(mat.emissiveTexture, coordinates).rgb;
#endif
    color += emissive;
#endif
#ifdef WITH_FOG
    highp float fog = 1.0 - exp(-mat.fogColor.a*0.05*length(fragPositionView));
    color = mix(color, mat.fogColor.rgb, fog);
#endif

    outColor = vec4(color, diffuse.a);
}
