// Depth only: the depth pre-pass and the shadow maps draw every mesh with this fragment stage over
// the generic vertex shader (Dynamic.vert), which also does the paraboloid projection of point
// light shadows. No colour is written.
//
// Not "#define SHADER_INTERNAL": the project gets a shader record of type "depth" and the pipeline
// "Depth" for it, which is how the renderer finds its depth program.
#define SHADER_TYPE_DEPTH
precision highp float;

/* The standard varyings of Dynamic.vert */
flat in mediump uint fragObjectId;
flat in mediump uint fragMaterialId;
in highp vec3 fragPositionWorld;
in highp vec3 fragPositionView;

void main() {
#ifdef PARABOLOID
    /* A paraboloid map holds the hemisphere in front of the light (looking along -z) only */
    if(fragPositionView.z > 0.0) discard;
#endif
}
