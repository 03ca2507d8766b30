/*
 * Tests the atlas that keeps thumbnails in square slots on texture slices, looked up by key. A key
 * claims the next free slot the first time its position is asked for or a non-empty image is
 * written, and keeps it until a reset. The fixture writes one-coloured images, reads single slots
 * back from the GPU and checks colours at the edges and corners. The last test runs an ImGui frame
 * and inspects the draw list for the texture, the coordinates and the size of the drawn image.
 */
#include <array>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "Base/GL/Framebuffer.h"
#include "GLTestSupport.h"
#include "ImGuiHarness.h"
#include "LumaraEditor/ThumbnailManager.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

using Color = std::array<unsigned char, 4>;
constexpr Color Red{255, 0, 0, 255};
constexpr Color Blue{0, 0, 255, 255};
constexpr Color Green{0, 255, 0, 255};

struct ThumbnailManagerTest: GL::GLTest {
    // Pixels of one colour.
    static std::vector<char> pixels(const Vector2i& size, const Color& color) {
        // Four bytes per pixel; the cast comes first so that the product is computed in
        // std::size_t and not in int.
        std::vector<char> out(std::size_t(size.x)*size.y*4);
        for(std::size_t i = 0; i != out.size(); ++i) out[i] = char(color[i % 4]);
        return out;
    }

    // Writes a one-coloured RGBA8 image of `size` as the thumbnail of `key`.
    void write(ThumbnailManager& thumbnails, std::string_view key, const Vector2i& size, const Color& color) {
        // Has to stay alive until the call below returns, as the image view only points at these
        // bytes.
        const std::vector<char> data = pixels(size, color);
        thumbnails.setThumbnail(key, ImageView2D{PixelFormat::RGBA8Unorm, size, std::span<const char>{data}});
    }

    // The 128 × 128 pixels of slot (x, y) of slice `slice`, read back from the GPU.
    static Image2D slot(ThumbnailManager& thumbnails, int slice, int x, int y) {
        GL::Framebuffer framebuffer{Range2Di{{0, 0}, {ThumbnailManager::SliceSize, ThumbnailManager::SliceSize}}};
        framebuffer.attachTexture(GL::Framebuffer::ColorAttachment{0}, thumbnails.atlasSlice(slice), 0);
        // The slot's pixel range within the slice: slot (1, 0) is read from (128, 0) up to (256,
        // 128), with the upper bound excluded.
        return framebuffer.read(Range2Di::fromSize({x*128, y*128}, {128, 128}), PixelFormat::RGBA8Unorm);
    }

    static Color at(const Image2D& image, int x, int y) {
        // Rows follow each other without padding, since a row of four-byte pixels already meets
        // the usual four-byte row alignment.
        const char* pixel = image.data().data() + (std::size_t(y)*image.size().x + x)*4;
        return {static_cast<unsigned char>(pixel[0]), static_cast<unsigned char>(pixel[1]),
                static_cast<unsigned char>(pixel[2]), static_cast<unsigned char>(pixel[3])};
    }

    // The colour `inside` within the rectangle and `outside` everywhere else, checked on the
    // rectangle's edges and the slot's corners.
    static void expectRectangle(const Image2D& image, const Range2Di& rectangle, const Color& inside, const Color& outside) {
        const Vector2i min = rectangle.min(), max = rectangle.max();
        // The rectangle's maximum is exclusive, so its last covered pixel is one less. The four
        // corners and the centre are sampled.
        for(const Vector2i& p: {min, max - Vector2i{1}, Vector2i{min.x, max.y - 1}, Vector2i{max.x - 1, min.y},
                                (min + max)/2}) {
            SCOPED_TRACE(testing::Message() << "inside " << p.x << " " << p.y);
            EXPECT_EQ(at(image, p.x, p.y), inside);
        }
        for(const Vector2i& p: {Vector2i{0, 0}, Vector2i{127, 127}, Vector2i{0, 127}, Vector2i{127, 0}}) {
            // A slot corner that the rectangle covers has no outside colour to show; when the
            // rectangle fills the slot, all four are skipped.
            if(p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y) continue;
            SCOPED_TRACE(testing::Message() << "outside " << p.x << " " << p.y);
            EXPECT_EQ(at(image, p.x, p.y), outside);
        }
        // Also looks one pixel below and left of the rectangle, where there is room: for (0, 32)
        // to (128, 96) that is (64, 31). This catches an image drawn one pixel too large.
        if(min.y > 0) EXPECT_EQ(at(image, (min.x + max.x)/2, min.y - 1), outside);
        if(min.x > 0) EXPECT_EQ(at(image, min.x - 1, (min.y + max.y)/2), outside);
    }
};

TEST_F(ThumbnailManagerTest, KeysGetSlotsRowByRowAndSliceBySlice) {
    ThumbnailManager thumbnails;
    // Slot n sits at column n % 32, row n / 32 % 32 and slice n / 1024. For 1057 = 1024 + 32 + 1
    // that gives (1, 1, 1).
    const struct {
        int number;
        Vector3i position;
    } cases[]{{0, {0, 0, 0}}, {1, {1, 0, 0}}, {31, {31, 0, 0}}, {32, {0, 1, 0}}, {1023, {31, 31, 0}},
              {1024, {0, 0, 1}}, {1057, {1, 1, 1}}};
    // Asking for an unknown key claims a slot, so asking in ascending order puts key n into slot
    // n.
    for(int n = 0; n <= 1057; ++n) thumbnails.thumbnailPos(std::to_string(n));
    for(const auto& c: cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(thumbnails.thumbnailPos(std::to_string(c.number)), c.position);
    }
    /* Asking again hands out nothing new */
    EXPECT_EQ(thumbnails.thumbnailPos("0"), Vector3i(0, 0, 0));
    // The 1059th key gets slot 1058 = 1024 + 32 + 2, which shows that the repeated questions above
    // claimed none.
    EXPECT_EQ(thumbnails.thumbnailPos("new"), Vector3i(2, 1, 1));
    EXPECT_TRUE(thumbnails.hasThumbnail("1057"));
    // Unlike thumbnailPos(), this question must not claim a slot for the key.
    EXPECT_FALSE(thumbnails.hasThumbnail("unknown"));
}

TEST_F(ThumbnailManagerTest, TheKeyAfterAFullSliceCreatesTheNextSliceOnWrite) {
    ThumbnailManager thumbnails;
    for(int n = 0; n != 1024; ++n) thumbnails.thumbnailPos(std::to_string(n));
    // 32 × 32 = 1024 keys fill the first slice exactly, and a full slice alone does not create
    // another.
    EXPECT_EQ(thumbnails.sliceCount(), 1u);
    write(thumbnails, "1025th", {128, 128}, Red);
    EXPECT_EQ(thumbnails.thumbnailPos("1025th"), Vector3i(0, 0, 1));
    EXPECT_EQ(thumbnails.sliceCount(), 2u);
    expectRectangle(slot(thumbnails, 1, 0, 0), Range2Di{{0, 0}, {128, 128}}, Red, Red);

    /* Through a framebuffer as well: a blit into slice 1 after slot 0 of slice 0 */
    write(thumbnails, "0", {64, 64}, Blue);
    // The second key of the new slice, hence slot (1, 0) of slice 1 in the check below.
    write(thumbnails, "1026th", {64, 64}, Green);
    EXPECT_EQ(at(slot(thumbnails, 0, 0, 0), 64, 64), Blue);
    EXPECT_EQ(at(slot(thumbnails, 1, 1, 0), 64, 64), Green);
}

TEST_F(ThumbnailManagerTest, SourcesAreFittedAndCentredInTheirSlot) {
    // The longer side is scaled to 128 and the other is centred: 256 × 128 becomes 128 × 64 with
    // (128 − 64) / 2 = 32 free rows on each side. The 32 × 32 square is enlarged four times.
    const struct {
        const char* name;
        Vector2i size;
        Range2Di rectangle;
    } cases[]{
        {"wide", {256, 128}, {{0, 32}, {128, 96}}},
        {"tall", {100, 200}, {{32, 0}, {96, 128}}},
        {"small square", {32, 32}, {{0, 0}, {128, 128}}},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        // A new manager for each case, so "a" is in the first slot each time.
        ThumbnailManager thumbnails;
        /* The slot is red first; the second write over it keeps what it does not cover */
        write(thumbnails, "a", {128, 128}, Red);
        write(thumbnails, "a", c.size, Blue);
        expectRectangle(slot(thumbnails, 0, 0, 0), c.rectangle, Blue, Red);
    }
}

TEST_F(ThumbnailManagerTest, EmptySourcesWriteNothing) {
    ThumbnailManager thumbnails;
    thumbnails.setThumbnail("empty image", ImageView2D{PixelFormat::RGBA8Unorm, {0, 0}, std::span<const char>{}});
    // No columns but 16 rows: one zero side is enough to count as empty.
    GL::Framebuffer empty{Range2Di{{0, 0}, {0, 16}}};
    thumbnails.setThumbnail("empty framebuffer", empty);
    EXPECT_FALSE(thumbnails.hasThumbnail("empty image"));
    EXPECT_FALSE(thumbnails.hasThumbnail("empty framebuffer"));
    // The first slot is still free, so the empty sources did not use one up either.
    EXPECT_EQ(thumbnails.thumbnailPos("next"), Vector3i(0, 0, 0));
}

TEST_F(ThumbnailManagerTest, TextureSourcesKeepTheirTexture) {
    ThumbnailManager thumbnails;
    GL::Texture2D texture;
    texture.setStorage(1, GL::TextureFormat::RGBA8, {2, 4});
    const std::vector<char> data = pixels({2, 4}, Green);
    texture.setSubImage(0, {0, 0}, ImageView2D{PixelFormat::RGBA8Unorm, {2, 4}, std::span<const char>{data}});
    // Takes the first slot, so that "b" lands in slot (1, 0) and the copy has to honour an offset
    // within the slice.
    write(thumbnails, "x", {128, 128}, Red);
    write(thumbnails, "b", {128, 128}, Red);
    thumbnails.setThumbnail("b", texture);
    // The 2 × 4 texture grows 32 times to 64 × 128 and is centred from column 32 to 96, with the
    // earlier red left on both sides.
    expectRectangle(slot(thumbnails, 0, 1, 0), Range2Di{{32, 0}, {96, 128}}, Green, Red);
    /* The texture still reads back, unattached */
    EXPECT_EQ(texture.image(0, PixelFormat::RGBA8Unorm).data().size(), 2u*4u*4u);
}

TEST_F(ThumbnailManagerTest, ResetForgetsKeysButKeepsPixels) {
    ThumbnailManager thumbnails;
    write(thumbnails, "old", {128, 128}, Red);
    thumbnails.reset();
    EXPECT_FALSE(thumbnails.hasThumbnail("old"));
    EXPECT_EQ(thumbnails.thumbnailPos("new"), Vector3i(0, 0, 0));
    // "new" has been given the slot but nothing was written for it, so the red of "old" still
    // shows.
    EXPECT_EQ(at(slot(thumbnails, 0, 0, 0), 10, 10), Red);
    EXPECT_EQ(thumbnails.sliceCount(), 1u);
}

TEST_F(ThumbnailManagerTest, DrawsKnownKeysAsFlippedImagesOfTheirSlice) {
    ThumbnailManager thumbnails;
    // Claims slot (0, 0), so that the drawn thumbnail has a u coordinate other than 0.
    thumbnails.thumbnailPos("first");
    write(thumbnails, "second", {128, 128}, Red);
    TestSupport::ImGuiHarness imgui;
    // Both start as the opposite of what is expected, so the checks fail if the draw callback
    // never runs.
    bool known = false, unknown = true;
    imgui.setDraw([&] {
        unknown = thumbnails.thumbnail("unknown", {64.0f, 64.0f});
        known = thumbnails.thumbnail("second", {64.0f, 32.0f});
    });
    imgui.frame();
    EXPECT_FALSE(unknown);
    EXPECT_TRUE(known);

    const ImTextureID slice = ImTextureID(std::intptr_t(thumbnails.atlasSlice(0).id()));
    const ImDrawList* list = ImGui::FindWindowByName("Test")->DrawList;
    int images = 0;
    unsigned offset = 0, count = 0;
    // The window's other drawing uses other textures, so the slice's texture id picks out the
    // thumbnail's command.
    for(const ImDrawCmd& command: list->CmdBuffer) if(command.TextureId == slice) {
        ++images;
        offset = command.IdxOffset;
        count = command.ElemCount;
    }
    // Exactly one, as the unknown key must not draw anything.
    ASSERT_EQ(images, 1);
    /* The box starts at the cursor; slot (1, 0): u from 1/32 to 2/32, v flipped from 1/32 to 0 */
    ImVec2 uvMin{1.0f, 1.0f}, uvMax{0.0f, 0.0f}, min{1e9f, 1e9f}, max{-1e9f, -1e9f};
    // Goes through the command's indices and gathers the bounds of its texture coordinates and
    // positions; the starting values are inverted so that the first vertex replaces them.
    for(unsigned i = offset; i != offset + count; ++i) {
        const ImDrawVert& vertex = list->VtxBuffer[list->IdxBuffer[i]];
        uvMin = ImMin(uvMin, vertex.uv);
        uvMax = ImMax(uvMax, vertex.uv);
        min = ImMin(min, vertex.pos);
        max = ImMax(max, vertex.pos);
    }
    EXPECT_FLOAT_EQ(uvMin.x, 1.0f/32.0f);
    EXPECT_FLOAT_EQ(uvMax.x, 2.0f/32.0f);
    EXPECT_FLOAT_EQ(uvMin.y, 0.0f);
    EXPECT_FLOAT_EQ(uvMax.y, 1.0f/32.0f);
    // The drawn box has the size that was asked for, 64 × 32, although the slot itself is square.
    EXPECT_FLOAT_EQ(max.x - min.x, 64.0f);
    EXPECT_FLOAT_EQ(max.y - min.y, 32.0f);
}

}
