/*
 * Compares whole output strings of Utils::replaceTagsGLSL() for GLSL sources that hold {{ name }}
 * tags. A replaced tag is followed by a #line directive, which keeps later line numbers tied to
 * the source instead of the longer output. The cases cover numbering, tags left as they are, and
 * output growth.
 */
#include <string>
#include <vector>

#include "LumaraEngine/Utils/ReplaceTags.h"
#include "TestSupport.h"

using namespace LumaraEngine;

TEST(ReplaceTagsGLSL, TagIsReplacedAndFollowedByItsLineNumber) {
    std::string before;
    for(int i = 1; i != 7; ++i) before += "line " + std::to_string(i) + "\n";
    const std::string decoder = "vec4 decode() {\n    return vec4(1.0);\n}\n";
    const std::string result = Utils::replaceTagsGLSL(before + "{{ decoder }}\nline 8\n", {{"decoder", decoder}});
    EXPECT_EQ(result, before + decoder + "#line 7\nline 8\n");
}

TEST(ReplaceTagsGLSL, LineDirectivesRenumberLaterLines) {
    const std::string result = Utils::replaceTagsGLSL(
        "a\n#line 100\nb\n{{t}}\r\nc {{ t\t}} d\n", {{"t", "T\n"}});
    EXPECT_EQ(result, "a\n#line 100\nb\nT\n#line 101\r\nc T\n#line 102 d\n");
}

TEST(ReplaceTagsGLSL, UnmatchedTagsStay) {
    const std::vector<Utils::TagReplacement> tags{{"decoder", "D\n"}, {"decoder", "second\n"}, {"other", "O\n"}};
    struct Case { const char* source; const char* expected; };
    const Case cases[]{
        {"", ""},
        {"plain\ntext", "plain\ntext"},
        {"{{ unknown }}\n", "{{ unknown }}\n"},
        {"{{ decoder\n}}\n", "{{ decoder\n}}\n"},
        /* Only the first "{{" of a line counts */
        {"{{ unknown }} {{ decoder }}\n", "{{ unknown }} {{ decoder }}\n"},
        /* The first tag of that name wins */
        {"x\n{{decoder}}", "x\nD\n#line 2"},
        {"{{other}}{{decoder}}\n", "O\n#line 1{{decoder}}\n"},
    };
    for(const Case& c: cases) EXPECT_EQ(Utils::replaceTagsGLSL(c.source, tags), c.expected) << c.source;
}

TEST(ReplaceTagsGLSL, OutputGrowsPastItsFirstEstimate) {
    /* Every replaced line adds a directive the initial capacity does not count */
    std::string source;
    std::string expected;
    for(int i = 1; i <= 200; ++i) {
        // Six characters become ten to twelve, so 1200 characters of source give 2292.
        source += "{{t}}\n";
        expected += "R\n#line " + std::to_string(i) + "\n";
    }
    EXPECT_EQ(Utils::replaceTagsGLSL(source, {{"t", "R\n"}}), expected);
}
