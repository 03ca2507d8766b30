// Text: the glyphs of the scene's texts, their coverage computed per pixel from the font's curves
// (textGlyphCoverage of lib/Slug.frag; the font's curve and band textures are layer font - 1 of
// units 7 and 8), over Text.vert. Glyphs take the material's colour, the outline glyphs behind
// them (vertex alpha 0) its effect colour. The "Text" pipeline turns coverage into samples with
// alpha to coverage.
#define SHADER_TYPE_TEXT

#define USE_MATERIAL_ID
precision highp float;

#include "lib/Material.glsl"
#include "lib/Slug.frag"

struct Material {
    lowp vec4 color;
    lowp vec4 effectColor;
    lowp uint font;
};

flat in mediump uint fragObjectId;
flat in mediump uint fragMaterialId;
in highp vec3 fragPositionWorld;
in highp vec3 fragPositionView;
in highp vec2 fragEmCoord;
flat in highp vec4 fragGlyphBand;
flat in highp vec4 fragBandTransform;
in mediump vec4 fragColor;

uniform highp sampler2DArray curveTexture;
uniform highp usampler2DArray bandTexture;

out lowp vec4 outColor;

void main() {
    highp uint matIndex = fragMaterialId;
    {{decoder}}

    highp float coverage = textGlyphCoverage(fragEmCoord, fragGlyphBand, fragBandTransform, curveTexture,
        bandTexture, max(int(mat.font) - 1, 0));
    lowp vec4 color = fragColor.a > 0.5 ? mat.color*vec4(fragColor.rgb, 1.0) : mat.effectColor;
    outColor = vec4(color.rgb, color.a*coverage);
}
