/* Entry names made unique: the same names as the scheme that tried every number from 0 for each
   repeat, in a number of look-ups that does not grow with the repeats */

#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Base/Format.h"
#include "LumaraEditor/SceneLoader/UniqueNames.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

/* One wanted name with the suffix of its namespace (an object's "<" and its parent's chain) */
struct Wanted {
    std::string name, suffix;
};

/* The earlier scheme: each repeat tries name.000, name.001, ... from the start */
class ReferenceNames {
public:
    std::string take(const Wanted& wanted) {
        std::string candidate = wanted.name;
        for(int n = 0; _taken.count(candidate + wanted.suffix); ++n) candidate = format("{}.{:.3d}", wanted.name, n);
        _taken.insert(candidate + wanted.suffix);
        return candidate;
    }

private:
    std::unordered_set<std::string> _taken;
};

std::vector<std::string> takeAll(const std::vector<Wanted>& wanted, UniqueNames& names) {
    std::vector<std::string> out;
    for(const Wanted& w: wanted) out.push_back(names.take(w.name, w.suffix));
    return out;
}

std::vector<std::string> referenceNames(const std::vector<Wanted>& wanted) {
    ReferenceNames reference;
    std::vector<std::string> out;
    for(const Wanted& w: wanted) out.push_back(reference.take(w));
    return out;
}

std::vector<Wanted> repeated(std::string_view name, std::size_t count, std::string_view suffix = {}) {
    return std::vector<Wanted>(count, Wanted{std::string{name}, std::string{suffix}});
}

}

TEST(UniqueNames, GivesTheNamesOfTheEarlierScheme) {
    const struct {
        const char* name;
        std::vector<Wanted> wanted;
        std::vector<std::string> expected;
    } cases[]{
        {"repeats count from .000", {{"a", ""}, {"a", ""}, {"a", ""}, {"b", ""}}, {"a", "a.000", "a.001", "b"}},
        {"a later name of the file was handed out already", {{"a", ""}, {"a", ""}, {"a.000", ""}, {"a", ""}},
            {"a", "a.000", "a.000.000", "a.001"}},
        {"numbered names of the file are skipped", {{"a.001", ""}, {"a", ""}, {"a", ""}, {"a", ""}, {"a", ""}},
            {"a.001", "a", "a.000", "a.002", "a.003"}},
        {"look-alike suffixes are other names", {{"a.1", ""}, {"a_1", ""}, {"a", ""}, {"a", ""}, {"a.1", ""}, {"a_1", ""}},
            {"a.1", "a_1", "a", "a.000", "a.1.000", "a_1.000"}},
        {"empty names", {{"", ""}, {"", ""}, {".000", ""}, {"", ""}}, {"", ".000", ".000.000", ".001"}},
        {"suffixes keep chains apart", {{"Leaf", "<Node"}, {"Leaf", "<Node"}, {"Leaf", "<Node.000"}, {"Leaf.000", "<Node"}},
            {"Leaf", "Leaf.000", "Leaf", "Leaf.000.000"}},
        {"a full form that splits two ways", {{"x.000<y", "<z"}, {"x", "<y<z"}, {"x", "<y<z"}, {"x.000<y", "<z"}},
            {"x.000<y", "x", "x.001", "x.000<y.000"}},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        UniqueNames names;
        EXPECT_EQ(takeAll(c.wanted, names), c.expected);
        EXPECT_EQ(referenceNames(c.wanted), c.expected);
    }
}

TEST(UniqueNames, MatchesTheEarlierSchemeOnMixedRepeats) {
    /* Names and suffixes that collide with each other's numbered forms, in a fixed random order */
    const char* const pool[]{"a", "a.000", "a.001", "a.000.000", "a.1000", "", ".000", "b", "b.002"};
    const char* const suffixes[]{"", "<p", "<p.000", ".000<p", "<a<p"};
    std::vector<Wanted> wanted;
    std::uint32_t state = 12345;
    const auto next = [&state](std::uint32_t bound) {
        state = state*1664525u + 1013904223u;
        return (state >> 8) % bound;
    };
    for(int i = 0; i != 6000; ++i) wanted.push_back({pool[next(std::size(pool))], suffixes[next(std::size(suffixes))]});
    /* Past three digits too */
    for(const Wanted& w: repeated("a", 1100)) wanted.push_back(w);

    UniqueNames names;
    EXPECT_EQ(takeAll(wanted, names), referenceNames(wanted));
}

TEST(UniqueNames, LooksUpAFewCandidatesPerName) {
    std::vector<Wanted> numberedFirst;
    for(int n = 0; n != 1000; ++n) numberedFirst.push_back({format("a.{:.3d}", n), ""});
    for(const Wanted& w: repeated("a", 1000)) numberedFirst.push_back(w);
    /* What the names need: one look-up for a free name, two for a repeat whose next number is
       free, and one more for each number found taken, never the same number twice */
    const struct {
        const char* name;
        std::vector<Wanted> wanted;
        std::size_t lookUps;
    } cases[]{
        {"one name repeated", repeated("a", 3000), 1 + 2*2999},
        {"one object name under one parent", repeated("Leaf", 3000, "<Node"), 1 + 2*2999},
        /* The thousand numbered names, "a", then the first repeat passes the thousand numbers */
        {"the numbered names taken first", numberedFirst, 1000 + 1 + (1 + 1000 + 1) + 2*998},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        UniqueNames names;
        takeAll(c.wanted, names);
        /* The earlier scheme looked up millions here */
        EXPECT_LE(names.candidatesTried(), c.lookUps);
    }
}
