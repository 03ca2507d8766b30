#pragma once
// `Utils::MemoryPartition`: cuts one byte buffer into consecutive typed regions. It is the storage
// scheme of the scene graph and of every component manager: their whole state is one buffer, and
// the order and sizes of the regions added here fix that buffer's stored byte layout.
//
// Layout rules: regions follow each other in the order they are added, region 0 at offset 0, each
// starting exactly where the previous one ends (no padding); a region of `count` elements of T is
// count × sizeof(T) bytes; alignment is checked, never produced.

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "Base/Assert.h"
#include "Base/StridedArrayView.h"

namespace LumaraEngine::Utils {

class MemoryPartition {
public:
    struct Region {
        std::uint64_t offset; // bytes from the start of the partitioned data
        std::uint64_t size;   // bytes
    };

    // A partition with room for `regionCapacity` regions (all zeroed), none used yet.
    explicit MemoryPartition(std::size_t regionCapacity = 0): _regions(regionCapacity, Region{0, 0}) {}

    // Grows the region capacity by `n` zeroed regions; used count and end offset stay.
    MemoryPartition& reserveRegions(std::size_t n);

    // Adds a region of `count` elements of T after the last one. Aborts with
    // "MemoryPartition::addRegion(): exceeded initialized region count" when the capacity is used
    // up and, with `checkAlignment`, "MemoryPartition::addRegion(): region is not 4 byte aligned."
    // when the region would not start at a multiple of 4.
    template<class T> MemoryPartition& addRegion(std::size_t count, bool checkAlignment = true) {
        addRegionBytes(count*sizeof(T), checkAlignment);
        return *this;
    }

    // Adds a region of `bytes` bytes and returns it as a view inside `data`; with `checkAlignment`
    // additionally aborts with "MemoryPartition::addRegion(): region data is not 4 byte aligned."
    // when the view's address is not a multiple of 4.
    std::span<char> addRegion(std::size_t bytes, std::span<char> data, bool checkAlignment = true);

    // Adds a last region holding all of `data` from the end offset on. Aborts with
    // "MemoryPartition::addFinalRegion(): data size smaller than current offset" when data ends
    // before the end offset.
    std::span<char> addFinalRegion(std::span<char> data, bool checkAlignment = true);

    // Region `index` of `data` seen as elements of T (const T for read-only data). The index must be
    // below the region capacity ("Assertion index < _regions.size() failed ..."); with
    // `checkAlignment` an address that is not a multiple of 4 aborts with the addRegion message.
    template<class T> std::span<T> region(std::size_t index,
        std::span<std::conditional_t<std::is_const_v<T>, const char, char>> data,
        bool checkAlignment = true) const
    {
        const Region r = checkedRegion(index, data.size());
        LUMARA_ASSERT(r.size % sizeof(T) == 0, "MemoryPartition::region(): region of" << r.size
            << "bytes is not a multiple of the element size" << sizeof(T));
        auto* first = data.data() + r.offset;
        if(checkAlignment) checkDataAlignment(first);
        return {reinterpret_cast<T*>(first), std::size_t(r.size/sizeof(T))};
    }

    // Removes `count` regions starting at `first` from the bookkeeping (the data is not moved):
    // the regions after them move down and their offsets drop by the removed bytes. Aborts with
    // "MemoryPartition::removeRegions(): Can't remove more regions than size" when first + count
    // exceeds the used count.
    MemoryPartition& removeRegions(std::size_t first, std::size_t count);

    std::size_t usedRegionCount() const { return _usedCount; }
    std::size_t regionCapacity() const { return _regions.size(); }
    // The byte offset just past the last used region (0 when none is used).
    std::uint64_t endOffset() const { return _endOffset; }

    // Offsets and sizes of all regions up to the capacity (unused ones included), 16 bytes apart.
    StridedArrayView<const std::uint64_t> offsets() const;
    StridedArrayView<const std::uint64_t> sizes() const;

private:
    void addRegionBytes(std::size_t bytes, bool checkAlignment);
    Region checkedRegion(std::size_t index, std::size_t dataSize) const;
    static void checkDataAlignment(const char* data);

    std::vector<Region> _regions;
    std::size_t _usedCount = 0;
    std::uint64_t _endOffset = 0;
};

// Removes regions [first, first + count) of `partition` from `data`: the bytes after them move down
// to where region `first` began and the freed tail of `data` is zeroed. Pass the partition as it
// was before its own removeRegions(). Aborts with
// "Assertion first + count <= partition.usedRegionCount() failed ..." on a range past the used ones.
void removeRegions(MemoryPartition partition, std::span<char> data, std::uint32_t first, std::uint32_t count);

// Moves each region of `data` from its place in `from` to its place in `to` (a layout that only
// grows), last region first, zeroing the gaps left behind. Aborts with
// "moveRegions(): Can't move partitions with different region counts".
void moveRegions(const MemoryPartition& from, const MemoryPartition& to, std::span<char> data);

// Copies each region of `source` (laid out by `from`) into the tail of the matching region of
// `target` (laid out by `to`) that starts targetOffsets[i] bytes into it. Aborts with
// "copyRegions(): Can't copy partitions with different region counts",
// "copyRegions(): Offset count did not match region counts" or
// "copyRegions(): Region size did not match".
void copyRegions(const MemoryPartition& from, const MemoryPartition& to, std::span<const char> source,
    std::span<char> target, std::span<const std::uint64_t> targetOffsets);

// Moves the block data[from, from + count) in front of the byte that stood at position `to`
// (element indices times the element size). `to` must not lie strictly inside the block and the
// block and `to` must lie within data, else the call aborts.
void moveDataRange(std::span<char> data, std::uint32_t from, std::uint32_t count, std::uint32_t to);

}
