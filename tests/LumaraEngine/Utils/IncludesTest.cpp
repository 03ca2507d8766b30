/*
 * Checks how shader sources have their #include directives listed and replaced by text, from a map
 * or from search paths that name folders and resource groups. The helpers run one call while
 * capturing its messages, so a test can compare text, warnings and errors together. Inlined text
 * is framed by #line directives that keep the numbering of the including source, and includes
 * inside it are left in place. An error returns the whole source unchanged, and an include found
 * through a folder must not lead out of it.
 */
#include <filesystem>
#include <string>
#include <vector>

#include "LumaraEngine/Utils/Includes.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

using Names = std::vector<std::string>;

struct Inlined {
    std::string text;
    std::string warnings;
    std::string errors;
};

// The capture has to exist before the call and is read before it goes out of scope, so the result
// holds the messages of this one call.
Inlined inlineWith(const std::string& source, const StaticMap<std::string_view>& map) {
    TestSupport::CapturedOutput captured;
    std::string text = Utils::inlineIncludes(source, map);
    return {std::move(text), captured.warnings(), captured.errors()};
}

Inlined inlineFrom(std::initializer_list<std::string_view> paths, const std::string& source) {
    TestSupport::CapturedOutput captured;
    std::string text = Utils::inlineIncludes(paths, source);
    return {std::move(text), captured.warnings(), captured.errors()};
}

// The values are views of string literals, which live for the whole run, so the map can be
// returned by value. compile() comes after the last put(). One entry includes another and one ends
// in CR LF, and the tests below use both.
StaticMap<std::string_view> libraryMap() {
    StaticMap<std::string_view> map{3};
    map.put("lib/a.glsl", "float a() { return 1.0; }\n");
    map.put("lib/b.glsl", "#include \"lib/a.glsl\"\nfloat b();\n");
    map.put("lib/c.glsl", "float c();\r\n");
    map.compile();
    return map;
}

}

TEST(GetIncludesList, NamesInOrderWithCommentsSkipped) {
    // Names keep source order and repeats. Spaces at the ends of a name are cut, a // inside the
    // quotes is part of the name, and a lone # or another directive is passed over.
    const auto names = Utils::getIncludesList(
        "#version 330\n"
        "#include \"lib/a.glsl\"\n"
        "// #include \"commented.glsl\"\n"
        "/* #include \"block.glsl\" */\n"
        "#  include \"lib/b.glsl\" // trailing\n"
        "#\n"
        "#define X 1\n"
        "#include \" spaced name.glsl\"\n"
        "#include \"a//b.glsl\"\n"
        "#include \"lib/a.glsl\"\n");
    ASSERT_TRUE(names.isValid()) << names.error();
    EXPECT_EQ(*names, (Names{"lib/a.glsl", "lib/b.glsl", "spaced name.glsl", "a//b.glsl", "lib/a.glsl"}));

    // A source without includes is a valid result with an empty list, not an error.
    EXPECT_EQ(*Utils::getIncludesList(""), Names{});
    EXPECT_EQ(*Utils::getIncludesList("void main() {}\n"), Names{});
}

TEST(GetIncludesList, Errors) {
    struct Case { const char* source; const char* error; };
    const Case cases[]{
        {"#include lib/x.glsl\n", "Missing opening double quote after #include"},
        {"#include\n\"x\"\n", "Missing opening double quote after #include"},
        {"#include \"lib/x.glsl\nmore\"\n", "Missing closing double quote after #include"},
        {"#include \"lib/x.glsl", "Missing closing double quote after #include"},
        {"x\n#include \"\"\n", "Empty path in #include on line 2"},
        {"a\r\nb\r\n/* c\n */ #include \"   \"\n", "Empty path in #include on line 4"},
    };
    for(const Case& c: cases) {
        const auto names = Utils::getIncludesList(c.source);
        ASSERT_FALSE(names.isValid()) << c.source;
        EXPECT_EQ(names.error(), c.error) << c.source;
    }
}

TEST(InlineIncludes, SourceWithoutIncludesIsUnchanged) {
    const auto map = libraryMap();
    // Mixes CR LF and LF and ends without a line end, so a pass that normalized line ends would
    // show.
    const std::string source = "#version 330\r\nvoid main() {}\n\n// #include \"x\"\nlast";
    const Inlined result = inlineWith(source, map);
    EXPECT_EQ(result.text, source);
    EXPECT_EQ(result.warnings + result.errors, "");
    EXPECT_EQ(inlineWith("", map).text, "");
}

TEST(InlineIncludes, IncludeLineIsFramedByLineDirectives) {
    std::string before;
    for(int i = 1; i != 12; ++i) before += "line " + std::to_string(i) + "\n";
    const Inlined result = inlineWith(before + "#include \"lib/a.glsl\"\nline 13\nline 14\n", libraryMap());
    EXPECT_EQ(result.text, before + "#line 1\nfloat a() { return 1.0; }\n#line 12\n\nline 13\nline 14\n");
    EXPECT_EQ(result.warnings + result.errors, "");
}

TEST(InlineIncludes, RestOfLineRepeatedIncludesAndOneLevelOnly) {
    const Inlined result = inlineWith(
        "  \t#include   \"lib/b.glsl\" // why\n"
        "#include \"lib/a.glsl\"\r\n"
        "#include \"lib/a.glsl\"", libraryMap());
    // Spaces before the directive go, while the comment and the CR LF after it stay. The include
    // inside lib/b.glsl is not expanded, the same file may be inlined twice, and a directive at
    // the very end still gets its closing #line.
    EXPECT_EQ(result.text,
        "#line 1\n#include \"lib/a.glsl\"\nfloat b();\n#line 1\n // why\n"
        "#line 1\nfloat a() { return 1.0; }\n#line 2\n\r\n"
        "#line 1\nfloat a() { return 1.0; }\n#line 3\n");
}

TEST(InlineIncludes, CommentedIncludesStay) {
    // On the fifth line one block comment closes and another opens, so the state has to be
    // followed through the line to see that the sixth is commented out.
    const std::string source =
        "/* start\n"
        "#include \"lib/a.glsl\"\n"
        "end */\n"
        "   // #include \"lib/a.glsl\"\n"
        "/* one line */ /* open\n"
        "#include \"lib/a.glsl\" */\n";
    const Inlined result = inlineWith(source, libraryMap());
    EXPECT_EQ(result.text, source);
    EXPECT_EQ(result.warnings + result.errors, "");
}

TEST(InlineIncludes, CodeBeforeTheDirectiveIsWarnedAboutAndKept) {
    const std::string source = "x = 1; #include \"lib/a.glsl\"\n#include \"lib/c.glsl\"\n";
    const Inlined result = inlineWith(source, libraryMap());
    // This is a warning and not an error, so the other include is still inlined. Its CR LF is kept
    // as stored in the map.
    EXPECT_EQ(result.text, "x = 1; #include \"lib/a.glsl\"\n#line 1\nfloat c();\r\n#line 2\n\n");
    EXPECT_EQ(result.warnings, "#include preceded by non whitespace character are ignored\n");
}

TEST(InlineIncludes, ErrorsReturnTheWholeSourceUnchanged) {
    struct Case { std::string directive; std::string error; };
    // The check for absolute paths comes from the name alone. It applies here although a map
    // lookup touches no file, and a drive letter counts on any platform.
    const Case cases[]{
        {"#include lib/a.glsl", "Expected path string after #include"},
        {"#include", "Expected path string after #include"},
        {"#include \"lib/a.glsl", "Unterminated string after #include"},
        {"#include \"/abs/x.glsl\"", "Absolute path in #include: /abs/x.glsl"},
        {"#include \"C:/x.glsl\"", "Absolute path in #include: C:/x.glsl"},
        {"#include \"lib/none.glsl\"", "Could not find included file: lib/none.glsl"},
    };
    for(const Case& c: cases) {
        /* An earlier, valid include is not inlined either */
        const std::string source = "#include \"lib/a.glsl\"\n" + c.directive + "\nrest\n";
        const Inlined result = inlineWith(source, libraryMap());
        EXPECT_EQ(result.text, source) << c.directive;
        EXPECT_EQ(result.errors, c.error + "\n") << c.directive;
    }
    /* An empty name is simply not in the map */
    const Inlined empty = inlineWith("#include \"\"\n", libraryMap());
    EXPECT_EQ(empty.text, "#include \"\"\n");
    // The search-path overload answers an empty name with a different message, as its own error
    // cases show.
    EXPECT_NE(empty.errors.find("Could not find included file:"), std::string::npos);
}

TEST(InlineIncludes, SearchPathsTakeTheFirstNonEmptyFile) {
    TestSupport::TemporaryFolder folder;
    const std::string first = (folder.path()/"first").string();
    const std::string second = (folder.path()/"second").string();
    // This file exists but is empty, so the search goes on past it.
    folder.write("first/lib/shared.glsl", "");
    folder.write("second/lib/common.glsl", "float fromDisk();\n");
    folder.write("second/lib/disk.glsl", "float onlyOnDisk();\n");

    // Paths are tried in the order given. The group comes before the second folder, so its
    // common.glsl wins; disk.glsl is found in that folder, and shared.glsl comes from the group
    // after the empty file.
    const Inlined result = inlineFrom({first, "resource:EngineUtilsTestShaders", second, "resource:NoSuchGroup"},
        "#include \"lib/common.glsl\"\n#include \"lib/disk.glsl\"\n#include \"lib/shared.glsl\"\n");
    EXPECT_EQ(result.text,
        "#line 1\nfloat fromGroup() { return 1.0; }\n#line 1\n\n"
        "#line 1\nfloat onlyOnDisk();\n#line 2\n\n"
        "#line 1\nfloat sharedFromGroup() { return 2.0; }\n#line 3\n\n");
    // The unknown group is reported once for three includes and does not stop the others from
    // being resolved.
    EXPECT_EQ(result.warnings, "Including from unknown resource group NoSuchGroup\n");
    EXPECT_EQ(result.errors, "");

    /* Disk first when it comes first; a path inside the folder that goes down and up is fine */
    const Inlined diskFirst = inlineFrom({second, "resource:EngineUtilsTestShaders"}, "#include \"lib/../lib/common.glsl\"\n");
    EXPECT_EQ(diskFirst.text, "#line 1\nfloat fromDisk();\n#line 1\n\n");

    // The overload for a vector of strings has to resolve the same way as the one for a braced
    // list.
    const std::vector<std::string> paths{"resource:EngineUtilsTestShaders"};
    EXPECT_EQ(Utils::inlineIncludes(paths, "#include \"lib/common.glsl\""),
        "#line 1\nfloat fromGroup() { return 1.0; }\n#line 1\n");
}

TEST(InlineIncludes, SearchPathErrorsReadNothingAndReturnTheSource) {
    TestSupport::TemporaryFolder folder;
    // The file really exists next to the search folder, so a refusal cannot be the result of a
    // failed lookup.
    folder.write("secret.glsl", "float secret();\n");
    folder.write("inner/lib/a.glsl", "float a();\n");
    const std::string inner = (folder.path()/"inner").string();
    const std::string secret = (folder.path()/"secret.glsl").string();

    struct Case { std::string source; std::string error; };
    // The first case has a valid include before the bad one and still returns the source
    // untouched. lib/../../ goes down one folder and up two, which ends outside. The last name is
    // a folder, and that counts as not found.
    const Case cases[]{
        {"#include \"lib/a.glsl\"\n#include \"../secret.glsl\"\n",
            "Path in #include leads out of its search folder on line 2: ../secret.glsl"},
        {"#include \"lib/../../secret.glsl\"\n",
            "Path in #include leads out of its search folder on line 1: lib/../../secret.glsl"},
        {"#include \"" + secret + "\"\n", "Absolute path in #include: " + secret},
        {"#include \"\"\n", "Failed to inline includes: Empty path in #include on line 1"},
        {"#include lib/a.glsl\n", "Failed to inline includes: Missing opening double quote after #include"},
        {"#include \"lib/missing.glsl\"\n", "Could not find included file: lib/missing.glsl"},
        {"#include \"lib\"\n", "Could not find included file: lib"},
    };
    for(const Case& c: cases) {
        const Inlined result = inlineFrom({inner}, c.source);
        EXPECT_EQ(result.text, c.source);
        EXPECT_EQ(result.errors, c.error + "\n");
    }
}

TEST(InlineIncludes, LinksLeadingOutOfTheSearchFolderAreRefused) {
    namespace fs = std::filesystem;
    TestSupport::TemporaryFolder folder;
    folder.write("outside/secret.glsl", "float secret();\n");
    folder.write("shaders/lib/a.glsl", "float a();\n");
    const fs::path shaders = folder.path()/"shaders";
    // A relative link target is resolved from the folder holding the link, so ../outside is the
    // sibling of shaders. None of the names used below contains "..", so the text of the path
    // alone does not reveal where it leads.
    fs::create_directory_symlink("../outside", shaders/"linked");
    fs::create_symlink("../outside/secret.glsl", shaders/"evil.glsl");
    fs::create_directory_symlink("lib", shaders/"libLink");
    fs::create_symlink("lib/a.glsl", shaders/"alias.glsl");
    fs::create_directory_symlink("shaders", folder.path()/"shadersLink");

    // What decides is where the file ends up compared with where the search folder ends up, both
    // with links followed. Otherwise the folder reached through shadersLink would be refused.
    struct Case {
        std::string folder;
        std::string name;
        bool accepted;
    } cases[]{
        {shaders.string(), "linked/secret.glsl", false},
        {shaders.string(), "evil.glsl", false},
        /* Links that stay inside the folder, and a search folder that is a link itself */
        {shaders.string(), "libLink/a.glsl", true},
        {shaders.string(), "alias.glsl", true},
        {(folder.path()/"shadersLink").string(), "lib/a.glsl", true},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        const std::string source = "void main();\n#include \"" + c.name + "\"\n";
        const Inlined result = inlineFrom({c.folder}, source);
        if(c.accepted) {
            EXPECT_EQ(result.text, "void main();\n#line 1\nfloat a();\n#line 2\n\n");
            EXPECT_EQ(result.errors, "");
        } else {
            EXPECT_EQ(result.text, source);
            EXPECT_EQ(result.errors, "Path in #include leads out of its search folder on line 2: " + c.name + "\n");
        }
    }
}

TEST(InlineIncludes, ErrorLinesCountEveryKindOfLineEndAcrossManyIncludes) {
    TestSupport::TemporaryFolder folder;
    folder.write("lib/a.glsl", "float a();\n");
    /* Lines 1 to 4 end in CR LF, LF, a lone CR and a lone CR; a commented directive is no include */
    std::string source = "// c\r\n/*\n#include \"x\"\r*/\r";
    constexpr std::size_t Includes = 20000;
    for(std::size_t i = 0; i != Includes; ++i) source += "#include \"lib/a.glsl\"\n";

    const Inlined inlined = inlineFrom({folder.path().string()}, source);
    EXPECT_EQ(inlined.errors, "");
    EXPECT_NE(inlined.text.find("#line 1\nfloat a();\n#line 20004\n"), std::string::npos);

    source += "#include \"../secret.glsl\"\n";
    const Inlined refused = inlineFrom({folder.path().string()}, source);
    EXPECT_EQ(refused.errors, "Path in #include leads out of its search folder on line 20005: ../secret.glsl\n");
    EXPECT_EQ(refused.text, source);
}
