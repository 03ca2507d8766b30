/*
 * Checks how a MemoryPartition lays out consecutive byte regions, and how the free functions in
 * Utils edit bytes described by such layouts. The partition records offsets and sizes, while the
 * data is passed as a span to the calls that need it. Small helpers build partitions from plain
 * byte sizes, read them back as offset and size pairs, and supply aligned buffers in which each
 * byte starts out holding its own index, so a moved byte shows where it came from. The first tests
 * build layouts and typed views, the later ones remove, move and copy regions, and refused calls
 * are matched by their messages.
 */
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "LumaraEngine/Utils/MemoryPartition.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using Utils::MemoryPartition;

namespace {

using Regions = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Walks the used count, not the capacity, so slots that were reserved but not filled stay out of
// the comparison.
Regions usedRegions(const MemoryPartition& partition) {
    Regions regions;
    for(std::size_t i = 0; i != partition.usedRegionCount(); ++i)
        regions.emplace_back(partition.offsets()[i], partition.sizes()[i]);
    return regions;
}

// The capacity equals the number of sizes, so the result is full and a further addRegion() would
// abort. Sizes are in bytes because the element type is char, and passing false turns the
// alignment check off, which lets tests use sizes such as 2 or 3. {8, 4, 4} gives the offsets 0, 8
// and 12.
MemoryPartition partitionOf(std::initializer_list<std::uint64_t> sizes) {
    MemoryPartition partition{sizes.size()};
    for(const std::uint64_t size: sizes) partition.addRegion<char>(size, false);
    return partition;
}

/* 4-byte aligned storage with bytes 0, 1, 2, ... */
struct Bytes {
    // Rounds up to whole 32-bit words, so 9 bytes take 3 words. The words give the storage its
    // 4-byte alignment, which a plain char buffer would not promise.
    explicit Bytes(std::size_t size): words((size + 3)/4), size{size} {
        for(std::size_t i = 0; i != size; ++i) data()[i] = char(i);
    }
    char* data() { return reinterpret_cast<char*>(words.data()); }
    // Covers only the requested bytes, not the padding of the last word, and points into words, so
    // it must not outlive this object.
    std::span<char> span() { return {data(), size}; }
    // Pointers don't convert to int, so the braces pick the iterator range constructor and each
    // char becomes one int.
    std::vector<int> values() { return {data(), data() + size}; }
    std::vector<std::uint32_t> words;
    std::size_t size;
};

}

TEST(MemoryPartition, RegionsFollowEachOtherWithoutPadding) {
    struct Vector3 { float x, y, z; };
    struct Matrix4 { float m[16]; };
    MemoryPartition partition{5};
    // Counts are in elements: 3*12 = 36 bytes, 6*2 = 12, 2*12 = 24, 1*64 = 64 and 5*1 = 5. Each
    // offset is the sum of the sizes before it, and the end, 136 + 5 = 141, is not rounded up.
    partition.addRegion<std::array<char, 12>>(3)
             .addRegion<std::uint16_t>(6)
             .addRegion<Vector3>(2)
             .addRegion<Matrix4>(1)
             .addRegion<std::uint8_t>(5, false);
    EXPECT_EQ(usedRegions(partition), (Regions{{0, 36}, {36, 12}, {48, 24}, {72, 64}, {136, 5}}));
    EXPECT_EQ(partition.endOffset(), 141u);
    EXPECT_EQ(partition.usedRegionCount(), 5u);
}

TEST(MemoryPartition, AlignmentIsCheckedNotProduced) {
    /* 3 bytes unchecked, then 4-byte elements with the check: the offset 3 aborts */
    MemoryPartition misaligned{2};
    misaligned.addRegion<char>(3, false);
    LUMARA_EXPECT_ABORT(misaligned.addRegion<std::uint32_t>(1), "MemoryPartition::addRegion(): region is not 4 byte aligned.");

    /* 4 bytes first keep the second region at offset 4 */
    MemoryPartition aligned{2};
    aligned.addRegion<char>(4, false).addRegion<std::uint32_t>(2);
    EXPECT_EQ(usedRegions(aligned), (Regions{{0, 4}, {4, 8}}));

    /* The data view itself must be aligned too */
    Bytes bytes{16};
    // Offset 0 and size 4 are both fine here, so only the start of the data, one byte past an
    // aligned address, can cause the abort.
    MemoryPartition partition{1};
    LUMARA_EXPECT_ABORT(partition.addRegion(4, bytes.span().subspan(1), true),
        "MemoryPartition::addRegion(): region data is not 4 byte aligned.");
    MemoryPartition typed{1};
    // Adding by type involves no data, so it succeeds. The address is checked once region() gets
    // the span, and the message still names addRegion().
    typed.addRegion<std::uint32_t>(2);
    LUMARA_EXPECT_ABORT(typed.region<std::uint32_t>(0, bytes.span().subspan(2)),
        "MemoryPartition::addRegion(): region data is not 4 byte aligned.");
}

TEST(MemoryPartition, CapacityAndReserve) {
    MemoryPartition partition{1};
    partition.addRegion<std::uint32_t>(1);
    LUMARA_EXPECT_ABORT(partition.addRegion<std::uint32_t>(1), "MemoryPartition::addRegion(): exceeded initialized region count");
    // The argument is added to the capacity, 1 + 2 = 3, and is not a new total. The used region
    // stays in place.
    partition.reserveRegions(2);
    EXPECT_EQ(partition.regionCapacity(), 3u);
    EXPECT_EQ(partition.usedRegionCount(), 1u);
    // sizes() spans the whole capacity, and a slot not yet used reads as 0.
    EXPECT_EQ(partition.sizes()[2], 0u);
    partition.addRegion<std::uint32_t>(2).addRegion<std::uint32_t>(3);
    EXPECT_EQ(usedRegions(partition), (Regions{{0, 4}, {4, 8}, {12, 12}}));
}

TEST(MemoryPartition, ByteRegionsAndTypedViewsPointIntoTheData) {
    Bytes bytes{24};
    MemoryPartition partition{3};
    const std::span<char> first = partition.addRegion(8, bytes.span());
    EXPECT_EQ(first.data(), bytes.data());
    EXPECT_EQ(first.size(), 8u);
    partition.addRegion<std::uint16_t>(2);
    // The final region takes whatever is left: 8 + 2*2 = 12 bytes are used, so 24 - 12 = 12 remain
    // and the end offset equals the data size.
    const std::span<char> rest = partition.addFinalRegion(bytes.span());
    EXPECT_EQ(rest.data(), bytes.data() + 12);
    EXPECT_EQ(rest.size(), 12u);
    EXPECT_EQ(partition.endOffset(), 24u);

    // The element count comes from the byte size: 4 bytes hold two 16-bit values. Below, 12 bytes
    // hold three 32-bit ones, and read-only data is viewed through a const element type.
    const std::span<std::uint16_t> shorts = partition.region<std::uint16_t>(1, bytes.span());
    EXPECT_EQ(reinterpret_cast<char*>(shorts.data()), bytes.data() + 8);
    EXPECT_EQ(shorts.size(), 2u);
    const std::span<const char> read{bytes.data(), bytes.size};
    EXPECT_EQ(partition.region<const std::uint32_t>(2, read).size(), 3u);

    /* Regions beyond the capacity are a broken invariant */
    EXPECT_DEATH(partition.region<char>(3, bytes.span()), ::testing::HasSubstr("Assertion index < _regions.size() failed at "));
    MemoryPartition tooSmall{2};
    // The used 32 bytes already exceed the 24 bytes of data, so no remainder can be formed.
    tooSmall.addRegion<char>(32, false);
    LUMARA_EXPECT_ABORT(tooSmall.addFinalRegion(bytes.span()),
        "MemoryPartition::addFinalRegion(): data size smaller than current offset");
}

TEST(MemoryPartition, CopiesCarryCapacityAndCounters) {
    MemoryPartition partition{3};
    partition.addRegion<std::uint32_t>(2);
    MemoryPartition copy = partition;
    // Fits because the copy also took over the two free slots. It continues at offset 8, and the
    // original keeps its single region.
    copy.addRegion<std::uint32_t>(1);
    EXPECT_EQ(partition.usedRegionCount(), 1u);
    EXPECT_EQ(copy.usedRegionCount(), 2u);
    EXPECT_EQ(copy.regionCapacity(), 3u);
    EXPECT_EQ(copy.endOffset(), 12u);
    // Offsets are not packed next to each other, so they have to be read through the view and not
    // as a plain array.
    EXPECT_EQ(partition.offsets().stride(), 16);
}

TEST(MemoryPartition, RemoveRegionsBookkeeping) {
    MemoryPartition partition = partitionOf({8, 4, 4, 8});
    // Takes the first index and a count. The 8-byte region at offset 16 slides down by the removed
    // 4 + 4 bytes to offset 8, and the end drops from 24 to 16.
    partition.removeRegions(1, 2);
    EXPECT_EQ(usedRegions(partition), (Regions{{0, 8}, {8, 8}}));
    EXPECT_EQ(partition.usedRegionCount(), 2u);
    EXPECT_EQ(partition.endOffset(), 16u);

    MemoryPartition all = partitionOf({8, 4});
    all.removeRegions(0, 2);
    EXPECT_EQ(all.usedRegionCount(), 0u);
    EXPECT_EQ(all.endOffset(), 0u);

    MemoryPartition last = partitionOf({8, 4, 4});
    // Nothing follows the removed region, so no offset changes and only the end shrinks, from 16
    // to 12.
    last.removeRegions(2, 1);
    EXPECT_EQ(usedRegions(last), (Regions{{0, 8}, {8, 4}}));
    EXPECT_EQ(last.endOffset(), 12u);

    MemoryPartition unchanged = partitionOf({8});
    // With a count of 0 even a first index past the end is accepted and nothing changes.
    unchanged.removeRegions(5, 0);
    EXPECT_EQ(unchanged.usedRegionCount(), 1u);

    MemoryPartition small = partitionOf({4, 4});
    LUMARA_EXPECT_ABORT(small.removeRegions(1, 2), "MemoryPartition::removeRegions(): Can't remove more regions than size");
}

TEST(MemoryPartition, RemoveRegionsFromData) {
    /* Regions {0,8},{8,4},{12,4},{16,8}: removing 1 and 2 moves bytes 16..23 to 8..15 and
       zeroes 16..23 */
    const MemoryPartition partition = partitionOf({8, 4, 4, 8});
    Bytes bytes{24};
    // Edits only the bytes and leaves the partition as it is. It needs the layout from before the
    // removal, so call it before removing the same regions from the partition itself.
    Utils::removeRegions(partition, bytes.span(), 1, 2);
    EXPECT_EQ(bytes.values(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7,
        16, 17, 18, 19, 20, 21, 22, 23, 0, 0, 0, 0, 0, 0, 0, 0}));

    Bytes untouched{24};
    Utils::removeRegions(partition, untouched.span(), 0, 0);
    EXPECT_EQ(untouched.values()[23], 23);

    // 3 + 2 = 5 exceeds the 4 used regions. This is an assertion, while the member function aborts
    // with a message of its own.
    EXPECT_DEATH(Utils::removeRegions(partition, bytes.span(), 3, 2),
        ::testing::HasSubstr("Assertion first + count <= partition.usedRegionCount() failed at "));
}

TEST(MemoryPartition, MoveRegionsGrowsInPlace) {
    /* {0,4},{4,4} to {0,8},{8,8}: bytes 4..7 move to 8..11 and 4..7 become zero */
    const MemoryPartition from = partitionOf({4, 4});
    const MemoryPartition to = partitionOf({8, 8});
    Bytes bytes{16};
    // Clears the bytes past the old layout, so the expected result holds only values that came
    // from the old regions.
    for(std::size_t i = 8; i != 16; ++i) bytes.data()[i] = 0;
    Utils::moveRegions(from, to, bytes.span());
    EXPECT_EQ(bytes.values(), (std::vector<int>{0, 1, 2, 3, 0, 0, 0, 0, 4, 5, 6, 7, 0, 0, 0, 0}));

    /* Three regions, each moving further than the previous: the last moves first */
    const MemoryPartition from3 = partitionOf({2, 2, 2});
    const MemoryPartition to3 = partitionOf({3, 3, 3});
    Bytes bytes3{9};
    for(std::size_t i = 6; i != 9; ++i) bytes3.data()[i] = 0;
    // Offsets 0, 2, 4 become 0, 3, 6. Moving the middle region first would write bytes 3 and 4 and
    // destroy the start of the last region before it was read.
    Utils::moveRegions(from3, to3, bytes3.span());
    EXPECT_EQ(bytes3.values(), (std::vector<int>{0, 1, 0, 2, 3, 0, 4, 5, 0}));

    LUMARA_EXPECT_ABORT(Utils::moveRegions(from, from3, bytes.span()),
        "moveRegions(): Can't move partitions with different region counts");
}

TEST(MemoryPartition, CopyRegionsFillsTheTailOfTargetRegions) {
    /* A 4-byte source region with target offset 4 lands in bytes 4..7 of an 8-byte region */
    const MemoryPartition from = partitionOf({4});
    const MemoryPartition to = partitionOf({8});
    const std::vector<char> source{'a', 'b', 'c', 'd'};
    // Dots mark target bytes that the copy must leave alone.
    std::vector<char> target(8, '.');
    const std::uint64_t offsets[]{4};
    Utils::copyRegions(from, to, source, target, offsets);
    EXPECT_EQ(std::string(target.begin(), target.end()), "....abcd");

    /* Two regions: each source region goes after its own offset in its target region */
    const MemoryPartition from2 = partitionOf({2, 1});
    const MemoryPartition to2 = partitionOf({3, 4});
    const std::vector<char> source2{'x', 'y', 'z'};
    std::vector<char> target2(7, '.');
    // Offsets count from the start of each target region: "xy" goes to 0 + 1 = 1 and "z" to 3 + 3
    // = 6.
    const std::uint64_t offsets2[]{1, 3};
    Utils::copyRegions(from2, to2, source2, target2, offsets2);
    EXPECT_EQ(std::string(target2.begin(), target2.end()), ".xy...z");

    const MemoryPartition five = partitionOf({5});
    const std::vector<char> fiveBytes(5, 'q');
    // 4 + 5 = 9 runs past the 8-byte target region. In the accepted cases above, offset plus
    // source size equals the target size exactly.
    LUMARA_EXPECT_ABORT(Utils::copyRegions(five, to, fiveBytes, target, offsets), "copyRegions(): Region size did not match");
    LUMARA_EXPECT_ABORT(Utils::copyRegions(from, to2, source, target, offsets),
        "copyRegions(): Can't copy partitions with different region counts");
    LUMARA_EXPECT_ABORT(Utils::copyRegions(from, to, source, target, offsets2),
        "copyRegions(): Offset count did not match region counts");
}

TEST(MemoryPartition, MoveDataRange) {
    // The destination is a position in the unchanged data: the block lands in front of the byte
    // that was there. {0, 1, 3} puts A before D, and 5 means the end. A destination at either edge
    // of the block, such as 1 or 3 for the block from 1 of 2 bytes, changes nothing.
    struct Case { std::uint32_t from, count, to; const char* expected; };
    const Case cases[]{
        {0, 1, 3, "BCADE"},
        {3, 1, 1, "ADBCE"},
        {0, 2, 5, "CDEAB"},
        {3, 2, 0, "DEABC"},
        {1, 2, 1, "ABCDE"},
        {1, 2, 3, "ABCDE"},
        {2, 0, 4, "ABCDE"},
    };
    for(const Case& c: cases) {
        std::string data = "ABCDE";
        Utils::moveDataRange(data, c.from, c.count, c.to);
        EXPECT_EQ(data, c.expected) << c.from << " " << c.count << " " << c.to;
    }

    /* A destination strictly inside the block, or a block past the data, is refused */
    std::string data = "ABCDE";
    LUMARA_EXPECT_ABORT(Utils::moveDataRange(data, 0, 3, 2),
        "moveDataRange(): destination 2 lies inside the moved range from 0 of 3 bytes");
    LUMARA_EXPECT_ABORT(Utils::moveDataRange(data, 4, 2, 0),
        "moveDataRange(): range of 2 bytes from 4 to 0 lies outside the 5 bytes of data");
    // 5, the end of the data, is still a valid destination, and 6 is the first one refused.
    LUMARA_EXPECT_ABORT(Utils::moveDataRange(data, 0, 1, 6),
        "moveDataRange(): range of 1 bytes from 0 to 6 lies outside the 5 bytes of data");
}
