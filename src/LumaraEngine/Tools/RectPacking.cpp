/*
 * Hands out rectangles from a fixed area by keeping a list of free ones. `insert` takes a free
 * rectangle, cuts the request from its minimum corner and puts up to two leftovers back; `remove`
 * returns a rectangle and merges it with free neighbours. The order of the list matters, because
 * `insert` searches it from both ends.
 */
#include "LumaraEngine/Tools/RectPacking.h"

#include <utility>

#include "Base/Assert.h"

namespace LumaraEngine {

namespace {

using Rect = Math::Range2D<std::uint16_t>;

// Widened first, because 16-bit factors promote to int and 65535 * 65535 would overflow it.
std::uint32_t area(const Rect& rect) {
    return std::uint32_t(rect.sizeX())*std::uint32_t(rect.sizeY());
}

}

RectPacking::RectPacking(const Vector2us& size): _size{size} {
    _freeRects.push_back(Rect{Vector2us{0, 0}, size});
}

RectPacking::RectPacking(const Vector2i& size) {
    // Checked before the narrowing below, which would turn 65536 into 0.
    LUMARA_ASSERT(size.x >= 1 && size.x <= 65534 && size.y >= 1 && size.y <= 65534,
        "RectPacking::RectPacking(): Invalid size for unsigned short dimensions.");
    _size = size;
    _freeRects.push_back(Rect{Vector2us{0, 0}, Vector2us{size}});
}

RectPacking::RectPacking(RectPacking&& other) noexcept:
    _freeRects{std::move(other._freeRects)}, _size{std::exchange(other._size, Vector2i{})}
{
    // The moved-from object has no free rectangles, so `insert` on it finds nothing and
    // `occupancy` gives 1.
    other._freeRects.clear();
}

RectPacking& RectPacking::operator=(RectPacking&& other) noexcept {
    std::swap(_freeRects, other._freeRects);
    std::swap(_size, other._size);
    return *this;
}

void RectPacking::removeFreeRect(std::size_t index) {
    // Fills the gap with the last entry, which is quick but changes the list order.
    _freeRects[index] = _freeRects.back();
    _freeRects.pop_back();
}

std::optional<Rect> RectPacking::insert(const Vector2us& size) {
    const std::uint16_t w = size.x, h = size.y;

    /* From the front: an exact fit wins at once; otherwise remember the first rectangle that
       matches in one dimension and is large enough in the other. */
    std::size_t found = _freeRects.size();
    std::size_t oneSided = _freeRects.size();
    for(std::size_t i = 0; i != _freeRects.size(); ++i) {
        const std::uint16_t fw = _freeRects[i].sizeX(), fh = _freeRects[i].sizeY();
        if(fw == w && fh == h) {
            found = i;
            break;
        }
        // A fit in one dimension leaves at most one leftover instead of two.
        if(oneSided == _freeRects.size() && ((fh == h && fw >= w) || (fw == w && fh >= h)))
            oneSided = i;
    }
    if(found == _freeRects.size()) found = oneSided;

    /* Otherwise from the back, where the smaller leftovers of earlier splits sit */
    if(found == _freeRects.size()) {
        for(std::size_t i = _freeRects.size(); i != 0; --i) {
            const Rect& free = _freeRects[i - 1];
            if(free.sizeX() >= w && free.sizeY() >= h) {
                found = i - 1;
                break;
            }
        }
    }
    if(found == _freeRects.size()) return {};

    // Copied, because removing the entry overwrites or drops its slot.
    const Rect free = _freeRects[found];
    removeFreeRect(found);

    const std::uint16_t x = std::uint16_t(free.min().x + w);
    const std::uint16_t y = std::uint16_t(free.min().y + h);
    const bool roomRight = free.sizeX() != w;
    const bool roomBelow = free.sizeY() != h;
    if(roomRight && !roomBelow) {
        _freeRects.push_back(Rect{{x, free.min().y}, {free.max().x, y}});
    } else if(roomBelow && !roomRight) {
        _freeRects.push_back(Rect{{free.min().x, y}, {x, free.max().y}});
    } else if(roomRight && roomBelow) {
        /* The smaller piece goes last so that the search from the back tries it first */
        const Rect right{{x, free.min().y}, free.max()};
        const Rect below{{free.min().x, y}, {x, free.max().y}};
        // Placing 30x20 in 100x100 leaves 70x100 on the right and 30x80 below, so the one below
        // goes last.
        if(area(below) > area(right)) {
            _freeRects.push_back(below);
            _freeRects.push_back(right);
        } else {
            _freeRects.push_back(right);
            _freeRects.push_back(below);
        }
    }

    return Rect{free.min(), Vector2us{x, y}};
}

// The range must not overlap free space, since the merge test relies on areas alone. Giving back
// that 30x20 piece merges with 30x80 (600 + 2400 = 3000), then with 70x100 into the full 100x100.
void RectPacking::remove(const Rect& range) {
    LUMARA_ASSERT(range.min().x < range.max().x && range.min().y < range.max().y,
        "RectPacking::remove(): Invalid range");

    Rect merged = range;
    /* Two non-overlapping rectangles whose bounding box has exactly their summed area share a
       full edge; merge and rescan, so that chains of pieces collapse. */
    for(std::size_t i = 0; i != _freeRects.size(); ) {
        const Rect& free = _freeRects[i];
        const Rect bounds{glm::min(free.min(), merged.min()), glm::max(free.max(), merged.max())};
        if(std::uint64_t(area(bounds)) == std::uint64_t(area(free)) + area(merged)) {
            removeFreeRect(i);
            merged = bounds;
            // The grown rectangle may now fit entries that were passed over before.
            i = 0;
        } else ++i;
    }
    _freeRects.push_back(merged);
}

float RectPacking::occupancy() const {
    if(_freeRects.empty()) return 1.0f;
    // Only the last free rectangle is counted, not the sum of all.
    return 1.0f - float(area(_freeRects.back()))/float(std::uint32_t(_size.x)*std::uint32_t(_size.y));
}

}
