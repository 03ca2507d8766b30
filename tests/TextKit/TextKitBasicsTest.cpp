/*
 * Checks the text kit's two lowest layers with fixed tables: decoding and encoding UTF-8, and
 * telling characters that print nothing from those that do.
 */
#include <gtest/gtest.h>

#include "TextKit/CharacterClass.h"
#include "TextKit/Utf8.h"

namespace LumaraEngine::TextKit {
namespace {

// Malformed input gives −1 and moves on by exactly one byte, whatever the length its lead byte
// announces, so a caller can resume at the next byte. For a valid pair such as C3 A9, 0x03·64 +
// 0x29 gives 0xE9.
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
        /* Valid sequences come back from their code point */
        if(c.codePoint >= 0) EXPECT_EQ(encodeUtf8(char32_t(c.codePoint)), std::string(c.text, c.size)) << c.text;
    }
}

TEST(TextKitCharacterClass, NonPrintingCharacters) {
    for(const char32_t c: {U'\0', U'\t', U'\n', U'\x7F', U'\x85', U'\u00AD', U'\u200B', U'\u200D', U'\u2028',
                           U'\u202E', U'\u2060', U'\uFE0F', U'\uFEFF', U'\uFFFE', U'\U0001FFFF', U'\U000E0001'})
        EXPECT_TRUE(isNonPrintingCharacter(c)) << std::uint32_t(c);
    // Spaces count as printing, the no-break space included, and so does the replacement character
    // U+FFFD, unlike its neighbour U+FFFE.
    for(const char32_t c: {U' ', U'a', U'~', U'\u00A0', U'\u00E9', U'\u20AC', U'\u4E00', U'\uFFFD', U'\U0001F600'})
        EXPECT_FALSE(isNonPrintingCharacter(c)) << std::uint32_t(c);
}

}
}
