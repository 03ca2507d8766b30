/*
 * Checks a bit set that owns its 32-bit words and a view that borrows them. Sizes given to the set
 * round up to whole words, whereas the view aborts on bit counts or slice bounds that are not
 * multiples of 32. Writes through a slice therefore reach the original words, while a copied set
 * changes alone.
 */
#include "LumaraEngine/BitSet.h"
#include "TestSupport.h"

using namespace LumaraEngine;

TEST(BitSet, ResizeKeepsWordsAndZeroesNewOnes) {
    BitSet set;
    set.resize(33);
    ASSERT_EQ(set.wordCount(), 2u);
    EXPECT_EQ(set.words()[0], 0u);
    EXPECT_EQ(set.words()[1], 0u);
    set.set(3);
    // Bit 40 lies beyond the requested 33 bits but inside the second word, so it can be set.
    set.set(40);
    EXPECT_TRUE(set[3]);
    EXPECT_TRUE(set[40]);
    EXPECT_FALSE(set[4]);
    set.resize(1);
    ASSERT_EQ(set.wordCount(), 1u);
    // One bit still keeps all of word 0, so bit 3 survives as 8; bit 40 went with word 1.
    EXPECT_EQ(set.words()[0], 8u);
    set.resize(64);
    EXPECT_EQ(set.words()[1], 0u);
    set.resize(0);
    EXPECT_EQ(set.wordCount(), 0u);
}

TEST(BitSet, ComplementFlipsWholeWords) {
    std::uint32_t word = 15;
    BitSetView view{std::span<std::uint32_t>{&word, 1}, 32};
    BitSet complement = ~view;
    ASSERT_EQ(complement.wordCount(), 1u);
    EXPECT_EQ(complement.words()[0], 4294967280u);
    /* Copies own their words */
    BitSet copy = complement;
    copy.reset(31);
    EXPECT_EQ(complement.words()[0], 4294967280u);
    EXPECT_EQ(copy.words()[0], 4294967280u & ~(1u << 31));
}

TEST(BitSetView, SliceViewsTheSameWords) {
    std::uint32_t words[4]{1, 2, 3, 4};
    BitSetView view{std::span<std::uint32_t>{words}, 128};
    BitSetView middle = view.slice(32, 96);
    ASSERT_EQ(middle.wordCount(), 2u);
    EXPECT_EQ(middle.words()[0], 2u);
    EXPECT_EQ(middle.words()[1], 3u);
    middle.set(0);
    // Bit 0 of the slice is bit 32 of the view, so words[1] goes from 2 to 3.
    EXPECT_EQ(words[1], 3u);
    LUMARA_EXPECT_ABORT(view.slice(0, 40), "BitSetView::slice(): Start and end must be multiples of 32.");
    LUMARA_EXPECT_ABORT(view.slice(64, 32), "BitSetView::slice(): End must be greater than or equal to start.");
}

TEST(BitSetView, ConstructionChecksTheBitCount) {
    std::uint32_t word = 0;
    LUMARA_EXPECT_ABORT((BitSetView{std::span<std::uint32_t>{&word, 1}, 64}),
                        "BitSetView::BitSetView(): Number of bits (size) too large for data.");
    LUMARA_EXPECT_ABORT((BitSetView{std::span<std::uint32_t>{&word, 1}, 31}),
                        "BitSetView::BitSetView(): Number of bits (size) must be a multiple of 32.");
    std::uint32_t two[2]{};
    EXPECT_EQ((BitSetView{std::span<std::uint32_t>{two}, 32}).wordCount(), 1u);
}
