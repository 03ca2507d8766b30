/*
 * Checks the text, path and marker-replacement helpers of `Utils`, mostly with tables of inputs
 * and expected results, and the search for the editor's root folder. The root tests build small
 * folder trees in temporary folders. They set or clear the variable named by
 * `Utils::EditorRootEnvironment` through `ScopedEnvironment` objects, because it takes precedence
 * over the search and belongs to the whole process.
 */
#include <filesystem>
#include <optional>
#include <string>

#include "LumaraEditor/Utils/Utils.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using TestSupport::ScopedEnvironment;

// Gives the position of the first match or -1; an empty pattern matches at 0, even in an empty
// text. Positions count bytes, not characters: "É" takes two bytes in UTF-8, so "mission" is found
// at 2.
TEST(Utils, CaseInsensitiveSearch) {
    struct Case {
        const char* text;
        const char* pattern;
        std::ptrdiff_t position;
    } cases[]{
        {"MeshRenderer", "render", 4},
        {"MeshRenderer", "MESH", 0},
        {"MeshRenderer", "", 0},
        {"", "", 0},
        {"", "a", -1},
        {"Light", "lights", -1},
        {"abcabc", "CA", 2},
        {"Cube.001", ".0", 4},
        {"Émission", "mission", 2},
    };
    for(const Case& data: cases)
        EXPECT_EQ(Utils::caseInsensitiveSearch(data.text, data.pattern), data.position) << data.text << " / " << data.pattern;
}

// The split is at the last dot of the last path component, so "model.tar.GLTF" keeps ".tar" in its
// base and the dot in the folder name of "a.b/c" does not count. In each case the two parts joined
// give the path again, with the case of the extension kept; only `lowerExtension()` changes it.
TEST(Utils, FileExtensions) {
    struct Case {
        const char* path;
        const char* base;
        const char* extension;
        const char* lowerExtension;
    } cases[]{
        {"locale/Game-de.BIN", "locale/Game-de", ".BIN", ".bin"},
        {"model.tar.GLTF", "model.tar", ".GLTF", ".gltf"},
        {"noextension", "noextension", "", ""},
        {"a.b/c", "a.b/c", "", ""},
        /* A leading dot is a hidden file's name to the split, an extension to the importers */
        {"folder/.hidden", "folder/.hidden", "", ".hidden"},
        {"folder/trailing.", "folder/trailing", ".", "."},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.path);
        const auto [base, extension] = Utils::splitExtension(c.path);
        EXPECT_EQ(base, c.base);
        EXPECT_EQ(extension, c.extension);
        EXPECT_EQ(Utils::lowerExtension(c.path), c.lowerExtension);
    }
}

// Words end at blanks, hyphens and underscores, before a capital that follows a small letter or
// digit, and before the last capital of a run: "HTMLParser" is "HTML" and "Parser". A digit after
// a letter starts no word, so "Project2Go" gives "project2-go". Repeated or outer separators make
// no empty words. The camel form raises only first letters, keeping "HTML", and puts an underscore
// before a leading digit.
TEST(Utils, CaseConversions) {
    struct Case {
        const char* text;
        const char* kebab;
        const char* bigCamel;
    } cases[]{
        {"MyLumara", "my-lumara", "MyLumara"},
        {"My Lumara", "my-lumara", "MyLumara"},
        {"my-thing", "my-thing", "MyThing"},
        {"myThing", "my-thing", "MyThing"},
        {"HTMLParser_v2", "html-parser-v2", "HTMLParserV2"},
        {"  spaced   out  ", "spaced-out", "SpacedOut"},
        {"Project2Go", "project2-go", "Project2Go"},
        {"2d game", "2d-game", "_2dGame"},
        {"", "", ""},
        {"--", "", ""},
    };
    for(const Case& data: cases) {
        EXPECT_EQ(Utils::toKebapCase(data.text), data.kebab) << data.text;
        EXPECT_EQ(Utils::toBigCamelCase(data.text), data.bigCamel) << data.text;
    }
}

// One call replaces both blocks, the second of which holds just a line break. The markers
// themselves and the text outside them stay, so the result can be processed again.
TEST(Utils, ReplaceTagContentReplacesEveryMarkedBlock) {
    const std::string script =
        "/* lme:auto-imports:start */\n"
        "import {Old} from './old.js';\n"
        "/* lme:auto-imports:end */\n"
        "\n"
        "/* lme:auto-register:start */\n"
        "/* lme:auto-register:end */\n"
        "custom();\n";
    std::string error;
    // The replaced range runs from right behind the start marker to right before the end marker.
    // The contents therefore bring their own line breaks at both ends; without them the code would
    // share a line with the markers.
    const auto replaced = Utils::replaceTagContent(script, {
        {"/* lme:auto-imports:start */", "/* lme:auto-imports:end */", "\nimport {Spin} from './spin.js';\n"},
        {"/* lme:auto-register:start */", "/* lme:auto-register:end */", "\nengine.registerComponent(Spin);\n"},
    }, &error);
    ASSERT_TRUE(replaced) << error;
    EXPECT_EQ(*replaced,
        "/* lme:auto-imports:start */\n"
        "import {Spin} from './spin.js';\n"
        "/* lme:auto-imports:end */\n"
        "\n"
        "/* lme:auto-register:start */\n"
        "engine.registerComponent(Spin);\n"
        "/* lme:auto-register:end */\n"
        "custom();\n");

    /* A pair that occurs twice is replaced twice; content holding the markers does not loop */
    const auto twice = Utils::replaceTagContent("<a>1</a> <a>2</a>", {{"<a>", "</a>", "<a>x</a>"}});
    ASSERT_TRUE(twice);
    EXPECT_EQ(*twice, "<a><a>x</a></a> <a><a>x</a></a>");
}

// A missing marker gives no result and names the marker in `error`. The same string serves several
// calls and is compared in full, so a failure has to overwrite the earlier message, not append to
// it.
TEST(Utils, ReplaceTagContentFailsOnMissingMarkers) {
    std::string error;
    EXPECT_FALSE(Utils::replaceTagContent("no markers", {{"<a>", "</a>", "x"}}, &error));
    EXPECT_EQ(error, "no start marker <a>");
    EXPECT_FALSE(Utils::replaceTagContent("<a> unterminated", {{"<a>", "</a>", "x"}}, &error));
    EXPECT_EQ(error, "no end marker </a> after <a>");
    /* The end marker must follow the start marker */
    EXPECT_FALSE(Utils::replaceTagContent("</a> <a>", {{"<a>", "</a>", "x"}}, &error));
}

// The folder is recognised by the test program itself, so this needs the executable to be called
// "EditorUtilsTest". The returned path carries no trailing slash.
TEST(Utils, ExecutablesPathIsTheFolderOfTheRunningProgram) {
    const std::string path = Utils::executablesPath();
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path{path}/"EditorUtilsTest"));
    EXPECT_NE(path.back(), '/');
}

// The configured folder is returned without its trailing slash. It is empty here, so an override
// does not need the folders the search looks for.
TEST(Utils, FindEditorRootHonoursTheEnvironmentOverride) {
    TestSupport::TemporaryFolder folder;
    std::filesystem::create_directories(folder.path()/"root");
    {
        ScopedEnvironment environment{Utils::EditorRootEnvironment, (folder.path()/"root/").c_str()};
        EXPECT_EQ(Utils::findEditorRoot(), (folder.path()/"root").string());
    }
    {
        /* A configured root that does not exist is not replaced by a search */
        ScopedEnvironment environment{Utils::EditorRootEnvironment, (folder.path()/"missing").c_str()};
        EXPECT_EQ(Utils::findEditorRoot(), std::nullopt);
    }
}

TEST(Utils, FindEditorRootFromSearchesUpwardsForTheRootFolders) {
    TestSupport::TemporaryFolder folder;
    const std::filesystem::path& base = folder.path();
    std::filesystem::create_directories(base/"install/bin/tools");
    EXPECT_EQ(Utils::findEditorRootFrom((base/"install/bin/tools").string()), std::nullopt);

    /* The editor's data folder beside the build or installation folder */
    std::filesystem::create_directories(base/"install/data/shaders");
    std::filesystem::create_directories(base/"install/data/deploy");
    // Going up from `tools`, neither it nor `bin` qualifies; at `install` the `data` subfolder
    // holds `shaders` and `deploy`, and that subfolder is the result, not `install`.
    EXPECT_EQ(Utils::findEditorRootFrom((base/"install/bin/tools").string()), (base/"install/data").string());

    /* A nearer folder that holds the root folders itself wins */
    std::filesystem::create_directories(base/"install/bin/shaders");
    std::filesystem::create_directories(base/"install/bin/deploy");
    EXPECT_EQ(Utils::findEditorRootFrom((base/"install/bin/tools").string()), (base/"install/bin").string());

    /* Without the override, the search starts at the executable */
    ScopedEnvironment environment{Utils::EditorRootEnvironment, std::nullopt};
    EXPECT_EQ(Utils::findEditorRoot(), Utils::findEditorRootFrom(Utils::executablesPath()));
}
