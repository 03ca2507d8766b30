/* Text glyphs drawn straight from their outlines: the vertex stage, which the shader library's
   Text.vert includes ("lib/Slug.vert"; lib/Slug.frag has the fragment stage and describes the
   glyph vertex attributes).

   The text kit's tests follow this function in a CPU reference; keep the two in agreement. */

/* Vertex stage: moves a glyph polygon's vertex outwards so that the polygon's edges move by half a
   pixel on screen, and its em coordinate along, so that pixels whose centres lie just outside the
   outline's bounds still get their partial coverage. */
void textGlyphVertex(inout vec2 position, inout vec2 emCoord, vec4 dilation, mat4 objectToClip, vec2 viewportSize)
{
    vec4 clip = objectToClip*vec4(position, 0.0, 1.0);
    vec4 clipCorner = objectToClip*vec4(dilation.xy, 0.0, 0.0);
    if(clip.w <= 0.0) return;
    /* Pixels moved on screen per object unit of movement along the corner vector */
    vec2 screen = (clipCorner.xy*clip.w - clip.xy*clipCorner.w)/(clip.w*clip.w)*(0.5*viewportSize);
    float pixels = length(screen);
    if(pixels <= 1.0e-6) return;
    float d = 0.5*length(dilation.xy)/pixels;
    position += dilation.xy*d;
    emCoord += dilation.xy*dilation.zw*d;
}
