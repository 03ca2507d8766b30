/*
 * Checks the placeholder syntax of format() and its variants that write into a buffer or append to
 * a string. The table compares finished strings, while the buffer test also looks at the returned
 * size.
 */
#include "Base/Format.h"
#include "TestSupport.h"

using namespace LumaraEngine;

TEST(Format, Placeholders) {
    struct Case { const char* name; std::string actual; const char* expected; };
    enum class Kind: int { Mesh = 4 };
    // The strings are made while the array is built, before the loop runs. After a positional
    // placeholder, numbering goes on from it: "{1} {}" takes arguments 1 and 2. Padding counts
    // digits without the sign, so -7 becomes "-007".
    const Case cases[] = {
        {"sequential", format("{} and {}", 1, "two"), "1 and two"},
        {"positional", format("{1}{0}{1}", 'a', 'b'), "bab"},
        {"after positional continues", format("{1} {}", 0, 1, 2), "1 2"},
        {"zero padded suffix", format("{}.{:.3d}", "name", 1), "name.001"},
        {"padding wider than digits", format("{:.3d}", 12345), "12345"},
        {"negative padded", format("{:.3d}", -7), "-007"},
        {"character from integer", format("{:c}{:c}", 76, 77), "LM"},
        {"significant digits", format("{:.2}", 3.14159), "3.1"},
        {"float default six digits", format("{}", 1.0f/3.0f), "0.333333"},
        {"double default fifteen digits", format("{}", 0.1), "0.1"},
        {"fixed decimals", format("{:.3f}", 2.0), "2.000"},
        {"hex zero padded", format("{:.16x}", 0xabcull), "0000000000000abc"},
        {"upper hex", format("{:X}", 255), "FF"},
        {"bool", format("{} {}", true, false), "true false"},
        {"std string", format("<{}>", std::string{"s"}), "<s>"},
        {"string precision truncates", format("{:.2}", "abcdef"), "ab"},
        {"enum as number", format("{}", Kind::Mesh), "4"},
        {"escaped braces", format("{{}} {}", 1), "{} 1"},
        {"missing argument stays", format("{} {}", 1), "1 {}"},
        {"unterminated placeholder stays", format("a {", 1), "a {"},
        {"unsigned 64-bit max", format("{}", 18446744073709551615ull), "18446744073709551615"},
        {"signed 64-bit min", format("{}", -9223372036854775807ll - 1), "-9223372036854775808"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(Format, IntoBufferTruncatesAndReportsFullSize) {
    char buffer[4];
    // The result "12-345" has 6 characters and the buffer 4, so the return value tells the caller
    // how much room was needed.
    EXPECT_EQ(formatInto(std::span<char>{buffer}, "{}-{}", 12, 345), 6u);
    // The length is given because the buffer is filled to its end with no terminating zero.
    EXPECT_EQ(std::string(buffer, 4), "12-3");
}

TEST(Format, AppendKeepsExistingText) {
    std::string out = "x=";
    formatAppend(out, "{}", 5);
    EXPECT_EQ(out, "x=5");
}
