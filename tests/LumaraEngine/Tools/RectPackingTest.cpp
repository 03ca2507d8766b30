#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "LumaraEngine/Tools/RectPacking.h"
#include "TestSupport.h"

namespace LumaraEngine {
namespace {

using Rect = Math::Range2D<std::uint16_t>;

Rect rect(int x0, int y0, int x1, int y1) {
    return Rect{Vector2us(x0, y0), Vector2us(x1, y1)};
}

std::vector<Rect> freeList(const RectPacking& packer) {
    return {packer.freeRects().begin(), packer.freeRects().end()};
}

std::uint64_t area(const Rect& r) { return std::uint64_t(r.sizeX())*r.sizeY(); }

/* No two rectangles of `rects` overlap. */
bool disjoint(const std::vector<Rect>& rects) {
    for(std::size_t i = 0; i != rects.size(); ++i)
        for(std::size_t j = i + 1; j != rects.size(); ++j)
            if(Math::intersects(rects[i], rects[j])) return false;
    return true;
}

TEST(RectPacking, DefaultConstructedIsEmpty) {
    RectPacking packer;
    EXPECT_EQ(packer.size(), Vector2i(0, 0));
    EXPECT_TRUE(packer.freeRects().empty());
    EXPECT_FALSE(packer.insert(Vector2us(1, 1)));
    EXPECT_EQ(packer.occupancy(), 1.0f);
}

TEST(RectPacking, SizedHoldsOneFreeRectangle) {
    RectPacking a{Vector2i(100, 50)};
    EXPECT_EQ(a.size(), Vector2i(100, 50));
    EXPECT_EQ(freeList(a), std::vector<Rect>{rect(0, 0, 100, 50)});
    EXPECT_EQ(a.occupancy(), 0.0f);

    RectPacking b{Vector2us(65535, 3)};
    EXPECT_EQ(freeList(b), std::vector<Rect>{rect(0, 0, 65535, 3)});

    RectPacking largest{Vector2i(65534, 65534)};
    EXPECT_EQ(freeList(largest), std::vector<Rect>{rect(0, 0, 65534, 65534)});
    EXPECT_EQ(largest.occupancy(), 0.0f);
}

TEST(RectPacking, InvalidSizeAborts) {
    for(const Vector2i size: {Vector2i(0, 10), Vector2i(10, 0), Vector2i(65535, 1), Vector2i(1, 65535),
                              Vector2i(-1, 5), Vector2i(100000, 100000)}) {
        SCOPED_TRACE(size.x);
        SCOPED_TRACE(size.y);
        LUMARA_EXPECT_ABORT(RectPacking{size},
            "RectPacking::RectPacking(): Invalid size for unsigned short dimensions.");
    }
}

TEST(RectPacking, WholeAreaThenFull) {
    RectPacking packer{Vector2i(100, 100)};
    EXPECT_EQ(packer.insert(Vector2us(100, 100)), rect(0, 0, 100, 100));
    EXPECT_TRUE(packer.freeRects().empty());
    EXPECT_EQ(packer.occupancy(), 1.0f);
    EXPECT_FALSE(packer.insert(Vector2us(1, 1)));
}

TEST(RectPacking, SplitAppendsLargerPieceFirst) {
    RectPacking packer{Vector2i(100, 100)};
    EXPECT_EQ(packer.insert(Vector2us(30, 20)), rect(0, 0, 30, 20));
    /* Right piece spans the full height (7000), the piece below is as wide as the request (2400) */
    EXPECT_EQ(freeList(packer), (std::vector<Rect>{rect(30, 0, 100, 100), rect(0, 20, 30, 100)}));
    EXPECT_FLOAT_EQ(packer.occupancy(), 1.0f - 2400.0f/10000.0f);

    /* Tall narrow request: the piece below is the larger one and goes first */
    RectPacking tall{Vector2i(100, 100)};
    EXPECT_EQ(tall.insert(Vector2us(90, 5)), rect(0, 0, 90, 5));
    EXPECT_EQ(freeList(tall), (std::vector<Rect>{rect(0, 5, 90, 100), rect(90, 0, 100, 100)}));

    /* Equal areas: the piece below ends up last */
    RectPacking equal{Vector2i(20, 20)};
    EXPECT_EQ(equal.insert(Vector2us(10, 10)), rect(0, 0, 10, 10));
    EXPECT_EQ(freeList(equal), (std::vector<Rect>{rect(10, 0, 20, 20), rect(0, 10, 10, 20)}));
}

TEST(RectPacking, SplitWithRoomInOneDirection) {
    RectPacking wide{Vector2i(100, 20)};
    EXPECT_EQ(wide.insert(Vector2us(30, 20)), rect(0, 0, 30, 20));
    EXPECT_EQ(freeList(wide), std::vector<Rect>{rect(30, 0, 100, 20)});

    RectPacking high{Vector2i(30, 100)};
    EXPECT_EQ(high.insert(Vector2us(30, 20)), rect(0, 0, 30, 20));
    EXPECT_EQ(freeList(high), std::vector<Rect>{rect(0, 20, 30, 100)});
}

TEST(RectPacking, SearchOrder) {
    /* Free list after two inserts on 100 × 100:
         0: [(30,0),(100,100)]  70 × 100
         1: [(0,20),(30,100)]   30 × 80   (split of 30 × 20 at the origin)
       then 70 × 40 into entry 0 (one-sided fit, same width) leaves
         0: [(0,20),(30,100)]   moved from the back into slot 0 by the removal
         1: [(30,40),(100,100)] 70 × 60 */
    RectPacking packer{Vector2i(100, 100)};
    ASSERT_TRUE(packer.insert(Vector2us(30, 20)));
    EXPECT_EQ(packer.insert(Vector2us(70, 40)), rect(30, 0, 100, 40));
    EXPECT_EQ(freeList(packer), (std::vector<Rect>{rect(0, 20, 30, 100), rect(30, 40, 100, 100)}));

    struct Case {
        const char* name;
        Vector2us request;
        Rect expected;
    } cases[]{
        /* An exact fit further back wins over an earlier one-sided fit */
        {"exact fit at the back", Vector2us(70, 60), rect(30, 40, 100, 100)},
        /* Same width and no taller: the first such entry from the front, not the roomier one */
        {"one-sided fit from the front", Vector2us(30, 10), rect(0, 20, 30, 30)},
        /* Matching height takes the first entry from the front even though the back one fits */
        {"one-sided height fit", Vector2us(20, 80), rect(0, 20, 20, 100)},
        /* No one-sided fit: the first entry from the back that is large enough */
        {"fallback from the back", Vector2us(10, 10), rect(30, 40, 40, 50)},
        {"too large", Vector2us(71, 10), {}},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        RectPacking copy{Vector2i(100, 100)};
        ASSERT_TRUE(copy.insert(Vector2us(30, 20)));
        ASSERT_TRUE(copy.insert(Vector2us(70, 40)));
        const auto result = copy.insert(c.request);
        if(c.expected.min() == c.expected.max()) {
            EXPECT_FALSE(result);
            EXPECT_EQ(freeList(copy), freeList(packer));
        } else EXPECT_EQ(result, c.expected);
    }
}

TEST(RectPacking, RemoveIntoEmptyListAppends) {
    RectPacking packer{Vector2i(100, 100)};
    ASSERT_TRUE(packer.insert(Vector2us(100, 100)));
    packer.remove(rect(10, 10, 20, 30));
    EXPECT_EQ(freeList(packer), std::vector<Rect>{rect(10, 10, 20, 30)});
}

TEST(RectPacking, RemovingHalvesRestoresWholeArea) {
    for(const bool leftFirst: {true, false}) {
        SCOPED_TRACE(leftFirst);
        RectPacking packer{Vector2i(100, 100)};
        const auto left = packer.insert(Vector2us(50, 100));
        const auto right = packer.insert(Vector2us(50, 100));
        ASSERT_TRUE(left && right);
        EXPECT_TRUE(packer.freeRects().empty());
        packer.remove(leftFirst ? *left : *right);
        packer.remove(leftFirst ? *right : *left);
        EXPECT_EQ(freeList(packer), std::vector<Rect>{rect(0, 0, 100, 100)});
    }
}

TEST(RectPacking, RemovalMergesChains) {
    /* Four quadrants; in whatever order they come back, the merges restart the scan and collapse
       the pieces into the whole area (diagonal pairs only merge once a neighbour joins them). */
    std::vector<int> order{0, 1, 2, 3};
    do {
        RectPacking packer{Vector2i(64, 64)};
        std::vector<Rect> quadrants;
        for(int i = 0; i != 4; ++i) {
            const auto r = packer.insert(Vector2us(32, 32));
            ASSERT_TRUE(r);
            quadrants.push_back(*r);
        }
        ASSERT_TRUE(packer.freeRects().empty());
        for(const int i: order) packer.remove(quadrants[i]);
        EXPECT_EQ(freeList(packer), std::vector<Rect>{rect(0, 0, 64, 64)});
    } while(std::next_permutation(order.begin(), order.end()));

    /* A row of strips returned from the middle outwards ends as one rectangle */
    RectPacking strips{Vector2i(40, 10)};
    std::vector<Rect> pieces;
    for(int i = 0; i != 4; ++i) pieces.push_back(*strips.insert(Vector2us(10, 10)));
    for(const int i: {1, 2, 0, 3}) strips.remove(pieces[i]);
    EXPECT_EQ(freeList(strips), std::vector<Rect>{rect(0, 0, 40, 10)});
}

TEST(RectPacking, RemoveEmptyRangeAborts) {
    RectPacking packer{Vector2i(10, 10)};
    LUMARA_EXPECT_ABORT(packer.remove(rect(0, 0, 0, 0)), "RectPacking::remove(): Invalid range");
    LUMARA_EXPECT_ABORT(packer.remove(rect(2, 2, 5, 2)), "RectPacking::remove(): Invalid range");
    LUMARA_EXPECT_ABORT(packer.remove(rect(5, 2, 5, 8)), "RectPacking::remove(): Invalid range");
}

TEST(RectPacking, OccupancyCountsOnlyTheLastFreeRectangle) {
    RectPacking packer{Vector2i(100, 100)};
    ASSERT_TRUE(packer.insert(Vector2us(100, 10)));
    EXPECT_FLOAT_EQ(packer.occupancy(), 0.1f);
    /* The right piece (10 × 100) is larger than the one below (90 × 10) and goes first, so the
       estimate sees only the small piece below. */
    ASSERT_TRUE(packer.insert(Vector2us(90, 90)));
    EXPECT_FLOAT_EQ(packer.occupancy(), 1.0f - 900.0f/10000.0f);
}

TEST(RectPacking, MoveLeavesSourceEmpty) {
    RectPacking a{Vector2i(10, 10)};
    ASSERT_TRUE(a.insert(Vector2us(4, 4)));
    RectPacking b{std::move(a)};
    EXPECT_EQ(b.size(), Vector2i(10, 10));
    EXPECT_EQ(b.freeRects().size(), 2u);
    EXPECT_EQ(a.size(), Vector2i(0, 0));
    EXPECT_TRUE(a.freeRects().empty());

    RectPacking c{Vector2i(5, 5)};
    c = std::move(b);
    EXPECT_EQ(c.size(), Vector2i(10, 10));
    EXPECT_EQ(c.freeRects().size(), 2u);
}

/* Random inserts and removals: handed-out rectangles never overlap each other or a free one,
   everything stays inside the area, and giving everything back restores the full area. */
TEST(RectPacking, RandomInsertRemoveKeepsInvariants) {
    std::mt19937 random{12345};
    RectPacking packer{Vector2i(256, 128)};
    const Rect whole = rect(0, 0, 256, 128);
    std::vector<Rect> used;
    for(int step = 0; step != 2000; ++step) {
        if(used.empty() || random() % 3 != 0) {
            const Vector2us size(1 + random() % 40, 1 + random() % 40);
            if(const auto r = packer.insert(size)) {
                ASSERT_EQ(r->size(), size);
                ASSERT_TRUE(whole.contains(*r));
                used.push_back(*r);
            }
        } else {
            const std::size_t i = random() % used.size();
            packer.remove(used[i]);
            used[i] = used.back();
            used.pop_back();
        }
        std::vector<Rect> all = freeList(packer);
        all.insert(all.end(), used.begin(), used.end());
        std::uint64_t total = 0;
        for(const Rect& r: all) {
            ASSERT_TRUE(whole.contains(r));
            total += area(r);
        }
        ASSERT_EQ(total, 256u*128u);
        ASSERT_TRUE(disjoint(all)) << "step " << step;
    }
}

}
}
