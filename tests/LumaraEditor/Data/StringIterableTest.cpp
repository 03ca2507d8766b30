/*
 * Checks that StringIterable gives the same strings for a braced list, vectors of strings or
 * views, an array of C strings, a span and a StringArray.
 */
#include <array>
#include <span>

#include "Base/StringIterable.h"
#include "LumaraEngine/StringArray.h"
#include "TestSupport.h"

namespace LumaraEngine {
namespace {

// Copies the views into owned strings, so that results from different sources compare with one
// expected vector. It also checks that size() agrees with the number of strings iterated.
std::vector<std::string> collect(StringIterable strings) {
    std::vector<std::string> out;
    for(const std::string_view s: strings) out.emplace_back(s);
    EXPECT_EQ(out.size(), strings.size());
    return out;
}

TEST(StringIterable, ViewsEveryContainerKind) {
    const std::vector<std::string> expected{"a", "bc"};
    const std::vector<std::string_view> views{"a", "bc"};
    const std::array<const char*, 2> pointers{"a", "bc"};
    StringArray array;
    array.add("a");
    array.add("bc");

    EXPECT_EQ(collect({"a", "bc"}), expected);
    EXPECT_EQ(collect(expected), expected);
    EXPECT_EQ(collect(views), expected);
    EXPECT_EQ(collect(pointers), expected);
    EXPECT_EQ(collect(std::span<const std::string>{expected}), expected);
    EXPECT_EQ(collect(array), expected);
    EXPECT_TRUE(collect({}).empty());

    const StringIterable list{expected};
    EXPECT_EQ(list.front(), "a");
    EXPECT_EQ(list.back(), "bc");
    EXPECT_EQ(list.toVector(), expected);
}

}
}
