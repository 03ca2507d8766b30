/*
 * Checks on a real context that tiles uploaded by name reach the cache texture and that the
 * indirection texture points at them. An image is reserved with its tile names and the tiles are
 * uploaded; activateTile() then requests one by position and level, and update() followed by
 * upload() brings it to the GPU. The results are read back from both textures and compared with
 * the slot numbers the atlas reports.
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/GL/TextureFormat.h"
#include "GLTestSupport.h"
#include "LumaraEngine/Tools/TileStackTextureAtlas.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using TestSupport::CapturedOutput;

namespace {

// BC1 blocks of one colour: colour 0 (RGB565) above colour 1, every index 0.
const unsigned char WhiteBlock[8]{0xff, 0xff, 0, 0, 0, 0, 0, 0};
// The colour is little-endian, so 00 f8 reads as 0xf800: red full, green and blue zero. Green is
// thus 0 here and 255 in the white block, which is what the tests look at.
const unsigned char RedBlock[8]{0x00, 0xf8, 0, 0, 0, 0, 0, 0};

// An 8 × 8 padded tile (2 × 2 blocks) of one block repeated.
std::vector<char> tileOf(const unsigned char (&block)[8]) {
    // 2 × 2 blocks of 8 bytes each.
    std::vector<char> out(32);
    for(int i = 0; i != 4; ++i) std::memcpy(out.data() + i*8, block, 8);
    return out;
}

// Copies the bytes instead of casting the pointer, which avoids alignment and aliasing trouble.
// Row padding is not removed, so it suits images whose rows are a multiple of four bytes, such as
// 4 texels · 2 bytes.
std::vector<std::uint16_t> texelsOf(const Image2D& image) {
    std::vector<std::uint16_t> out(image.data().size()/2);
    std::memcpy(out.data(), image.data().data(), out.size()*2);
    return out;
}

struct TileStackGL: GL::GLTest {
    void SetUp() override {
        GL::GLTest::SetUp();
        // A fatal failure in the base SetUp() leaves just that function, so without this return
        // the context would be used after its setup failed.
        if(HasFatalFailure()) return;
        ASSERT_TRUE(_context->context().isExtensionSupported("GL_EXT_texture_compression_s3tc"))
            << "the context cannot store BC1 textures";
    }
};

}

TEST_F(TileStackGL, CreatesBothTextures) {
    CapturedOutput output;
    TileStackTextureAtlas atlas{CompressedPixelFormat::Bc1RGBAUnorm, {4, 4}, {16, 8}, false};
    EXPECT_EQ(output.debug(), "Creating tile stack texture atlas with size Vector(16, 8) and format GL::TextureFormat::CompressedRGBAS3tcDxt1 8 tiles without mips\n");
    EXPECT_EQ(output.errors(), "");
    EXPECT_EQ(atlas.format(), CompressedPixelFormat::Bc1RGBAUnorm);
    EXPECT_EQ(atlas.slotCount(), 1024);
    // Each slot is one array layer. It is 8 × 8 although a tile covers 4 × 4, because tiles are
    // stored with padding.
    EXPECT_EQ(atlas.cacheTexture().size(), (Vector3i{8, 8, 1024}));
    EXPECT_EQ(atlas.cacheTexture().levelCount(), 1);
    // One texel per tile: 16 ÷ 4 by 8 ÷ 4. The three levels are 4 × 2, 2 × 1 and 1 × 1.
    EXPECT_EQ(atlas.indirectionTexture().size(), (Vector2i{4, 2}));
    EXPECT_EQ(atlas.indirectionTexture().levelCount(), 3);
    EXPECT_EQ(atlas.indirectionTexture().format(), GL::TextureFormat::R16UI);

    TileStackTextureAtlas withMips{CompressedPixelFormat::Bc1RGBAUnorm, {4, 4}, {16, 8}, true};
    // Searches instead of comparing, since the capture still holds the message of the first atlas.
    EXPECT_NE(output.debug().find("8 tiles with mips\n"), std::string::npos);
}

TEST_F(TileStackGL, UploadFillsSlotsAndIndirection) {
    TileStackTextureAtlas atlas{CompressedPixelFormat::Bc1RGBAUnorm, {4, 4}, {16, 8}, false};
    // 8 × 8 texels make 2 × 2 fine tiles, named row by row, and one coarse tile named last.
    ASSERT_EQ(atlas.reserveImage({8, 8}, {"a", "b", "c", "d", "top"}), 0);
    const std::vector<char> white = tileOf(WhiteBlock), red = tileOf(RedBlock);
    for(const char* name: {"a", "b", "c", "d"})
        ASSERT_TRUE(atlas.uploadTile(name, CompressedImageView2D{CompressedPixelFormat::Bc1RGBAUnorm, {8, 8}, white}));
    ASSERT_TRUE(atlas.uploadTile("top", CompressedImageView2D{CompressedPixelFormat::Bc1RGBAUnorm, {8, 8}, red}));

    /* Only the coarsest tile is needed: it takes slot 0 and every texel of the image points at it */
    atlas.activateTile({0, 0}, 1);
    atlas.update();
    atlas.upload(10);
    // Slots follow activation and not upload order: this tile was uploaded last and still gets the
    // first slot.
    ASSERT_EQ(atlas.tileSlot(atlas.tileId("top")), 0);
    const Image2D slot0 = atlas.cacheTexture().image(0, 0, PixelFormat::RGBA8Unorm);
    ASSERT_EQ(slot0.data().size(), 8u*8u*4u);
    for(std::size_t i = 0; i != 64; ++i) {
        EXPECT_EQ(std::uint8_t(slot0.data()[i*4 + 0]), 255) << i;
        EXPECT_EQ(std::uint8_t(slot0.data()[i*4 + 1]), 0) << i;
    }
    std::vector<std::uint16_t> level0 = texelsOf(atlas.indirectionTexture().image(0, PixelFormat::R16UI));
    ASSERT_EQ(level0.size(), 8u);
    // The texture is 4 wide, so the second row starts at index 4 and the image covers 0, 1, 4 and
    // 5. In 0x0800 the low bits are slot 0 and bit 11 says the tile lies one level coarser.
    EXPECT_EQ((std::vector<std::uint16_t>{level0[0], level0[1], level0[4], level0[5]}),
              (std::vector<std::uint16_t>{0x0800, 0x0800, 0x0800, 0x0800}));
    // The same slot seen from the tile's own level: the level difference is zero, so the whole
    // value is 0.
    EXPECT_EQ(texelsOf(atlas.indirectionTexture().image(1, PixelFormat::R16UI))[0], 0x0000);

    /* A fine tile arrives in slot 1 and takes over its own texel */
    atlas.activateTile({1, 0}, 0);
    atlas.update();
    atlas.upload(10);
    ASSERT_EQ(atlas.tileSlot(atlas.tileId("b")), 1);
    const Image2D slot1 = atlas.cacheTexture().image(0, 1, PixelFormat::RGBA8Unorm);
    // The green byte of the first texel, 255 for a white tile and 0 for the red one.
    EXPECT_EQ(std::uint8_t(slot1.data()[1]), 255);
    level0 = texelsOf(atlas.indirectionTexture().image(0, PixelFormat::R16UI));
    // Tile b sits at column 1 of row 0, so index 1 alone changes, to slot 1 with no level
    // difference. The other three keep falling back to the coarse tile.
    EXPECT_EQ((std::vector<std::uint16_t>{level0[0], level0[1], level0[4], level0[5]}),
              (std::vector<std::uint16_t>{0x0800, 0x0001, 0x0800, 0x0800}));
    // The copy in main memory has to match what was read back from the GPU.
    const auto cpu = atlas.indirectionTexels(0);
    EXPECT_EQ(std::vector<std::uint16_t>(cpu.begin(), cpu.begin() + 2), (std::vector<std::uint16_t>{0x0800, 0x0001}));
}
