// Diffuse irradiance of an equirectangular environment map, written as an equirectangular image:
// for each output direction the cosine-weighted average of the incoming light over its hemisphere,
// integrated on a regular (phi, theta) grid with a step of 0.025.
#define SHADER_INTERNAL
#define SHADER_TYPE_SCREENSPACE_QUAD
precision highp float;

in highp vec2 textureCoordinates;

uniform highp sampler2D environment;

out highp vec4 outColor;

const highp float Pi = 3.141592653589793;
const highp float InvPi = 0.3183098861837907;
const highp float InvTwoPi = 0.15915494309189535;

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

void main() {
    highp vec3 normal = directionFromUv(textureCoordinates);
    highp vec3 up = vec3(0.0, 1.0, 0.0);
    highp vec3 right = normalize(cross(up, normal));
    up = normalize(cross(normal, right));

    highp vec3 irradiance = vec3(0.0);
    highp float samples = 0.0;
    const highp float Delta = 0.025;
    for(highp float phi = 0.0; phi < 2.0*Pi; phi += Delta) {
        for(highp float theta = 0.0; theta < 0.5*Pi; theta += Delta) {
            highp vec3 tangentSample = vec3(sin(theta)*cos(phi), sin(theta)*sin(phi), cos(theta));
            highp vec3 direction = tangentSample.x*right + tangentSample.y*up + tangentSample.z*normal;
            /* 0.5 sin(2 theta) = cos(theta) sin(theta): the cosine term times the solid angle */
            irradiance += textureLod(environment, uvFromDirection(direction), 0.0).rgb*0.5*sin(2.0*theta);
            samples += 1.0;
        }
    }
    outColor = vec4(Pi*irradiance/samples, 1.0);
}
