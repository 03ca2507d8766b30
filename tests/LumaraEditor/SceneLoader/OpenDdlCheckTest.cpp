/*
 * Runs the OpenDDL checker over two tables of whole texts: well-formed ones, which must give no
 * error, and malformed ones, which must give one exact message.
 */
#include <string>

#include "LumaraEditor/SceneLoader/OpenDdlCheck.h"
#include "SceneFiles.h"

using namespace LumaraEngine;

TEST(OpenDdlCheck, AcceptsTheLanguage) {
    std::string nested;
    // 200 levels stay within the nesting limit that the 300 levels of the other test exceed.
    for(int i = 0; i != 200; ++i) nested += "Node {";
    nested += std::string(200, '}');
    const std::string cases[]{
        "",
        TestSupport::ogexTriangle(),
        "// a comment\nMetric /* inline */ (key = \"up\") {string {\"z\" \"up\"}}",
        "Node $a (flag, count = 0x1F, scale = -1.5e3, name = \"x\", target = %b%c) {}",
        "float[2] %pairs {{1, .5}, {+2., 3e-2}}",
        "bool {true, false} ref {$a, %b%c, null} type {float, u8} int32 {0b101, 'a', -7, 1_000} unsigned_int8 {}",
        nested,
    };
    for(const std::string& text: cases) {
        SCOPED_TRACE(text.substr(0, 60));
        const std::optional<std::string> error = Trade::checkOpenDdl(text);
        // The error is dereferenced only when the expectation fails, which is when it holds a
        // value.
        EXPECT_FALSE(error) << *error;
    }
}

TEST(OpenDdlCheck, FindsTheFirstFault) {
    std::string deep;
    // Each opening takes 6 bytes, so the expected offset 1542 = 257 * 6 lies just past the 257th
    // brace.
    for(int i = 0; i != 300; ++i) deep += "Node {";
    deep += std::string(300, '}');
    // Offsets count from 0: the subarray in "float[3] {{1, 2}}" closes at byte 15 and is reported
    // at 16.
    const struct {
        std::string text;
        const char* error;
    } cases[]{
        {"Node {", "a structure is not closed at the end"},
        {"}", "expected an identifier at 0"},
        {"float[3] {{1, 2}}", "a subarray of 2 elements where 3 were declared at 16"},
        {"float[0] {}", "an array size of 0 at 7"},
        {"int32 {1.5}", "expected '}' at 8"},
        {"bool {yes}", "expected true or false at 9"},
        {"string {\"open}", "a string is not closed at the end"},
        {"/* open", "a comment is not closed at the end"},
        {"Node (key = ) {}", "expected a number at 12"},
        {"Node {float {1} \x9b}", "expected an identifier at 16"},
        {"ref {$}", "expected an identifier at 6"},
        {deep, "structures nest too deep at 1542"},
    };
    for(const auto& data: cases) {
        SCOPED_TRACE(data.text.substr(0, 60));
        // An accepted text becomes "no error", so it fails the comparison readably.
        EXPECT_EQ(Trade::checkOpenDdl(data.text).value_or("no error"), data.error);
    }
}
