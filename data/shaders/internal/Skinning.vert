// Skinning: deforms the vertices of skinned meshes on the GPU, once per frame, before the batches
// draw them. The renderer runs this vertex stage alone with transform feedback; each vertex of a
// skinned mesh (its packed layout with joint ids at location 6 and weights at 7, four more at 8
// and 9 with SECONDARY_JOINTS) blends the transforms of its joints and is written, in the packed
// quantized layout the batches draw from, into the room behind the batch's own vertices:
// positionWorld, textureCoords, textureCoords1, color, tangent, objectId (not with MULTIDRAW) and
// normal, as far as the layout has them (the renderer defines TEXTURE_COORDS and the like).
//
// Joint j of skin s is three texels of the skin data texture (unit 6): the real and the dual part
// of its dual quaternion and its scaling, at x = 3j, row s & (2^NUM_ROWS_LOG2 - 1), layer
// s >> NUM_ROWS_LOG2. "skinList" holds the skin of every mesh of the draw, two 16-bit indices per
// uint, lower half first; a mesh is found by its draw index with MULTIDRAW, else by its object id
// minus "idOffset" (the object id of the first mesh of the draw).
//
// Not "#define SHADER_INTERNAL": the project gets a shader record of type "skinning", which is
// how the renderer finds its skinning stage.
#define SHADER_TYPE_SKINNING
precision highp float;

layout(location = 0) in highp vec3 position;
#ifdef TEXTURE_COORDS
layout(location = 1) in highp vec2 textureCoordinates;
#endif
#ifdef TEXTURE_COORDS_1
layout(location = 10) in highp vec2 textureCoordinates1;
#endif
#ifdef COLOR
layout(location = 2) in mediump vec4 vertexColor;
#endif
#ifdef TANGENT
layout(location = 3) in mediump vec4 vertexTangent;
#endif
#ifndef MULTIDRAW
layout(location = 4) in highp uint vertexObjectId;
#endif
#ifdef NORMAL
layout(location = 5) in mediump vec3 vertexNormal;
#endif
layout(location = 6) in highp uvec4 joints;
layout(location = 7) in highp vec4 weights;
#ifdef SECONDARY_JOINTS
layout(location = 8) in highp uvec4 joints1;
layout(location = 9) in highp vec4 weights1;
#endif

uniform highp sampler2DArray skinDataTexture;
uniform highp uint skinList[SKIN_COUNT/2u];
#ifndef MULTIDRAW
uniform highp uint idOffset;
#endif

out highp vec3 positionWorld;
#ifdef TEXTURE_COORDS
out highp vec2 textureCoords;
#endif
#ifdef TEXTURE_COORDS_1
out highp vec2 textureCoords1;
#endif
#ifdef COLOR
/* Four unsigned normalized 16-bit values */
out highp uvec2 color;
#endif
#ifdef TANGENT
/* Four signed normalized 16-bit values */
out highp uvec2 tangent;
#endif
#ifndef MULTIDRAW
flat out highp uint objectId;
#endif
#ifdef NORMAL
/* Three signed normalized 16-bit values and the padding after them */
out highp uvec2 normal;
#endif

#ifdef EMULATE_PACKING
highp uint packSnorm2x16(highp vec2 v) {
    highp ivec2 i = ivec2(round(clamp(v, -1.0, 1.0)*32767.0));
    return (uint(i.x) & 0xFFFFu) | (uint(i.y) << 16u);
}
highp uint packUnorm2x16(highp vec2 v) {
    highp uvec2 i = uvec2(round(clamp(v, 0.0, 1.0)*65535.0));
    return i.x | (i.y << 16u);
}
#endif

highp vec3 rotate(highp vec4 q, highp vec3 v) {
    return v + 2.0*cross(q.xyz, cross(q.xyz, v) + q.w*v);
}

/* Translation of a unit dual quaternion: 2 (dual × conjugate(real)) */
highp vec3 translation(highp vec4 real, highp vec4 dual) {
    return 2.0*(real.w*dual.xyz - dual.w*real.xyz + cross(real.xyz, dual.xyz));
}

highp int skinRow;
highp int skinLayer;
highp vec3 skinnedPosition;
highp vec3 skinnedNormal;
highp vec3 skinnedTangent;

/* Adds joint `joint` with `weight` to the blended position, normal and tangent */
void addJoint(highp uint joint, highp float weight) {
    if(weight == 0.0) return;
    highp int x = 3*int(joint);
    highp vec4 real = texelFetch(skinDataTexture, ivec3(x, skinRow, skinLayer), 0);
    highp vec4 dual = texelFetch(skinDataTexture, ivec3(x + 1, skinRow, skinLayer), 0);
    highp vec3 scaling = texelFetch(skinDataTexture, ivec3(x + 2, skinRow, skinLayer), 0).xyz;
    skinnedPosition += weight*(rotate(real, position*scaling) + translation(real, dual));
#ifdef NORMAL
    /* Inverse scaling keeps normals perpendicular under non-uniform scaling */
    skinnedNormal += weight*rotate(real, vertexNormal/max(abs(scaling), vec3(1.0e-6))*sign(scaling));
#endif
#ifdef TANGENT
    skinnedTangent += weight*rotate(real, vertexTangent.xyz*scaling);
#endif
}

void main() {
#ifdef MULTIDRAW
    highp uint mesh = uint(gl_DrawID);
#else
    highp uint mesh = vertexObjectId - idOffset;
#endif
    highp uint skinPair = skinList[min(mesh >> 1u, SKIN_COUNT/2u - 1u)];
    highp uint skin = (mesh & 1u) == 0u ? skinPair & 0xFFFFu : skinPair >> 16u;
    skinRow = int(skin & ((1u << NUM_ROWS_LOG2) - 1u));
    skinLayer = int(skin >> NUM_ROWS_LOG2);

    skinnedPosition = vec3(0.0);
    skinnedNormal = vec3(0.0);
    skinnedTangent = vec3(0.0);
    for(int i = 0; i != 4; ++i) addJoint(joints[i], weights[i]);
#ifdef SECONDARY_JOINTS
    for(int i = 0; i != 4; ++i) addJoint(joints1[i], weights1[i]);
#endif

    positionWorld = skinnedPosition;
#ifdef TEXTURE_COORDS
    textureCoords = textureCoordinates;
#endif
#ifdef TEXTURE_COORDS_1
    textureCoords1 = textureCoordinates1;
#endif
#ifdef COLOR
    color = uvec2(packUnorm2x16(vertexColor.xy), packUnorm2x16(vertexColor.zw));
#endif
#ifdef TANGENT
    highp vec3 t = skinnedTangent/max(length(skinnedTangent), 1.0e-6);
    tangent = uvec2(packSnorm2x16(t.xy), packSnorm2x16(vec2(t.z, vertexTangent.w)));
#endif
#ifndef MULTIDRAW
    objectId = vertexObjectId;
#endif
#ifdef NORMAL
    highp vec3 n = skinnedNormal/max(length(skinnedNormal), 1.0e-6);
    normal = uvec2(packSnorm2x16(n.xy), packSnorm2x16(vec2(n.z, 0.0)));
#endif
}
