#pragma once
// Hands out rectangles from an area of at most 65534 × 65534 cells and takes them back: a list of
// free rectangles split guillotine-style. The texture atlas keeps one per layer (in compression
// blocks), the tile-stack atlas one for its virtual space (in tiles).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Base/MathTypes.h"
#include "Base/Range.h"

namespace LumaraEngine {

class RectPacking {
public:
    // An empty packer: size (0, 0) and no free rectangle, so every insertion fails.
    RectPacking() = default;
    // An area of `size` cells, one free rectangle covering it.
    explicit RectPacking(const Vector2us& size);
    // The same for a 32-bit size; both components must lie in 1..65534, else aborts with
    // "RectPacking::RectPacking(): Invalid size for unsigned short dimensions.".
    explicit RectPacking(const Vector2i& size);

    RectPacking(const RectPacking&) = delete;
    RectPacking& operator=(const RectPacking&) = delete;
    RectPacking(RectPacking&& other) noexcept;
    RectPacking& operator=(RectPacking&& other) noexcept;

    // Claims a rectangle of exactly `size` and returns it (max exclusive); empty when nothing fits,
    // in which case the free list is unchanged.
    std::optional<Math::Range2D<std::uint16_t>> insert(const Vector2us& size);

    // Gives back a rectangle received from `insert`, merging it with free neighbours that share a
    // full edge. Aborts with "RectPacking::remove(): Invalid range" when it is empty in either
    // direction.
    void remove(const Math::Range2D<std::uint16_t>& range);

    // A quick estimate of how full the area is: 1 − area of the last free rectangle ÷ total area.
    // 1 with no free rectangle.
    float occupancy() const;

    // The width and height of the whole area in cells.
    Vector2i size() const { return _size; }
    // The free rectangles in list order (the searches run from both ends).
    std::span<const Math::Range2D<std::uint16_t>> freeRects() const { return _freeRects; }

private:
    // Removes entry `index` by moving the last entry into its place.
    void removeFreeRect(std::size_t index);

    std::vector<Math::Range2D<std::uint16_t>> _freeRects;
    Vector2i _size{};
};

}
