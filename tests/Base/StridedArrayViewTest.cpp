/*
 * Views one member of an array of structs through its stride, checking that reads, writes and
 * sub-views reach the original data and that an index equal to the size aborts.
 */
#include <array>

#include "Base/StridedArrayView.h"
#include "TestSupport.h"

using namespace LumaraEngine;

TEST(StridedArrayView, ViewsOneMemberOfInterleavedData) {
    struct Vertex { float position; int id; };
    std::array<Vertex, 3> vertices{{{1.0f, 10}, {2.0f, 20}, {3.0f, 30}}};
    StridedArrayView<int> ids{&vertices[0].id, vertices.size(), sizeof(Vertex)};
    EXPECT_EQ(ids[2], 30);
    ids[1] = 21;
    EXPECT_EQ(vertices[1].id, 21);
    StridedArrayView<const int> readOnly = ids;
    int sum = 0;
    for(int id: readOnly) sum += id;
    EXPECT_EQ(sum, 61);
    EXPECT_EQ(ids.slice(1, 3)[0], 21);
    // Keeps elements 0 and 2, so the size rounds up.
    EXPECT_EQ(ids.every(2).size(), 2u);
    EXPECT_EQ(ids.every(2)[1], 30);
    LUMARA_EXPECT_ABORT(ids[3], "StridedArrayView::operator[](): index 3 out of range for 3 elements");
}
