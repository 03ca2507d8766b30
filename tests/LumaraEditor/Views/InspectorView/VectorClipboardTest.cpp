/*
 * Checks how a float vector becomes bracketed text and how pasted text is read back into existing
 * components. Pasting works element by element: a usable number replaces its component, and
 * anything else leaves the old value and may log a warning. The tests therefore check both the
 * values and the captured warnings.
 */
#include <gtest/gtest.h>

#include "LumaraEditor/Views/InspectorView/VectorClipboard.h"
#include "TestSupport.h"

using namespace LumaraEngine;

TEST(VectorClipboard, ValuesAreWrittenWithSixSignificantDigits) {
    const float translation[]{1.0f, 2.5f, 0.0f};
    EXPECT_EQ(vectorToText(translation, 3), "[1, 2.5, 0]");
    const float precise[]{3.14159265f, -1234567.0f, 0.000125f, 1.0f};
    // Six digits lose precision: -1234567 would paste back as -1234570.
    EXPECT_EQ(vectorToText(precise, 4), "[3.14159, -1.23457e+06, 0.000125, 1]");
}

TEST(VectorClipboard, PastedArraysFillTheComponentsTheyCover) {
    const struct {
        const char* text;
        float expected[3];
        const char* warnings;
    } cases[]{
        {R"([5, "a"])", {5.0f, 2.0f, 3.0f}, "Element 1 was not a number\n"},
        {"[7]", {7.0f, 2.0f, 3.0f}, ""},
        {"[4, 5, 6, 7, 8]", {4.0f, 5.0f, 6.0f}, ""},
        {"\xEF\xBB\xBF[-1, 1e2, 18446744073709551615]", {-1.0f, 100.0f, 18446744073709551615.0f}, ""},
        {"[null, [], 9]", {1.0f, 2.0f, 9.0f}, "Element 0 was not a number\nElement 1 was not a number\n"},
        /* Beyond the float range: no infinity reaches a field */
        {"[1e39, -3.5e38, 3e38]", {1.0f, 2.0f, 3e38f}, "Element 0 was not a finite number\nElement 1 was not a finite number\n"},
        {"{\"x\": 1}", {1.0f, 2.0f, 3.0f}, "Pasted value was not an array.\n"},
        {"1, 2", {1.0f, 2.0f, 3.0f}, "Cannot parse pasted value.\n"},
        {"", {1.0f, 2.0f, 3.0f}, "Cannot parse pasted value.\n"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.text);
        // Fresh distinct values show which components stayed: [5, "a"] replaces the 1, warns about
        // the 2 and leaves the 3 silently.
        float values[]{1.0f, 2.0f, 3.0f};
        TestSupport::CapturedOutput captured;
        pasteVector(c.text, values, 3);
        for(int i = 0; i != 3; ++i) EXPECT_EQ(values[i], c.expected[i]) << i;
        // Comparing the whole text also proves that missing or surplus elements cause no warning.
        EXPECT_EQ(captured.warnings(), c.warnings);
    }
}

TEST(VectorClipboard, DeeplyNestedTextIsReadWithoutRecursion) {
    // A parser recursing once per bracket could exhaust the stack at 100000 levels. The outermost
    // array's single element is itself an array, hence one warning.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    float values[]{1.0f};
    TestSupport::CapturedOutput captured;
    pasteVector(deep, values, 1);
    EXPECT_EQ(values[0], 1.0f);
    EXPECT_EQ(captured.warnings(), "Element 0 was not a number\n");
}
