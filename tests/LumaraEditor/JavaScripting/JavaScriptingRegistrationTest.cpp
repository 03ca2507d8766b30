#include <string>
#include <vector>

#include "ServiceFixture.h"
#include "LumaraEditor/AssetCompiler.h"

using namespace LumaraEngine;
using Data::ParamType;

namespace {

constexpr Data::Id Root{0};

/* Objects 1 to 4: an "A" component, a "B", a mesh with a "C", and a mesh only */
constexpr const char* Project = R"({"objects": {
    "1": {"components": [{"type": "A"}]},
    "2": {"components": [{"type": "mesh"}, {"type": "B"}]},
    "3": {"components": [{"type": "mesh"}, {"type": "C"}, {"type": 5}, {}]},
    "4": {"components": [{"type": "mesh"}]},
    "5": {}
}})";

class JavaScriptingRegistrationTest: public TestSupport::ServiceFixture {
protected:
    // Makes the service's types these names, each with the given parameters.
    void setTypes(std::initializer_list<std::pair<const char*, std::vector<Param>>> types) {
        js().componentTypes().clear();
        for(const auto& [name, params]: types) js().componentTypes().emplace_back(name, params);
    }

    std::vector<std::string> managerTypeNames() const {
        std::vector<std::string> names;
        for(std::size_t i = 0; i != scripts.jsHeader().componentTypeCount; ++i)
            names.emplace_back(scripts.typeName((unsigned short)i));
        return names;
    }
};

Param param(const char* name, ParamType type = ParamType::Float) {
    return Param{name, type, std::vector<std::string>{}};
}

}

TEST_F(JavaScriptingRegistrationTest, TypesAreRenumberedAndChangedObjectsQueued) {
    ASSERT_TRUE(editor()._editorData.projectFile.parse(Project));

    /* First run: every type is new */
    setTypes({{"A", {param("speed")}}, {"B", {param("on", ParamType::Bool), param("label", ParamType::String)}},
        {"C", {}}});
    {
        TestSupport::CapturedOutput output;
        ASSERT_TRUE(js().updateJavaScriptManager());
        EXPECT_EQ(output.debug(), "Recompiling objects with changed JavaScript component types\n");
    }
    EXPECT_EQ(managerTypeNames(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(scripts.paramNames(1).toVector(), (std::vector<std::string>{"on", "label"}));
    EXPECT_EQ(scripts.paramTypes(1)[1], ParamType::String);
    EXPECT_EQ(objectsToCompile(), (std::vector<std::string>{"1", "2", "3"}));

    /* The components the compile of those objects adds */
    const Data::Id a = scripts.addComponent(graph.addObject(Root), 0);
    const Data::Id b = scripts.addComponent(graph.addObject(Root), 1);
    const Data::Id c = scripts.addComponent(graph.addObject(Root), 2);
    const Data::Id c2 = scripts.addComponent(graph.addObject(Root), 2);

    /* B goes: the slots stay three, C moves up, B's components lose their type; only the object
       with a B is queued */
    editor()._objectsToCompile = StringArray{24};
    setTypes({{"A", {param("speed")}}, {"C", {param("size")}}});
    {
        TestSupport::CapturedOutput output;
        ASSERT_TRUE(js().updateJavaScriptManager());
        EXPECT_EQ(output.debug(), "Recompiling objects with changed JavaScript component types\n");
    }
    EXPECT_EQ(scripts.jsHeader().componentTypeCount, 3u);
    EXPECT_EQ(managerTypeNames(), (std::vector<std::string>{"A", "C", ""}));
    EXPECT_EQ(scripts.paramNames(1).toVector(), std::vector<std::string>{"size"});
    EXPECT_EQ(scripts.paramsCount(2), 0);
    EXPECT_EQ(scripts.componentType(a), 0);
    EXPECT_EQ(scripts.componentType(b), 255);
    EXPECT_EQ(scripts.componentType(c), 1);
    EXPECT_EQ(scripts.componentType(c2), 1);
    EXPECT_EQ(objectsToCompile(), std::vector<std::string>{"2"});

    /* A component without a type keeps 255; a rename queues the objects of the old name */
    editor()._objectsToCompile = StringArray{24};
    setTypes({{"D", {}}, {"C", {param("size")}}});
    ASSERT_TRUE(js().updateJavaScriptManager());
    EXPECT_EQ(scripts.componentType(b), 255);
    EXPECT_EQ(scripts.componentType(a), 255);
    EXPECT_EQ(scripts.componentType(c), 1);
    EXPECT_EQ(objectsToCompile(), std::vector<std::string>{"1"});

    /* Only changed parameters: nothing is queued */
    editor()._objectsToCompile = StringArray{24};
    setTypes({{"D", {param("x")}}, {"C", {}}});
    ASSERT_TRUE(js().updateJavaScriptManager());
    EXPECT_TRUE(objectsToCompile().empty());
}

/* The objects compiled at load, before the scripts were evaluated, skipped their script
   components quietly; the first registration compiles again those whose types are still missing,
   which then say so, and later registrations do not */
TEST_F(JavaScriptingRegistrationTest, FirstRegistrationCompilesObjectsWithMissingTypesAgain) {
    ASSERT_TRUE(editor()._editorData.projectFile.parse(Project));
    /* As after loading the project; the suite's editor registered types in earlier tests */
    editor()._assetCompiler->_javaScriptTypesEvaluated = false;
    editor()._objectsToCompile = StringArray{24};
    setTypes({{"A", {}}});
    ASSERT_TRUE(js().updateJavaScriptManager());
    EXPECT_TRUE(editor()._assetCompiler->_javaScriptTypesEvaluated);
    EXPECT_EQ(objectsToCompile(), (std::vector<std::string>{"1", "2", "3"}));

    editor()._objectsToCompile = StringArray{24};
    ASSERT_TRUE(js().updateJavaScriptManager());
    EXPECT_TRUE(objectsToCompile().empty());
}

TEST_F(JavaScriptingRegistrationTest, ParameterNamesFitWhenTheirCountShrinks) {
    /* Two one-letter names, then one longer name: the freed second slot still takes a byte */
    setTypes({{"T", {param("a"), param("b")}}});
    ASSERT_TRUE(js().updateJavaScriptManager());
    setTypes({{"T", {param("abcd")}}});
    ASSERT_TRUE(js().updateJavaScriptManager());
    EXPECT_EQ(scripts.paramNames(0).toVector(), std::vector<std::string>{"abcd"});
    EXPECT_EQ(scripts.jsHeader().paramCount, 2u);
}

TEST_F(JavaScriptingRegistrationTest, TablesBeyondTheLimitsAreRefused) {
    const std::string longName(33000, 'n');
    struct Case {
        const char* what;
        std::vector<ComponentMetadata> types;
        const char* error;
    };
    std::vector<Case> cases;
    {
        std::vector<ComponentMetadata> types;
        for(int i = 0; i != 256; ++i) types.emplace_back("T" + std::to_string(i), std::span<const Param>{});
        cases.push_back({"types", std::move(types), "256 component types exceed the limit of 255"});
    }
    cases.push_back({"type names", {ComponentMetadata{longName + "1", {}}, ComponentMetadata{longName + "2", {}}},
        "66004 bytes of type names exceed the limit of 65535"});
    {
        std::vector<Param> params(65536, param("p"));
        cases.push_back({"parameters", {ComponentMetadata{"T", params}}, "65536 parameters exceed the limit of 65535"});
    }
    {
        const Param params[]{param(longName.c_str()), param(longName.c_str())};
        cases.push_back({"parameter names", {ComponentMetadata{"T", params}},
            "66002 bytes of parameter names exceed the limit of 65535"});
    }

    for(Case& c: cases) {
        SCOPED_TRACE(c.what);
        setTypes({{"Kept", {param("speed")}}});
        ASSERT_TRUE(js().updateJavaScriptManager());
        const Data::Id component = scripts.addComponent(graph.addObject(Root), 0);
        editor()._objectsToCompile = StringArray{24};

        js().componentTypes() = std::move(c.types);
        TestSupport::CapturedOutput output;
        EXPECT_FALSE(js().updateJavaScriptManager());
        EXPECT_EQ(output.errors(), std::string{"Cannot register the JavaScript component types: "} + c.error + "\n");
        EXPECT_EQ(managerTypeNames(), std::vector<std::string>{"Kept"});
        EXPECT_EQ(scripts.paramNames(0).toVector(), std::vector<std::string>{"speed"});
        EXPECT_EQ(scripts.componentType(component), 0);
        EXPECT_TRUE(objectsToCompile().empty());
    }
}

TEST_F(JavaScriptingRegistrationTest, NoManagerRegistersNothing) {
    js()._javaScriptManager = nullptr;
    setTypes({{"A", {}}});
    TestSupport::CapturedOutput output;
    EXPECT_TRUE(js().updateJavaScriptManager());
    EXPECT_EQ(output.debug(), "");
}
