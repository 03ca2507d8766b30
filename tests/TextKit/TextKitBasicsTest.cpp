#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "TextKit/CharacterClass.h"
#include "TextKit/HalfFloat.h"
#include "TextKit/Utf8.h"

namespace LumaraEngine::TextKit {
namespace {

TEST(TextKitHalfFloat, PacksToTheNearestHalf) {
    const struct {
        float value;
        std::uint16_t half;
    } cases[]{
        {0.0f, 0x0000}, {-0.0f, 0x8000}, {1.0f, 0x3C00}, {-2.0f, 0xC000}, {0.5f, 0x3800},
        {65504.0f, 0x7BFF},                     /* largest finite */
        {65520.0f, 0x7C00},                     /* rounds up to infinity */
        {1.0e6f, 0x7C00}, {-1.0e6f, 0xFC00},
        {std::ldexp(1.0f, -14), 0x0400},        /* smallest normal */
        {std::ldexp(1.0f, -24), 0x0001},        /* smallest subnormal */
        {std::ldexp(1.0f, -25), 0x0000},        /* half of it: ties to even, zero */
        {std::ldexp(3.0f, -26), 0x0001},        /* above half of it */
        {1.0f + std::ldexp(1.0f, -11), 0x3C00}, /* tie between 0x3C00 and 0x3C01: even */
        {1.0f + std::ldexp(3.0f, -11), 0x3C02}, /* tie between 0x3C01 and 0x3C02: even */
        {0.1f, 0x2E66},
        {std::numeric_limits<float>::infinity(), 0x7C00},
    };
    for(const auto& c: cases) EXPECT_EQ(packHalf(c.value), c.half) << c.value;
    EXPECT_EQ(packHalf(std::numeric_limits<float>::quiet_NaN()) & 0x7C00, 0x7C00);
    EXPECT_NE(packHalf(std::numeric_limits<float>::quiet_NaN()) & 0x03FF, 0);
}

TEST(TextKitHalfFloat, EveryHalfRoundTrips) {
    for(std::uint32_t bits = 0; bits != 0x10000; ++bits) {
        const float value = unpackHalf(std::uint16_t(bits));
        if(std::isnan(value)) {
            EXPECT_EQ(bits & 0x7C00, 0x7C00u);
            continue;
        }
        ASSERT_EQ(packHalf(value), bits) << bits;
    }
    EXPECT_EQ(unpackHalf(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(unpackHalf(0x03FF), std::ldexp(1023.0f, -24));
    EXPECT_EQ(unpackHalf(0x7BFF), 65504.0f);
}

TEST(TextKitUtf8, DecodesAndRejects) {
    const struct {
        const char* text;
        std::size_t size;
        long codePoint;
        std::size_t next;
    } cases[]{
        {"A", 1, 0x41, 1},
        {"\xC3\xA9", 2, 0xE9, 2},
        {"\xE2\x82\xAC", 3, 0x20AC, 3},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF, 4},
        {"\xF4\x90\x80\x80", 4, -1, 1},     /* above U+10FFFF */
        {"\xED\xBF\xBF", 3, -1, 1},         /* surrogate */
        {"\xE0\x80\x80", 3, -1, 1},         /* overlong */
        {"\x80", 1, -1, 1},                 /* lone continuation */
        {"\xC3", 1, -1, 1},                 /* cut short */
        {"\xC3\x41", 2, -1, 1},             /* no continuation */
        {"\xF8\x88\x80\x80\x80", 5, -1, 1}, /* five bytes */
    };
    for(const auto& c: cases) {
        std::size_t position = 0;
        EXPECT_EQ(decodeUtf8({c.text, c.size}, position), c.codePoint) << c.text;
        EXPECT_EQ(position, c.next) << c.text;
    }
}

TEST(TextKitCharacterClass, NonPrintingCharacters) {
    for(const char32_t c: {U'\0', U'\t', U'\n', U'\x7F', U'\x85', U'\u00AD', U'\u200B', U'\u200D', U'\u2028',
                           U'\u202E', U'\u2060', U'\uFE0F', U'\uFEFF', U'\uFFFE', U'\U0001FFFF', U'\U000E0001'})
        EXPECT_TRUE(isNonPrintingCharacter(c)) << std::uint32_t(c);
    for(const char32_t c: {U' ', U'a', U'~', U'\u00A0', U'\u00E9', U'\u20AC', U'\u4E00', U'\uFFFD', U'\U0001F600'})
        EXPECT_FALSE(isNonPrintingCharacter(c)) << std::uint32_t(c);
}

}
}
