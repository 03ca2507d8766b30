#include <cstdint>
#include <string>
#include <unordered_map>

#include "LumaraEngine/Utils/MurmurHash2.h"
#include "LumaraEngine/Utils/StringFunctors.h"
#include "TestSupport.h"

using namespace LumaraEngine;

TEST(MurmurHash2, PassesTheReferenceVerificationOfMurmurHash64A) {
    /* The reference check of the algorithm: hash the keys {}, {0}, {0, 1}, ... {0..254} with seed
       256 - length, then hash the 256 hashes (little-endian) with seed 0; the low 32 bits of the
       result are 0x1F0D3804 for MurmurHash64A. It covers every tail length and bytes above 0x7f. */
    std::string key;
    std::string hashes;
    for(int length = 0; length != 256; ++length) {
        const std::uint64_t hash = Utils::murmurHash64A(key, std::uint64_t(256 - length));
        for(int b = 0; b != 8; ++b) hashes += char((hash >> (8*b)) & 0xff);
        key += char(length);
    }
    const std::uint64_t final = Utils::murmurHash64A(hashes, 0);
    EXPECT_EQ(std::uint32_t(final), 0x1F0D3804u);
}

TEST(MurmurHash2, FixedValues) {
    /* Zero bytes with seed 0 hash to 0; other values pin the byte order of blocks and tails */
    EXPECT_EQ(Utils::murmurHash64A("", 0), 0u);
    EXPECT_NE(Utils::murmurHash64A("", 1), 0u);
    EXPECT_NE(Utils::murmurHash64A("abcdefgh"), Utils::murmurHash64A("hgfedcba"));
    EXPECT_NE(Utils::murmurHash64A("abcdefghi"), Utils::murmurHash64A("abcdefghj"));
}

TEST(StrHash, HashesBytesNotAddresses) {
    const std::string a = "shader.glsl";
    const std::string b = std::string{"shader"} + ".glsl";
    EXPECT_NE(a.data(), b.data());
    EXPECT_EQ(StrHash{}(a), StrHash{}(b));
    EXPECT_EQ(StrHash{}(a), std::size_t(Utils::murmurHash64A(a, 0)));
    /* The terminating NUL is not part of the hashed bytes */
    EXPECT_EQ(StrHash{}("abc"), StrHash{}(std::string_view{"abcd", 3}));
    EXPECT_EQ(StrHash{}(""), std::size_t(Utils::murmurHash64A("", 0)));
}

TEST(StrHash, ServesAsHashMapFunctors) {
    std::unordered_map<std::string, int, StrHash, StrEq> map;
    map["tile-key"] = 4;
    /* Transparent lookups take views without building a string */
    EXPECT_EQ(map.find(std::string_view{"tile-key"})->second, 4);
    EXPECT_EQ(map.find(std::string_view{"tile-kez"}), map.end());
    EXPECT_TRUE(StrLess{}("ab", "abc"));
    EXPECT_TRUE(StrLess{}("B", "a"));
    EXPECT_FALSE(StrLess{}("b", "b"));
    EXPECT_TRUE(StrEq{}("x", std::string{"x"}));
}
