/*
 * Checks the CPU side of a virtual texture atlas, along with the two packed integers it shares
 * with the shaders. Images are reserved with a list of tile names; names become ids, ids receive
 * data, and a cached tile occupies a slot. Activation or feedback marks tiles as wanted, update()
 * sorts those into lists to load, cache and evict, and upload() works through the lists within a
 * budget and rewrites the indirection texels. The order matters: a newly activated tile reaches
 * the lists only through update(). In ids, slots and texels, 0xffff means none.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LumaraEngine/Tools/TileStackFormats.h"
#include "LumaraEngine/Tools/TileStackTextureAtlas.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using TestSupport::CapturedOutput;

namespace {

// Copies the object representation, so the byte lists expected below hold on a little-endian host
// only. T has to be trivially copyable.
template<class T> std::vector<unsigned char> bytesOf(const T& value) {
    std::vector<unsigned char> out(sizeof(T));
    std::memcpy(out.data(), &value, sizeof(T));
    return out;
}

std::vector<std::string> namesWithPrefix(const std::string& prefix, int count) {
    std::vector<std::string> names;
    for(int i = 0; i != count; ++i) names.push_back(prefix + std::to_string(i));
    return names;
}

// Flattens row by row: the cell at row r and column c lands at index r × columns + c. An empty
// view gives an empty vector.
std::vector<std::uint16_t> cells(StridedArrayView2D<const std::uint16_t> view) {
    std::vector<std::uint16_t> out;
    for(std::size_t r = 0; r != view.size().first; ++r)
        for(std::size_t c = 0; c != view.size().second; ++c) out.push_back(view(r, c));
    return out;
}

// Reads the bits one at a time, so the limit must not exceed the size of the view.
std::size_t countBelow(const BitSetView& bits, std::size_t limit) {
    std::size_t count = 0;
    for(std::size_t i = 0; i != limit; ++i) count += bits[i];
    return count;
}

// Tile data is referenced, not copied: one block of bytes serves every tile.
const char TileBytes[16]{};
// TileBytes has static storage, so the address kept by an atlas stays valid after this temporary
// view is gone. The UploadTile test compares that very address.
CompressedImageView2D tileView() { return {CompressedPixelFormat::Bc1RGBAUnorm, {256, 256}, {TileBytes, sizeof(TileBytes)}}; }

// Relies on ids running from 0 to tileCount() − 1 without gaps, which holds as long as no image
// has been removed before the call.
void uploadAll(TileStackTextureAtlas& atlas) {
    for(int id = 0; id != atlas.tileCount(); ++id) atlas.uploadTile(id, tileView());
}

}

/* The two values the shaders share, byte for byte as they sit in GPU memory (little-endian) */

TEST(TileStackFormats, FeedbackValueBytes) {
    // The initializer order is x, y, levelEnd, level. x fills bits 0 to 11, y bits 12 to 23,
    // levelEnd bits 24 to 27 and level bits 28 to 31: 0xabc + 0x123000 + 0x5000000 + 0x20000000 =
    // 0x25123abc.
    const std::uint32_t value = Tools::packTileFeedback({0xabc, 0x123, 5, 2});
    EXPECT_EQ(value, 0x25123abcu);
    EXPECT_EQ(bytesOf(value), (std::vector<unsigned char>{0xbc, 0x3a, 0x12, 0x25}));
    const Tools::TileFeedback back = Tools::unpackTileFeedback(0x25123abcu);
    EXPECT_EQ(back.x, 0xabcu);
    EXPECT_EQ(back.y, 0x123u);
    EXPECT_EQ(back.levelEnd, 5u);
    EXPECT_EQ(back.level, 2u);
    // All bits set is also what four fields at their maximum would pack to, so that one
    // combination cannot be told from an empty pixel.
    EXPECT_EQ(bytesOf(Tools::NoTileFeedback), (std::vector<unsigned char>{0xff, 0xff, 0xff, 0xff}));
    /* Fields are cut to their widths and never bleed into their neighbours */
    EXPECT_EQ(Tools::packTileFeedback({0x1fff, 0, 0, 0}), 0xfffu);
    // 0x1f needs five bits and the two level fields have four, so 0xf is left of each and the
    // coordinate bits stay zero.
    EXPECT_EQ(Tools::packTileFeedback({0, 0, 0x1f, 0x1f}), 0xff000000u);
}

TEST(TileStackFormats, IndirectionTexelBytes) {
    // The slot takes the low 11 bits and the level difference the 5 above: 1027 = 0x403 and 3 <<
    // 11 = 0x1800, together 0x1c03.
    const std::uint16_t texel = Tools::packIndirectionTexel(1027, 3);
    EXPECT_EQ(texel, 0x1c03);
    EXPECT_EQ(bytesOf(texel), (std::vector<unsigned char>{0x03, 0x1c}));
    EXPECT_EQ(Tools::indirectionSlot(texel), 1027u);
    EXPECT_EQ(Tools::indirectionLevelDifference(texel), 3u);
    /* The largest slot with the largest difference stays below "nothing resident" */
    EXPECT_EQ(Tools::packIndirectionTexel(2047, 31), 0xffff);
    // 1023 is the last slot of a 1024-slot atlas. It leaves bit 10 clear, so even with difference
    // 31 the texel is 0x3ff + 0xf800 = 0xfbff and cannot be mistaken for NoIndirection.
    EXPECT_EQ(Tools::packIndirectionTexel(1023, 31), 0xfbff);
    EXPECT_EQ(bytesOf(Tools::NoIndirection), (std::vector<unsigned char>{0xff, 0xff}));
}

/* Construction */

TEST(TileStackTextureAtlas, SizesOfTheRendererAtlas) {
    TileStackTextureAtlas atlas{{256, 256}, {16384, 8192}};
    EXPECT_EQ(atlas.tiles(), (Vector2i{64, 32}));
    EXPECT_EQ(atlas.paddedTileSize(), (Vector2i{260, 260}));
    // Tracked levels follow the shorter side of the 64 × 32 grid: 32, 16, 8, 4, 2, 1 makes six.
    EXPECT_EQ(atlas.mipCount(), 6);
    // Indirection levels follow the longer side, 64 down to 1, which makes seven. At level 6 the
    // height 32 >> 6 would be 0 and is held at 1.
    EXPECT_EQ(atlas.indirectionLevelCount(), 7);
    EXPECT_EQ(atlas.indirectionLevelSize(6), (Vector2i{1, 1}));
    EXPECT_EQ(atlas.indirectionLevelSize(1), (Vector2i{32, 16}));
    EXPECT_EQ(atlas.slotCount(), 1024);
    EXPECT_EQ(atlas.freeSlots().size(), 1024u);
    EXPECT_EQ(countBelow(atlas.freeSlots(), 1024), 1024u);
    // There are as many ids as level-0 cells, 64 × 32 = 2048, twice the number of slots. Tiles of
    // coarser levels draw from the same ids.
    EXPECT_EQ(atlas.freeTileIds().size(), 2048u);
    EXPECT_EQ(countBelow(atlas.freeTileIds(), 2048), 2048u);
    EXPECT_EQ(atlas.tileCount(), 0);
    for(int k = 0; k != 6; ++k) {
        const auto grid = atlas.tileIdGrid(k);
        // Grid sizes are rows first, the reverse of the x-first Vector2i sizes above.
        EXPECT_EQ(grid.size().first, std::size_t(32 >> k));
        EXPECT_EQ(grid.size().second, std::size_t(64 >> k));
    }
    /* All levels share one allocation, one after the other */
    EXPECT_EQ(atlas.tileIdGrid(1).byteData(), atlas.tileIdGrid(0).byteData() + 64*32*2);
    // Level 6 exists for the indirection but is one past the tracked levels, so the grid view is
    // empty instead of reaching past the allocation.
    EXPECT_TRUE(atlas.tileIdGrid(6).empty());
}

TEST(TileStackTextureAtlas, DefaultIsEmpty) {
    TileStackTextureAtlas atlas;
    EXPECT_EQ(atlas.mipCount(), 1);
    EXPECT_EQ(atlas.tileCount(), 0);
    EXPECT_EQ(atlas.imageCount(), 0u);
    // These calls must simply return: there is no grid cell, tile or slot for them to work on.
    atlas.activateTile({0, 0}, 0);
    atlas.update();
    atlas.upload(10);
    EXPECT_EQ(atlas.statistics().tilesActive, 0u);
}

TEST(TileStackTextureAtlas, MoveAssignmentSwaps) {
    TileStackTextureAtlas a{{256, 256}, {2048, 2048}};
    const std::vector<std::string> names{"t"};
    ASSERT_EQ(a.reserveImage({256, 256}, names), 0);
    TileStackTextureAtlas b;
    // The target was empty, so the swap leaves the source in that empty default state, and a can
    // still be queried below.
    b = std::move(a);
    EXPECT_EQ(b.imageCount(), 1u);
    EXPECT_EQ(b.tileId("t"), 0);
    EXPECT_EQ(cells(b.tileIndirectionImage(0, 0)), (std::vector<std::uint16_t>{0}));
    EXPECT_EQ(a.imageCount(), 0u);
    TileStackTextureAtlas c{std::move(b)};
    EXPECT_EQ(c.imageCount(), 1u);
    EXPECT_EQ(b.imageCount(), 0u);
}

/* Images */

TEST(TileStackTextureAtlas, ReserveNamesLevelByLevel) {
    TileStackTextureAtlas atlas{{256, 256}, {16384, 8192}};
    // 300 × 600 pixels round up to 2 × 3 tiles, then halve with rounding up to 1 × 2 and 1 × 1,
    // which asks for 6 + 2 + 1 = 9 names.
    const auto names = namesWithPrefix("t", 9);
    ASSERT_EQ(atlas.reserveImage({300, 600}, names), 0);
    EXPECT_EQ(atlas.imageMipCounts()[0], 3);
    EXPECT_EQ(atlas.imageBounds()[0], (Vector4us{0, 0, 300, 600}));
    EXPECT_EQ(atlas.imageTileRanges()[0], (Math::Range2D<std::uint16_t>{{0, 0}, {2, 3}}));
    const auto level0 = atlas.tileIndirectionImage(0, 0);
    // The pair is rows then columns, so 2 × 3 tiles appear as {3, 2}.
    EXPECT_EQ(level0.size(), (std::pair<std::size_t, std::size_t>{3, 2}));
    EXPECT_EQ(cells(level0), (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(cells(atlas.tileIndirectionImage(0, 1)), (std::vector<std::uint16_t>{6, 7}));
    EXPECT_EQ(atlas.tileIndirectionImage(0, 1).size(), (std::pair<std::size_t, std::size_t>{2, 1}));
    EXPECT_EQ(cells(atlas.tileIndirectionImage(0, 2)), (std::vector<std::uint16_t>{8}));
    EXPECT_TRUE(atlas.tileIndirectionImage(0, 3).empty());
    EXPECT_EQ(atlas.tileCount(), 9);
    EXPECT_EQ(atlas.tileLevel(5), 0);
    EXPECT_EQ(atlas.tileLevel(7), 1);
    EXPECT_EQ(atlas.tileLevel(8), 2);
    EXPECT_EQ(atlas.tileSlot(0), 0xffff);
    // The tile size is known from the reservation on, while the data stays empty until
    // uploadTile().
    EXPECT_EQ(atlas.tileData(0).size(), (Vector2i{256, 256}));
    EXPECT_TRUE(atlas.tileData(0).data().empty());

    /* The claimed square is 3 × 3: a one-tile image goes into the smaller leftover below it,
       and its bounds are the tile position times the tile size with the requested size */
    const std::vector<std::string> one{"u"};
    ASSERT_EQ(atlas.reserveImage({100, 50}, one), 1);
    EXPECT_EQ(atlas.imageTileRanges()[1], (Math::Range2D<std::uint16_t>{{0, 3}, {1, 4}}));
    EXPECT_EQ(atlas.imageBounds()[1], (Vector4us{0, 768, 100, 50}));
    // Indexed by row, then column. Ids 0 to 8 belong to the first image, so the new name gets 9.
    EXPECT_EQ(atlas.tileIdGrid(0)(3, 0), 9);
}

TEST(TileStackTextureAtlas, ImageWithoutNamesHasNoLevels) {
    TileStackTextureAtlas atlas{{256, 256}, {4096, 4096}};
    ASSERT_EQ(atlas.reserveImage({512, 512}, {}), 0);
    EXPECT_EQ(atlas.imageMipCounts()[0], 0);
    EXPECT_EQ(atlas.imageBounds()[0], (Vector4us{0, 0, 512, 512}));
    EXPECT_EQ(atlas.tileCount(), 0);
    // The image holds its place in the virtual space but has no level, so both calls find nothing
    // to activate or rewrite.
    atlas.activateImage(0);
    atlas.updateMipIndirection(0, 0);
    EXPECT_EQ(atlas.statistics().tilesActive, 0u);
}

TEST(TileStackTextureAtlas, SharedNamesAreStoredOnce) {
    TileStackTextureAtlas atlas{{256, 256}, {4096, 4096}};
    const std::vector<std::string> a{"shared", "a1", "a2", "a3", "a-top"};
    const std::vector<std::string> b{"b0", "shared", "shared", "b3", "b-top"};
    ASSERT_EQ(atlas.reserveImage({512, 512}, a), 0);
    ASSERT_EQ(atlas.reserveImage({512, 512}, b), 1);
    const int shared = atlas.tileId("shared");
    ASSERT_EQ(shared, 0);
    // References count cells, not images: one cell in the first image and two in the second.
    EXPECT_EQ(atlas.tileReferenceCount(shared), 3u);
    // Ten names were passed, but "shared" occurs three times and takes a single id, which leaves
    // eight.
    EXPECT_EQ(atlas.tileCount(), 8);
    const auto imageB = cells(atlas.tileIndirectionImage(1, 0));
    EXPECT_EQ(imageB[1], shared);
    EXPECT_EQ(imageB[2], shared);

    ASSERT_TRUE(atlas.uploadTile("shared", tileView()));
    atlas.removeImage(0);
    EXPECT_EQ(atlas.tileId("shared"), 0);
    // Removing the first image drops its one reference. The two left keep the id, the name and the
    // uploaded data alive, while "a1" had one reference and is freed.
    EXPECT_EQ(atlas.tileReferenceCount(shared), 2u);
    EXPECT_TRUE(atlas.uploadedTiles()[0]);
    EXPECT_EQ(atlas.tileId("a1"), -1);
    EXPECT_TRUE(atlas.freeTileIds()[1]);
    EXPECT_EQ(atlas.imageMipCounts()[0], 0);
    EXPECT_TRUE(atlas.tileIndirectionImage(0, 0).empty());
    EXPECT_EQ(cells(atlas.tileIndirectionImage(1, 0)), imageB);

    atlas.removeImage(1);
    EXPECT_EQ(atlas.tileId("shared"), -1);
    // The uploaded mark goes away with the last reference; otherwise the next owner of id 0 would
    // seem to have data already.
    EXPECT_FALSE(atlas.uploadedTiles()[0]);
    EXPECT_EQ(countBelow(atlas.freeTileIds(), 256), 256u);
    /* Both squares are free again: one image covering the whole space fits */
    EXPECT_EQ(atlas.reserveImage({4096, 4096}, {}), 2);
}

TEST(TileStackTextureAtlas, RemovedTilesReuseTheLowestIds) {
    TileStackTextureAtlas atlas{{256, 256}, {4096, 4096}};
    const std::vector<std::string> a{"a0", "a1", "a2", "a3", "a-top"};
    const std::vector<std::string> b{"b0"};
    ASSERT_EQ(atlas.reserveImage({512, 512}, a), 0);
    ASSERT_EQ(atlas.reserveImage({256, 256}, b), 1);
    uploadAll(atlas);
    ASSERT_TRUE(atlas.cacheTile(2));
    const auto before = cells(atlas.tileIndirectionImage(1, 0));
    EXPECT_EQ(before, (std::vector<std::uint16_t>{5}));

    atlas.removeImage(0);
    // Tile 2 was the first to be cached and so sat in slot 0. Removing its image has to return the
    // slot as well as the id.
    EXPECT_EQ(atlas.tileSlot(2), 0xffff);
    EXPECT_TRUE(atlas.freeSlots()[0]);
    // tileCount() is an upper end for ids, not the number in use: id 5 is the only one left, and
    // the value is still 6.
    EXPECT_EQ(atlas.tileCount(), 6);
    /* The same names come back with the lowest free ids and must be uploaded again */
    const std::vector<std::string> again{"a3", "a2", "a1", "a0", "a-top"};
    // Ids follow the order of the names in this call, not the ids they had before. The image index
    // is 2, as the index of a removed image is not handed out again.
    ASSERT_EQ(atlas.reserveImage({512, 512}, again), 2);
    EXPECT_EQ(atlas.tileId("a3"), 0);
    EXPECT_EQ(atlas.tileId("a-top"), 4);
    EXPECT_EQ(atlas.tileCount(), 6);
    EXPECT_FALSE(atlas.uploadedTiles()[0]);
    EXPECT_FALSE(atlas.cacheTile(0));
    EXPECT_EQ(cells(atlas.tileIndirectionImage(1, 0)), before);
    /* Removing twice changes nothing more */
    atlas.removeImage(0);
    // Id 0 now belongs to image 2. A second removal of image 0 that went by the old ids would take
    // away this reference.
    EXPECT_EQ(atlas.tileReferenceCount(0), 1u);
}

TEST(TileStackTextureAtlas, NoRoomInTheVirtualSpace) {
    TileStackTextureAtlas atlas{{256, 256}, {1024, 512}};
    CapturedOutput output;
    // The image is 4 × 1 tiles, but a square of 4 × 4 is claimed for it and the space has just two
    // rows.
    EXPECT_EQ(atlas.reserveImage({1024, 256}, {"x"}), -1);
    EXPECT_EQ(output.warnings(), "TileStackTextureAtlas::addImage(): insufficient virtual size, cannot add image of size: Vector(1024, 256)\n");
    EXPECT_EQ(atlas.imageCount(), 0u);
    EXPECT_EQ(atlas.tileId("x"), -1);
    // An image without area is refused too, with the same −1 and no image added.
    EXPECT_EQ(atlas.reserveImage({0, 256}, {"x"}), -1);
    EXPECT_EQ(atlas.imageCount(), 0u);
}

TEST(TileStackTextureAtlas, OutOfTileIdsKeepsNothing) {
    /* Four ids; an image of 2 × 2 tiles with a second level needs five */
    TileStackTextureAtlas atlas{{256, 256}, {512, 512}};
    CapturedOutput output;
    // The ids suffice for "0" to "3" but not for "top". The failed call has to leave names,
    // references, ids and grid cells as they were before it.
    EXPECT_EQ(atlas.reserveImage({512, 512}, {"0", "1", "2", "3", "top"}), -1);
    EXPECT_EQ(output.errors(), "Virtual atlas size exceeded.\n");
    EXPECT_EQ(atlas.imageCount(), 0u);
    EXPECT_EQ(atlas.tileCount(), 0);
    EXPECT_EQ(atlas.tileId("0"), -1);
    EXPECT_EQ(countBelow(atlas.freeTileIds(), 4), 4u);
    EXPECT_EQ(cells(atlas.tileIdGrid(0)), (std::vector<std::uint16_t>{0xffff, 0xffff, 0xffff, 0xffff}));
    EXPECT_EQ(atlas.tileReferenceCount(0), 0u);
    /* The square went back too */
    EXPECT_EQ(atlas.reserveImage({512, 512}, {"0", "1", "2", "3"}), 0);
    EXPECT_EQ(atlas.tileCount(), 4);
}

TEST(TileStackTextureAtlas, CoarseLevelsStayInsideTheGrids) {
    /* An image at tile column 3 of a 4-wide space rounds its level-1 column up to 2, past the
       level-1 grid of 2 columns: that level is dropped rather than written out of bounds */
    TileStackTextureAtlas atlas{{256, 256}, {1024, 1024}};
    ASSERT_EQ(atlas.reserveImage({768, 768}, {}), 0);
    const int image = atlas.reserveImage({256, 256}, {"a", "coarse"});
    ASSERT_EQ(image, 1);
    EXPECT_EQ(atlas.imageTileRanges()[1].min(), (Vector2us{3, 0}));
    // The call succeeds with the level that fits, so the number of names passed is not always the
    // number of levels. The dropped name gets no id either.
    EXPECT_EQ(atlas.imageMipCounts()[1], 1);
    EXPECT_EQ(atlas.tileId("coarse"), -1);
    EXPECT_EQ(cells(atlas.tileIdGrid(1)), (std::vector<std::uint16_t>{0xffff, 0xffff, 0xffff, 0xffff}));
}

TEST(TileStackTextureAtlas, UploadTile) {
    TileStackTextureAtlas atlas{{256, 256}, {1024, 1024}};
    ASSERT_EQ(atlas.reserveImage({256, 256}, {"a"}), 0);
    CapturedOutput output;
    EXPECT_FALSE(atlas.uploadTile(1, tileView()));
    EXPECT_FALSE(atlas.uploadTile(-1, tileView()));
    // An id out of range is refused silently, whether negative or equal to tileCount(); an unknown
    // name is also reported as an error.
    EXPECT_EQ(output.errors(), "");
    EXPECT_FALSE(atlas.uploadTile("b", tileView()));
    EXPECT_EQ(output.errors(), "TileStackTextureAtlas::uploadTile(): Unknown tile hash\n");
    EXPECT_FALSE(atlas.uploadedTiles()[0]);
    EXPECT_TRUE(atlas.uploadTile("a", tileView()));
    EXPECT_TRUE(atlas.uploadedTiles()[0]);
    EXPECT_EQ(atlas.tileData(0).data().data(), TileBytes);
    EXPECT_EQ(atlas.tileData(0).format(), CompressedPixelFormat::Bc1RGBAUnorm);
}

TEST(TileStackTextureAtlas, RemovingAnUnknownImageAborts) {
    TileStackTextureAtlas atlas{{256, 256}, {1024, 1024}};
    // An index that was never handed out aborts, whereas removing the same valid image twice is
    // allowed.
    LUMARA_EXPECT_ABORT(atlas.removeImage(0), "TileStackTextureAtlas::removeImage(): Cannot remove image that doesn't exit");
    ASSERT_EQ(atlas.reserveImage({256, 256}, {"a"}), 0);
    LUMARA_EXPECT_ABORT(atlas.activateMip(1, 0), "TileStackTextureAtlas: invalid image 1 for 1 images");
    LUMARA_EXPECT_ABORT(atlas.updateMipIndirection(-1, 0), "TileStackTextureAtlas: invalid image -1 for 1 images");
}

/* Tile state */

TEST(TileStackTextureAtlas, ActivationAndLocking) {
    TileStackTextureAtlas atlas{{256, 256}, {1024, 512}};
    ASSERT_EQ(atlas.reserveImage({512, 512}, {"0", "1", "2", "3", "top"}), 0);
    /* Position (1, 1) at level 0, then the covering tile of each coarser level */
    atlas.activateTile({1, 1}, 0);
    // Ids run by row, so cell (1, 1) is 1 × 2 + 1 = 3. Halving gives cell (0, 0) of level 1, which
    // is id 4, and the 4 × 2 space tracks no further level.
    EXPECT_TRUE(atlas.activeTiles()[3]);
    EXPECT_TRUE(atlas.activeTiles()[4]);
    EXPECT_EQ(atlas.statistics().tilesActive, 2u);

    // Locking a tile also activates it, which is why no activation of tile 1 comes before the
    // check.
    atlas.setTileLocked(1, true);
    EXPECT_TRUE(atlas.activeTiles()[1]);
    atlas.deactivateAll();
    EXPECT_EQ(atlas.statistics().tilesActive, 1u);
    EXPECT_TRUE(atlas.activeTiles()[1]);
    EXPECT_EQ(atlas.statistics().tilesLocked, 1u);

    atlas.activateMip(0, 0);
    EXPECT_EQ(atlas.statistics().tilesActive, 4u);
    // Unlike deactivateAll(), this also deactivates the locked tile 1: the count falls from 4 to 0
    // and not to 1.
    atlas.deactivateMip(0, 0);
    EXPECT_EQ(atlas.statistics().tilesActive, 0u);
    atlas.activateImage(0);
    EXPECT_EQ(atlas.statistics().tilesActive, 5u);
    atlas.lockMipTiles(0, 1, true);
    EXPECT_TRUE(atlas.lockedTiles()[4]);
    atlas.lockMipTiles(0, 0, false);
    // Unlocking level 0 releases tile 1, so the lock on tile 4 is the one that remains.
    EXPECT_EQ(atlas.statistics().tilesLocked, 1u);
    // Deactivating a single tile ignores its lock, as deactivateMip() does. A negative id is
    // skipped.
    atlas.deactivateTile(4);
    atlas.deactivateTile(-3);
    EXPECT_FALSE(atlas.activeTiles()[4]);
    /* A level the image does not have is skipped */
    atlas.activateMip(0, 5);
}

TEST(TileStackTextureAtlas, UncoveredCellsActivateNothing) {
    /* Three tracked levels, the image has two: the level-2 cell above it belongs to no image and
       must not stand for tile 0 */
    TileStackTextureAtlas atlas{{256, 256}, {1024, 1024}};
    ASSERT_EQ(atlas.reserveImage({512, 512}, {"0", "1", "2", "3", "top"}), 0);
    EXPECT_EQ(atlas.tileIdGrid(2)(0, 0), 0xffff);
    atlas.activateTile({1, 1}, 0);
    EXPECT_EQ(atlas.statistics().tilesActive, 2u);
    EXPECT_FALSE(atlas.activeTiles()[0]);
    // Levels 0 to 2 from cell (3, 3) lead to cells (3, 3), (1, 1) and (0, 0), none of them covered
    // by the image. Only the first component is read, since one layer is used.
    atlas.evalTileFeedback({1, 1}, std::vector<Vector4ui>{{Tools::packTileFeedback({3, 3, 3, 0}), 0xffffffffu, 0, 0}}, 1);
    EXPECT_FALSE(atlas.activeTiles()[0]);

    /* Cells of a removed image whose tiles are gone are uncovered again */
    atlas.removeImage(0);
    EXPECT_EQ(cells(atlas.tileIdGrid(0)).front(), 0xffff);
    EXPECT_EQ(atlas.tileIdGrid(1)(0, 0), 0xffff);
}

/* Feedback */

TEST(TileStackTextureAtlas, FeedbackIgnoresEmptyPixels) {
    TileStackTextureAtlas atlas{{256, 256}, {4096, 4096}};
    ASSERT_EQ(atlas.reserveImage({256, 256}, {"a"}), 0);
    // 3 × 2 pixels with all four layers set to NoTileFeedback, so scanning four layers must still
    // add nothing.
    const std::vector<Vector4ui> pixels(6, Vector4ui{0xffffffffu});
    atlas.evalTileFeedback({3, 2}, pixels, 4);
    EXPECT_TRUE(atlas.feedbackList().empty());
    EXPECT_EQ(atlas.statistics().tilesActive, 0u);
}

TEST(TileStackTextureAtlas, FeedbackDropsRepeatedValues) {
    TileStackTextureAtlas atlas{{256, 256}, {4096, 4096}};
    // No image is reserved: the list holds the values whether or not a tile lies under them.
    const std::uint32_t v = Tools::packTileFeedback({1, 2, 1, 0});
    const std::uint32_t w = Tools::packTileFeedback({2, 2, 1, 0});
    const std::vector<Vector4ui> same(4, Vector4ui{v, 0xffffffffu, 0xffffffffu, 0xffffffffu});
    atlas.evalTileFeedback({2, 2}, same, 1);
    EXPECT_EQ(atlas.feedbackList().size(), 1u);

    /* Layer 0, rows v w w and w x w: the second w repeats the last value, the last value w
       carries over into row 1 and drops its first pixel, and the final w repeats the pixel
       above it. Layer 1 (all y) is scanned after layer 0, with its own last value. */
    const std::uint32_t x = Tools::packTileFeedback({3, 2, 1, 0});
    const std::uint32_t y = Tools::packTileFeedback({4, 2, 1, 0});
    const std::vector<Vector4ui> pixels{
        {v, y, 0, 0}, {w, y, 0, 0}, {w, y, 0, 0},
        {w, y, 0, 0}, {x, y, 0, 0}, {w, y, 0, 0}};
    // The list starts afresh with each evaluation. Had the v of the first call stayed in front,
    // there would be five entries.
    atlas.evalTileFeedback({3, 2}, pixels, 2);
    EXPECT_EQ(std::vector<std::uint32_t>(atlas.feedbackList().begin(), atlas.feedbackList().end()),
              (std::vector<std::uint32_t>{v, w, x, y}));
    EXPECT_EQ(atlas.statistics().compactListSize, 4u);
}

TEST(TileStackTextureAtlas, FeedbackActivatesLevelRanges) {
    TileStackTextureAtlas atlas{{256, 256}, {8192, 4096}};
    /* 16 × 16 tiles: levels of 256, 64, 16, 4 and 1 names */
    const auto names = namesWithPrefix("t", 256 + 64 + 16 + 4 + 1);
    ASSERT_EQ(atlas.reserveImage({4096, 4096}, names), 0);
    // Turns level and cell into an id through the image's own view, which wants the row, y, before
    // the column, x.
    const auto id = [&](int level, int x, int y) { return atlas.tileIndirectionImage(0, level)(std::size_t(y), std::size_t(x)); };

    // levelEnd is exclusive. The first value covers levels 2, 3 and 4, with the cell halved each
    // time: (3, 2), (1, 1), (0, 0). The second runs from 1 to 1 and covers nothing.
    const std::vector<Vector4ui> pixels{{Tools::packTileFeedback({3, 2, 5, 2}), Tools::packTileFeedback({1, 1, 1, 1}), 0, 0}};
    atlas.evalTileFeedback({1, 1}, pixels, 2);
    EXPECT_EQ(atlas.statistics().tilesActive, 3u);
    EXPECT_TRUE(atlas.activeTiles()[id(2, 3, 2)]);
    EXPECT_TRUE(atlas.activeTiles()[id(3, 1, 1)]);
    EXPECT_TRUE(atlas.activeTiles()[id(4, 0, 0)]);

    /* Levels past the tracked ones and cells outside the grid come from the GPU unchecked */
    atlas.deactivateAll();
    // The space tracks five levels. The first value is cut to level 4 and activates the top tile,
    // the second lies far outside the grids, and the third begins past the last level, so one tile
    // is active.
    const std::vector<Vector4ui> wild{{Tools::packTileFeedback({0, 0, 15, 4}), Tools::packTileFeedback({4000, 4000, 2, 0}),
                                       Tools::packTileFeedback({0, 0, 15, 14}), 0}};
    atlas.evalTileFeedback({1, 1}, wild, 3);
    EXPECT_EQ(atlas.statistics().tilesActive, 1u);
    EXPECT_TRUE(atlas.activeTiles()[id(4, 0, 0)]);
}

TEST(TileStackTextureAtlas, FeedbackWithTooManyLayersAborts) {
    TileStackTextureAtlas atlas{{256, 256}, {1024, 1024}};
    const std::vector<Vector4ui> pixels(1);
    // A pixel is a Vector4ui with one component per layer, so a fifth layer has nowhere to be read
    // from.
    EXPECT_DEATH(atlas.evalTileFeedback({1, 1}, pixels, 5), "Assertion layersUsed <= 4 failed at ");
}

/* Replacement policy */

namespace {

// 2048 ids and 1024 slots: image 0 fills the cache with 1021 tiles that nothing needs any more,
// image 1 has four level-0 tiles and one level-1 tile that are uploaded and needed.
struct TileStackFullCache: testing::Test {
    // The old image has 32 × 32 = 1024 names and gets ids 0 to 1023; the new one gets 1024 to 1027
    // at level 0 and 1028 at level 1.
    void SetUp() override {
        ASSERT_EQ(atlas.reserveImage({8192, 8192}, namesWithPrefix("old", 1024)), 0);
        ASSERT_EQ(atlas.reserveImage({512, 512}, namesWithPrefix("new", 5)), 1);
        uploadAll(atlas);
        // Caching in id order into an empty cache puts tile n into slot n. Slots 1021 to 1023 stay
        // free, and the tests below count on both facts.
        for(int id = 0; id != 1021; ++id) ASSERT_TRUE(atlas.cacheTile(id));
        atlas.activateImage(1);
    }
    TileStackTextureAtlas atlas{{256, 256}, {16384, 8192}};
};

}

TEST_F(TileStackFullCache, UpdateListsEvictionsWhenSlotsRunShort) {
    atlas.update();
    const auto stats = atlas.statistics();
    EXPECT_EQ(stats.tilesToAdd, 5u);
    EXPECT_EQ(stats.cacheCapacity, 3u);
    EXPECT_EQ(stats.tilesToUpload, 5u);
    // Five tiles want a slot and three are free, so eviction is needed. The list then names all
    // the cached tiles that nothing needs, not just the two that will have to go.
    EXPECT_EQ(stats.tilesToRemove, 1021u);
    /* Coarsest last in the to-cache list */
    EXPECT_EQ(atlas.toCache().back(), 1028);
    EXPECT_EQ(atlas.toEvict().front(), 0);
    /* Update touches no slot */
    EXPECT_EQ(atlas.tileSlot(1024), 0xffff);

    atlas.upload(10);
    /* 5 − 3 = 2 tiles evicted from the front, all five cached */
    EXPECT_EQ(atlas.tileSlot(0), 0xffff);
    EXPECT_EQ(atlas.tileSlot(1), 0xffff);
    EXPECT_EQ(atlas.tileSlot(2), 2);
    for(int id = 1024; id != 1029; ++id) EXPECT_NE(atlas.tileSlot(id), 0xffff) << id;
    // Slots 0, 1, 1021, 1022 and 1023 are free by now. Tiles take the lowest free slot in list
    // order, so 1024 gets 0 and the coarsest, last in the list, gets 1023.
    EXPECT_EQ(atlas.tileSlot(1024), 0);
    EXPECT_EQ(atlas.tileSlot(1025), 1);
    EXPECT_EQ(atlas.tileSlot(1028), 1023);
    EXPECT_EQ(atlas.slotTile(1023), 1028);
    EXPECT_EQ(atlas.statistics().cacheCapacity, 0u);
    EXPECT_EQ(atlas.statistics().tilesToAdd, 0u);
    EXPECT_TRUE(atlas.toCache().empty());

    /* The eviction list is left as it was: a second upload with nothing to cache does nothing */
    EXPECT_EQ(atlas.toEvict().size(), 1021u);
    atlas.upload(10);
    EXPECT_EQ(atlas.tileSlot(2), 2);
}

TEST_F(TileStackFullCache, BudgetTakesTheCoarsestFirst) {
    atlas.update();
    // The budget is taken from the back of the list, where the coarsest tile is. Once that one is
    // cached, finer tiles can fall back to it.
    atlas.upload(1);
    EXPECT_NE(atlas.tileSlot(1028), 0xffff);
    EXPECT_EQ(atlas.tileSlot(1024), 0xffff);
    EXPECT_EQ(atlas.statistics().tilesToUpload, 4u);
    /* One slot used of three free: nothing evicted */
    EXPECT_EQ(atlas.tileSlot(0), 0);
}

TEST_F(TileStackFullCache, EnoughFreeSlotsEvictNothing) {
    // Has to happen before update(), which decides from the free slots whether to list evictions:
    // 3 + 10 = 13 are free and 5 are wanted.
    for(int id = 0; id != 10; ++id) atlas.uncacheTile(id);
    atlas.update();
    EXPECT_TRUE(atlas.toEvict().empty());
    atlas.upload(10);
    for(int id = 10; id != 1021; ++id) ASSERT_NE(atlas.tileSlot(id), 0xffff);
    EXPECT_EQ(atlas.statistics().cacheCapacity, 8u);
}

/* Caching goes on for as many frames as the uploads cache tiles and more wait; with no slot
   to free, it stops instead of asking for frames forever */
TEST_F(TileStackFullCache, CachingGoesOnWhileUploadsCacheTiles) {
    atlas.update();
    // With two tiles per call the list shrinks from 5 to 3, 1 and 0. No update() is needed in
    // between, as upload() removes what it cached.
    atlas.upload(2);
    EXPECT_TRUE(atlas.cachingTiles());
    atlas.upload(2);
    EXPECT_TRUE(atlas.cachingTiles());
    atlas.upload(2);
    EXPECT_FALSE(atlas.cachingTiles());
    EXPECT_TRUE(atlas.toCache().empty());

    /* Every slot taken by a locked tile: nothing can be cached, the list stays */
    TileStackTextureAtlas full{{256, 256}, {16384, 8192}};
    ASSERT_EQ(full.reserveImage({8192, 8192}, namesWithPrefix("old", 1024)), 0);
    ASSERT_EQ(full.reserveImage({512, 512}, namesWithPrefix("new", 5)), 1);
    uploadAll(full);
    // Locked tiles cannot be evicted, so once they hold all 1024 slots there is no room to be made
    // for the new image.
    for(int id = 0; id != 1024; ++id) full.setTileLocked(id, true);
    for(int id = 0; id != 1024; ++id) ASSERT_TRUE(full.cacheTile(id));
    full.activateImage(1);
    full.update();
    full.upload(2);
    EXPECT_FALSE(full.toCache().empty());
    // A waiting list is not enough for true: the last upload must also have cached something.
    EXPECT_FALSE(full.cachingTiles());
}

TEST(TileStackTextureAtlas, LockedTilesAreNeverEvicted) {
    TileStackTextureAtlas atlas{{256, 256}, {16384, 8192}};
    ASSERT_EQ(atlas.reserveImage({8192, 8192}, namesWithPrefix("old", 1024)), 0);
    ASSERT_EQ(atlas.reserveImage({512, 512}, namesWithPrefix("new", 5)), 1);
    uploadAll(atlas);
    for(int id = 0; id != 1024; ++id) ASSERT_TRUE(atlas.cacheTile(id));
    atlas.setTileLocked(0, true);
    // Clears activation except for the locked tile 0, so the other 1023 cached tiles may be
    // evicted.
    atlas.deactivateAll();
    atlas.activateImage(1);
    atlas.update();
    EXPECT_EQ(atlas.toEvict().size(), 1023u);
    EXPECT_EQ(atlas.toEvict().front(), 1);
    atlas.upload(10);
    EXPECT_EQ(atlas.tileSlot(0), 0);
    // No slot is free, so five tiles have to leave, taken from the front of a list that begins at
    // 1 instead of the locked 0.
    EXPECT_EQ(atlas.tileSlot(1), 0xffff);
}

TEST(TileStackTextureAtlas, LoaderTakesTheCoarsestNeededTile) {
    TileStackTextureAtlas atlas{{256, 256}, {1024, 1024}};
    EXPECT_EQ(atlas.popNeededData(), 0xffff);
    ASSERT_EQ(atlas.reserveImage({512, 512}, {"0", "1", "2", "3", "top"}), 0);
    // Reserving alone makes no tile needed. It has to be active, and update() must have run since.
    EXPECT_EQ(atlas.popNeededData(), 0xffff);
    EXPECT_EQ(atlas.statistics().tilesActive, 0u);
    EXPECT_EQ(countBelow(atlas.loadingTiles(), 5), 0u);

    atlas.activateImage(0);
    atlas.update();
    EXPECT_EQ(atlas.needed().size(), 5u);
    EXPECT_EQ(atlas.popNeededData(), 4);
    EXPECT_TRUE(atlas.loadingTiles()[4]);
    // Popping marked tile 4 as loading, so update() leaves it out and the loader is not given the
    // same tile twice.
    atlas.update();
    EXPECT_EQ(atlas.needed().size(), 4u);

    /* Delivered: no longer needed, and listed to cache instead */
    atlas.finishLoading(4);
    ASSERT_TRUE(atlas.uploadTile(4, tileView()));
    atlas.update();
    EXPECT_EQ(atlas.needed().size(), 4u);
    EXPECT_EQ(std::vector<std::uint16_t>(atlas.toCache().begin(), atlas.toCache().end()), (std::vector<std::uint16_t>{4}));
}

TEST(TileStackTextureAtlas, CachingTiles) {
    TileStackTextureAtlas atlas{{256, 256}, {1024, 1024}};
    // 768 × 512 pixels are 3 × 2 tiles, then 2 × 1 and 1 × 1.
    ASSERT_EQ(atlas.reserveImage({768, 512}, namesWithPrefix("t", 6 + 2 + 1)), 0);
    EXPECT_FALSE(atlas.cacheTile(0));
    EXPECT_FALSE(atlas.uncacheTile(0));
    // A negative id returns false, while an id past the tiles aborts, as the next test shows.
    EXPECT_FALSE(atlas.cacheTile(-1));
    uploadAll(atlas);
    ASSERT_TRUE(atlas.cacheTile(0));
    EXPECT_EQ(atlas.statistics().cacheCapacity, 1023u);
    /* Already resident: true, and no second slot */
    EXPECT_TRUE(atlas.cacheTile(0));
    EXPECT_EQ(atlas.statistics().cacheCapacity, 1023u);
    EXPECT_TRUE(atlas.uncacheTile(0));
    EXPECT_FALSE(atlas.cachedTiles()[0]);
    // The slot is free again, yet slotTile() still gives tile 0 and not 0xffff. Whether a slot is
    // in use cannot be read from it.
    EXPECT_EQ(atlas.slotTile(0), 0);

    /* A tile that cannot be cached ends its row only */
    TileStackTextureAtlas partial{{256, 256}, {1024, 1024}};
    ASSERT_EQ(partial.reserveImage({768, 512}, namesWithPrefix("t", 6)), 0);
    for(int id: {0, 2, 3, 4, 5}) partial.uploadTile(id, tileView());
    partial.cacheMipTiles(0, 0);
    EXPECT_NE(partial.tileSlot(0), 0xffff);
    // Row 0 holds ids 0, 1 and 2. Tile 1 has no data and ends the row, so tile 2 is left out
    // although it was uploaded; row 1 is cached in full.
    EXPECT_EQ(partial.tileSlot(2), 0xffff);
    EXPECT_NE(partial.tileSlot(3), 0xffff);
    EXPECT_NE(partial.tileSlot(5), 0xffff);
    partial.uncacheMipTiles(0, 0);
    EXPECT_EQ(partial.statistics().cacheCapacity, 1024u);
}

TEST(TileStackTextureAtlas, CachingAnIdBeyondTheTilesAborts) {
    TileStackTextureAtlas atlas{{256, 256}, {1024, 1024}};
    // The expected text is a regular expression, hence the escaped parentheses and dots. No image
    // is reserved, so there is no tile 3.
    EXPECT_DEATH(atlas.cacheTile(3),
        "Assertion std::size_t\\(tile\\) < _tileIndicesInCache\\.size\\(\\) failed at .*TileStackTextureAtlas\\.cpp:");
}

/* Indirection */

TEST(TileStackTextureAtlas, IndirectionFallsBackToTheCoarsestTile) {
    TileStackTextureAtlas atlas{{256, 256}, {2048, 2048}};
    ASSERT_EQ(atlas.reserveImage({256, 256}, {"x"}), 0);
    /* An image of 4 × 4 tiles at tile (1, 0): levels of 16, 4 and 1 tiles */
    ASSERT_EQ(atlas.reserveImage({1024, 1024}, namesWithPrefix("t", 21)), 1);
    ASSERT_EQ(atlas.imageTileRanges()[1].min(), (Vector2us{1, 0}));
    uploadAll(atlas);
    // With slot 0 taken here, the coarsest tile gets slot 1, and its texels differ from plain
    // zero.
    ASSERT_TRUE(atlas.cacheTile(0));
    const int top = atlas.tileId("t20");
    ASSERT_TRUE(atlas.cacheTile(top));
    ASSERT_EQ(atlas.tileSlot(top), 1);

    for(int k = 2; k >= 0; --k) atlas.updateMipIndirection(1, k);
    /* Level 0 at columns 1..4: every texel is slot 1 two levels up */
    const std::uint16_t fallback0 = Tools::packIndirectionTexel(1, 2);
    // Slot 1 plus the difference 2 << 11 = 0x1000.
    EXPECT_EQ(fallback0, 0x1001);
    const auto level0 = atlas.indirectionTexels(0);
    // Texels are stored by row, eight to a row at level 0.
    for(int y = 0; y != 4; ++y) for(int x = 1; x != 5; ++x) EXPECT_EQ(level0[std::size_t(y*8 + x)], fallback0) << x << y;
    /* Texels outside the image are not written */
    EXPECT_EQ(level0[0], 0xffff);
    EXPECT_EQ(level0[5], 0xffff);
    /* Level 1 starts at ceil(1 ÷ 2) = 1 */
    const auto level1 = atlas.indirectionTexels(1);
    // Level 1 is four texels wide and the image covers columns 1 and 2 of rows 0 and 1, so these
    // are its first and last texels.
    EXPECT_EQ(level1[1], Tools::packIndirectionTexel(1, 1));
    EXPECT_EQ(level1[4 + 2], Tools::packIndirectionTexel(1, 1));
    EXPECT_EQ(level1[0], 0xffff);
    EXPECT_EQ(atlas.indirectionTexels(2)[1], Tools::packIndirectionTexel(1, 0));

    /* A resident finer tile takes over the texels it covers */
    const int fine = atlas.tileId("t16"); // level 1, row 0, column 0
    ASSERT_TRUE(atlas.cacheTile(fine));
    ASSERT_EQ(atlas.tileSlot(fine), 2);
    // Level 1 is left out of date here, and level 0 finds the new tile all the same: the fallback
    // looks at resident tiles, not at the texels of the coarser level.
    atlas.updateMipIndirection(1, 0);
    // level0 is a view of the live texels, so it already shows the rewrite. Row 2 starts at 2 × 8,
    // plus 1 for the image's first column.
    std::vector<std::uint16_t> row0(level0.begin() + 1, level0.begin() + 5), row2(level0.begin() + 17, level0.begin() + 21);
    // 0x0802 is slot 2 one level up. Coarse tiles are counted from the image's corner, so columns
    // 1 and 2 share one, where counting from the grid's corner would pair 2 with 3.
    EXPECT_EQ(row0, (std::vector<std::uint16_t>{0x0802, 0x0802, 0x1001, 0x1001}));
    EXPECT_EQ(row2, (std::vector<std::uint16_t>{0x1001, 0x1001, 0x1001, 0x1001}));
}

TEST(TileStackTextureAtlas, UploadRewritesTheIndirection) {
    TileStackTextureAtlas atlas{{256, 256}, {1024, 512}};
    ASSERT_EQ(atlas.reserveImage({512, 512}, {"0", "1", "2", "3", "top"}), 0);
    uploadAll(atlas);
    // Nothing is active and no update() has run, so this upload has empty lists and writes no
    // texel.
    atlas.upload(10);
    EXPECT_EQ(atlas.indirectionTexels(0)[0], 0xffff);

    atlas.activateTile({0, 0}, 1);
    atlas.update();
    atlas.upload(10);
    EXPECT_EQ(atlas.tileSlot(4), 0);
    // Slot 0 with difference 0 packs to 0, so zero is a valid entry.
    EXPECT_EQ(atlas.indirectionTexels(1)[0], 0x0000);
    const auto level0 = atlas.indirectionTexels(0);
    // Two rows of four texels: the image covers columns 0 and 1, which point to slot 0 one level
    // up (1 << 11 = 0x0800), and the other two columns stay empty.
    EXPECT_EQ(std::vector<std::uint16_t>(level0.begin(), level0.end()),
              (std::vector<std::uint16_t>{0x0800, 0x0800, 0xffff, 0xffff, 0x0800, 0x0800, 0xffff, 0xffff}));
    /* Without an image, nothing resident stays 0xffff */
    TileStackTextureAtlas empty{{256, 256}, {1024, 1024}};
    for(int k = 0; k != empty.indirectionLevelCount(); ++k)
        for(std::uint16_t texel: empty.indirectionTexels(k)) EXPECT_EQ(texel, 0xffff);
}
