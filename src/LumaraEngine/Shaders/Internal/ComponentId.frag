// Picking pass: writes the component type to red and the component's index (the batch's first
// component index plus the object's position in the batch), split into low and high byte, to green
// and blue, each divided by 255 for an 8-bit render target.
#define SHADER_INTERNAL
#define SHADER_TYPE_SCREENSPACE_QUAD
#define NORMALIZE 255.0
#define USE_OBJECT_ID
precision highp float;

/* The standard varyings of Dynamic.vert */
flat in mediump uint fragObjectId;
flat in mediump uint fragMaterialId;
in highp vec3 fragPositionWorld;
in highp vec3 fragPositionView;

uniform lowp uint componentType;
uniform mediump uint componentIndex;

out mediump vec4 outColor;

void main() {
    mediump uint id = componentIndex + fragObjectId;
    outColor = vec4(float(componentType)/NORMALIZE, float(id & 0xFFu)/NORMALIZE, float((id >> 8u) & 0xFFu)/NORMALIZE, 0.0);
}
