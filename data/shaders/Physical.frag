// Physical: metallic-roughness shading (GGX microfacets, Smith visibility, Schlick Fresnel) with
// every light of the scene and its shadows, over the generic vertex shader (Dynamic.vert). With
// TEXTURED the albedo, roughness-metallic (green roughness, blue metallic), normal, occlusion and
// emissive textures apply, and the equirectangular specular and irradiance probe textures add the
// environment's light. Pipelines switch on ALPHA_MASKED, TEXTURED, NORMAL_MAPPING (with TEXTURED),
// WITH_EMISSIVE and the shadow normal offsets of lib/Lights.glsl.
#define SHADER_TYPE_FORWARD
#define FEATURE_ALPHA_MASKED
#define FEATURE_TEXTURED
#define FEATURE_WITH_EMISSIVE
#define FEATURE_NORMAL_MAPPING
#define FEATURE_SHADOW_NORMAL_OFFSET_SLOPE_SCALE
#define FEATURE_SHADOW_NORMAL_OFFSET_UV_ONLY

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
precision highp float;

#include "lib/Material.glsl"
#include "lib/Lights.glsl"

struct Material {
    lowp vec4 albedoColor;
    lowp vec4 emissiveColor;
    mediump uint albedoTexture;
    mediump uint emissiveTexture;
    mediump uint roughnessMetallicTexture;
    mediump uint normalTexture;
    mediump uint occlusionTexture;
    mediump uint specularProbeTexture;
    mediump uint irradianceProbeTexture;
    lowp float metallicFactor;
    lowp float roughnessFactor;
    lowp float occlusionFactor;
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
#ifdef USE_TANGENT
in mediump vec4 fragTangent;
#endif

uniform highp vec3 viewPositionWorld;

out lowp vec4 outColor;

const highp float Pi = 3.14159265;

#ifdef TEXTURED
/* Equirectangular coordinates of a world direction */
highp vec2 directionCoordinates(highp vec3 direction) {
    return vec2(atan(direction.x, -direction.z)/(2.0*Pi) + 0.5, acos(clamp(direction.y, -1.0, 1.0))/Pi);
}
#endif

void main() {
    highp uint matIndex = fragMaterialId;
    {{decoder}}

#ifdef USE_TEXTURE_COORDS
    highp vec2 coordinates = fragTextureCoords;
#else
    highp vec2 coordinates = vec2(0.0);
#endif
    lowp vec4 albedo = mat.albedoColor;
    highp float roughness = mat.roughnessFactor;
    highp float metallic = mat.metallicFactor;
    highp float occlusion = 1.0;
#ifdef TEXTURED
    albedo *= sampleTexture(mat.albedoTexture, coordinates);
    highp vec4 roughnessMetallic = sampleTexture(mat.roughnessMetallicTexture, coordinates);
    roughness *= roughnessMetallic.g;
    metallic *= roughnessMetallic.b;
    if(mat.occlusionTexture != 0u)
        occlusion = mix(1.0, sampleTexture(mat.occlusionTexture, coordinates).r, mat.occlusionFactor);
#endif
#ifdef ALPHA_MASKED
    alphaMaskTest(matIndex, coordinates, albedo.a);
#endif
    roughness = clamp(roughness, 0.04, 1.0);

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

    highp vec3 toView = normalize(viewPositionWorld - fragPositionWorld);
    highp float viewDot = max(dot(normal, toView), 1.0e-4);
    highp vec3 reflectance = mix(vec3(0.04), albedo.rgb, metallic);
    highp vec3 diffuseColor = albedo.rgb*(1.0 - metallic);
    highp float alpha = roughness*roughness;
    highp float alphaSquared = alpha*alpha;

    highp vec3 color = vec3(0.0);
    for(highp uint light = 0u; light < lightTotal(); ++light) {
        highp vec3 toLight;
        highp vec3 radiance;
        lightAt(light, fragPositionWorld, normal, -fragPositionView.z, toLight, radiance);
        highp float lightDot = max(dot(normal, toLight), 0.0);
        if(lightDot <= 0.0) continue;
        highp vec3 halfway = normalize(toLight + toView);
        highp float halfDot = max(dot(normal, halfway), 0.0);
        highp float denominator = halfDot*halfDot*(alphaSquared - 1.0) + 1.0;
        highp float distribution = alphaSquared/(Pi*denominator*denominator);
        highp float k = alpha*0.5;
        highp float visibility = 0.25/((viewDot*(1.0 - k) + k)*(lightDot*(1.0 - k) + k));
        highp vec3 fresnel = reflectance + (vec3(1.0) - reflectance)*pow(1.0 - max(dot(halfway, toView), 0.0), 5.0);
        highp vec3 specular = fresnel*distribution*visibility;
        highp vec3 diffuse = (vec3(1.0) - fresnel)*diffuseColor/Pi;
        color += (diffuse + specular)*radiance*lightDot;
    }

#ifdef TEXTURED
    /* Light of the environment from the probes, when the material has them */
    highp vec3 environmentFresnel = reflectance + (max(vec3(1.0 - roughness), reflectance) - reflectance)*pow(1.0 - viewDot, 5.0);
    if(mat.irradianceProbeTexture != 0u)
        color += diffuseColor*sampleTexture(mat.irradianceProbeTexture, directionCoordinates(normal)).rgb*occlusion;
    if(mat.specularProbeTexture != 0u)
        color += environmentFresnel*sampleTexture(mat.specularProbeTexture,
            directionCoordinates(reflect(-toView, normal))).rgb*occlusion;
#endif

#ifdef WITH_EMISSIVE
    highp vec3 emissive = mat.emissiveColor.rgb;
#ifdef TEXTURED
    emissive *= sampleTexture(mat.emissiveTexture, coordinates).rgb;
#endif
    color += emissive;
#endif

    outColor = vec4(color, albedo.a);
}
