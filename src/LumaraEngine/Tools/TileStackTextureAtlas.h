#pragma once
// The engine's virtual texture: images cut into named, bordered tiles placed in one large virtual
// space, with only the tiles the renderer needs resident in a fixed pool of cache slots and an
// indirection texture (mirrored on the CPU) that points each tile of each level at a slot.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Base/GL/Texture2D.h"
#include "Base/GL/Texture2DArray.h"
#include "Base/ImageView.h"
#include "Base/MathTypes.h"
#include "Base/PixelFormat.h"
#include "Base/Range.h"
#include "Base/StridedArrayView2D.h"
#include "Base/StringIterable.h"
#include "LumaraEngine/BitSet.h"
#include "LumaraEngine/Tools/RectPacking.h"
#include "LumaraEngine/Utils/StringFunctors.h"

namespace LumaraEngine {

class TileStackTextureAtlas {
public:
    // Per-frame counts shown in the viewport's debug panel, in this order.
    struct Statistics {
        std::uint64_t tilesToAdd;      // uploaded tiles that are needed and hold no slot
        std::uint64_t tilesActive;
        std::uint64_t tilesLocked;
        std::uint64_t tilesToRemove;   // length of the eviction list
        std::uint64_t tilesToUpload;   // length of the to-cache list
        std::uint64_t cacheCapacity;   // free slots
        std::uint64_t compactListSize; // feedback values kept by the last evaluation
    };

    // An empty atlas: no GL objects, no tiles, one tracked level.
    TileStackTextureAtlas();
    // The data model for `tileSize` tiles in a virtual space of `size` texels, without GL objects.
    // The tile grid (size ÷ tileSize) must be 1..65534 tiles per side. With a current GL context the
    // slot count is capped by its array-layer limit.
    TileStackTextureAtlas(const Vector2i& tileSize, const Vector2i& size);
    // The same, then the GL textures (current context required): the tile cache, one layer of
    // paddedTileSize() per slot in `format`, and the R16UI indirection texture. A cache texture
    // that cannot be allocated is fatal; an indirection texture that cannot only logs. `withMips`
    // only changes the wording of the log line.
    TileStackTextureAtlas(CompressedPixelFormat format, const Vector2i& tileSize, const Vector2i& size, bool withMips);
    ~TileStackTextureAtlas();

    TileStackTextureAtlas(const TileStackTextureAtlas&) = delete;
    TileStackTextureAtlas& operator=(const TileStackTextureAtlas&) = delete;
    // Transfers everything; the source is left an empty atlas.
    TileStackTextureAtlas(TileStackTextureAtlas&& other) noexcept;
    // Swaps the two atlases.
    TileStackTextureAtlas& operator=(TileStackTextureAtlas&& other) noexcept;

    /* Images */

    // Places an image of `size` texels as a square of whole tiles and names its tiles level by
    // level (row by row, left to right). Returns the image index, or −1 with a warning when the
    // virtual space has no room, or with "Virtual atlas size exceeded." when the tile ids run out
    // (then nothing of the call is kept). Cells of coarse levels that fall past a level's grid are
    // dropped (their names are consumed); the walk stops at the first level with nothing left in
    // the grid and at the last tracked level.
    int reserveImage(const Vector2i& size, StringIterable names);
    // Releases the image's square and its tile references; tiles nobody uses any more lose their
    // id, data and slot. The index stays valid with no levels; removing it again does nothing.
    // Aborts when `image` is not an image index.
    void removeImage(int image);
    // Tile ids of one level of an image (rows × columns); empty for a removed image or a level it
    // does not have.
    StridedArrayView2D<const std::uint16_t> tileIndirectionImage(int image, int level) const;

    std::size_t imageCount() const { return _imageBounds.size(); }
    // x, y in virtual texels, then the requested width and height.
    std::span<const Vector4us> imageBounds() const { return _imageBounds; }
    // The image's tile rectangle at level 0.
    std::span<const Math::Range2D<std::uint16_t>> imageTileRanges() const { return _imageTileRanges; }
    std::span<const std::uint8_t> imageMipCounts() const { return _imageMipCounts; }

    /* Tile data */

    // Hands in the compressed data of a named tile (not copied: it must stay alive). An unknown
    // name logs "TileStackTextureAtlas::uploadTile(): Unknown tile hash" and returns false.
    bool uploadTile(std::string_view name, const CompressedImageView2D& data);
    // The same by tile id; false, changing nothing, for an id not handed out.
    bool uploadTile(int tile, const CompressedImageView2D& data);
    // Id of a tile name, −1 when unknown.
    int tileId(std::string_view name) const;

    /* Tile state (negative ids are ignored) */

    // Marks the tile at level-0 `position` of level `level` and of every coarser tracked level.
    void activateTile(const Vector2ui& position, std::uint8_t level);
    void deactivateTile(int tile);
    // The active set becomes the locked set.
    void deactivateAll();
    // Locking also marks the tile active.
    void setTileLocked(int tile, bool locked);
    void activateImage(int image);
    void activateMip(int image, int level);
    void deactivateMip(int image, int level);
    void lockMipTiles(int image, int level, bool locked);

    /* Streaming and feedback */

    // Marks active the tiles named by the first `layersUsed` (at most 4) components of every
    // pixel of the read-back feedback image (`size.x` pixels per row). Values naming levels or
    // cells outside the tracked grids are ignored.
    void evalTileFeedback(const Vector2i& size, std::span<const Vector4ui> pixels, unsigned layersUsed);
    // Rebuilds the to-cache, needed and to-evict lists from the tile sets; touches no slot.
    void update();
    // Caches at most `budget` tiles from the to-cache list (coarsest first), evicting the finest
    // candidates as needed, then rewrites the indirection of every image. Nothing happens when no
    // tile is taken from the list.
    void upload(std::uint64_t budget);
    // Whether the last upload() cached tiles that had no slot and more wait in the to-cache list:
    // the uploads of the next frames have work left. False once the list is done, and when the
    // last upload cached none (no slot free and nothing to evict).
    bool cachingTiles() const { return _lastUploadCached && !_toCache.empty(); }
    // Takes the coarsest tile still wanted and marks it loading; 0xffff when none is.
    std::uint16_t popNeededData();
    // The loader delivered the tile; it hands the data in with uploadTile().
    void finishLoading(int tile);
    // Puts an uploaded tile into the lowest free slot; true when it holds a slot afterwards.
    bool cacheTile(int tile);
    // Frees the tile's slot; whether it held one.
    bool uncacheTile(int tile);
    // cacheTile() for one level of an image, row by row; a row stops at its first failure.
    void cacheMipTiles(int image, int level);
    void uncacheMipTiles(int image, int level);
    // Rewrites the image's rectangle of one level of the indirection texture.
    void updateMipIndirection(int image, int level);

    Statistics statistics() const;

    /* Sizes and state, for the renderer and for inspection */

    const Vector2i& size() const { return _size; }
    const Vector2i& tileSize() const { return _tileSize; }
    const Vector2i& paddedTileSize() const { return _paddedTileSize; }
    const Vector2i& tiles() const { return _tiles; }
    CompressedPixelFormat format() const { return _format; }
    // The tile cache (bound at texture unit 3 by the renderer) and the indirection texture (unit
    // 4); both uncreated without GL.
    GL::Texture2DArray& cacheTexture() { return _cacheTexture; }
    GL::Texture2D& indirectionTexture() { return _indirectionTexture; }
    int slotCount() const { return _slotCount; }
    int mipCount() const { return _mipCount; }
    // Levels of the indirection texture: log2(max(tiles)) + 1.
    int indirectionLevelCount() const { return int(_indirectionLevels.size()); }
    // Size of one level of the indirection texture, max(1, tiles >> level) per side.
    Vector2i indirectionLevelSize(int level) const;
    // The CPU copy of one level of the indirection texture, rows of indirectionLevelSize().x
    // texels. Texels no image covers hold 0xffff.
    std::span<const std::uint16_t> indirectionTexels(int level) const { return _indirectionLevels[level]; }
    int tileCount() const { return _tileCount; }
    // Empty for a level outside the grids; cells no image covers hold 0xffff.
    StridedArrayView2D<const std::uint16_t> tileIdGrid(int level) const;
    std::uint32_t tileReferenceCount(int tile) const { return _tileRefCounts[tile]; }
    std::uint8_t tileLevel(int tile) const { return _tileLevels[tile]; }
    // Cache slot of a tile, 0xffff when it holds none.
    std::uint16_t tileSlot(int tile) const { return _tileIndicesInCache[tile]; }
    std::uint16_t slotTile(int slot) const { return _slotTiles[slot]; }
    const CompressedImageView2D& tileData(int tile) const { return _tileData[tile]; }

    const BitSet& freeTileIds() const { return _freeTileIds; }
    const BitSet& freeSlots() const { return _freeSlots; }
    const BitSet& activeTiles() const { return _activeTiles; }
    const BitSet& cachedTiles() const { return _cachedTiles; }
    const BitSet& loadingTiles() const { return _loadingTiles; }
    const BitSet& lockedTiles() const { return _lockedTiles; }
    const BitSet& uploadedTiles() const { return _uploadedTiles; }
    const BitSet& tilesToAdd() const { return _tilesToAdd; }
    const BitSet& missingTiles() const { return _missingTiles; }

    std::span<const std::uint16_t> toCache() const { return _toCache; }
    std::span<const std::uint16_t> needed() const { return _needed; }
    std::span<const std::uint16_t> toEvict() const { return _toEvict; }
    std::span<const std::uint32_t> feedbackList() const { return _feedbackList; }

private:
    // Aborts when `image` is not an image index.
    void checkImage(int image) const;
    StridedArrayView2D<std::uint16_t> mipView(int image, int level) const;
    // Tile id in a cell mapped to its slot; 0xffff for ids not handed out or not resident.
    std::uint16_t slotOfCell(std::uint16_t tile) const;
    bool isTile(int tile) const { return tile >= 0 && tile < _tileCount; }
    // Lowest set bit below `limit`, −1 when there is none.
    static int lowestSetBit(const BitSetView& bits, std::size_t limit);
    // Lists the set bits below _tileCount in ascending order, then sorts them by _tileLevels.
    void listByLevel(const BitSetView& bits, std::vector<std::uint16_t>& out) const;
    // Grows per-tile arrays and sets to _tileCount.
    void growTileArrays();
    // Forgets a tile whose last reference went away.
    void releaseTile(std::uint16_t tile);

    CompressedPixelFormat _format{};
    Vector2i _size{}, _tileSize{}, _paddedTileSize{}, _tiles{};
    int _slotCount = 0;
    int _mipCount = 1;

    std::vector<std::uint16_t> _tileIdStorage; // all level grids, one after the other
    std::vector<StridedArrayView2D<std::uint16_t>> _tileIdGrids;
    RectPacking _virtualPacking;

    std::vector<Vector4us> _imageBounds;
    std::vector<Math::Range2D<std::uint16_t>> _imageTileRanges;
    std::vector<std::uint32_t> _imageFirstMipView;
    std::vector<std::uint8_t> _imageMipCounts;
    // Ids the image itself assigned, in naming order: reference counts follow these, since
    // neighbouring images can share a cell of a coarse level after rounding.
    std::vector<std::vector<std::uint16_t>> _imageTileIds;
    std::vector<bool> _imageRemoved;
    std::vector<StridedArrayView2D<std::uint16_t>> _imageMipViews;

    std::unordered_map<std::string, int, StrHash, StrEq> _tileNames;
    std::vector<std::string> _tileNameOfId; // sized to _tileCount, empty for free ids
    int _tileCount = 0;
    int _idSpace = 0;
    BitSet _freeTileIds;
    std::vector<std::uint32_t> _tileRefCounts; // sized to the id space
    std::vector<std::uint8_t> _tileLevels;     // sized to the id space
    std::vector<CompressedImageView2D> _tileData;
    std::vector<std::uint16_t> _tileIndicesInCache;
    BitSet _activeTiles, _cachedTiles, _loadingTiles, _lockedTiles, _uploadedTiles, _tilesToAdd, _missingTiles;
    BitSet _requestTiles, _evictableTiles; // scratch of update(), kept for their storage

    std::vector<std::uint16_t> _slotTiles;
    BitSet _freeSlots;

    std::vector<std::uint16_t> _toCache, _needed, _toEvict;
    /* Tiles the last upload() gave a slot */
    std::size_t _lastUploadCached = 0;
    std::vector<std::uint32_t> _feedbackList;

    std::vector<std::vector<std::uint16_t>> _indirectionLevels;
    GL::Texture2DArray _cacheTexture{GL::NoCreate};
    GL::Texture2D _indirectionTexture{GL::NoCreate};
};

}
