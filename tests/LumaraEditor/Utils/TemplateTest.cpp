/*
 * Renders small templates against JSON data and compares the resulting text, then checks what an
 * invalid template reports. A test parses its data into a rapidjson document, wraps that in a
 * `DocumentPlace` and passes it to `Template::render()`, either alone or in a list whose order
 * decides which object answers a name first. The documents are locals declared before the places
 * made from them, so they live until the last render. Parse errors surface through `isValid()` and
 * `error()`, and such a template renders to an empty text.
 */
#include <string>

#include "DocumentPlace.h"
#include "LumaraEditor/Utils/Template.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using TestSupport::DocumentPlace;
using TestSupport::json;

namespace {

// Renders `text` with the JSON in `data` as the only data object. A parse error is reported with
// EXPECT, since a fatal assertion needs a function that returns void; rendering then goes on and
// gives the caller an empty text to compare.
std::string render(const char* text, const char* data) {
    rapidjson::Document document = json(data);
    DocumentPlace root{document};
    const Template page{text};
    EXPECT_TRUE(page.isValid()) << page.error();
    return page.render(root);
}

}

// Two braces escape the value, three braces or `&` leave it raw. Arrays and objects come out as
// compact JSON, null and paths that lead nowhere as nothing. A slash steps into an object, or with
// a number into an array: `list/1` is the second element.
TEST(Template, ValuesEscapedAndRaw) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[]{
        {"<title>{{name}}</title>", "<title>Tom &amp; &quot;Jerry&quot; &lt;3 &#39;</title>"},
        {"{{{name}}}|{{& name}}", "Tom & \"Jerry\" <3 '|Tom & \"Jerry\" <3 '"},
        {"{{ settings/project/version }}", "1.1.0"},
        {"{{count}} {{scale}} {{pwa}} {{off}} {{nothing}}|", "3 0.5 true false |"},
        {"{{{list}}} {{{object}}}", "[1,\"two\"] {\"a\":1}"},
        {"{{list/1}}", "two"},
        {"[{{missing}}{{settings/missing/deeper}}]", "[]"},
        {"no tags at all\n", "no tags at all\n"},
        {"{{! a comment }}x", "x"},
    };
    // The backslashes survive the raw string and are read by the JSON parser, so `name` holds
    // plain quotes.
    const char* data = R"({"name": "Tom & \"Jerry\" <3 '", "settings": {"project": {"version": "1.1.0"}},
        "count": 3, "scale": 0.5, "pwa": true, "off": false, "nothing": null,
        "list": [1, "two"], "object": {"a": 1}})";
    for(const Case& c: cases) EXPECT_EQ(render(c.text, data), c.expected) << c.text;
}

// False, null, 0, an empty array, an empty string and a missing value all skip the section. An
// array repeats the body for each element, which is then `{{.}}`; another true value renders it
// once.
TEST(Template, SectionsAndInvertedSections) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[]{
        {"{{#pwa}}yes{{/pwa}}{{^pwa}}no{{/pwa}}", "yes"},
        {"{{#off}}yes{{/off}}{{^off}}no{{/off}}", "no"},
        {"{{#missing}}yes{{/missing}}{{^missing}}no{{/missing}}", "no"},
        {"{{#zero}}a{{/zero}}{{#empty}}b{{/empty}}{{#none}}c{{/none}}{{#blank}}d{{/blank}}", ""},
        {"{{#files}}[{{.}}]{{/files}}", "[index.html][app.js]"},
        {"{{#icons}}{{size}}:{{name}} {{/icons}}", "48:LumaraRuntime 96:small "},
        {"{{#runtime}}{{name}}-{{variant}}{{/runtime}}", "LumaraRuntime-simd"},
        {"{{#title}}<{{.}}>{{/title}}", "<Demo>"},
        {"{{#runtime}}{{#files}}{{variant}}/{{.}} {{/files}}{{/runtime}}", "simd/index.html simd/app.js "},
    };
    // The first icon has no `name`, so the lookup goes outwards and finds "LumaraRuntime"; the
    // second finds its own "small". Likewise `files` is found from inside `runtime` although it
    // lies outside.
    const char* data = R"({"pwa": true, "off": false, "zero": 0, "empty": [], "none": null, "blank": "",
        "files": ["index.html", "app.js"], "name": "LumaraRuntime", "title": "Demo",
        "icons": [{"size": 48}, {"size": 96, "name": "small"}],
        "runtime": {"variant": "simd"}})";
    for(const Case& c: cases) EXPECT_EQ(render(c.text, data), c.expected) << c.text;
}

// A section or comment tag alone on its line removes the whole line, indentation and line break
// included. `{{{extraJS}}}` shares its line with the script element, so that indentation stays.
TEST(Template, StandaloneTagsTakeTheirLine) {
    EXPECT_EQ(render(
        "<head>\n"
        "  {{#pwa}}\n"
        "  <link rel=\"manifest\" href=\"manifest.json\">\n"
        "  {{/pwa}}\n"
        "  {{! no service worker yet }}\n"
        "  <script>{{{extraJS}}}</script>\n"
        "</head>\n"
        "{{^pwa}}\n"
        "never\n"
        "{{/pwa}}",
        R"({"pwa": true, "extraJS": "run();"})"),
        "<head>\n"
        "  <link rel=\"manifest\" href=\"manifest.json\">\n"
        "  <script>run();</script>\n"
        "</head>\n");
    /* Tags sharing a line with text keep the line */
    EXPECT_EQ(render("a {{#pwa}}b{{/pwa}}\nc\n", R"({"pwa": true})"), "a b\nc\n");
}

// Both objects hold `version`, so swapping them changes the result, while the other two names
// exist in one object only and are found in either order.
TEST(Template, DataObjectsAreSearchedInOrder) {
    rapidjson::Document project = json(R"({"settings": {"project": {"name": "Game"}}, "version": "project"})");
    rapidjson::Document values = json(R"({"version": "1.1.0", "runtimeName": "LumaraRuntime-loader"})");
    DocumentPlace projectRoot{project}, valuesRoot{values};
    const Template page{"{{settings/project/name}} {{version}} {{runtimeName}}"};
    EXPECT_EQ(page.render({&projectRoot, &valuesRoot}), "Game project LumaraRuntime-loader");
    EXPECT_EQ(page.render({&valuesRoot, &projectRoot}), "Game 1.1.0 LumaraRuntime-loader");
    /* An inner section's value is searched first */
    const Template inner{"{{#settings}}{{version}}{{/settings}}"};
    // `settings` holds no `version` itself, so the lookup goes on to the data objects and stops at
    // the first, the project.
    EXPECT_EQ(inner.render({&projectRoot, &valuesRoot}), "project");
}

// `settings` is empty in the document, so `enable` can only come from the defaults given as the
// third argument.
TEST(Template, ReadsDefaultsThroughTheDataObject) {
    rapidjson::Document document = json(R"({"settings": {}})");
    const rapidjson::Document defaults = json(R"({"settings": {"runtime": {"pwa": {"enable": true}}}})");
    DocumentPlace root{document, {}, &defaults};
    EXPECT_EQ(Template{"{{#settings/runtime/pwa/enable}}pwa{{/settings/runtime/pwa/enable}}"}.render(root), "pwa");
}

TEST(Template, InvalidTemplatesReportTheirErrorAndRenderNothing) {
    struct Case {
        const char* text;
        const char* error;
    } cases[]{
        {"line\n{{name", "unclosed tag on line 2"},
        {"{{}}", "invalid tag name on line 1"},
        {"{{#a}}\n{{/b}}", "unexpected closing tag b on line 2"},
        {"{{/a}}", "unexpected closing tag a on line 1"},
        {"\n\n{{#a}}open", "section a opened on line 3 is not closed"},
        {"{{{raw}}", "unclosed tag on line 1"},
    };
    // `a` is true and `name` is set, so a partial render would leave text such as "line" and fail
    // the comparison with "".
    rapidjson::Document document = json(R"({"a": true, "name": "x"})");
    DocumentPlace root{document};
    for(const Case& c: cases) {
        const Template page{c.text};
        EXPECT_FALSE(page.isValid()) << c.text;
        EXPECT_EQ(page.error(), c.error) << c.text;
        EXPECT_EQ(page.render(root), "") << c.text;
    }
}

// Value, raw and section tags count, also inside a section, but the text of a comment does not.
// The whole path has to match, so `settings` is not found although `settings/name` is used.
TEST(Template, HasEvalTellsWhetherATagUsesAName) {
    const Template page{"{{runtimeBaseName}}{{#withPhysX}}{{{settings/name}}}{{/withPhysX}}{{! runtimeName }}"};
    EXPECT_TRUE(page.hasEval("runtimeBaseName"));
    EXPECT_TRUE(page.hasEval("withPhysX"));
    EXPECT_TRUE(page.hasEval("settings/name"));
    EXPECT_FALSE(page.hasEval("runtimeName"));
    EXPECT_FALSE(page.hasEval("settings"));
    EXPECT_FALSE(Template{"plain"}.hasEval("runtimeBaseName"));
}

TEST(Template, NestingIsBoundedAndDeepTemplatesAreInvalid) {
    /* One section per line, all named "a", closed in reverse; the data makes every level true */
    const auto nested = [](std::size_t depth) {
        std::string text;
        for(std::size_t i = 0; i != depth; ++i) text += "{{#a}}\n";
        text += "x\n";
        for(std::size_t i = 0; i != depth; ++i) text += "{{/a}}\n";
        return text;
    };
    rapidjson::Document document = json(R"({"a": true})");
    DocumentPlace root{document};

    const Template deepest{nested(Template::MaxNesting)};
    EXPECT_TRUE(deepest.isValid()) << deepest.error();
    // The section tags stand alone on their lines and vanish, which leaves only the innermost
    // line.
    EXPECT_EQ(deepest.render(root), "x\n");

    struct Case {
        std::size_t depth;
        std::string error;
    } cases[]{
        {Template::MaxNesting + 1, "sections nested deeper than 100 levels on line 101"},
        /* Deep enough to overflow the stack when parsed, destroyed or rendered recursively */
        {100000, "sections nested deeper than 100 levels on line 101"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.depth);
        const Template page{nested(c.depth)};
        EXPECT_FALSE(page.isValid());
        EXPECT_EQ(page.error(), c.error);
        EXPECT_EQ(page.render(root), "");
    }
}
