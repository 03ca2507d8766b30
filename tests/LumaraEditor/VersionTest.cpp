/*
 * Checks how version texts are parsed and how versions are ordered, with three components and with
 * a fourth that marks pre-releases. Tables hold the inputs with their expected results, and
 * `SCOPED_TRACE` names the failing row.
 */
#include <climits>

#include "LumaraEditor/Version.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

// Each part needs a digit and may have a minus but no plus; leading zeros are dropped. 2147483647
// is the largest `int`, and one more is refused, not wrapped.
TEST(Version, ParseTakesThreeSignedIntegers) {
    const struct {
        const char* text;
        std::optional<Vector3i> version;
    } cases[]{
        {"1.2.3", Vector3i{1, 2, 3}},
        {"1.-2.3", Vector3i{1, -2, 3}},
        {"0.9.05", Vector3i{0, 9, 5}},
        {"2147483647.0.0", Vector3i{INT_MAX, 0, 0}},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1..3", std::nullopt},
        {"1.x.3", std::nullopt},
        {"1.2.", std::nullopt},
        {".1.2", std::nullopt},
        {"1.-.3", std::nullopt},
        {"1.+2.3", std::nullopt},
        {"1.2.3 ", std::nullopt},
        {"2147483648.0.0", std::nullopt},
        {"", std::nullopt},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseVersion(c.text), c.version);
    }
}

// The first component that differs decides; equal versions are not less.
TEST(Version, ThreeComponentsCompareLexicographically) {
    const struct {
        Vector3i a, b;
        bool less;
    } cases[]{
        {{1, 0, 0}, {1, 0, 1}, true},
        {{1, 9, 9}, {2, 0, 0}, true},
        {{1, 2, 3}, {1, 2, 3}, false},
        {{1, 3, 0}, {1, 2, 9}, false},
        {{1, -1, 0}, {1, 0, 0}, true},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(testing::PrintToString(std::vector<int>{c.a.x, c.a.y, c.a.z, c.b.x, c.b.y, c.b.z}));
        EXPECT_EQ(versionLess(c.a, c.b), c.less);
    }
}

// A fourth component of 0 is the release and comes after the others, so 2 sorts before 0. It
// counts only when the first three are equal.
TEST(Version, PreReleasesComeBeforeTheirRelease) {
    const struct {
        Vector4i a, b;
        bool less;
    } cases[]{
        {{1, 0, 0, 2}, {1, 0, 0, 0}, true},
        {{1, 0, 0, 0}, {1, 0, 0, 2}, false},
        {{1, 0, 0, 1}, {1, 0, 0, 2}, true},
        {{1, 0, 0, 2}, {1, 0, 0, 1}, false},
        {{1, 0, 0, 0}, {1, 0, 0, 0}, false},
        {{1, 0, 0, 5}, {1, 0, 1, 1}, true},
        {{1, 0, 1, 1}, {1, 0, 0, 5}, false},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(testing::PrintToString(std::vector<int>{c.a.x, c.a.y, c.a.z, c.a.w, c.b.x, c.b.y, c.b.z, c.b.w}));
        EXPECT_EQ(versionLess(c.a, c.b), c.less);
    }
}

// A three-component version compares like one whose fourth component is 0.
TEST(Version, PreReleaseAgainstRelease) {
    EXPECT_TRUE(versionLess(Vector4i{1, 0, 0, 1}, Vector3i{1, 0, 0}));
    EXPECT_FALSE(versionLess(Vector4i{1, 0, 0, 0}, Vector3i{1, 0, 0}));
    EXPECT_TRUE(versionLess(Vector4i{1, 0, 0, 0}, Vector3i{1, 0, 1}));
    EXPECT_FALSE(versionLess(Vector4i{1, 0, 1, 3}, Vector3i{1, 0, 0}));
}

}
