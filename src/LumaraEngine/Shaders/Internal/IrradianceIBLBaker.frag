// Diffuse irradiance of an equirectangular environment map, written as an equirectangular image:
// for each output direction the cosine-weighted average of the incoming light over its hemisphere.
#define SHADER_INTERNAL
#define SHADER_TYPE_SCREENSPACE_QUAD
precision highp float;

in highp vec2 textureCoordinates;

uniform highp sampler2D environmentMap;

out highp vec4 outColor;

const highp float Pi = 3.14159265358979;

highp vec3 directionFromEquirectangular(highp vec2 uv) {
    highp float phi = uv.x*2.0*Pi - Pi;
    highp float theta = (1.0 - uv.y)*Pi;
    return vec3(sin(theta)*cos(phi), cos(theta), sin(theta)*sin(phi));
}

highp vec2 equirectangularFromDirection(highp vec3 direction) {
    return vec2((atan(direction.z, direction.x) + Pi)/(2.0*Pi), 1.0 - acos(clamp(direction.y, -1.0, 1.0))/Pi);
}

void main() {
    highp vec3 normal = directionFromEquirectangular(textureCoordinates);
    highp vec3 up = abs(normal.y) < 0.999 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
    highp vec3 right = normalize(cross(up, normal));
    up = cross(normal, right);

    highp vec3 irradiance = vec3(0.0);
    highp float samples = 0.0;
    const highp float Delta = 0.05;
    for(highp float phi = 0.0; phi < 2.0*Pi; phi += Delta) {
        for(highp float theta = 0.0; theta < 0.5*Pi; theta += Delta) {
            highp vec3 tangentSample = vec3(sin(theta)*cos(phi), sin(theta)*sin(phi), cos(theta));
            highp vec3 direction = tangentSample.x*right + tangentSample.y*up + tangentSample.z*normal;
            irradiance += textureLod(environmentMap, equirectangularFromDirection(direction), 0.0).rgb*cos(theta)*sin(theta);
            samples += 1.0;
        }
    }
    outColor = vec4(Pi*irradiance/samples, 1.0);
}
