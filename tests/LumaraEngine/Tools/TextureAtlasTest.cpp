/*
 * Checks how the atlas splits a requested size into layers, finds space for images, uploads their
 * pixels and takes the space back. The layout and empty-atlas cases run without the GL fixture,
 * while the rest create real textures. Control follows one path: reserveImage() finds room through
 * the packer of a layer and records bounds and layer under a new index, setImage() uploads into
 * those bounds, and removeImage() hands the space back and zeroes the entry. Captured log output
 * is compared as exact text in many cases, so it starts before the atlas is constructed.
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Image.h"
#include "GLTestSupport.h"
#include "LumaraEngine/Tools/TextureAtlas.h"
#include "TestSupport.h"

namespace LumaraEngine {
namespace {

using Rect = Math::Range2D<std::uint16_t>;

// Takes two corners, the second exclusive, so rect(8, 0, 16, 16) is 8 wide. Image bounds differ:
// they hold x, y, width and height.
Rect rect(int x0, int y0, int x1, int y1) {
    return Rect{Vector2us(x0, y0), Vector2us(x1, y1)};
}

// The expected layer count equals the requested area divided by the area of one layer, rounded
// down. A layer side is the requested side cut to 4096 and to the GL limit: 8192 × 64 becomes 4096
// × 64, and the lost width comes back as a second layer.
TEST(TextureAtlasLayout, LayersFromRequestedSizeAndLimits) {
    struct Case {
        Vector2i size, limit;
        Vector3i expected;
    } cases[]{
        {{1024, 512}, {16384, 16384}, {1024, 512, 1}},
        {{4096, 4096}, {16384, 16384}, {4096, 4096, 1}},
        {{8192, 4096}, {16384, 16384}, {4096, 4096, 2}},
        {{8192, 8192}, {16384, 16384}, {4096, 4096, 4}},
        /* 6000 ÷ 4096 = 1.46 layers truncate to one */
        {{6000, 4096}, {16384, 16384}, {4096, 4096, 1}},
        /* A smaller GL limit cuts the layers further */
        {{4096, 4096}, {2048, 2048}, {2048, 2048, 4}},
        {{8192, 64}, {16384, 16384}, {4096, 64, 2}},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(testing::Message{} << c.size.x << "x" << c.size.y);
        EXPECT_EQ(TextureAtlas::layerLayout(c.size, c.limit), c.expected);
    }
}

TEST(TextureAtlasLayout, EmptyAtlas) {
    TextureAtlas atlas;
    EXPECT_EQ(atlas.size(), Vector3i(0));
    EXPECT_EQ(atlas.imageCount(), 0);
    EXPECT_TRUE(atlas.packers().empty());
    EXPECT_FALSE(atlas.texture().isCreated());
    /* No layer, so nothing fits, and the dummy image still gets its index */
    TestSupport::CapturedOutput output;
    // The capture above has to exist first, or the warning about the missing space would reach the
    // test log.
    EXPECT_EQ(atlas.reserveImage({4, 4}, false), -1);
    EXPECT_TRUE(atlas.addDummyImage());
    EXPECT_EQ(atlas.imageCount(), 1);
    EXPECT_EQ(atlas.imageBounds()[0], Vector4us(0));
}

/* The GL cases run on the test program's windowless context. */
class TextureAtlasTest: public GL::GLTest {
protected:
    // Queries the current context, so it can be called only once the fixture has one.
    static int maxTextureSize() {
        GLint size = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
        return size;
    }

    // Copies the free list into a vector, which compares with == and stays unchanged when the
    // packer moves on. The rectangles are in blocks, which equal texels only for uncompressed
    // formats. The layer index is not checked, so it has to be below packers().size().
    static std::vector<Rect> freeRects(const TextureAtlas& atlas, int layer) {
        const auto rects = atlas.packers()[layer].freeRects();
        return {rects.begin(), rects.end()};
    }
};

TEST_F(TextureAtlasTest, CreatesTextureAndLogs) {
    TestSupport::CapturedOutput output;
    TextureAtlas atlas{PixelFormat::RGBA8Unorm, {256, 128}};
    // The log gives the size in texels with the layer count, then the size of one layer in blocks.
    // Blocks are 1 × 1 here, so both agree.
    EXPECT_EQ(output.debug(), "Creating texture atlas with size Vector(256, 128, 1) / Vector(256, 128) "
        "and format GL::TextureFormat::RGBA8\n");
    EXPECT_EQ(output.errors(), "");
    EXPECT_EQ(atlas.size(), Vector3i(256, 128, 1));
    EXPECT_EQ(atlas.blockSize(), Vector2i(1, 1));
    // Fatal on failure, because the next line indexes the first packer.
    ASSERT_EQ(atlas.packers().size(), 1u);
    EXPECT_EQ(atlas.packers()[0].size(), Vector2i(256, 128));
    ASSERT_TRUE(atlas.texture().isCreated());
    EXPECT_EQ(atlas.texture().size(), Vector3i(256, 128, 1));
    EXPECT_EQ(atlas.texture().format(), GL::TextureFormat::RGBA8);
    EXPECT_EQ(atlas.imageCount(), 0);
}

TEST_F(TextureAtlasTest, LargeRequestSplitsIntoLayers) {
    if(maxTextureSize() < 8192) GTEST_SKIP() << "GL limit below 8192";
    TestSupport::CapturedOutput output;
    TextureAtlas atlas{PixelFormat::R8Unorm, {8192, 8192}};
    EXPECT_EQ(output.errors(), "");
    EXPECT_EQ(atlas.size(), Vector3i(4096, 4096, 4));
    EXPECT_EQ(atlas.texture().size(), Vector3i(4096, 4096, 4));
    EXPECT_EQ(atlas.packers().size(), 4u);

    // One texel wider than a layer. The four layers are separate spaces, so the unused room in all
    // of them cannot be joined for this image.
    EXPECT_EQ(atlas.reserveImage({4097, 10}, false), -1);
    EXPECT_EQ(output.warnings(),
        "TextureAtlas::setImage(): insufficient atlas size, cannot add image of size: Vector(4097, 10)\n");
    EXPECT_EQ(atlas.imageCount(), 0);
}

TEST_F(TextureAtlasTest, ReservationFillsLayersInOrder) {
    TestSupport::CapturedOutput output;
    TextureAtlas atlas{PixelFormat::R8Unorm, {8192, 64}};
    ASSERT_EQ(atlas.size(), Vector3i(4096, 64, 2));

    // The layers are 64 high, so an image of that height needs a free column of its full width.
    // After this one, 30 + 4090 = 4120 exceeds the 4096 of layer 0, which pushes the next image to
    // layer 1.
    EXPECT_EQ(atlas.reserveImage({30, 20}, false), 0);
    EXPECT_EQ(atlas.imageBounds()[0], Vector4us(0, 0, 30, 20));
    EXPECT_EQ(atlas.imageLayers()[0], 0u);
    /* Too wide for what is left of layer 0 */
    EXPECT_EQ(atlas.reserveImage({4090, 64}, false), 1);
    EXPECT_EQ(atlas.imageBounds()[1], Vector4us(0, 0, 4090, 64));
    EXPECT_EQ(atlas.imageLayers()[1], 1u);
    /* Back to layer 0, which still has room */
    EXPECT_EQ(atlas.reserveImage({16, 16}, false), 2);
    EXPECT_EQ(atlas.imageLayers()[2], 0u);
    EXPECT_EQ(atlas.imageCount(), 3);

    /* Neither layer can hold a full-height 4090 column any more */
    EXPECT_EQ(atlas.reserveImage({4090, 64}, false), -1);
    // A failed reservation adds no entry, so later indices have no gaps.
    EXPECT_EQ(atlas.imageCount(), 3);
    // Comparing the whole text also shows that the three successful reservations warned about
    // nothing.
    EXPECT_EQ(output.warnings(),
        "TextureAtlas::setImage(): insufficient atlas size, cannot add image of size: Vector(4090, 64)\n");
}

TEST_F(TextureAtlasTest, CompressedAtlasPlacesWholeBlocks) {
    TestSupport::CapturedOutput output;
    TextureAtlas atlas{CompressedPixelFormat::Etc2RGBA8Unorm, {64, 32}};
    EXPECT_EQ(output.errors(), "");
    EXPECT_EQ(atlas.blockSize(), Vector2i(4, 4));
    EXPECT_EQ(atlas.sizeInBlocks(), Vector2i(16, 8));
    EXPECT_EQ(atlas.packers()[0].size(), Vector2i(16, 8));
    EXPECT_EQ(output.debug(), "Creating texture atlas with size Vector(64, 32, 1) / Vector(16, 8) "
        "and format GL::TextureFormat::CompressedRGBA8Etc2Eac\n");

    // Reservations round down to whole blocks: 10 ÷ 4 = 2.5 becomes 2 blocks per side, so the
    // recorded bounds are 8 × 8 texels instead of the requested 10 × 10.
    EXPECT_EQ(atlas.reserveImage({10, 10}, false), 0);
    EXPECT_EQ(atlas.imageBounds()[0], Vector4us(0, 0, 8, 8));
    EXPECT_EQ(atlas.reserveImage({8, 4}, false), 1);
    /* Placed in block units: 2 × 1 blocks fit the width of the piece below image 0 */
    EXPECT_EQ(atlas.imageBounds()[1], Vector4us(0, 8, 8, 4));

    /* 16 blocks of ETC2 RGBA (16 bytes each) go into the 8 × 8 texels of image 0 */
    std::vector<char> blocks(4*16, '\x5a');
    // 8 × 8 texels are 2 × 2 blocks, so the buffer holds 4 · 16 = 64 bytes.
    EXPECT_TRUE(atlas.setImage(0, CompressedImageView2D{CompressedPixelFormat::Etc2RGBA8Unorm, {8, 8}, blocks}));
    /* The 10 × 10 original has 3 × 3 blocks and would spill into its neighbours */
    std::vector<char> tooMany(9*16, '\x5a');
    // Uploads count partly covered blocks as whole ones while reservations drop them. A caller
    // therefore has to crop a compressed image to the recorded bounds before uploading it.
    EXPECT_FALSE(atlas.setImage(0, CompressedImageView2D{CompressedPixelFormat::Etc2RGBA8Unorm, {10, 10}, tooMany}));
    EXPECT_NE(output.errors().find("TextureAtlas::setImage(): image of size Vector(10, 10) exceeds the reserved size Vector(8, 8) of image 0"), std::string::npos);
    EXPECT_TRUE(GL::checkError("compressed upload"));

    /* Less than one whole block has no place */
    EXPECT_EQ(atlas.reserveImage({3, 8}, false), -1);
}

TEST_F(TextureAtlasTest, DummyImageTakesIndexZero) {
    // Held by pointer so that the capture can end before the abort check, while the atlas stays
    // alive.
    auto output = std::make_unique<TestSupport::CapturedOutput>();
    TextureAtlas atlas{PixelFormat::RGBA8Unorm, {64, 64}};
    EXPECT_TRUE(atlas.addDummyImage());
    EXPECT_EQ(atlas.imageCount(), 1);
    EXPECT_EQ(atlas.imageBounds()[0], Vector4us(0));
    EXPECT_EQ(atlas.imageLayers()[0], 0u);
    EXPECT_EQ(atlas.reserveImage({8, 8}, false), 1);
    /* The dummy image never claimed space */
    EXPECT_EQ(atlas.imageBounds()[1], Vector4us(0, 0, 8, 8));
    output.reset(); /* the aborts below print to the real error output */
    // The dummy entry has zero bounds, so removal passes the packer an empty range, which it
    // refuses by aborting.
    LUMARA_EXPECT_ABORT(atlas.removeImage(0), "RectPacking::remove(): Invalid range");
}

TEST_F(TextureAtlasTest, SetImageUploadsIntoReservedRectangle) {
    TestSupport::CapturedOutput output;
    TextureAtlas atlas{PixelFormat::RGBA8Unorm, {32, 16}};
    // Fills the left column over the full height, which forces the second image to start at x = 4.
    // An upload that ignored the offset would then overwrite image 0 and be noticed.
    ASSERT_EQ(atlas.reserveImage({4, 16}, false), 0);
    ASSERT_EQ(atlas.reserveImage({3, 2}, false), 1);
    ASSERT_EQ(atlas.imageBounds()[1], Vector4us(4, 0, 3, 2));

    std::vector<char> first(4*16*4, '\x11');
    EXPECT_TRUE(atlas.setImage(0, ImageView2D{PixelFormat::RGBA8Unorm, {4, 16}, first}));
    /* Each pixel its own value: red = x, green = y, blue = image, alpha = 255 */
    std::vector<char> pixels;
    // Row by row with x innermost, the order in which the upload reads pixels. A row is 3 · 4 = 12
    // bytes, already a multiple of four, so it needs no padding.
    for(int y = 0; y != 2; ++y) for(int x = 0; x != 3; ++x)
        for(const int v: {x, y, 1, 255}) pixels.push_back(char(v));
    EXPECT_TRUE(atlas.setImage(1, ImageView2D{PixelFormat::RGBA8Unorm, {3, 2}, pixels}));

    const Image2D result = atlas.texture().image(0, 0, PixelFormat::RGBA8Unorm);
    ASSERT_EQ(result.size(), Vector2i(32, 16));
    const auto rows = result.pixels();
    // Column 7 lies to the right of both images and received no upload, so the loop reads it
    // without comparing it.
    for(int y = 0; y != 2; ++y) for(int x = 0; x != 8; ++x) {
        SCOPED_TRACE(testing::Message{} << x << "," << y);
        // Unsigned, because where char is signed the alpha byte 255 would compare as -1.
        const unsigned char* texel = reinterpret_cast<const unsigned char*>(&rows[y][x*4]);
        if(x < 4) {
            EXPECT_EQ(texel[2], 0x11) << "image 0 stays untouched";
        } else if(x < 7) {
            // Atlas column 4 is column 0 of the image, so the offset is taken off before
            // comparing.
            EXPECT_EQ(texel[0], x - 4);
            EXPECT_EQ(texel[1], y);
            EXPECT_EQ(texel[2], 1);
            EXPECT_EQ(texel[3], 255);
        }
    }

    /* Not an image index, or larger than the reservation: nothing is uploaded */
    std::vector<char> larger(4*4*2, '\x7f');
    EXPECT_FALSE(atlas.setImage(-1, ImageView2D{PixelFormat::RGBA8Unorm, {3, 2}, pixels}));
    EXPECT_FALSE(atlas.setImage(2, ImageView2D{PixelFormat::RGBA8Unorm, {3, 2}, pixels}));
    EXPECT_FALSE(atlas.setImageInternal(1, ImageView2D{PixelFormat::RGBA8Unorm, {4, 2}, larger}));
    // The index stays in range after removal, but its bounds are now 0 × 0, so even the 3 × 2
    // image that fits elsewhere is too large.
    atlas.removeImage(0);
    EXPECT_FALSE(atlas.setImage(0, ImageView2D{PixelFormat::RGBA8Unorm, {3, 2}, pixels}));
    const Image2D after = atlas.texture().image(0, 0, PixelFormat::RGBA8Unorm);
    // Compares the whole texture, which also shows that removing image 0 leaves its old texels in
    // place.
    EXPECT_TRUE(std::equal(after.data().begin(), after.data().end(), result.data().begin()));
}

TEST_F(TextureAtlasTest, RemovalGivesSpaceBack) {
    auto output = std::make_unique<TestSupport::CapturedOutput>();
    TextureAtlas atlas{CompressedPixelFormat::Etc2RGBA8Unorm, {64, 64}};
    // The atlas is 16 × 16 blocks and each image takes 8 × 16, so two of them fill it and even a
    // single block finds no room.
    const int a = atlas.reserveImage({32, 64}, false);
    const int b = atlas.reserveImage({32, 64}, false);
    ASSERT_EQ(a, 0);
    ASSERT_EQ(b, 1);
    EXPECT_EQ(atlas.reserveImage({4, 4}, false), -1);

    atlas.removeImage(a);
    EXPECT_EQ(atlas.imageBounds()[a], Vector4us(0));
    EXPECT_EQ(atlas.imageLayers()[a], 0u);
    // In blocks: 32 × 64 texels are 8 × 16.
    EXPECT_EQ(freeRects(atlas, 0), std::vector<Rect>{rect(0, 0, 8, 16)});
    /* Indices are never reused */
    EXPECT_EQ(atlas.reserveImage({32, 64}, false), 2);
    EXPECT_EQ(atlas.imageCount(), 3);

    /* removeRect gives back space without touching image entries */
    atlas.removeRect(0, atlas.imageBounds()[b]);
    EXPECT_EQ(atlas.imageBounds()[b], Vector4us(32, 0, 32, 64));
    // Just the right half is free, since image 2 has taken over the left half that image 0 gave
    // up.
    EXPECT_EQ(freeRects(atlas, 0), std::vector<Rect>{rect(8, 0, 16, 16)});

    /* Removing twice gives back an empty range; the aborts print to the real error output */
    output.reset();
    LUMARA_EXPECT_ABORT(atlas.removeImage(a), "RectPacking::remove(): Invalid range");
    // Three entries exist, so 3 is the first index past the end.
    LUMARA_EXPECT_ABORT(atlas.removeImage(3), "TextureAtlas::removeImage(): index out of range");
    LUMARA_EXPECT_ABORT(atlas.removeRect(1, Vector4us(0, 0, 4, 4)), "TextureAtlas::removeRect(): layer out of range");
}

TEST_F(TextureAtlasTest, FullHeightClaimsAndReturnsTheColumn) {
    TestSupport::CapturedOutput output;
    TextureAtlas atlas{PixelFormat::R8Unorm, {64, 32}};
    const int index = atlas.reserveImage({10, 5}, true);
    ASSERT_EQ(index, 0);
    /* The bounds keep the image's own height; the packer lost the whole column */
    EXPECT_EQ(atlas.imageBounds()[0], Vector4us(0, 0, 10, 5));
    // The 27 rows below the image, 5 to 32, are missing from the free space although the bounds do
    // not show them.
    EXPECT_EQ(freeRects(atlas, 0), std::vector<Rect>{rect(10, 0, 64, 32)});
    EXPECT_EQ(atlas.reserveImage({10, 20}, false), 1);
    EXPECT_EQ(atlas.imageBounds()[1], Vector4us(10, 0, 10, 20));

    // Removal has to give back all 32 rows for the full-height image but just 20 for image 1. If
    // it used the recorded height of 5 for the first, the free space could not merge into one
    // rectangle again.
    atlas.removeImage(index);
    atlas.removeImage(1);
    EXPECT_EQ(freeRects(atlas, 0), std::vector<Rect>{rect(0, 0, 64, 32)});

    /* Taller than a layer: no place even as a full-height column */
    EXPECT_EQ(atlas.reserveImage({10, 40}, true), -1);
}

TEST_F(TextureAtlasTest, MoveLeavesEmptyAndAssignmentSwaps) {
    TestSupport::CapturedOutput output;
    TextureAtlas a{PixelFormat::RGBA8Unorm, {64, 64}};
    ASSERT_EQ(a.reserveImage({8, 8}, false), 0);
    // The GL name identifies the texture, so comparing it later shows that ownership moved and no
    // second texture was made.
    const GLuint id = a.texture().id();

    TextureAtlas b{std::move(a)};
    EXPECT_EQ(b.texture().id(), id);
    EXPECT_EQ(b.imageCount(), 1);
    EXPECT_EQ(b.size(), Vector3i(64, 64, 1));
    // Reading the moved-from atlas is intended: it has to behave like a default-constructed one.
    EXPECT_FALSE(a.texture().isCreated());
    EXPECT_EQ(a.imageCount(), 0);
    EXPECT_EQ(a.size(), Vector3i(0));
    EXPECT_TRUE(a.packers().empty());

    /* The renderer clears its images by assigning an empty atlas */
    TextureAtlas empty;
    b = std::move(empty);
    EXPECT_FALSE(b.texture().isCreated());
    EXPECT_EQ(b.imageCount(), 0);
    // Assignment swaps, so the old texture is not deleted at that point but lives until the
    // right-hand object is destroyed. With a temporary on the right, that is the end of the
    // statement.
    EXPECT_EQ(empty.texture().id(), id);
    EXPECT_EQ(empty.imageCount(), 1);
}

TEST_F(TextureAtlasTest, AllocationFailureIsLogged) {
    TestSupport::CapturedOutput output;
    /* No GL format has this value, so allocating the storage fails */
    TextureAtlas atlas{GL::TextureFormat(0x1234), {1, 1}, {16, 16}};
    EXPECT_THAT(output.errors(), testing::HasSubstr("GL_INVALID_ENUM"));
    // The GL error comes first and the atlas's own message last, hence a search for one and a
    // check of the ending for the other.
    EXPECT_THAT(output.errors(), testing::EndsWith("TextureAtlas::TextureAtlas(): Allocating texture failed\n"));
    // No levels means no storage. The reservation below still works because it needs the packer
    // and not the texture.
    EXPECT_EQ(atlas.texture().levelCount(), 0);
    /* Still usable as an object */
    EXPECT_EQ(atlas.reserveImage({4, 4}, false), 0);
}

}
}
