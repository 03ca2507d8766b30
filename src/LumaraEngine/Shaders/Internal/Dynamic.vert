// The generic mesh vertex shader. Each object's world transformation is a dual quaternion plus a
// scaling, fetched from the transformations texture: object o occupies the 2 × 2 texel block at
// x = 2 (o & OBJECTS_PER_ROW_MASK), y = 2 (o >> OBJECTS_PER_ROW_LOG2) with the real part, the dual
// part, (scaling, material index) and a second vector. Positions, normals and tangents are
// transformed to world and view space; with PARABOLOID the view position is projected onto a
// paraboloid (shadow maps of point lights). Texture coordinates, colours, object and material ids
// and barycentrics are passed on when the fragment stage uses them.
#ifndef OBJECTS_PER_ROW_LOG2
#define OBJECTS_PER_ROW_LOG2 10
#define OBJECTS_PER_ROW_MASK 1023
#endif
precision highp float;

layout(location = 0) in highp vec3 position;
#ifdef TEXTURE_COORDS
layout(location = 1) in highp vec2 textureCoordinates;
#endif
#ifdef TEXTURE_COORDS_1
layout(location = 10) in highp vec2 textureCoordinates1;
#endif
#ifdef COLOR
layout(location = 2) in mediump vec4 color;
#endif
#ifdef TANGENT
layout(location = 3) in mediump vec4 tangent;
#endif
layout(location = 4) in mediump uint objectId;
#ifdef NORMAL
layout(location = 5) in mediump vec3 normal;
#endif

uniform highp sampler2D transformations;
uniform highp mat4 projectionMatrix;
/* World to view as a dual quaternion: real part, dual part */
uniform highp vec4 viewTransform[2];
/* Field of view, aspect ratio, near and far (the order the renderer's shadow passes set) */
uniform highp vec4 cameraParams;

flat out mediump uint fragObjectId;
flat out mediump uint fragMaterialId;
out highp vec3 fragPositionWorld;
out highp vec3 fragPositionView;
#ifdef NORMAL
out mediump vec3 fragNormal;
#endif
#ifdef TANGENT
out mediump vec4 fragTangent;
#endif
#ifdef TEXTURE_COORDS
out highp vec2 fragTextureCoords;
#endif
#ifdef TEXTURE_COORDS_1
out highp vec2 fragTextureCoords1;
#endif
#ifdef COLOR
out mediump vec4 fragColor;
#endif
#ifdef BARYCENTRIC
out mediump vec3 fragBarycentric;
#endif

highp vec3 rotate(highp vec4 q, highp vec3 v) {
    return v + 2.0*cross(q.xyz, cross(q.xyz, v) + q.w*v);
}

/* Translation of a unit dual quaternion: 2 (dual × conjugate(real)) */
highp vec3 translation(highp vec4 real, highp vec4 dual) {
    return 2.0*(real.w*dual.xyz - dual.w*real.xyz + cross(real.xyz, dual.xyz));
}

void main() {
    highp uint object = objectId;
    ivec2 block = 2*ivec2(int(object & uint(OBJECTS_PER_ROW_MASK)), int(object >> uint(OBJECTS_PER_ROW_LOG2)));
    highp vec4 real = texelFetch(transformations, block, 0);
    highp vec4 dual = texelFetch(transformations, block + ivec2(1, 0), 0);
    highp vec4 scalingMaterial = texelFetch(transformations, block + ivec2(0, 1), 0);

    highp vec3 world = rotate(real, position*scalingMaterial.xyz) + translation(real, dual);
    highp vec3 view = rotate(viewTransform[0], world) + translation(viewTransform[0], viewTransform[1]);

    fragObjectId = objectId;
    fragMaterialId = uint(scalingMaterial.w);
    fragPositionWorld = world;
    fragPositionView = view;
#ifdef NORMAL
    /* Inverse scaling keeps normals perpendicular under non-uniform scaling */
    fragNormal = normalize(rotate(real, normal/scalingMaterial.xyz));
#endif
#ifdef TANGENT
    fragTangent = vec4(normalize(rotate(real, tangent.xyz*scalingMaterial.xyz)), tangent.w);
#endif
#ifdef TEXTURE_COORDS
    fragTextureCoords = textureCoordinates;
#endif
#ifdef TEXTURE_COORDS_1
    fragTextureCoords1 = textureCoordinates1;
#endif
#ifdef COLOR
    fragColor = color;
#endif
#ifdef BARYCENTRIC
    int corner = gl_VertexID % 3;
    fragBarycentric = vec3(corner == 0 ? 1.0 : 0.0, corner == 1 ? 1.0 : 0.0, corner == 2 ? 1.0 : 0.0);
#endif

#ifdef PARABOLOID
    /* Paraboloid projection of the hemisphere in front of the view (looking along -z) */
    highp float viewDistance = length(view);
    highp vec3 direction = view/max(viewDistance, 1e-6);
    highp float near = cameraParams.z, far = cameraParams.w;
    gl_Position = vec4(direction.xy/(1.0 - direction.z), (viewDistance - near)/(far - near)*2.0 - 1.0, 1.0);
#else
    gl_Position = projectionMatrix*vec4(view, 1.0);
#endif
}
