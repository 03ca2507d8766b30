/*
 * Covers StringWriter, a character buffer that keeps its text NUL-terminated. appendInto() needs
 * enough room beforehand, while Utils::formatWrite() enlarges the buffer when the text does not
 * fit. Capacity counts the terminator, length does not. The remaining cases check cutting back,
 * reserving, and who frees a buffer the writer adopted.
 */
#include <cstdlib>
#include <cstring>

#include "LumaraEngine/Utils/StringWriter.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using Utils::StringWriter;

TEST(StringWriter, AppendKeepsTextNulTerminated) {
    StringWriter writer{8};
    EXPECT_EQ(writer.available(), 8u);
    writer.appendInto("abc");
    writer.appendInto("de");
    EXPECT_EQ(writer.view(), "abcde");
    EXPECT_EQ(writer.length(), 5u);
    // available() is capacity minus length, 8 - 5 = 3, so it still includes the place the NUL
    // occupies.
    EXPECT_EQ(writer.available(), 3u);
    EXPECT_EQ(writer.data()[5], '\0');
}

TEST(StringWriter, AppendNeedsRoomForTheNul) {
    /* available() - 1 characters fit and leave the writer full with its NUL */
    StringWriter writer{6};
    writer.appendInto("ab");
    writer.appendInto("cde");
    EXPECT_EQ(writer.view(), "abcde");
    EXPECT_EQ(writer.available(), 1u);
    EXPECT_EQ(writer.data()[5], '\0');
    EXPECT_EQ(writer.capacity(), 6u);

    /* Exactly available() characters abort, and appendInto never grows */
    StringWriter other{4};
    // The comparison is strict: 4 > 4 fails, because the NUL would have no place.
    EXPECT_DEATH(other.appendInto("abcd"), ::testing::HasSubstr("Assertion available() > bytes failed at "));
}

TEST(StringWriter, FormattedWriteGrowthRule) {
    /* Capacity 0 receiving 3 characters: max(0, 0 + 3 + 1) */
    StringWriter empty;
    Utils::formatWrite(empty, "{}", 123);
    EXPECT_EQ(empty.capacity(), 4u);
    EXPECT_EQ(empty.view(), "123");

    /* Capacity 10 holding 8 receiving 3: max(floor(10 × 1.5), 8 + 3 + 1) = 15 */
    StringWriter writer{10};
    writer.appendInto("12345678");
    Utils::formatWrite(writer, "{}{}", "a", "bc");
    EXPECT_EQ(writer.capacity(), 15u);
    EXPECT_EQ(writer.view(), "12345678abc");

    /* The length term wins when 1.5 × capacity is too small */
    StringWriter small{2};
    Utils::formatWrite(small, "{} and {}", "first", "second");
    // "first and second" has 16 characters: max(floor(2 × 1.5), 0 + 16 + 1) = 17.
    EXPECT_EQ(small.capacity(), 17u);
    EXPECT_EQ(small.view(), "first and second");

    /* A write that fits does not grow */
    StringWriter roomy{32};
    Utils::formatWrite(roomy, "x");
    EXPECT_EQ(roomy.capacity(), 32u);
}

TEST(StringWriter, FormattedWriteUsesTheTreeFormatter) {
    StringWriter writer{4};
    Utils::formatWrite(writer, "#define NUM_LIGHTS {}\n", 3u);
    // The precision .2 pads the integer to two digits, %s has no meaning to this formatter, and
    // doubled braces give single ones.
    Utils::formatWrite(writer, "{:.2} %s {{x}} {}\n", 7, 'c');
    Utils::formatWrite(writer, "{} {} {}", std::string_view{"view"}, 1.5f, std::int64_t{-4});
    EXPECT_EQ(writer.view(), "#define NUM_LIGHTS 3\n07 %s {x} c\nview 1.5 -4");
}

TEST(StringWriter, ReserveKeepsTextAndNeverShrinks) {
    StringWriter writer{4};
    writer.appendInto("ab");
    writer.reserve(64);
    EXPECT_EQ(writer.capacity(), 64u);
    EXPECT_EQ(writer.view(), "ab");
    EXPECT_EQ(writer.data()[2], '\0');
    // A request below the current capacity does nothing.
    writer.reserve(8);
    EXPECT_EQ(writer.capacity(), 64u);
}

TEST(StringWriter, SetLengthCutsBack) {
    StringWriter writer{16};
    writer.appendInto("abcdef");
    writer.setLength(2);
    EXPECT_EQ(writer.view(), "ab");
    EXPECT_EQ(writer.data()[2], '\0');
    // The limit is the current length, not the capacity of 16 or the six characters written
    // earlier, so a cut cannot be undone.
    LUMARA_EXPECT_ABORT(writer.setLength(3), "StringWriter::setLength(): length 3 is larger than the written length 2");
}

namespace {
// Shared with the deleter, a plain function that has no state of its own; the test resets it
// before use.
int freedCount = 0;
void countingDeleter(char* data, std::size_t) {
    ++freedCount;
    std::free(data);
}
}

TEST(StringWriter, CustomDeleterFreesAdoptedBufferOnceAcrossMovesAndGrowth) {
    freedCount = 0;
    {
        // The buffer comes from malloc() because the deleter calls free(). Its 4 bytes hold "abc"
        // and the NUL exactly.
        StringWriter writer{static_cast<char*>(std::malloc(4)), 4, countingDeleter};
        writer.appendInto("abc");
        StringWriter moved{std::move(writer)};
        EXPECT_EQ(moved.view(), "abc");
        // Both writers are still alive here, and the move itself must not free the buffer.
        EXPECT_EQ(freedCount, 0);
        /* Growing hands the adopted buffer back to its deleter */
        moved.reserve(16);
        EXPECT_EQ(freedCount, 1);
        EXPECT_EQ(moved.view(), "abc");
    }
    // Both writers are destroyed by now. The moved-from one owns nothing, and the buffer obtained
    // by growing is not released through the custom deleter, so the count stays at 1.
    EXPECT_EQ(freedCount, 1);
}

TEST(StringWriter, ToStringOfEmptyWriter) {
    // With capacity 0 and nothing written, the conversion must still give an empty string.
    EXPECT_EQ(StringWriter{}.toString(), "");
    StringWriter writer{3};
    writer.appendInto("hi");
    EXPECT_EQ(writer.toString(), "hi");
}
