// One triangle that covers the whole screen, drawn with three vertices and no vertex buffers:
// corners (-1, 1), (-1, -3) and (3, 1). Passes texture coordinates 0..1 over the visible screen,
// or normalized device coordinates when NDC_COORDINATES is defined.

out highp vec2 textureCoordinates;

void main() {
    highp vec2 corner = vec2(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 1 ? -3.0 : 1.0);
#ifdef NDC_COORDINATES
    textureCoordinates = corner;
#else
    textureCoordinates = corner*0.5 + vec2(0.5);
#endif
    gl_Position = vec4(corner, 0.0, 1.0);
}
