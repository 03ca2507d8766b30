/*
 * Exercises helper functions around RapidJSON: finding and adding members, parsing with readable
 * errors and a depth limit, writing text in several layouts, and handling floats that JSON cannot
 * hold or would print with needless digits. Lookups return pointers into the document, or null
 * when nothing matches, so addresses are compared as well as values. Writing and parsing are
 * checked against each other, as written text has to read back as an equal value.
 */
#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include <rapidjson/pointer.h>

#include "Base/Debug.h"
#include "DocumentPlace.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using namespace LumaraEngine::RapidJsonUtils;
using TestSupport::json;

TEST(RapidJsonUtils, GetMemberFindsMembersOfObjectsOnly) {
    // An empty string is a valid JSON key, so it must be found like any other and not be taken for
    // "no key".
    rapidjson::Document document = json(R"({"a": 1, "": 2, "list": [1]})");
    ASSERT_NE(getMember(document, "a"), nullptr);
    EXPECT_EQ(getMember(document, "a")->GetInt(), 1);
    EXPECT_EQ(getMember(document, "")->GetInt(), 2);
    EXPECT_EQ(getMember(document, "b"), nullptr);
    // Array positions are not members: "0" finds nothing here, although getSubValue() would accept
    // it as an index.
    EXPECT_EQ(getMember(document["list"], "0"), nullptr);
    const rapidjson::Value key{"a"}, notAString{5};
    EXPECT_EQ(getMember(document, key), getMember(document, "a"));
    // RapidJSON asserts that a lookup key is a string, so a key of another type has to be caught
    // before it gets there.
    EXPECT_EQ(getMember(document, notAString), nullptr);
    // The const overload must reach the very same value, not a copy.
    const rapidjson::Value& constant = document;
    EXPECT_EQ(getMember(constant, "a"), getMember(document, "a"));
}

TEST(RapidJsonUtils, StringViewsBecomeStringsOfTheirOwnLength) {
    /* An empty view may carry a null pointer (a default-constructed one does), and a view into a
       longer text has no terminating zero of its own */
    const std::string longer = "name/with~tail and a text longer than a short string";
    // Covers views with null data, with zero length over real data, cut from the middle of a
    // buffer, and longer than the text RapidJSON can store inside a value.
    const struct {
        const char* name;
        std::string_view text;
        const char* expected;
    } cases[]{
        {"empty with null data", std::string_view{}, ""},
        {"empty with data", std::string_view{"x", 0}, ""},
        {"part of a longer text", std::string_view{longer}.substr(0, 4), "name"},
        {"long text", longer, longer.c_str()},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        rapidjson::Document document{rapidjson::kObjectType};
        const rapidjson::Value value = stringValue(c.text, document.GetAllocator());
        ASSERT_TRUE(value.IsString());
        // Built from pointer and length, so a value that ran on past the view, such as
        // "name/with..." for "name", would be noticed.
        EXPECT_EQ(std::string(value.GetString(), value.GetStringLength()), c.expected);
        // Code that treats the result as a C string relies on this terminator, which the source
        // view need not have.
        EXPECT_EQ(value.GetString()[value.GetStringLength()], '\0');

        document.AddMember(stringValue(c.text, document.GetAllocator()), rapidjson::Value{7}, document.GetAllocator());
        // stringRef() takes no allocator and serves as a temporary key here, while stringValue()
        // above gets one for the text that the document keeps.
        const auto found = document.FindMember(rapidjson::Value{stringRef(c.text)});
        ASSERT_NE(found, document.MemberEnd());
        EXPECT_EQ(found->value.GetInt(), 7);

        // Starts from the pointer /a, so the view becomes the second token. It is appended as raw
        // text: the "/" and "~" of the long case must not split it or count as escapes.
        const rapidjson::Pointer pointer = appendToken(rapidjson::Pointer{}.Append("a", 1), c.text);
        ASSERT_TRUE(pointer.IsValid());
        ASSERT_EQ(pointer.GetTokenCount(), 2u);
        EXPECT_EQ(std::string(pointer.GetTokens()[1].name, pointer.GetTokens()[1].length), c.expected);
        EXPECT_EQ(pointer.GetTokens()[1].name[pointer.GetTokens()[1].length], '\0');
    }
}

TEST(RapidJsonUtils, GetOrAddMemberAddsEmptyObjects) {
    rapidjson::Document document = json(R"({"a": 1, "n": null, "s": "x"})");
    auto& allocator = document.GetAllocator();
    // An existing member is returned as it is; its 1 is not replaced by an empty object.
    EXPECT_EQ(getOrAddMember(document, "a", allocator), getMember(document, "a"));
    // Use such a pointer before adding to the same object again, because RapidJSON may move the
    // members when their storage grows.
    rapidjson::Value* added = getOrAddMember(document, "b", allocator);
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(added->IsObject());
    // A null is turned into an object to hold the new member. The string in the next check is real
    // data, so it is left alone and the result is null.
    ASSERT_NE(getOrAddMember(document["n"], "inner", allocator), nullptr);
    EXPECT_EQ(getOrAddMember(document["s"], "inner", allocator), nullptr);
    EXPECT_EQ(jsonToString(document).value(), R"({"a":1,"n":{"inner":{}},"s":"x","b":{}})");
}

TEST(RapidJsonUtils, GetSubValueByKeyOrPosition) {
    rapidjson::Document document = json(R"({"first": 1, "second": [10, 20]})");
    SubValue byKey = getSubValue(document, "second");
    ASSERT_NE(byKey.value, nullptr);
    EXPECT_EQ(byKey.name, "second");
    // On an array the key is read as a decimal index, so "1" gives the second element. Its name is
    // empty, because elements have no key.
    EXPECT_EQ(getSubValue(*byKey.value, "1").value->GetInt(), 20);
    EXPECT_EQ(getSubValue(*byKey.value, "1").name, "");
    // An index equal to the size, text that is not a number and a negative number all give null.
    EXPECT_EQ(getSubValue(*byKey.value, "2").value, nullptr);
    EXPECT_EQ(getSubValue(*byKey.value, "x").value, nullptr);
    EXPECT_EQ(getSubValue(*byKey.value, "-1").value, nullptr);
    EXPECT_EQ(getSubValue(*byKey.value, 0u).value->GetInt(), 10);
    EXPECT_EQ(getSubValue(*byKey.value, 2u).value, nullptr);
    // On an object a position counts members in stored order, so 1 finds "second" and also returns
    // its key.
    const SubValue byPosition = getSubValue(document, 1u);
    EXPECT_EQ(byPosition.value, byKey.value);
    EXPECT_EQ(byPosition.name, "second");
    EXPECT_EQ(getSubValue(document, 2u).value, nullptr);
    EXPECT_EQ(getSubValue(document, "missing").value, nullptr);
    EXPECT_EQ(getSubValue(document["first"], "x").value, nullptr);
    const rapidjson::Value& constant = document;
    EXPECT_EQ(getSubValue(constant, "first").value, getMember(document, "first"));
}

TEST(RapidJsonUtils, ValueByPointerResolvesOrGivesNull) {
    rapidjson::Document document = json(R"({"objects": {"5": {"name": "Cube"}}, "a/b": 1, "list": [3]})");
    EXPECT_STREQ(valueByPointer(document, "/objects/5/name")->GetString(), "Cube");
    // In a JSON pointer "~1" stands for a slash inside a key, so this is the single key "a/b" and
    // not b within a.
    EXPECT_EQ(valueByPointer(document, "/a~1b")->GetInt(), 1);
    EXPECT_EQ(valueByPointer(document, "/list/0")->GetInt(), 3);
    // The empty pointer means the whole document, which is different from finding nothing.
    EXPECT_EQ(valueByPointer(document, ""), &document);
    EXPECT_EQ(valueByPointer(document, "/objects/6/name"), nullptr);
    EXPECT_EQ(valueByPointer(document, "/list/1"), nullptr);
    // A pointer must begin with a slash, and "~" may be followed by 0 or 1 alone. Malformed
    // pointers give null, just like missing values.
    EXPECT_EQ(valueByPointer(document, "objects"), nullptr);
    EXPECT_EQ(valueByPointer(document, "/bad~2escape"), nullptr);
}

TEST(RapidJsonUtils, ParseJsonSkipsAByteOrderMarkAndReportsErrors) {
    // The first three bytes are the UTF-8 byte order mark, which is not part of JSON and would
    // otherwise be a syntax error.
    const auto parsed = parseJson("\xEF\xBB\xBF[1, 2]");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->Size(), 2u);
    std::string error;
    EXPECT_FALSE(parseJson(R"({"a": })", &error));
    // Offsets count from 0: in {"a": } the closing brace, found where a value should be, is at 6.
    EXPECT_EQ(error, "JSON parse error at offset 6: Invalid value.");
    EXPECT_FALSE(parseJson(""));
}

/* Nesting is counted over arrays and objects alike, outside strings only; 512 levels read, 513 do
   not, and the offset is that of the first bracket too deep */
TEST(RapidJsonUtils, ParseJsonRefusesNestingDeeperThan512Levels) {
    // Puts all opening texts before all closing ones, so the depth equals `levels`. An opening
    // text may be longer than one character, which shifts the expected offsets.
    const auto nested = [](std::size_t levels, const std::string& open, const std::string& close) {
        std::string text;
        for(std::size_t i = 0; i != levels; ++i) text += open;
        for(std::size_t i = 0; i != levels; ++i) text += close;
        return text;
    };
    // With "[" the 513th bracket is at offset 512. With {"a": each level takes 5 characters, so it
    // is at 512*5 = 2560. One object around 512 arrays puts the last array at 5 + 511 = 516. The
    // siblings reach 1 + 511 = 512 levels each, which is still allowed.
    const struct {
        const char* name;
        std::string text;
        const char* error; /* empty: parses */
    } cases[]{
        {"512 arrays", nested(512, "[", "]"), ""},
        {"513 arrays", nested(513, "[", "]"), "JSON nested deeper than 512 levels at offset 512"},
        {"513 objects and arrays", "{\"a\":" + nested(512, "[", "]") + "}", "JSON nested deeper than 512 levels at offset 516"},
        {"513 objects", nested(513, "{\"a\":", "}"), "JSON nested deeper than 512 levels at offset 2560"},
        {"brackets in strings", "[\"" + std::string(1000, '[') + "\\\"[\"]", ""},
        {"escaped quote ends no string", "[\"\\\"" + nested(600, "[", "]") + "\"]", ""},
        {"after a string", "[\"]\"," + nested(512, "[", "]") + "]", "JSON nested deeper than 512 levels at offset 516"},
        {"siblings do not add up", "[" + nested(511, "[", "]") + "," + nested(511, "[", "]") + "]", ""},
        {"200000 open arrays", std::string(200000, '['), "JSON nested deeper than 512 levels at offset 512"},
        {"unclosed string", "[\"\\", ""},
    };
    for(const auto& data: cases) {
        SCOPED_TRACE(data.name);
        const std::optional<std::string> tooDeep = jsonDepthError(data.text);
        // No error and the empty string in the table are made equal, so one comparison serves both
        // kinds of row.
        EXPECT_EQ(tooDeep.value_or(""), data.error);
        std::string error;
        const std::optional<rapidjson::Document> parsed = parseJson(data.text, &error);
        // parseJson() has to give the same message as the depth check. For 200000 open arrays,
        // which are invalid JSON as well, the depth error comes first, so the text does not reach
        // a parser that recurses once per level.
        if(*data.error) {
            EXPECT_FALSE(parsed);
            EXPECT_EQ(error, data.error);
        } else if(data.text.back() == ']') {
            // Rows without a depth error that end in a bracket are complete JSON and must parse.
            // The unclosed string ends in a backslash and is left out: it just has to get through
            // the depth scan.
            EXPECT_TRUE(parsed) << error;
        }
    }
}

TEST(RapidJsonUtils, ParseJsonFileChecksReadabilityValidityAndType) {
    TestSupport::TemporaryFolder folder;
    const std::string good = folder.write("good.json", R"({"version": "1.1.0"})").string();
    const std::string array = folder.write("array.json", "[1]").string();
    const std::string broken = folder.write("broken.json", "{").string();
    // Not created, so reading it fails.
    const std::string missing = (folder.path()/"missing.json").string();

    std::string error;
    const auto document = parseJsonFile(good, rapidjson::kObjectType, &error);
    ASSERT_TRUE(document);
    EXPECT_STREQ((*document)["version"].GetString(), "1.1.0");
    // The text is valid JSON, but the root type differs from the one asked for. The error names
    // both types and the file.
    EXPECT_FALSE(parseJsonFile(array, rapidjson::kObjectType, &error));
    EXPECT_EQ(error, array + " holds an array instead of an object");
    EXPECT_FALSE(parseJsonFile(broken, rapidjson::kObjectType, &error));
    // The text ends after one character, where a key or a closing brace is due. Just part of the
    // message is compared.
    EXPECT_NE(error.find("JSON parse error at offset 1"), std::string::npos);
    EXPECT_FALSE(parseJsonFile(missing, rapidjson::kObjectType, &error));
    EXPECT_EQ(error, "cannot read " + missing);
    // A folder is not a readable file either. The error argument is left out here, so failing must
    // work without a place for the message.
    EXPECT_FALSE(parseJsonFile(folder.path().string(), rapidjson::kObjectType));
}

// Format 7 indents by four spaces, keeps an array of plain values on one line and breaks one that
// holds an object or array. So "scaling" and ["y"] stay on one line while "objects" and "list" are
// split. Empty containers stay {} and [], and a newline ends the text.
TEST(RapidJsonUtils, JsonToStringLayouts) {
    // The é is given as an escape but expected as its two UTF-8 bytes, C3 A9, while the quote has
    // to stay escaped.
    const rapidjson::Document document = json(
        R"({"name": "Quote \" and \u00e9", "empty": {}, "none": [], "scaling": [1, 2.5, 3],)"
        R"( "objects": [{"a": true}, null], "nested": {"list": ["x", ["y"]]}})");
    EXPECT_EQ(jsonToString(document).value(),
        R"({"name":"Quote \" and )" "\xC3\xA9" R"(","empty":{},"none":[],"scaling":[1,2.5,3],)"
        R"("objects":[{"a":true},null],"nested":{"list":["x",["y"]]}})");
    /* The layout the project file is written with */
    EXPECT_EQ(jsonToString(document, 7).value(),
        "{\n"
        "    \"name\": \"Quote \\\" and \xC3\xA9\",\n"
        "    \"empty\": {},\n"
        "    \"none\": [],\n"
        "    \"scaling\": [1, 2.5, 3],\n"
        "    \"objects\": [\n"
        "        {\n"
        "            \"a\": true\n"
        "        },\n"
        "        null\n"
        "    ],\n"
        "    \"nested\": {\n"
        "        \"list\": [\n"
        "            \"x\",\n"
        "            [\"y\"]\n"
        "        ]\n"
        "    }\n"
        "}\n");
    // Pretty alone indents by two spaces and gives each number its own line, unlike format 7.
    EXPECT_EQ(jsonToString(document["scaling"], JsonPretty).value(), "[\n  1,\n  2.5,\n  3\n]\n");
    EXPECT_EQ(jsonToString(rapidjson::Value{"text"}, 7).value(), "\"text\"\n");

    /* Every layout reads back as the same value */
    for(int format: {0, 1, 3, 5, 7}) {
        const auto reparsed = parseJson(jsonToString(document, format).value());
        ASSERT_TRUE(reparsed) << format;
        // RapidJSON compares objects regardless of member order, so this checks the contents; the
        // order is covered by the texts above.
        EXPECT_TRUE(*reparsed == document) << format;
    }
}

TEST(RapidJsonUtils, JsonToStringFailsOnNumbersJsonCannotHold) {
    rapidjson::Document document = json(R"({"a": [1]})");
    // JSON text has no way to write NaN, so it is added after parsing. Writing must then fail in
    // both layouts rather than return text that cannot be read back.
    document["a"].PushBack(std::numeric_limits<double>::quiet_NaN(), document.GetAllocator());
    EXPECT_FALSE(jsonToString(document));
    EXPECT_FALSE(jsonToString(document, 7));
}

TEST(RapidJsonUtils, NonFiniteNumberPathNamesTheFirstOne) {
    constexpr double Infinity = std::numeric_limits<double>::infinity();
    // A null `pointer` leaves the document as parsed, and a null `expected` means that no path is
    // found. An empty `expected` is a real result: the pointer to the root, which is itself the
    // bad number.
    struct Case { const char* name; const char* text; const char* pointer; double value; const char* expected; } cases[]{
        {"all finite", R"({"a": [1, 2.5, {"b": -3}]})", nullptr, 0.0, nullptr},
        {"in an array", R"({"objects": {"a": {"rotation": [0, 0, 0, 1]}}})", "/objects/a/rotation/2", Infinity, "/objects/a/rotation/2"},
        {"keys escaped", R"({"o/k~": {"x": 1}})", "/o~1k~0/x", -Infinity, "/o~1k~0/x"},
        {"the value itself", "1", "", std::numeric_limits<double>::quiet_NaN(), ""},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        rapidjson::Document document = json(c.text);
        // Set() replaces the number at the pointer. In "/o~1k~0/x" the first token decodes to the
        // key "o/k~", and the reported path must escape it again in the same way.
        if(c.pointer) rapidjson::Pointer{c.pointer}.Set(document, c.value);
        const std::optional<std::string> path = nonFiniteNumberPath(document);
        if(c.expected) EXPECT_EQ(path, c.expected);
        else EXPECT_FALSE(path);
    }
}

TEST(RapidJsonUtils, ShortestDoubleKeepsTheDigitsOfTheFloat) {
    // Widening 0.1f gives 0.10000000149011612, but the shortest digits that identify the float are
    // 0.1, and those make the expected double. Likewise 1e-45 is enough for the smallest positive
    // float, about 1.4e-45.
    struct Case { float value; double expected; } cases[]{
        {0.1f, 0.1},
        {1.0f/3.0f, 0.33333334},
        {-3.5f, -3.5},
        {16777216.0f, 16777216.0},
        {1e-45f, 1e-45},
        {std::numeric_limits<float>::infinity(), std::numeric_limits<double>::infinity()},
    };
    for(const Case& c: cases) {
        EXPECT_EQ(shortestDouble(c.value), c.expected) << c.value;
        /* Read back as a float it is the same number */
        EXPECT_EQ(float(shortestDouble(c.value)), c.value) << c.value;
    }
    // -0.0 equals 0.0 and NaN equals nothing, itself included, so neither could be checked with
    // the comparisons in the table.
    EXPECT_TRUE(std::signbit(shortestDouble(-0.0f)));
    EXPECT_TRUE(std::isnan(shortestDouble(std::numeric_limits<float>::quiet_NaN())));
}

TEST(RapidJsonUtils, DebugPrintsCompactJsonThatReadsBack) {
    const rapidjson::Document document = json(R"({"a": [1, 0.1, "x\ny"], "b": null})");
    std::ostringstream out;
    // The flag keeps the output to the JSON alone. The line break inside the string stays an
    // escape, so the text remains on one line.
    Debug{&out, Debug::NoNewlineAtTheEnd} << document;
    EXPECT_EQ(out.str(), R"({"a":[1,0.1,"x\ny"],"b":null})");
    EXPECT_TRUE(*parseJson(out.str()) == document);
    std::ostringstream both;
    // Without the flag a newline follows, and a space separates the printed values, so JSON can be
    // mixed with other output.
    Debug{&both} << "value:" << document["a"][0];
    EXPECT_EQ(both.str(), "value: 1\n");
}
