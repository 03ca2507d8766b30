// Text: places the glyph meshes of the scene's texts (the text kit's glyph vertex layout, see
// lib/Slug.frag) like Dynamic.vert places meshes, from the object's dual quaternion, scaling and
// material in the batch's transformations texture, and moves each glyph vertex outwards by half a
// pixel on screen (textGlyphVertex of lib/Slug.vert) so that edge pixels keep their coverage. The
// "Text" pipeline names it as its vertex shader.
#define SHADER_TYPE_TEXT
#ifndef OBJECTS_PER_ROW_LOG2
#define OBJECTS_PER_ROW_LOG2 10
#define OBJECTS_PER_ROW_MASK 1023
#endif
precision highp float;

#include "lib/Slug.vert"

layout(location = 0) in highp vec2 position;
layout(location = 2) in mediump vec4 color;
#ifndef MULTIDRAW
layout(location = 4) in mediump uint objectId;
#endif
layout(location = 11) in highp vec2 emCoord;
layout(location = 12) in highp vec4 glyphBand;
layout(location = 13) in highp vec4 bandTransform;
layout(location = 14) in highp vec4 dilation;

uniform highp sampler2D transformations;
uniform highp mat4 projectionMatrix;
/* World to view as a dual quaternion: real part, dual part */
uniform highp vec4 viewTransform[2];
uniform highp ivec4 viewport;

flat out mediump uint fragObjectId;
flat out mediump uint fragMaterialId;
out highp vec3 fragPositionWorld;
out highp vec3 fragPositionView;
out highp vec2 fragEmCoord;
flat out highp vec4 fragGlyphBand;
flat out highp vec4 fragBandTransform;
out mediump vec4 fragColor;

/* The rotation and translation of a unit dual quaternion as a matrix */
highp mat4 dualQuaternionMatrix(highp vec4 real, highp vec4 dual) {
    highp vec3 q = real.xyz;
    highp float w = real.w;
    highp mat3 rotation = mat3(
        1.0 - 2.0*(q.y*q.y + q.z*q.z), 2.0*(q.x*q.y + q.z*w), 2.0*(q.x*q.z - q.y*w),
        2.0*(q.x*q.y - q.z*w), 1.0 - 2.0*(q.x*q.x + q.z*q.z), 2.0*(q.y*q.z + q.x*w),
        2.0*(q.x*q.z + q.y*w), 2.0*(q.y*q.z - q.x*w), 1.0 - 2.0*(q.x*q.x + q.y*q.y));
    highp vec3 translation = 2.0*(w*dual.xyz - dual.w*q + cross(q, dual.xyz));
    return mat4(vec4(rotation[0], 0.0), vec4(rotation[1], 0.0), vec4(rotation[2], 0.0), vec4(translation, 1.0));
}

void main() {
#ifdef MULTIDRAW
    highp uint object = uint(gl_DrawID);
#else
    highp uint object = objectId;
#endif
    ivec2 block = 2*ivec2(int(object & uint(OBJECTS_PER_ROW_MASK)), int(object >> uint(OBJECTS_PER_ROW_LOG2)));
    highp vec4 real = texelFetch(transformations, block, 0);
    highp vec4 dual = texelFetch(transformations, block + ivec2(1, 0), 0);
    highp vec4 scalingMaterial = texelFetch(transformations, block + ivec2(0, 1), 0);

    highp mat4 objectToWorld = dualQuaternionMatrix(real, dual)*mat4(
        vec4(scalingMaterial.x, 0.0, 0.0, 0.0), vec4(0.0, scalingMaterial.y, 0.0, 0.0),
        vec4(0.0, 0.0, scalingMaterial.z, 0.0), vec4(0.0, 0.0, 0.0, 1.0));
    highp mat4 objectToView = dualQuaternionMatrix(viewTransform[0], viewTransform[1])*objectToWorld;

    highp vec2 glyphPosition = position;
    highp vec2 glyphEmCoord = emCoord;
    textGlyphVertex(glyphPosition, glyphEmCoord, dilation, projectionMatrix*objectToView, vec2(viewport.zw));

    highp vec4 world = objectToWorld*vec4(glyphPosition, 0.0, 1.0);
    highp vec4 view = objectToView*vec4(glyphPosition, 0.0, 1.0);
    fragObjectId = object;
    fragMaterialId = uint(scalingMaterial.w);
    fragPositionWorld = world.xyz;
    fragPositionView = view.xyz;
    fragEmCoord = glyphEmCoord;
    fragGlyphBand = glyphBand;
    fragBandTransform = bandTransform;
    fragColor = color;
    gl_Position = projectionMatrix*view;
}
