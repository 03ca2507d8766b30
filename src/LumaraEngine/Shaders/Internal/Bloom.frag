// Separable bloom blur, one direction per pass. The including code defines the kernel: the weights
// WEIGHTS[0] (centre) to WEIGHTS[KERNEL_SIZE - 1] (outermost). With mask set the pass reads the
// scene and keeps only colours brighter than the threshold (Rec. 709 luminance); otherwise it
// blurs the bloom texture. With blend set it instead adds bloomIntensity × bloom to the scene and
// tone-maps with 1 - exp(-colour × exposure), without gamma correction.
#define SHADER_INTERNAL
#define SHADER_TYPE_SCREENSPACE_QUAD
#ifndef KERNEL_SIZE
#define KERNEL_SIZE 1
highp float WEIGHTS[1] = float[](1.0);
#endif
precision highp float;

in highp vec2 textureCoordinates;

uniform highp sampler2D sceneTexture;
uniform highp sampler2D bloomTexture;
uniform highp float exposure;
uniform highp float threshold;
uniform highp float bloomIntensity;
uniform int vertical;
uniform int mask;
uniform int blend;

out mediump vec4 outColor;

highp vec3 source(highp vec2 coordinates) {
    if(mask != 0) {
        highp vec3 color = texture(sceneTexture, coordinates).rgb;
        highp float luminance = dot(color, vec3(0.2126, 0.7152, 0.0722));
        return luminance > threshold ? color : vec3(0.0);
    }
    return texture(bloomTexture, coordinates).rgb;
}

void main() {
    if(blend != 0) {
        highp vec3 color = texture(sceneTexture, textureCoordinates).rgb +
            bloomIntensity*texture(bloomTexture, textureCoordinates).rgb;
        outColor = vec4(vec3(1.0) - exp(-color*exposure), 1.0);
        return;
    }
    /* Steps of one texel of the (reduced-size) bloom targets */
    highp vec2 texel = 1.0/vec2(textureSize(bloomTexture, 0));
    highp vec2 step = vertical != 0 ? vec2(0.0, texel.y) : vec2(texel.x, 0.0);
    highp vec3 sum = source(textureCoordinates)*WEIGHTS[0];
    for(int i = 1; i < KERNEL_SIZE; ++i) {
        sum += source(textureCoordinates + step*float(i))*WEIGHTS[i];
        sum += source(textureCoordinates - step*float(i))*WEIGHTS[i];
    }
    outColor = vec4(sum, 1.0);
}
