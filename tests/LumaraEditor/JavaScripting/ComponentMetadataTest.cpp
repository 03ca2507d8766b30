/*
 * Checks how one line of JSON about a component becomes a ComponentMetadata record, a document of
 * default values and error text. Records are first built by hand to test the lookup by name and
 * the access to enum values. The large table then passes each line to parseComponentJson() with an
 * empty defaults object and captured output, and compares all three results. Parameter types
 * appear as the numbers of ParamType, such as 8 for Float, both in the JSON and in the expected
 * descriptions.
 */
#include <string>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "LumaraEditor/JavaScripting/JavaScripting.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using Data::ParamType;

namespace {

// Writes compact JSON in member order. Doubles keep their fraction, so the built-in default of a
// Float shows as 0.0 and that of an Int as 0, and the table can tell the two apart.
std::string toJson(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer{buffer};
    value.Accept(writer);
    return buffer.GetString();
}

/* "name:type" of each parameter, joined with "," */
std::string describeParams(const ComponentMetadata& metadata) {
    // Stays empty for a record without parameters, which the table expects as "" and keeps apart
    // from nullptr for a rejected line.
    std::string out;
    for(const Param& param: metadata.params()) {
        if(!out.empty()) out += ',';
        out += std::string{param.name()} + ":" + std::to_string(unsigned(param.type()));
    }
    return out;
}

constexpr const char* Meta = "Error evaluating component metadata: ";

// The second of the two lines an invalid default prints; the first, with the reason, is written
// out in each case. The component is Foo because every case that gets as far as its defaults uses
// that name.
std::string invalidDefault(const char* type, const char* key) {
    return std::string{Meta} + "invalid default value for ParamType::" + type + " parameter " + key + " on component Foo\n";
}

}

TEST(ComponentMetadata, ParamsAndTheirIndex) {
    const std::vector<std::string> values{"a", "b"};
    // The name "speed" occurs twice on purpose, to show which of the two a lookup finds.
    const Param params[]{{"speed", ParamType::Float, std::vector<std::string>{}}, {"mode", ParamType::Enum, values},
        {"speed", ParamType::Int, std::vector<std::string>{}}};
    const ComponentMetadata metadata{"Foo", params};
    EXPECT_EQ(metadata.name(), "Foo");
    EXPECT_EQ(metadata.source(), 0);
    EXPECT_EQ(metadata.import(), "");
    EXPECT_EQ(metadata.paramIndex("mode"), 1);
    // With a duplicate name the first one wins: index 0, the Float, not index 2.
    EXPECT_EQ(metadata.paramIndex("speed"), 0);
    EXPECT_EQ(metadata.paramIndex("missing"), -1);
    /* The record holds copies */
    ASSERT_EQ(metadata.params()[1].enumValues().size(), 2u);
    // Different addresses show that the record does not point into the caller's vector.
    EXPECT_NE(metadata.params()[1].enumValues().data(), values.data());
    EXPECT_EQ(metadata.params()[1].enumValues()[1], "b");

    EXPECT_EQ(ComponentMetadata{}.name(), "");
    EXPECT_EQ(Param{}.name(), "");
}

TEST(ComponentMetadataDeathTest, EnumValuesOfAnotherTypeAbort) {
    // The list is empty, yet asking for it must abort instead of returning an empty span: the type
    // decides, not the content.
    const Param param{"speed", ParamType::Float, std::vector<std::string>{}};
    LUMARA_EXPECT_ABORT(param.enumValues(), "Param::enumValues(): parameter is not ParamType::Enum");
}

/* Every rule of a metadata line: the messages, the record and the defaults it leaves */
TEST(ComponentMetadata, ParseComponentJson) {
    struct Case {
        const char* line;
        // Compared in full, so the order and the line breaks of the messages count too.
        std::string errors;
        // The defaults document as compact JSON; it starts as {} and stays that way when the line
        // is rejected.
        const char* defaults;
        const char* params; // "name:type,..."; nullptr: the line is rejected
    };
    // Some numbers are chosen for their bits. 65544 is 65536 + 8, and its low 16 bits make it a
    // Float. 69606 is 65536 + 4070, so it is refused like the mask 4070 itself. 1099511627776 is
    // 2^40, too large for a 32-bit integer. The enum default 4294967296 is 2^32, which would
    // become the valid index 0 if it were cut to 32 bits. The 5 in the parse error is RapidJSON's
    // code for a missing colon. A rejected parameter leaves neither a record entry nor a default,
    // while one with only an invalid default keeps both.
    const Case cases[]{
        {R"({"name":"Foo"})", "", "{}", ""},
        {"\xef\xbb\xbf{\"name\":\"Foo\"}", "", "{}", ""},
        {R"({"name":"Foo","params":{"speed":{"type":8}}})", "", R"({"speed":0.0})", "speed:8"},
        /* Rejected lines */
        {R"({"name" 1})", "Could not parse JSON for component metadata: 5\n{\"name\" 1}\n", "{}", nullptr},
        {R"([{"name":"Foo"}])", std::string{Meta} + "could not find component metadata, not a JSON object\n", "{}", nullptr},
        {R"({"params":{"speed":{"type":8}}})", std::string{Meta} + "missing 'TypeName' on component\n", "{}", nullptr},
        {R"({"name":5})", std::string{Meta} + "'name' argument is expected to be a string\n", "{}", nullptr},
        {R"({"name":""})", std::string{Meta} + "'TypeName' is empty\n", "{}", nullptr},
        {R"({"name":"Foo","params":[{"type":8}]})", std::string{Meta} + "'Properties' argument is expected to be an object\n", "{}", nullptr},
        /* Rejected parameters; the others stay */
        {R"({"name":"Foo","params":{"k":3,"speed":{"type":8}}})",
         "Value of parameter \"k\" is expected to be an object, e.g.: {type: LM.Type.Int}\n", R"({"speed":0.0})", "speed:8"},
        {R"({"name":"Foo","params":{"update":{"type":8},"speed":{"type":8},"type":{"type":2}}})",
         "Parameter name \"update\" conflicts with built-in name, choose a different name.\n"
         "Parameter name \"type\" conflicts with built-in name, choose a different name.\n", R"({"speed":0.0})", "speed:8"},
        {R"({"name":"Foo","params":{"onDestroy":{"type":8},"destroy":{"type":8}}})",
         "Parameter name \"onDestroy\" conflicts with built-in name, choose a different name.\n", R"({"destroy":0.0})", "destroy:8"},
        {R"({"name":"Foo","params":{"k":{"default":1}}})", "Parameter \"k\" is missing a type argument.\n", "{}", ""},
        {R"({"name":"Foo","params":{"k":{"type":"8"},"l":{"type":1099511627776},"m":{"type":8.5}}})",
         "Parameter \"k\" has an invalid type.\nParameter \"l\" has an invalid type.\nParameter \"m\" has an invalid type.\n", "{}", ""},
        /* IntType is a mask, not a type, also in the low 16 bits of a larger number */
        {R"({"name":"Foo","params":{"k":{"type":4070},"l":{"type":69606},"speed":{"type":8}}})",
         "Parameter \"k\" has an invalid type.\nParameter \"l\" has an invalid type.\n", R"({"speed":0.0})", "speed:8"},
        {R"({"name":"Foo","params":{"k":{"type":65544}}})", "", R"({"k":0.0})", "k:8"},
        {R"({"name":"Foo","params":{"k":{"type":32}}})", "Enum parameter \"k\" is missing 'values' property.\n", "{}", ""},
        {R"({"name":"Foo","params":{"k":{"type":32,"values":["a",1]}}})",
         "Enum parameter \"k\" 'values' property is expected to be an array of strings.\n", "{}", ""},
        {R"({"name":"Foo","params":{"k":{"type":32,"values":"a"}}})",
         "Enum parameter \"k\" 'values' property is expected to be an array of strings.\n", "{}", ""},
        {R"({"name":"Foo","params":{"k":{"type":32,"values":[]}}})", "Enum parameter \"k\" has no values.\n", "{}", ""},
        /* Defaults that pass are stored as given */
        {R"({"name":"Foo","params":{"a":{"type":2,"default":true},"b":{"type":4,"default":3},"c":{"type":8,"default":2.5},)"
         R"("d":{"type":16,"default":"x"},"e":{"type":32,"values":["a","b"],"default":1},)"
         R"("f":{"type":32,"values":["a","b"],"default":"b"},"g":{"type":4096,"default":[1,0,0.5,1]},)"
         R"("h":{"type":256,"default":null},"i":{"type":4,"default":1.5},"j":{"type":3,"default":"any"}}})",
         "", R"({"a":true,"b":3,"c":2.5,"d":"x","e":1,"f":"b","g":[1,0,0.5,1],"h":null,"i":1.5,"j":"any"})",
         "a:2,b:4,c:8,d:16,e:32,f:32,g:4096,h:256,i:4,j:3"},
        /* Built-in defaults; a type without one adds no member */
        {R"({"name":"Foo","params":{"a":{"type":2},"b":{"type":4},"c":{"type":16},"d":{"type":32,"values":["x","y"]},)"
         R"("e":{"type":64},"f":{"type":128},"g":{"type":512},"h":{"type":1024},"i":{"type":2048},"j":{"type":4096},)"
         R"("k":{"type":3}}})",
         "", R"({"a":false,"b":0,"c":"","d":"x","e":null,"f":null,"g":null,"h":null,"i":null,"j":[0.0,0.0,0.0,1.0]})",
         "a:2,b:4,c:16,d:32,e:64,f:128,g:512,h:1024,i:2048,j:4096,k:3"},
        /* Invalid defaults: two lines, the parameter keeps its built-in default */
        {R"({"name":"Foo","params":{"mode":{"type":32,"values":["a","b"],"default":2}}})",
         std::string{Meta} + "default for ParamType::Enum param is out of range for values\n" + invalidDefault("Enum", "mode"),
         R"({"mode":"a"})", "mode:32"},
        {R"({"name":"Foo","params":{"mode":{"type":32,"values":["a","b"],"default":-1},"n":{"type":32,"values":["a"],"default":4294967296}}})",
         std::string{Meta} + "default for ParamType::Enum param is out of range for values\n" + invalidDefault("Enum", "mode") +
         Meta + "default for ParamType::Enum param is out of range for values\n" + invalidDefault("Enum", "n"),
         R"({"mode":"a","n":"a"})", "mode:32,n:32"},
        {R"({"name":"Foo","params":{"mode":{"type":32,"values":["a","b"],"default":"c"},"n":{"type":32,"values":["a"],"default":0.5}}})",
         std::string{Meta} + "default for ParamType::Enum param is not a string found in values\n" + invalidDefault("Enum", "mode") +
         Meta + "default for ParamType::Enum param expected string or integer constant\n" + invalidDefault("Enum", "n"),
         R"({"mode":"a","n":"a"})", "mode:32,n:32"},
        {R"({"name":"Foo","params":{"mesh":{"type":128,"default":0}}})",
         std::string{Meta} + "ParamType::Mesh params can only have null as default\n" + invalidDefault("Mesh", "mesh"),
         R"({"mesh":null})", "mesh:128"},
        {R"({"name":"Foo","params":{"tint":{"type":4096,"default":[1,0,0]},"glow":{"type":4096,"default":[1,0,0,"1"]}}})",
         std::string{Meta} + "default for ParamType::Color param expected array of 4 numbers\n" + invalidDefault("Color", "tint") +
         Meta + "default for ParamType::Color param expected array of 4 numbers\n" + invalidDefault("Color", "glow"),
         R"({"tint":[0.0,0.0,0.0,1.0],"glow":[0.0,0.0,0.0,1.0]})", "tint:4096,glow:4096"},
        {R"({"name":"Foo","params":{"a":{"type":2,"default":"yes"},"b":{"type":8,"default":"3"},"c":{"type":16,"default":3}}})",
         std::string{Meta} + "default for ParamType::Bool param expected boolean constant\n" + invalidDefault("Bool", "a") +
         Meta + "default for ParamType::Float param expected number constant\n" + invalidDefault("Float", "b") +
         Meta + "default for ParamType::String param expected string constant\n" + invalidDefault("String", "c"),
         R"({"a":false,"b":0.0,"c":""})", "a:2,b:8,c:16"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.line);
        // Fresh for each case, so no member of an earlier line can show up. It has to be an object
        // because the defaults are added as its members.
        rapidjson::Document defaults{rapidjson::kObjectType};
        // Must exist before the call below, whose messages it collects.
        TestSupport::CapturedOutput output;
        const ComponentMetadata metadata = JavaScripting::parseComponentJson(c.line, defaults);
        EXPECT_EQ(output.errors(), c.errors);
        EXPECT_EQ(toJson(defaults), c.defaults);
        // A rejected line returns an empty record, recognisable by its empty name, so there are no
        // parameters to compare.
        if(!c.params) {
            EXPECT_EQ(metadata.name(), "");
            continue;
        }
        EXPECT_EQ(metadata.name(), "Foo");
        EXPECT_EQ(describeParams(metadata), c.params);
    }
}

TEST(ComponentMetadata, ParseComponentJsonKeepsEnumValues) {
    rapidjson::Document defaults{rapidjson::kObjectType};
    const ComponentMetadata metadata = JavaScripting::parseComponentJson(
        R"({"name":"Foo","params":{"mode":{"type":32,"values":["slow","fast","é"]}}})", defaults);
    ASSERT_EQ(metadata.params().size(), 1u);
    // The span views strings that belong to the record, so `metadata` has to stay alive while it
    // is used.
    const std::span<const std::string> values = metadata.params()[0].enumValues();
    // std::span has no comparison of its own, so the values are copied into a vector first. The
    // last one is not ASCII and must come through unchanged.
    EXPECT_EQ(std::vector<std::string>(values.begin(), values.end()), (std::vector<std::string>{"slow", "fast", "é"}));
}
