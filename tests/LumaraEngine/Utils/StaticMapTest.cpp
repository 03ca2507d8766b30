/*
 * Exercises StaticMap, a string-keyed map that is filled first and searched afterwards. put() adds
 * entries up to a fixed capacity and leaves the map uncompiled; compile() sorts them by key, which
 * find() needs for its bisection. grow() and clear() change the room and the contents between
 * those steps.
 */
#include <string>
#include <vector>

#include "LumaraEngine/Utils/StaticMap.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {
// Copies the keys in the order the map stores them, which shows insertion order before compile()
// and sorted order after it.
std::vector<std::string> keysOf(const StaticMap<int>& map) {
    std::vector<std::string> keys;
    for(const std::string_view key: map.keys()) keys.emplace_back(key);
    return keys;
}
}

TEST(StaticMap, FreshMapIsCompiledAndEmpty) {
    const StaticMap<int> map;
    EXPECT_TRUE(map.isCompiled());
    EXPECT_EQ(map.find("anything"), nullptr);
    EXPECT_EQ(map.count(), 0u);
}

TEST(StaticMap, CompileSortsBytewiseAndFindBisects) {
    StaticMap<int> map{5};
    const std::string key = "beta";
    map.put(key, 2);
    map.put("alpha", 1);
    map.put("alphabet", 3);
    map.put("Zulu", 4);
    // As a signed char this byte is negative and would sort before the letters; bytewise it comes
    // last.
    map.put("\xff", 5);
    EXPECT_FALSE(map.isCompiled());
    EXPECT_EQ(keysOf(map), (std::vector<std::string>{"beta", "alpha", "alphabet", "Zulu", "\xff"}));
    map.compile();
    /* Bytewise: upper case first, a shorter prefix first, bytes above 0x7f last */
    EXPECT_EQ(keysOf(map), (std::vector<std::string>{"Zulu", "alpha", "alphabet", "beta", "\xff"}));

    ASSERT_NE(map.find("alpha"), nullptr);
    EXPECT_EQ(*map.find("alpha"), 1);
    EXPECT_EQ(*map.find("alphabet"), 3);
    EXPECT_EQ(*map.find("beta"), 2);
    EXPECT_EQ(*map.find("\xff"), 5);
    // A prefix of stored keys must not match: the lookup compares lengths as well as the shared
    // bytes.
    EXPECT_EQ(map.find("alph"), nullptr);
    EXPECT_EQ(map.find("gamma"), nullptr);
    EXPECT_EQ(map.find(""), nullptr);
}

TEST(StaticMap, PutCopiesTheKeyAndReturnsTheStoredValue) {
    StaticMap<std::string_view> map{1};
    std::string key = "name";
    std::string_view* value = map.put(key, "text");
    *value = "changed";
    // Overwrites the caller's string before compile(), so a map that kept only a view of it would
    // no longer find "name".
    key = "other";
    map.compile();
    ASSERT_NE(map.find("name"), nullptr);
    EXPECT_EQ(*map.find("name"), "changed");
}

TEST(StaticMap, DuplicateKeysAreBothStored) {
    StaticMap<int> map{2};
    map.put("x", 1);
    map.put("x", 2);
    map.compile();
    EXPECT_EQ(map.count(), 2u);
    ASSERT_NE(map.find("x"), nullptr);
    // Which of two equal keys the bisection meets is left open, so either value passes.
    EXPECT_TRUE(*map.find("x") == 1 || *map.find("x") == 2);
}

TEST(StaticMap, GrowKeepsEntriesAndAllowsMorePuts) {
    StaticMap<int> map{1};
    map.put("first", 1);
    LUMARA_EXPECT_ABORT(map.put("second", 2), "StaticMap::put(): capacity exhausted.");
    // The argument is added to the capacity: 1 + 10 = 11, room for "first" and the ten keys below.
    map.grow(10);
    EXPECT_EQ(map.capacity(), 11u);
    for(int i = 0; i != 10; ++i) map.put("key" + std::to_string(i), i + 10);
    map.compile();
    EXPECT_EQ(*map.find("first"), 1);
    EXPECT_EQ(*map.find("key9"), 19);
}

TEST(StaticMap, ClearRemovesEveryEntryAndKeepsCapacity) {
    StaticMap<int> map{2};
    map.put("a", 1);
    map.put("b", 2);
    map.clear();
    EXPECT_EQ(map.count(), 0u);
    EXPECT_EQ(map.capacity(), 2u);
    EXPECT_TRUE(map.isCompiled());
    EXPECT_EQ(map.find("a"), nullptr);
    map.put("c", 3);
    map.put("d", 4);
    map.compile();
    EXPECT_EQ(keysOf(map), (std::vector<std::string>{"c", "d"}));
}

TEST(StaticMap, BrokenPreconditionsAbort) {
    StaticMap<int> map{4};
    map.put("a", 1);
    // The put() above left the map uncompiled, and an unsorted map cannot be bisected.
    LUMARA_EXPECT_ABORT(map.find("a"), "StaticMap::find(): Map needs to be compiled.");
    LUMARA_EXPECT_ABORT(map.put("", 2), "StaticMap::put(): key cannot be nullptr.");
    LUMARA_EXPECT_ABORT(map.put(std::string_view{}, 2), "StaticMap::put(): key cannot be nullptr.");
    // A default-constructed map has no room at all, so even the first put() aborts until grow() is
    // called.
    StaticMap<int> full;
    LUMARA_EXPECT_ABORT(full.put("a", 1), "StaticMap::put(): capacity exhausted.");
}

TEST(StaticMap, HoldsMoveOnlyValues) {
    StaticMap<std::unique_ptr<int>> map{2};
    map.put("b", std::make_unique<int>(2));
    map.put("a", std::make_unique<int>(1));
    map.compile();
    // Growing after compile() must move the values, as they cannot be copied, and keep the order,
    // since find() follows without another compile().
    map.grow(1);
    EXPECT_EQ(**map.find("a"), 1);
    EXPECT_EQ(**map.find("b"), 2);
}
