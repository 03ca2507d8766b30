/*
 * Streams the tiles of many images through a limited number of texture layers, the cache slots.
 * Reserving an image claims a square of a virtual grid and writes tile ids into per-level grids;
 * feedback or direct calls then turn grid positions into active ids. update() combines the state
 * sets into lists of tiles to cache, request and evict, and upload() works those lists off within
 * a budget and rewrites the indirection texels that lead from a cell to a slot. A tile can enter a
 * slot only after uploadTile() has supplied its data.
 */
#include "LumaraEngine/Tools/TileStackTextureAtlas.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "Base/GL/Context.h"
#include "Base/GL/OpenGL.h"
#include "Base/GL/TextureFormat.h"
#include "Base/Assert.h"
#include "Base/Debug.h"
#include "LumaraEngine/Tools/TileStackFormats.h"

namespace LumaraEngine {

namespace {

// Slot numbers stay below 1024, so this marker cannot be mistaken for one.
constexpr std::uint16_t NoSlot = 0xffff;
constexpr std::uint16_t NoTileId = 0xffff;

// For example 5 has bit width 3 and gives 2; zero and negative values give 0.
int log2Floor(int value) { return value > 0 ? int(std::bit_width(unsigned(value))) - 1 : 0; }

// ceil(value ÷ 2^level) in single precision, as the level rectangles are defined.
int ceilShift(int value, int level) { return int(std::ceil(float(value)/float(1u << level))); }

// Word-by-word set algebra over the common words of the sets.
template<class F> void combine(const BitSetView& out, F&& f) {
    // `f` gets a word index and may read the old value of `out` at that index, since the word is
    // stored only after `f` returns. The sets it reads need at least as many words as `out`.
    auto words = out.words();
    for(std::size_t i = 0; i != words.size(); ++i) words[i] = f(i);
}

std::uint64_t population(const BitSetView& bits) {
    std::uint64_t count = 0;
    for(std::uint32_t word: bits.words()) count += std::popcount(word);
    return count;
}

}

// One empty grid and one empty indirection level stand in for an atlas without tiles. The move
// constructor starts from this state and swaps, so this is also what a moved-from atlas holds.
TileStackTextureAtlas::TileStackTextureAtlas() {
    _tileIdGrids.emplace_back();
    _indirectionLevels.emplace_back();
}

// Members are initialised in the order of their declaration, so `_tiles` has to be declared before
// `_virtualPacking`, which is built from it. Texels beyond the last whole tile are dropped by the
// division.
TileStackTextureAtlas::TileStackTextureAtlas(const Vector2i& tileSize, const Vector2i& size):
    _size{size}, _tileSize{tileSize}, _paddedTileSize{tileSize + Vector2i{4, 4}},
    _tiles{tileSize.x > 0 ? size.x/tileSize.x : 0, tileSize.y > 0 ? size.y/tileSize.y : 0},
    _virtualPacking{_tiles}
{
    /* Ids are 16-bit and 0xffff means "no tile", so the id space stops below it */
    _idSpace = int(std::min<long long>((long long)_tiles.x*_tiles.y, 0xffff));
    _freeTileIds = BitSet(std::size_t(_idSpace));
    _freeTileIds.setAll(true);
    _tileRefCounts.assign(std::size_t(_idSpace), 0);
    _tileLevels.assign(std::size_t(_idSpace), 0);

    // Without a current GL context the count stays at 1024, so the bookkeeping also works without
    // textures. Raising the limit above 2048 would overflow the 11 slot bits of an indirection
    // texel.
    _slotCount = 1024;
    if(GL::Context::hasCurrent()) {
        GLint maxLayers = 0;
        glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &maxLayers);
        if(maxLayers > 0) _slotCount = std::min(_slotCount, int(maxLayers));
    }
    _freeSlots = BitSet(std::size_t(_slotCount));
    _freeSlots.setAll(true);
    _slotTiles.assign(std::size_t(_slotCount), 0);

    // The shorter side decides, so that each grid has at least one row and one column: 64 × 32
    // tiles give 6 levels, the coarsest being 2 × 1.
    _mipCount = log2Floor(std::min(_tiles.x, _tiles.y)) + 1;
    std::size_t total = 0;
    for(int k = 0; k != _mipCount; ++k) total += std::size_t(_tiles.x >> k)*std::size_t(_tiles.y >> k);
    /* Uncovered cells hold 0xffff, never a tile id: 0 is a real id, and a position that no
       image covers (a coarse level above a small image, say) must not activate tile 0 */
    _tileIdStorage.assign(total, NoTileId);
    // The grids are views into `_tileIdStorage`, one level after the other. The storage therefore
    // gets its full size first and must not be resized afterwards, or the views would dangle.
    std::size_t offset = 0;
    for(int k = 0; k != _mipCount; ++k) {
        const std::size_t columns = std::size_t(_tiles.x >> k), rows = std::size_t(_tiles.y >> k);
        _tileIdGrids.emplace_back(_tileIdStorage.data() + offset, rows, columns, std::ptrdiff_t(columns*sizeof(std::uint16_t)));
        offset += rows*columns;
    }

    // Here the longer side decides, which gives the full chain of the indirection texture: 64 × 32
    // tiles have 7 levels here but only 6 tile id grids.
    const int indirectionLevels = log2Floor(std::max(_tiles.x, _tiles.y)) + 1;
    for(int k = 0; k != indirectionLevels; ++k) {
        const Vector2i levelSize = indirectionLevelSize(k);
        _indirectionLevels.emplace_back(std::size_t(levelSize.x)*std::size_t(levelSize.y), Tools::NoIndirection);
    }
}

TileStackTextureAtlas::TileStackTextureAtlas(CompressedPixelFormat format, const Vector2i& tileSize, const Vector2i& size, bool withMips):
    TileStackTextureAtlas{tileSize, size}
{
    // growTileArrays() builds its placeholder images with this format, so it has to be set before
    // the first reservation.
    _format = format;
    const GL::TextureFormat glFormat = GL::textureFormat(format);

    // Errors left over from earlier GL calls are drained, so that one reported below belongs to
    // these allocations.
    while(glGetError() != GL_NO_ERROR) {}
    Debug{} << "Creating tile stack texture atlas with size" << size << "and format" << glFormat
        << (size.x/tileSize.x)*size.y/tileSize.y << "tiles" << (withMips ? "with mips" : "without mips");

    /* The GL layer logs the GL error itself; storage that did not take leaves no levels */
    _cacheTexture = GL::Texture2DArray{};
    // Each layer is one slot and holds one padded tile. A single level is enough because the
    // coarser levels of an image are tiles of their own, in other slots.
    _cacheTexture.setMagnificationFilter(GL::SamplerFilter::Linear)
        .setMinificationFilter(GL::SamplerFilter::Linear, GL::SamplerMipmap::Nearest)
        .setWrapping(GL::SamplerWrapping::ClampToEdge)
        .setStorage(1, glFormat, {_paddedTileSize.x, _paddedTileSize.y, _slotCount});
    if(_cacheTexture.levelCount() == 0) {
        Error{} << "TileStackTextureAtlas::TileStackTextureAtlas(): Allocating tiles texture failed";
        LUMARA_INTERNAL_ASSERT(_cacheTexture.levelCount() != 0);
    }

    _indirectionTexture = GL::Texture2D{};
    // The texels are packed integers, which must not be blended; GL also treats an integer texture
    // with linear filtering as incomplete.
    _indirectionTexture.setMagnificationFilter(GL::SamplerFilter::Nearest)
        .setMinificationFilter(GL::SamplerFilter::Nearest, GL::SamplerMipmap::Nearest)
        .setWrapping(GL::SamplerWrapping::Repeat)
        .setStorage(int(_indirectionLevels.size()), GL::TextureFormat::R16UI, _tiles);
    if(_indirectionTexture.levelCount() == 0)
        Error{} << "TileStackTextureAtlas::TileStackTextureAtlas(): Allocating indirection texture failed";
}

TileStackTextureAtlas::~TileStackTextureAtlas() = default;

TileStackTextureAtlas::TileStackTextureAtlas(TileStackTextureAtlas&& other) noexcept: TileStackTextureAtlas{} {
    *this = std::move(other);
}

TileStackTextureAtlas& TileStackTextureAtlas::operator=(TileStackTextureAtlas&& other) noexcept {
    using std::swap;
    /* Vectors keep their heap storage when swapped, so the grid views stay valid */
    swap(_format, other._format);
    // Both moves go through this list, so a new member has to be added here or it stays behind
    // with the old object.
    swap(_size, other._size);
    swap(_tileSize, other._tileSize);
    swap(_paddedTileSize, other._paddedTileSize);
    swap(_tiles, other._tiles);
    swap(_slotCount, other._slotCount);
    swap(_mipCount, other._mipCount);
    // The storage has to change owner together with `_tileIdGrids` and `_imageMipViews`, which
    // both point into it.
    swap(_tileIdStorage, other._tileIdStorage);
    swap(_tileIdGrids, other._tileIdGrids);
    swap(_virtualPacking, other._virtualPacking);
    swap(_imageBounds, other._imageBounds);
    swap(_imageTileRanges, other._imageTileRanges);
    swap(_imageFirstMipView, other._imageFirstMipView);
    swap(_imageMipCounts, other._imageMipCounts);
    swap(_imageTileIds, other._imageTileIds);
    swap(_imageRemoved, other._imageRemoved);
    swap(_imageMipViews, other._imageMipViews);
    swap(_tileNames, other._tileNames);
    swap(_tileNameOfId, other._tileNameOfId);
    swap(_tileCount, other._tileCount);
    swap(_idSpace, other._idSpace);
    swap(_freeTileIds, other._freeTileIds);
    swap(_tileRefCounts, other._tileRefCounts);
    swap(_tileLevels, other._tileLevels);
    swap(_tileData, other._tileData);
    swap(_tileIndicesInCache, other._tileIndicesInCache);
    swap(_activeTiles, other._activeTiles);
    swap(_cachedTiles, other._cachedTiles);
    swap(_loadingTiles, other._loadingTiles);
    swap(_lockedTiles, other._lockedTiles);
    swap(_uploadedTiles, other._uploadedTiles);
    swap(_tilesToAdd, other._tilesToAdd);
    swap(_missingTiles, other._missingTiles);
    swap(_requestTiles, other._requestTiles);
    swap(_evictableTiles, other._evictableTiles);
    swap(_slotTiles, other._slotTiles);
    swap(_freeSlots, other._freeSlots);
    swap(_toCache, other._toCache);
    swap(_needed, other._needed);
    swap(_toEvict, other._toEvict);
    swap(_lastUploadCached, other._lastUploadCached);
    swap(_feedbackList, other._feedbackList);
    swap(_indirectionLevels, other._indirectionLevels);
    swap(_cacheTexture, other._cacheTexture);
    swap(_indirectionTexture, other._indirectionTexture);
    return *this;
}

// The clamp matters once the shorter side has run out: 64 × 32 tiles at level 6 give 1 × 1, where
// 32 >> 6 alone would be 0.
Vector2i TileStackTextureAtlas::indirectionLevelSize(int level) const {
    return {std::max(1, _tiles.x >> level), std::max(1, _tiles.y >> level)};
}

StridedArrayView2D<const std::uint16_t> TileStackTextureAtlas::tileIdGrid(int level) const {
    if(level < 0 || level >= int(_tileIdGrids.size())) return {};
    return _tileIdGrids[level];
}

// Skips zero words and counts trailing zeros in the first other one: with words 0 and 8 the result
// is 32 + 3 = 35. If that bit is not below `limit` the answer is −1, as for an empty set.
int TileStackTextureAtlas::lowestSetBit(const BitSetView& bits, std::size_t limit) {
    const auto words = bits.words();
    for(std::size_t i = 0; i != words.size() && i*32 < limit; ++i) {
        if(!words[i]) continue;
        const std::size_t bit = i*32 + std::size_t(std::countr_zero(words[i]));
        return bit < limit ? int(bit) : -1;
    }
    return -1;
}

// Brings everything indexed by tile id up to `_tileCount`, which the caller raises first. Nothing
// shrinks, so existing ids keep their state. The sets have to grow together because update() reads
// them at the same word index.
void TileStackTextureAtlas::growTileArrays() {
    const std::size_t count = std::size_t(_tileCount);
    if(_tileData.size() < count) _tileData.resize(count, CompressedImageView2D{_format, _tileSize, {}});
    if(_tileIndicesInCache.size() < count) _tileIndicesInCache.resize(count, NoSlot);
    if(_tileNameOfId.size() < count) _tileNameOfId.resize(count);
    for(BitSet* set: {&_activeTiles, &_cachedTiles, &_loadingTiles, &_lockedTiles, &_uploadedTiles, &_tilesToAdd, &_missingTiles,
                      &_requestTiles, &_evictableTiles})
        if(set->size() < count) set->resize(count);
}

/* Images */

int TileStackTextureAtlas::reserveImage(const Vector2i& size, StringIterable names) {
    // Partly covered tiles count as whole ones. An image of 300 × 100 texels with tiles of 128 ×
    // 128 needs 3 × 1 tiles and claims a square of 3 × 3.
    const int tx = int(std::ceil(float(size.x)/float(_tileSize.x)));
    const int ty = int(std::ceil(float(size.y)/float(_tileSize.y)));
    const int n = std::max(tx, ty);
    std::optional<Math::Range2D<std::uint16_t>> square;
    /* An empty image claims nothing and a square larger than the grid cannot fit */
    if(tx > 0 && ty > 0 && n <= std::min(_tiles.x, _tiles.y))
        square = _virtualPacking.insert(Vector2us{std::uint16_t(n), std::uint16_t(n)});
    if(!square) {
        Warning{} << "TileStackTextureAtlas::addImage(): insufficient virtual size, cannot add image of size:" << size;
        return -1;
    }
    const Vector2i p{square->min().x, square->min().y};

    // The lists below record views, counted ids, overwritten cells and new names, because the ids
    // can run out halfway through and the call then has to be rolled back.
    const std::size_t firstView = _imageMipViews.size();
    std::vector<std::uint16_t> ownIds;
    std::vector<std::pair<std::uint16_t*, std::uint16_t>> overwritten; // cell, previous id
    std::vector<std::pair<std::uint16_t, std::string_view>> newIds; // views into `names`
    std::size_t nameIndex = 0;
    bool outOfIds = false;
    int level = 0;
    // Names are consumed level by level from the finest, row by row. When they run out the walk
    // ends, and the image has only the levels reached so far.
    for(; nameIndex < names.size() && level < _mipCount && !outOfIds; ++level) {
        // Position and size are rounded up separately. An image 3 tiles wide at column 3 starts at
        // column 2 of level 1 and is 2 wide; if the grid has 6 columns, level 1 has 3, so only one
        // of the two is kept.
        const int startX = ceilShift(p.x, level), startY = ceilShift(p.y, level);
        const int width = ceilShift(tx, level), height = ceilShift(ty, level);
        const auto [gridRows, gridColumns] = _tileIdGrids[level].size();
        /* Rounding both position and size up can reach past the level's grid: such cells are
           dropped, and a level with nothing left in the grid ends the walk */
        const int keptWidth = std::max(0, std::min(startX + width, int(gridColumns)) - startX);
        const int keptHeight = std::max(0, std::min(startY + height, int(gridRows)) - startY);
        if(keptWidth == 0 || keptHeight == 0) break;
        const auto view = _tileIdGrids[level].slice(std::size_t(startY), std::size_t(startY + keptHeight),
                                                    std::size_t(startX), std::size_t(startX + keptWidth));
        // The loops run over the unclipped size because `names` has an entry for dropped cells
        // too.
        for(int row = 0; row != height && !outOfIds; ++row) for(int column = 0; column != width; ++column) {
            if(nameIndex == names.size()) break;
            const std::string_view name = names[nameIndex++];
            // The name has already been consumed at this point, which keeps the following names
            // aligned with their cells.
            if(row >= keptHeight || column >= keptWidth) continue;

            int id;
            // Equal names share one id, also across images, and with it one set of data and one
            // slot.
            if(auto found = _tileNames.find(name); found != _tileNames.end()) id = found->second;
            else {
                id = lowestSetBit(_freeTileIds, std::size_t(_idSpace));
                if(id < 0) { outOfIds = true; break; }
                _freeTileIds.reset(std::size_t(id));
                _tileNames.emplace(std::string{name}, id);
                newIds.emplace_back(std::uint16_t(id), name);
            }
            std::uint16_t& cell = view(std::size_t(row), std::size_t(column));
            // Because of the rounding a coarse cell may already hold the id of a neighbouring
            // image, so the old value is kept for the rollback.
            overwritten.emplace_back(&cell, cell);
            cell = std::uint16_t(id);
            // Counted once per cell written, and `ownIds` gets one entry per count, so a tile used
            // twice in an image is also released twice.
            ++_tileRefCounts[id];
            // A shared tile takes the coarsest level at which it appears, which decides its place
            // in the lists of update().
            _tileLevels[id] = std::max<std::uint8_t>(_tileLevels[id], std::uint8_t(level));
            ownIds.push_back(std::uint16_t(id));
        }
        _imageMipViews.push_back(view);
    }

    if(outOfIds) {
        /* Undo the whole call: cells, counts, names, ids and the square */
        for(auto it = overwritten.rbegin(); it != overwritten.rend(); ++it) *it->first = it->second;
        for(std::uint16_t id: ownIds) --_tileRefCounts[id];
        // Ids that existed before this call lose only the counts added here; new names give their
        // id back.
        for(const auto& [id, name]: newIds) {
            _tileNames.erase(_tileNames.find(name));
            _freeTileIds.set(id);
            _tileLevels[id] = 0;
        }
        _imageMipViews.resize(firstView);
        _virtualPacking.remove(*square);
        Error{} << "Virtual atlas size exceeded.";
        return -1;
    }

    /* Ids are handed out lowest first and reused, so the count is one past the highest id */
    for(const auto& entry: newIds) _tileCount = std::max(_tileCount, int(entry.first) + 1);
    // Has to come after `_tileCount` is raised and before the names are stored, since
    // `_tileNameOfId` may still be too short for a new id.
    growTileArrays();
    for(const auto& [id, name]: newIds) _tileNameOfId[id] = std::string{name};

    const int image = int(_imageBounds.size());
    _imageBounds.emplace_back(std::uint16_t(p.x*_tileSize.x), std::uint16_t(p.y*_tileSize.y),
                              std::uint16_t(size.x), std::uint16_t(size.y));
    // This range covers the tiles of the image, not the claimed square; removeImage() works the
    // square out again from the longer side.
    _imageTileRanges.emplace_back(Vector2us{std::uint16_t(p.x), std::uint16_t(p.y)},
                                  Vector2us{std::uint16_t(p.x + tx), std::uint16_t(p.y + ty)});
    // The views of all images lie in one list, where level k of an image is at its first view plus
    // k.
    _imageFirstMipView.push_back(std::uint32_t(firstView));
    _imageMipCounts.push_back(std::uint8_t(_imageMipViews.size() - firstView));
    _imageTileIds.push_back(std::move(ownIds));
    _imageRemoved.push_back(false);
    return image;
}

// Runs when the last reference is gone. The next reservation may hand the id to another name, so
// the state kept under it has to be reset here.
void TileStackTextureAtlas::releaseTile(std::uint16_t tile) {
    _freeTileIds.set(tile);
    // The stored name is the key for the erase, so it is cleared only afterwards.
    _tileNames.erase(_tileNameOfId[tile]);
    _tileNameOfId[tile].clear();
    _uploadedTiles.reset(tile);
    _loadingTiles.reset(tile);
    _activeTiles.reset(tile);
    _lockedTiles.reset(tile);
    _tileLevels[tile] = 0;
    _tileData[tile] = CompressedImageView2D{_format, _tileSize, {}};
    uncacheTile(tile);
}

void TileStackTextureAtlas::removeImage(int image) {
    LUMARA_ASSERT(image >= 0 && std::size_t(image) < _imageBounds.size(),
        "TileStackTextureAtlas::removeImage(): Cannot remove image that doesn't exit");
    // A second removal does nothing. The entry itself stays, so the indices of later images do not
    // shift.
    if(_imageRemoved[image]) return;
    _imageRemoved[image] = true;

    const auto range = _imageTileRanges[image];
    // For a range of 3 × 1 tiles this gives back the 3 × 3 square that reserveImage() claimed.
    const int n = std::max(range.sizeX(), range.sizeY());
    _virtualPacking.remove({range.min(), range.min() + Vector2us{std::uint16_t(n), std::uint16_t(n)}});

    for(std::uint16_t id: _imageTileIds[image]) {
        LUMARA_INTERNAL_ASSERT(id < _tileIndicesInCache.size());
        // Tiles that other images still use keep their id, data and slot.
        if(--_tileRefCounts[id] == 0) releaseTile(id);
    }
    // This also deactivates tiles shared with other images. Those need new feedback or an
    // activation, except for locked tiles, which update() makes active again.
    for(std::uint16_t id: _imageTileIds[image]) _activeTiles.reset(id);

    const std::uint32_t first = _imageFirstMipView[image];
    for(std::uint32_t k = 0; k != _imageMipCounts[image]; ++k) {
        const auto view = _imageMipViews[first + k];
        const auto [rows, columns] = view.size();
        for(std::size_t r = 0; r != rows; ++r) for(std::size_t c = 0; c != columns; ++c) {
            std::uint16_t& cell = view(r, c);
            if(cell < _tileCount) _activeTiles.reset(cell);
            /* Cells must never keep an id that is free again */
            if(cell < _idSpace && _freeTileIds[cell]) cell = NoTileId;
        }
        // The view is emptied in place, because erasing it would shift the first view of later
        // images.
        _imageMipViews[first + k] = {};
    }
    _imageMipCounts[image] = 0;
    _imageTileIds[image].clear();

    // The lists may name ids that were just freed. upload() has nothing to do until update() fills
    // them again.
    _toCache.clear();
    _needed.clear();
    _toEvict.clear();
}

void TileStackTextureAtlas::checkImage(int image) const {
    LUMARA_ASSERT(image >= 0 && std::size_t(image) < _imageBounds.size(),
        "TileStackTextureAtlas: invalid image" << image << "for" << _imageBounds.size() << "images");
}

// A removed image has zero levels, so it yields an empty view here, and loops over that view do
// nothing.
StridedArrayView2D<std::uint16_t> TileStackTextureAtlas::mipView(int image, int level) const {
    checkImage(image);
    if(level < 0 || level >= _imageMipCounts[image]) return {};
    return _imageMipViews[_imageFirstMipView[image] + std::uint32_t(level)];
}

StridedArrayView2D<const std::uint16_t> TileStackTextureAtlas::tileIndirectionImage(int image, int level) const {
    return mipView(image, level);
}

/* Tile data */

int TileStackTextureAtlas::tileId(std::string_view name) const {
    const auto found = _tileNames.find(name);
    return found == _tileNames.end() ? -1 : found->second;
}

bool TileStackTextureAtlas::uploadTile(std::string_view name, const CompressedImageView2D& data) {
    const int id = tileId(name);
    if(id < 0) {
        Error{} << "TileStackTextureAtlas::uploadTile(): Unknown tile hash";
        return false;
    }
    return uploadTile(id, data);
}

bool TileStackTextureAtlas::uploadTile(int tile, const CompressedImageView2D& data) {
    if(tile < 0 || std::size_t(tile) >= _tileData.size()) return false;
    // Nothing is sent to GL yet; cacheTile() does that when the tile gets a slot. A tile that
    // already has one keeps its old texels until it is evicted and cached again.
    _tileData[tile] = data;
    _uploadedTiles.set(std::size_t(tile));
    return true;
}

/* Tile state */

void TileStackTextureAtlas::activateTile(const Vector2ui& position, std::uint8_t level) {
    // `position` counts tiles of level 0 whatever `level` is. Position (5, 3) from level 1 on
    // activates cell (2, 1) of level 1, then (1, 0) of level 2 and so on, so that coarser tiles
    // can stand in for finer ones.
    for(int k = level; k < _mipCount; ++k) {
        const auto grid = _tileIdGrids[k];
        const std::size_t row = position.y >> k, column = position.x >> k;
        if(row >= grid.size().first || column >= grid.size().second) continue;
        const std::uint16_t id = grid(row, column);
        // `_tileCount` is at most 0xffff, so this test also rejects the marker of uncovered cells.
        if(id < _tileCount) _activeTiles.set(id);
    }
}

void TileStackTextureAtlas::deactivateTile(int tile) {
    // A locked tile becomes active again with the next update().
    if(isTile(tile)) _activeTiles.reset(std::size_t(tile));
}

void TileStackTextureAtlas::deactivateAll() {
    combine(_activeTiles, [&](std::size_t i) { return _lockedTiles.words()[i]; });
}

void TileStackTextureAtlas::setTileLocked(int tile, bool locked) {
    if(!isTile(tile)) return;
    // Unlocking leaves the tile active until something deactivates it.
    _lockedTiles.set(std::size_t(tile), locked);
    if(locked) _activeTiles.set(std::size_t(tile));
}

namespace {

template<class F> void forEachCell(const StridedArrayView2D<std::uint16_t>& view, F&& f) {
    const auto [rows, columns] = view.size();
    for(std::size_t r = 0; r != rows; ++r) for(std::size_t c = 0; c != columns; ++c) f(view(r, c));
}

}

void TileStackTextureAtlas::activateImage(int image) {
    // Checked here because the loop condition reads the level count before activateMip() gets to
    // check the index.
    checkImage(image);
    for(int k = 0; k != _imageMipCounts[std::size_t(image)]; ++k) activateMip(image, k);
}

void TileStackTextureAtlas::activateMip(int image, int level) {
    forEachCell(mipView(image, level), [&](std::uint16_t id) { if(id < _tileCount) _activeTiles.set(id); });
}

void TileStackTextureAtlas::deactivateMip(int image, int level) {
    forEachCell(mipView(image, level), [&](std::uint16_t id) { if(id < _tileCount) _activeTiles.reset(id); });
}

void TileStackTextureAtlas::lockMipTiles(int image, int level, bool locked) {
    forEachCell(mipView(image, level), [&](std::uint16_t id) { setTileLocked(id, locked); });
}

/* Streaming and feedback */

void TileStackTextureAtlas::evalTileFeedback(const Vector2i& size, std::span<const Vector4ui> pixels, unsigned layersUsed) {
    // Each layer is one component of the pixels, and there are four.
    LUMARA_INTERNAL_ASSERT(layersUsed <= 4);
    const int width = std::max(size.x, 0), height = std::max(size.y, 0);
    LUMARA_ASSERT(pixels.size() >= std::size_t(width)*std::size_t(height),
        "TileStackTextureAtlas::evalTileFeedback(): expected" << width*height << "pixels but got" << pixels.size());

    _feedbackList.clear();
    _feedbackList.reserve(std::size_t(std::max(0, std::int32_t(width*height)/4)));
    for(unsigned c = 0; c != layersUsed; ++c) {
        // A value is skipped when it equals the last one listed or the pixel above, whose value is
        // in the list already. Rows 7 7 9 and 7 9 9 give just 7 and 9. Duplicates that slip
        // through only set the same bit again.
        std::uint32_t last = Tools::NoTileFeedback;
        for(int y = 0; y != height; ++y) for(int x = 0; x != width; ++x) {
            const std::uint32_t v = pixels[std::size_t(y)*std::size_t(width) + std::size_t(x)][c];
            if(v == last || v == Tools::NoTileFeedback) continue;
            if(y > 0 && v == pixels[std::size_t(y - 1)*std::size_t(width) + std::size_t(x)][c]) continue;
            _feedbackList.push_back(v);
            last = v;
        }
    }

    for(const std::uint32_t v: _feedbackList) {
        const Tools::TileFeedback f = Tools::unpackTileFeedback(v);
        // The coordinates belong to the sampled level, not to level 0, so the shift is relative to
        // it. Column 6 with level 1 and end 4 activates columns 6, 3 and 1 of levels 1 to 3.
        for(std::uint32_t level = f.level; level < f.levelEnd && level < std::uint32_t(_mipCount); ++level) {
            const std::uint32_t i = level - f.level;
            const auto grid = _tileIdGrids[level];
            const std::size_t row = f.y >> i, column = f.x >> i;
            if(row >= grid.size().first || column >= grid.size().second) continue;
            const std::uint16_t id = grid(row, column);
            if(id < _tileCount) _activeTiles.set(id);
        }
    }
}

void TileStackTextureAtlas::listByLevel(const BitSetView& bits, std::vector<std::uint16_t>& out) const {
    const auto words = bits.words();
    for(std::size_t w = 0; w != words.size(); ++w) {
        std::uint32_t word = words[w];
        while(word) {
            // Takes the lowest set bit, and the next line clears it: bits 2 and 4 of word 1 give
            // ids 34 and 36.
            const std::size_t id = w*32 + std::size_t(std::countr_zero(word));
            word &= word - 1;
            if(id >= std::size_t(_tileCount)) break;
            out.push_back(std::uint16_t(id));
        }
    }
    // Fine levels come first and coarse ones last, with rising ids inside a level. upload() and
    // popNeededData() take from the end and so serve coarse tiles first, while eviction starts at
    // the front with the finest.
    std::stable_sort(out.begin(), out.end(), [&](std::uint16_t a, std::uint16_t b) {
        return _tileLevels[a] < _tileLevels[b];
    });
}

void TileStackTextureAtlas::update() {
    // These are views, not copies: once the locked tiles are merged into the active set, `active`
    // includes them for all the steps that follow.
    const auto active = _activeTiles.words(), locked = _lockedTiles.words(), cached = _cachedTiles.words(),
        uploaded = _uploadedTiles.words(), loading = _loadingTiles.words();
    combine(_activeTiles, [&](std::size_t i) { return active[i] | locked[i]; });
    combine(_missingTiles, [&](std::size_t i) { return active[i] & ~cached[i]; });
    const auto missing = _missingTiles.words();
    BitSet& request = _requestTiles;
    // A tile that is being loaded is not requested again. If finishLoading() is called without any
    // data having been uploaded, the tile returns to the request list.
    combine(request, [&](std::size_t i) { return missing[i] & ~uploaded[i] & ~loading[i]; });
    combine(_tilesToAdd, [&](std::size_t i) { return missing[i] & uploaded[i]; });
    BitSet& evictable = _evictableTiles;
    combine(evictable, [&](std::size_t i) { return cached[i] & ~active[i]; });

    const std::uint64_t freeSlots = population(_freeSlots), add = population(_tilesToAdd),
        req = population(request), ev = population(evictable);

    _toEvict.clear();
    _toEvict.reserve(ev);
    // Inactive tiles stay in their slots as long as the free slots can take all tiles to add.
    if(freeSlots < add) listByLevel(evictable, _toEvict);
    _toCache.clear();
    _toCache.reserve(add);
    listByLevel(_tilesToAdd, _toCache);
    _needed.clear();
    _needed.reserve(req);
    listByLevel(request, _needed);
}

void TileStackTextureAtlas::upload(std::uint64_t budget) {
    _lastUploadCached = 0;
    const std::int64_t freeSlots = std::int64_t(population(_freeSlots));
    // The budget counts tiles, not bytes.
    const std::int64_t m = std::int64_t(std::min<std::uint64_t>(budget, _toCache.size()));
    if(m == 0) return;

    // With 5 tiles to cache and 2 free slots this evicts 3, if that many are evictable. With
    // enough free slots the value is zero or negative and the loop does not run.
    const std::int64_t e = std::min<std::int64_t>(m - freeSlots, std::int64_t(_toEvict.size()));
    for(std::int64_t i = 0; i < e; ++i) uncacheTile(_toEvict[std::size_t(i)]);

    // Works on the end of the list, where the coarsest tiles are, so that finer cells soon have
    // something to fall back to.
    const std::size_t begin = _toCache.size() - std::size_t(m);
    for(std::size_t i = begin; i != _toCache.size(); ++i) {
        const std::uint16_t tile = _toCache[i];
        // cacheTile() also succeeds for a tile that is already resident, so the earlier state
        // decides whether it counts as newly cached.
        const bool hadSlot = _tileIndicesInCache[tile] != NoSlot;
        if(cacheTile(tile) && !hadSlot) ++_lastUploadCached;
        // The bits are cleared even when no slot was found; the next update() derives them again
        // from the active and cached sets.
        _tilesToAdd.reset(tile);
        _missingTiles.reset(tile);
    }
    // The tiles beyond the budget remain for the next call, which can go on without an update() in
    // between.
    _toCache.resize(begin);

    // All images are rewritten because a cached or evicted tile may be shared by several of them.
    for(std::size_t image = 0; image != _imageBounds.size(); ++image)
        for(int k = int(_imageMipCounts[image]) - 1; k >= 0; --k) updateMipIndirection(int(image), k);
}

std::uint16_t TileStackTextureAtlas::popNeededData() {
    if(_needed.empty()) return 0xffff;
    const std::uint16_t tile = _needed.back();
    _needed.pop_back();
    // The mark keeps update() from listing the tile again until finishLoading() clears it.
    _loadingTiles.set(tile);
    return tile;
}

void TileStackTextureAtlas::finishLoading(int tile) {
    if(isTile(tile)) _loadingTiles.reset(std::size_t(tile));
}

bool TileStackTextureAtlas::cacheTile(int tile) {
    if(tile < 0) return false;
    LUMARA_INTERNAL_ASSERT(std::size_t(tile) < _tileIndicesInCache.size());
    // A resident tile is not uploaded again.
    if(_tileIndicesInCache[tile] != NoSlot) {
        _cachedTiles.set(std::size_t(tile));
        return true;
    }
    if(!_uploadedTiles[std::size_t(tile)]) return false;
    const int slot = lowestSetBit(_freeSlots, std::size_t(_slotCount));
    if(slot < 0) return false;

    // Without texture storage the slot is still assigned, so the bookkeeping does not depend on
    // GL.
    if(_cacheTexture.levelCount())
        _cacheTexture.setCompressedSubImage(0, {0, 0, slot}, _tileData[tile]);
    // The free set, both directions of the tile and slot mapping and the cached set have to change
    // together; uncacheTile() reverses the same four.
    _freeSlots.reset(std::size_t(slot));
    _tileIndicesInCache[tile] = std::uint16_t(slot);
    _slotTiles[slot] = std::uint16_t(tile);
    _cachedTiles.set(std::size_t(tile));
    return true;
}

bool TileStackTextureAtlas::uncacheTile(int tile) {
    if(tile < 0) return false;
    LUMARA_INTERNAL_ASSERT(std::size_t(tile) < _tileIndicesInCache.size());
    const std::uint16_t slot = _tileIndicesInCache[tile];
    if(slot == NoSlot) return false;
    _freeSlots.set(slot);
    _tileIndicesInCache[tile] = NoSlot;
    // 0 is also a real tile id, so `_freeSlots` has to be asked whether a slot is in use.
    _slotTiles[slot] = 0;
    _cachedTiles.reset(std::size_t(tile));
    return true;
}

void TileStackTextureAtlas::cacheMipTiles(int image, int level) {
    const auto view = mipView(image, level);
    const auto [rows, columns] = view.size();
    for(std::size_t r = 0; r != rows; ++r) for(std::size_t c = 0; c != columns; ++c)
        if(!cacheTile(view(r, c))) break;
}

void TileStackTextureAtlas::uncacheMipTiles(int image, int level) {
    forEachCell(mipView(image, level), [&](std::uint16_t id) { uncacheTile(id); });
}

std::uint16_t TileStackTextureAtlas::slotOfCell(std::uint16_t tile) const {
    // The marker of uncovered cells lies beyond the array, which has at most 0xffff entries, and
    // so yields no slot.
    return tile < _tileIndicesInCache.size() ? _tileIndicesInCache[tile] : NoSlot;
}

// Paints the level from coarse to fine: the buffer starts out with the coarsest tile, then each
// finer level down to `level` overwrites the cells where it has a tile in a slot. Slot changes
// made through cacheTile() or uncacheTile() reach the texels only when this runs.
void TileStackTextureAtlas::updateMipIndirection(int image, int level) {
    checkImage(image);
    const int n = _imageMipCounts[std::size_t(image)];
    if(level < 0 || level >= n) return;
    const auto coarsest = mipView(image, n - 1);
    const std::uint16_t s0 = coarsest.empty() ? NoSlot : slotOfCell(coarsest(0, 0));

    const auto viewK = mipView(image, level);
    const std::size_t hk = viewK.size().first, wk = viewK.size().second;
    // With 4 levels, level 1 and the coarsest tile in slot 5, the difference is 2 and the texel is
    // 5 + 2 × 2048 = 4101.
    std::vector<std::uint16_t> buffer(wk*hk, s0 == NoSlot ? Tools::NoIndirection : Tools::packIndirectionTexel(s0, std::uint32_t(n - 1 - level)));

    for(int o = n - 2; o >= level; --o) {
        const auto viewO = mipView(image, o);
        const std::size_t ho = viewO.size().first, wo = viewO.size().second;
        if(!ho || !wo) continue;
        // One cell of level `o` stands for `scale` cells of this level per axis. If `viewO` has 2
        // rows and this level 4, scale and span are 2 and row 1 paints rows 2 and 3.
        const std::size_t scale = std::size_t(1) << (o - level);
        const std::size_t spanRows = hk/ho, spanColumns = wk/wo;
        for(std::size_t r = 0; r != ho; ++r) for(std::size_t c = 0; c != wo; ++c) {
            const std::uint16_t slot = slotOfCell(viewO(r, c));
            // Leaves the texel that a coarser level has painted.
            if(slot == NoSlot) continue;
            LUMARA_INTERNAL_ASSERT(slot < 2048);
            const std::uint16_t texel = Tools::packIndirectionTexel(slot, std::uint32_t(o - level));
            for(std::size_t y = r*scale; y < std::min(r*scale + spanRows, hk); ++y)
                for(std::size_t x = c*scale; x < std::min(c*scale + spanColumns, wk); ++x)
                    buffer[y*wk + x] = texel;
        }
    }

    /* Into the level's copy of the indirection texture, clipped to the level */
    const auto start = _imageTileRanges[std::size_t(image)].min();
    // Rounded up exactly as in reserveImage(), so that the texels line up with the tile id cells.
    const int offsetX = ceilShift(start.x, level), offsetY = ceilShift(start.y, level);
    if(level >= int(_indirectionLevels.size())) return;
    const Vector2i levelSize = indirectionLevelSize(level);
    const int keptWidth = std::max(0, std::min(int(wk), levelSize.x - offsetX));
    const int keptHeight = std::max(0, std::min(int(hk), levelSize.y - offsetY));
    if(!keptWidth || !keptHeight) return;
    // This copy is kept up to date even when there is no indirection texture.
    auto& texels = _indirectionLevels[level];
    for(int y = 0; y != keptHeight; ++y)
        for(int x = 0; x != keptWidth; ++x)
            texels[std::size_t(offsetY + y)*std::size_t(levelSize.x) + std::size_t(offsetX + x)] = buffer[std::size_t(y)*wk + std::size_t(x)];

    if(_indirectionTexture.levelCount()) {
        /* The rows of the image's rectangle, tightly packed */
        std::vector<std::uint16_t> rows(std::size_t(keptWidth)*std::size_t(keptHeight));
        for(int y = 0; y != keptHeight; ++y)
            std::copy_n(buffer.data() + std::size_t(y)*wk, keptWidth, rows.data() + std::size_t(y)*std::size_t(keptWidth));
        PixelStorage storage;
        // Rows of 16-bit texels are packed without padding. Three texels take 6 bytes, and with an
        // alignment of 4 each row would be read as 8.
        storage.setAlignment(2);
        _indirectionTexture.setSubImage(level, {offsetX, offsetY}, ImageView2D{storage, PixelFormat::R16UI, {keptWidth, keptHeight},
            {reinterpret_cast<const char*>(rows.data()), rows.size()*sizeof(std::uint16_t)}});
    }
}

TileStackTextureAtlas::Statistics TileStackTextureAtlas::statistics() const {
    // The initialisers follow the field order of Statistics. The eviction and cache counts are
    // list lengths, and the last value counts feedback entries after duplicates were skipped.
    return {population(_tilesToAdd), population(_activeTiles), population(_lockedTiles),
            _toEvict.size(), _toCache.size(), population(_freeSlots), _feedbackList.size()};
}

}
