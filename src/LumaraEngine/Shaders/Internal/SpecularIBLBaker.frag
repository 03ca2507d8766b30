// Prefilters an equirectangular environment map for one roughness (split-sum approximation, with
// the view direction equal to the normal): 1024 importance samples of the GGX distribution taken
// at Hammersley points, weighted by N·L. Writes an equirectangular image.
#define SHADER_INTERNAL
#define SHADER_TYPE_SCREENSPACE_QUAD
precision highp float;

in highp vec2 textureCoordinates;

uniform highp sampler2D environment;
uniform highp float roughness;

out highp vec4 outColor;

const highp float Pi = 3.141592653589793;
const highp float InvPi = 0.3183098861837907;
const highp float InvTwoPi = 0.15915494309189535;
const highp uint SampleCount = 1024u;

// Direction of an equirectangular texture coordinate.
highp vec3 directionFromUv(highp vec2 uv) {
    highp float phi = 2.0*Pi*uv.x;
    highp float theta = Pi*uv.y;
    return normalize(vec3(sin(phi)*sin(theta), -cos(theta), -cos(phi)*sin(theta)));
}

// Equirectangular texture coordinate of a direction. Not the exact inverse of directionFromUv():
// it is a quarter turn around the vertical axis away from it, which the baked maps rely on.
highp vec2 uvFromDirection(highp vec3 direction) {
    return vec2(atan(direction.z, direction.x)*InvTwoPi + 0.5,
                asin(clamp(direction.y, -1.0, 1.0))*InvPi + 0.5);
}

// The 32 bits of `bits` reversed, times 2^-32.
highp float radicalInverse(highp uint bits) {
    bits = (bits << 16u) | (bits >> 16u);
    bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
    bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
    bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
    bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
    return float(bits)*2.3283064365386963e-10;
}

highp vec2 hammersley(highp uint i) {
    return vec2(float(i)/float(SampleCount), radicalInverse(i));
}

highp vec3 importanceSampleGgx(highp vec2 xi, highp vec3 normal, highp float alpha) {
    highp float phi = 2.0*Pi*xi.x;
    highp float cosTheta = sqrt((1.0 - xi.y)/(1.0 + (alpha*alpha - 1.0)*xi.y));
    highp float sinTheta = sqrt(1.0 - cosTheta*cosTheta);
    highp vec3 halfway = vec3(cos(phi)*sinTheta, sin(phi)*sinTheta, cosTheta);
    highp vec3 up = abs(normal.z) < 0.999 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0);
    highp vec3 tangent = normalize(cross(up, normal));
    highp vec3 bitangent = cross(normal, tangent);
    return normalize(tangent*halfway.x + bitangent*halfway.y + normal*halfway.z);
}

void main() {
    highp vec3 normal = directionFromUv(textureCoordinates);
    highp vec3 view = normal;
    highp float alpha = roughness*roughness;
    highp vec3 color = vec3(0.0);
    highp float weight = 0.0;
    for(highp uint i = 0u; i < SampleCount; ++i) {
        highp vec3 halfway = importanceSampleGgx(hammersley(i), normal, alpha);
        highp vec3 light = normalize(2.0*dot(view, halfway)*halfway - view);
        highp float nDotL = max(dot(normal, light), 0.0);
        if(nDotL > 0.0) {
            color += textureLod(environment, uvFromDirection(light), 0.0).rgb*nDotL;
            weight += nDotL;
        }
    }
    /* The first Hammersley point is the normal itself, so the weight is never zero */
    outColor = vec4(color/weight, 1.0);
}
