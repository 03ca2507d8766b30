/*
 * Keeps the bookkeeping for a byte buffer cut into adjoining regions and moves the buffer's bytes
 * to match changes of layout. A partition holds offsets and sizes but no data; callers pass the
 * buffer in. Adding a region fills the next unused slot and advances the end offset, so capacity
 * must be reserved first. The free functions leave the caller's partitions unchanged, so removing
 * regions takes one call for the data and one for the bookkeeping.
 */
#include "LumaraEngine/Utils/MemoryPartition.h"

#include <cstring>
#include <memory>

namespace LumaraEngine::Utils {

// May reallocate, so views taken earlier from offsets() or sizes() must not be used afterwards.
MemoryPartition& MemoryPartition::reserveRegions(std::size_t n) {
    _regions.resize(_regions.size() + n, Region{0, 0});
    return *this;
}

void MemoryPartition::addRegionBytes(std::size_t bytes, bool checkAlignment) {
    LUMARA_ASSERT(_usedCount < _regions.size(),
        "MemoryPartition::addRegion(): exceeded initialized region count");
    // Tests where the region starts, not its length: a 3 byte region at offset 0 passes, and the
    // next one fails at offset 3.
    LUMARA_ASSERT(!checkAlignment || _endOffset % 4 == 0,
        "MemoryPartition::addRegion(): region is not 4 byte aligned.");
    _regions[_usedCount++] = Region{_endOffset, bytes};
    _endOffset += bytes;
}

std::span<char> MemoryPartition::addRegion(std::size_t bytes, std::span<char> data, bool checkAlignment) {
    const std::size_t index = _usedCount;
    addRegionBytes(bytes, checkAlignment);
    const Region r = checkedRegion(index, data.size());
    char* first = data.data() + r.offset;
    if(checkAlignment) checkDataAlignment(first);
    return {first, std::size_t(r.size)};
}

std::span<char> MemoryPartition::addFinalRegion(std::span<char> data, bool checkAlignment) {
    // Also keeps the subtraction below from wrapping. With 20 bytes of data and an end offset of
    // 12 the region gets 8 bytes.
    LUMARA_ASSERT(data.size() >= _endOffset,
        "MemoryPartition::addFinalRegion(): data size smaller than current offset");
    return addRegion(std::size_t(data.size() - _endOffset), data, checkAlignment);
}

MemoryPartition::Region MemoryPartition::checkedRegion(std::size_t index, std::size_t dataSize) const {
    LUMARA_INTERNAL_ASSERT(index < _regions.size());
    const Region r = _regions[index];
    LUMARA_ASSERT(r.offset + r.size <= dataSize, "MemoryPartition::region(): region" << index
        << "of" << r.size << "bytes at offset" << r.offset << "lies beyond the" << dataSize << "bytes of data");
    return r;
}

void MemoryPartition::checkDataAlignment(const char* data) {
    LUMARA_ASSERT(reinterpret_cast<std::uintptr_t>(data) % 4 == 0,
        "MemoryPartition::addRegion(): region data is not 4 byte aligned.");
}

MemoryPartition& MemoryPartition::removeRegions(std::size_t first, std::size_t count) {
    if(!count) return *this;
    LUMARA_ASSERT(first + count <= _usedCount,
        "MemoryPartition::removeRegions(): Can't remove more regions than size");
    const Region& last = _regions[first + count - 1];
    // Computed before the shift overwrites these entries. With sizes 4, 8 and 12, removing region
    // 1 gives 4 + 8 - 4 = 8; the last region's offset falls from 12 to 4 and the end offset
    // becomes 16.
    const std::uint64_t removed = last.offset + last.size - _regions[first].offset;

    for(std::size_t i = first + count; i != _regions.size(); ++i)
        _regions[i - count] = _regions[i];
    _usedCount -= count;
    // Stops at the used count, since subtracting from the zero offset of an unused slot would
    // wrap.
    for(std::size_t i = first; i < _usedCount; ++i)
        _regions[i].offset -= removed;

    _endOffset = _usedCount ? _regions[_usedCount - 1].offset + _regions[_usedCount - 1].size : 0;
    return *this;
}

// Strides over whole Regions inside the partition's own vector, so the view must not outlive the
// partition. It spans the capacity; loops over used regions need usedRegionCount() as their bound.
StridedArrayView<const std::uint64_t> MemoryPartition::offsets() const {
    return {_regions.empty() ? nullptr : &_regions[0].offset, _regions.size(), std::ptrdiff_t(sizeof(Region))};
}

StridedArrayView<const std::uint64_t> MemoryPartition::sizes() const {
    return {_regions.empty() ? nullptr : &_regions[0].size, _regions.size(), std::ptrdiff_t(sizeof(Region))};
}

void removeRegions(MemoryPartition partition, std::span<char> data, std::uint32_t first, std::uint32_t count) {
    if(!count) return;
    LUMARA_INTERNAL_ASSERT(first + count <= partition.usedRegionCount());
    const auto offsets = partition.offsets();
    const auto sizes = partition.sizes();
    const std::uint64_t begin = offsets[first];
    const std::uint64_t end = offsets[first + count - 1] + sizes[first + count - 1];
    LUMARA_INTERNAL_ASSERT(end <= data.size());
    // Counts to the end of data, not of the last region. With sizes 4, 8 and 12 in 24 bytes,
    // removing region 1 moves 12 bytes from 12 to 4 and zeroes the 8 bytes from 16.
    const std::size_t tail = std::size_t(data.size() - end);
    /* Regions of no bytes in empty data: nothing to move, and no pointer to pass */
    if(end == begin) return;
    std::memmove(data.data() + begin, data.data() + end, tail);
    std::memset(data.data() + begin + tail, 0, std::size_t(end - begin));
}

void moveRegions(const MemoryPartition& from, const MemoryPartition& to, std::span<char> data) {
    LUMARA_ASSERT(from.usedRegionCount() == to.usedRegionCount(),
        "moveRegions(): Can't move partitions with different region counts");
    const auto fromOffsets = from.offsets();
    const auto fromSizes = from.sizes();
    const auto toOffsets = to.offsets();
    /* Last to first, so that no region is overwritten before it moved. Region 0 starts at 0 in
       both layouts and stays. */
    for(std::size_t i = from.usedRegionCount(); i-- > 1; ) {
        const std::uint64_t source = fromOffsets[i];
        const std::uint64_t target = toOffsets[i];
        if(source == target) continue;
        /* The layout may only grow; a region moving down would zero a negative range */
        LUMARA_INTERNAL_ASSERT(target > source && target + fromSizes[i] <= data.size());
        // A region that shifts by less than its size overlaps its old place, hence memmove().
        // Moving 12 bytes from 4 to 8 leaves bytes 4 to 7 to be zeroed.
        std::memmove(data.data() + target, data.data() + source, std::size_t(fromSizes[i]));
        std::memset(data.data() + source, 0, std::size_t(target - source));
    }
}

void copyRegions(const MemoryPartition& from, const MemoryPartition& to, std::span<const char> source,
    std::span<char> target, std::span<const std::uint64_t> targetOffsets)
{
    LUMARA_ASSERT(from.usedRegionCount() == to.usedRegionCount(),
        "copyRegions(): Can't copy partitions with different region counts");
    LUMARA_ASSERT(targetOffsets.size() == from.usedRegionCount(),
        "copyRegions(): Offset count did not match region counts");
    const auto fromOffsets = from.offsets();
    const auto fromSizes = from.sizes();
    const auto toOffsets = to.offsets();
    const auto toSizes = to.sizes();
    for(std::size_t i = 0; i != from.usedRegionCount(); ++i) {
        // The first test keeps the subtraction from wrapping. A target region of 20 bytes with
        // offset 8 needs a source region of exactly 12.
        LUMARA_ASSERT(targetOffsets[i] <= toSizes[i] && fromSizes[i] == toSizes[i] - targetOffsets[i],
            "copyRegions(): Region size did not match");
        LUMARA_INTERNAL_ASSERT(fromOffsets[i] + fromSizes[i] <= source.size() &&
                               toOffsets[i] + toSizes[i] <= target.size());
        if(fromSizes[i])
            std::memcpy(target.data() + toOffsets[i] + targetOffsets[i],
                        source.data() + fromOffsets[i], std::size_t(fromSizes[i]));
    }
}

void moveDataRange(std::span<char> data, std::uint32_t from, std::uint32_t count, std::uint32_t to) {
    // Widened to 64 bits so that from + count cannot wrap.
    LUMARA_ASSERT(std::uint64_t(from) + count <= data.size() && to <= data.size(),
        "moveDataRange(): range of" << count << "bytes from" << from << "to" << to
        << "lies outside the" << data.size() << "bytes of data");
    // A `to` equal to from + count passes: nothing shifts and the block is written back where it
    // was.
    LUMARA_ASSERT(!(to > from && to < std::uint64_t(from) + count),
        "moveDataRange(): destination" << to << "lies inside the moved range from" << from
        << "of" << count << "bytes");
    if(!count || to == from) return;
    const std::unique_ptr<char[]> block{new char[count]};
    std::memcpy(block.get(), data.data() + from, count);
    if(from < to) {
        // For "abcdef" with from 1, count 2 and to 5, "de" moves down to 1 and the saved "bc"
        // lands at 5 - 2 = 3, giving "adebcf".
        std::memmove(data.data() + from, data.data() + from + count, to - from - count);
        std::memcpy(data.data() + to - count, block.get(), count);
    } else {
        // For "abcdef" with from 3, count 2 and to 1, "bc" moves up to 3 and the saved "de" lands
        // at 1, giving "adebcf".
        std::memmove(data.data() + to + count, data.data() + to, from - to);
        std::memcpy(data.data() + to, block.get(), count);
    }
}

}
