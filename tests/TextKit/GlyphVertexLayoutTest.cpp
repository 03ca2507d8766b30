/*
 * Compares, attribute by attribute, the mesh layout returned for the Slug flag with the fields of
 * GlyphVertex. As long as both agree, the vertex bytes written by the text layout can be used as
 * mesh data without conversion.
 */
#include <cstddef>

#include <gtest/gtest.h>

#include "LumaraEngine/Tools/MeshLayout.h"
#include "TextKit/TextLayout.h"

namespace LumaraEngine::TextKit {
namespace {

/* The glyph vertices the layout writes are the mesh layout of MeshDataFlag::Slug */
TEST(TextLayout, GlyphVertexIsTheSlugMeshLayout) {
    const std::vector<MeshAttributeData> layout = getLayout(MeshDataFlag::Slug, 12);
    const struct {
        std::uint16_t custom;
        VertexFormat format;
        std::size_t offset;
    } expected[]{
        {4, VertexFormat::Vector2, offsetof(GlyphVertex, position)},
        {5, VertexFormat::Vector2, offsetof(GlyphVertex, emCoord)},
        {6, VertexFormat::Vector4, offsetof(GlyphVertex, glyphBand)},
        {7, VertexFormat::Vector4, offsetof(GlyphVertex, bandTransform)},
        {8, VertexFormat::Vector4, offsetof(GlyphVertex, dilation)},
        {9, VertexFormat::Vector4ubNormalized, offsetof(GlyphVertex, color)},
    };
    // Fatal, because the loop indexes `expected` by the layout's size.
    ASSERT_EQ(layout.size(), std::size(expected));
    for(std::size_t i = 0; i != layout.size(); ++i) {
        EXPECT_EQ(layout[i].name, meshAttributeCustom(expected[i].custom)) << i;
        EXPECT_EQ(layout[i].format, expected[i].format) << i;
        EXPECT_EQ(layout[i].offset, expected[i].offset) << i;
        EXPECT_EQ(layout[i].stride, std::int32_t(GlyphVertexSize)) << i;
        EXPECT_EQ(layout[i].vertexCount, 12u) << i;
    }
    // Sixteen floats (2 + 2 + 4 + 4 + 4) take 64 bytes and the four colour bytes bring it to 68;
    // padding would show here.
    EXPECT_EQ(GlyphVertexSize, 68u);
}

}
}
