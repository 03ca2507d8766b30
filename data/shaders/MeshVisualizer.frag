// MeshVisualizer: a colour with the mesh's triangle edges drawn over it in the wireframe colour,
// over the generic vertex shader (Dynamic.vert), which hands out barycentric coordinates. The
// editor draws collision shapes with it; its pipeline blends and needs no depth test.
#define SHADER_TYPE_MESH_VISUALIZER

#define USE_MATERIAL_ID
#define USE_BARYCENTRIC
precision highp float;

#include "lib/Material.glsl"

struct Material {
    lowp vec4 color;
    lowp vec4 wireframeColor;
};

/* The standard varyings of Dynamic.vert */
flat in mediump uint fragObjectId;
flat in mediump uint fragMaterialId;
in highp vec3 fragPositionWorld;
in highp vec3 fragPositionView;
in mediump vec3 fragBarycentric;

out lowp vec4 outColor;

void main() {
    highp uint matIndex = fragMaterialId;
    {{decoder}}

    /* About one pixel wide, whatever the triangle's size on screen */
    highp vec3 width = max(fwidth(fragBarycentric), vec3(1.0e-6));
    highp vec3 edge = smoothstep(vec3(0.0), width*1.5, fragBarycentric);
    highp float wire = 1.0 - min(min(edge.x, edge.y), edge.z);
    outColor = mix(mat.color, mat.wireframeColor, wire);
}
