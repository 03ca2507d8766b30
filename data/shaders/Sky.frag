// Sky: drawn over the whole view behind everything else, over FullScreenTriangle.vert (the "Sky"
// pipeline names it as its vertex shader). A vertical gradient through four colour stops, from the
// horizon (colorStop0) up to the zenith (colorStop3), mirrored below the horizon; with TEXTURED
// and a texture, the equirectangular texture in the view direction instead. The material comes
// from the "material" uniform of the full-screen draw.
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
uniform highp mat4 inverseProjectionMatrix;
uniform highp vec4 viewToWorld[2];

out lowp vec4 outColor;

const highp float Pi = 3.14159265;

highp vec3 rotate(highp vec4 q, highp vec3 v) {
    return v + 2.0*cross(q.xyz, cross(q.xyz, v) + q.w*v);
}

void main() {
    highp uint matIndex = material;
    {{decoder}}

    /* This pixel's view direction in world space */
    highp vec4 view = inverseProjectionMatrix*vec4(textureCoordinates*2.0 - vec2(1.0), 1.0, 1.0);
    highp vec3 direction = normalize(rotate(viewToWorld[0], view.xyz/view.w));

    highp float elevation = abs(direction.y)*3.0;
    lowp vec4 color = elevation < 1.0 ? mix(mat.colorStop0, mat.colorStop1, elevation) :
        elevation < 2.0 ? mix(mat.colorStop1, mat.colorStop2, elevation - 1.0) :
        mix(mat.colorStop2, mat.colorStop3, elevation - 2.0);
#ifdef TEXTURED
    if(mat.texture != 0u)
        color = sampleTexture(mat.texture, vec2(atan(direction.x, -direction.z)/(2.0*Pi) + 0.5,
            acos(clamp(direction.y, -1.0, 1.0))/Pi));
#endif
    outColor = vec4(color.rgb, 1.0);
    /* On the far plane, so that the pipeline's "less or equal" test keeps it behind the scene */
    gl_FragDepth = 1.0;
}
