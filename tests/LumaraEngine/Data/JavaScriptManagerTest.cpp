/*
 * Checks how `JavaScriptManager` stores its table of component types, grows it, and writes the
 * lines that create script components and set their attributes. The fixture registers two types,
 * adds a component of each and leaves parameter values out; tests that need them hand over a
 * `ParamData` built by `paramBytes()`. The type table declares the name and type of a parameter,
 * while the values come from that separate buffer, so the two have to agree when attributes are
 * written. Output is compared as text through `CapturedOutput`, which has to exist before the call
 * under test.
 */
#include <cstring>
#include <string>
#include <vector>

#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "LumaraEngine/Data/JavaScriptManager.h"
#include "TestBytes.h"
#include "TestManagers.h"
#include "TestSupport.h"

using namespace LumaraEngine;
using namespace LumaraEngine::Data;
using LumaraEngine::Data::Test::Bytes;
using LumaraEngine::Data::Test::bytesOf;
using LumaraEngine::Data::Test::copyOf;
using LumaraEngine::TestSupport::CapturedOutput;

namespace {

using Graph = DynamicSceneGraph<unsigned short>;
using Scripts = JavaScriptManager<unsigned short>;
using Params = ParamData<unsigned short>;
constexpr Id Root{0};

/* Two types: "Spin" (speed: Float, name: String) and "Go" (tint: Color, count: Int) */
void writeTypes(Scripts& scripts) {
    // Names and types are parallel arrays: entry i of one describes the same parameter as entry i
    // of the other.
    const std::string_view spinNames[]{"speed", "name"};
    const ParamType spinTypes[]{ParamType::Float, ParamType::String};
    const std::string_view goNames[]{"tint", "count"};
    const ParamType goTypes[]{ParamType::Color, ParamType::Int};
    scripts.setComponentType(0, "Spin", spinNames, spinTypes);
    // The parameters of "Go" are stored behind the two of "Spin", so its first parameter has index
    // 2.
    scripts.setComponentType(1, "Go", goNames, goTypes);
}

/* Room for those: "Spin", "Go" take 8 bytes; "speed", "name", "tint", "count" 22 */
constexpr unsigned short TypeCount = 2, ParamCount = 4;
// The sizes include a terminating NUL per name: 5 + 3 for the types and 6 + 5 + 5 + 6 for the
// parameters.
constexpr unsigned long TypeNamesSize = 8, ParamNamesSize = 22;

/* Values for two components as packaging stores them: component 0 a Go (tint, count), component
   1 a Spin (speed, name) */
std::string paramBytes(std::uint16_t tintType = 4096, std::uint16_t countType = 4) {
    // Each value takes four bytes: the colour as four u8, then an int, a float and, for the
    // string, a 0 with the text itself at the end. The second component's values start at index 2,
    // after tint and count. The type numbers are those of the type table: 4096 Color, 4 Int, 8
    // Float, 16 String. The arguments replace the first two, so that a test can make them disagree
    // with the declared types.
    return Bytes{}
        .u16(2).u16(4).u16(1).u16(0)                            /* header */
        .u8(10).u8(20).u8(30).u8(255).u32(7).f32(1.5f).u32(0)   /* values */
        .u16(0).u16(2)                                          /* first value per component */
        .u16(0).u16(tintType).u16(0).u16(countType)             /* owning component, type */
        .u16(1).u16(8).u16(1).u16(16)
        .field("spinner", 8)                                     /* strings */
        .str();
}

/* A scene with a Go on A (active) and a Spin on B */
struct ScriptScene: ::testing::Test {
    // The components are added in the order in which `paramBytes()` lists its values, Go first and
    // Spin second; the other way round, the stored types would not match the declared ones.
    ScriptScene() {
        writeTypes(scripts);
        graph.setComponentManager(0, "js", &scripts);
        go = scripts.addComponent(a, 1);
        spin = scripts.addComponent(b, 0);
        scripts.activate(go);
    }

    Debug quiet{nullptr};
    Graph graph{4, 1, 4};
    // The initialisers of both objects use `graph`, so these members have to stay below it. With
    // the root as object 0 they become objects 1 and 2.
    Id a = graph.addObject(Root);
    Id b = graph.addObject(Root);
    Scripts scripts{2, TypeCount, TypeNamesSize, ParamCount, ParamNamesSize};
    Id go, spin;
};

}

TEST(JavaScriptManager, DataSize) {
    /* 16 + 6 per type + 2 per parameter + 1 per slot + both name sizes */
    EXPECT_EQ(Scripts::dataSize(10, 2, 6, 3, 12), 62u);
    // Ten slots, two types with 6 bytes of names, three parameters with 12 bytes of names: 16 +
    // 6·2 + 2·3 + 10 + 6 + 12 = 62.
    Scripts scripts{10, 2, 6, 3, 12};
    EXPECT_EQ(scripts.childData().size(), 62u);
    EXPECT_EQ(scripts.data().size(), Scripts::dataSize(10) + 62);
    /* Regions 4 to 9 take 58 bytes; the last 4 stay zero */
    const std::string_view names[]{"ab", "cd", "efghi"};
    const ParamType types[]{ParamType::Int, ParamType::Int, ParamType::Int};
    scripts.setComponentType(0, "ab", std::span{names, 2}, std::span{types, 2});
    scripts.setComponentType(1, "c", std::span{names + 2, 1}, std::span{types + 2, 1});
    // A written type record takes 4 of the 6 bytes counted per type. The 2 left over for each of
    // the two types gather at the end.
    EXPECT_EQ(bytesOf(scripts.childData().subspan(58)), std::string(4, '\0'));
    EXPECT_EQ(scripts.jsHeader().componentTypeCount, 2u);
    EXPECT_EQ(scripts.jsHeader().paramNamesSize, 12u);
}

TEST_F(ScriptScene, StoredBytes) {
    // The total of 92 is 24 bytes of base data for two slots and 68 of type table: 16 + 6·2 + 2·4
    // + 2 + 8 + 22.
    const std::string expected = Bytes{}
        .u32(92).u16(2).u16(1).u16(2).u16(0)    /* header: size, capacity, active, used */
        .u16(0).u16(1).u16(0).u16(1)            /* id to index, index to id */
        .u16(1).u16(2)                          /* owning objects */
        .u32(2).u32(4).u32(8).u32(22)           /* type table header */
        .u16(0).u16(2).u16(2).u16(2)            /* types: first parameter, count */
        .u16(8).u16(16).u16(4096).u16(4)        /* parameter types */
        .field("speed", 6).field("name", 5).field("tint", 5).field("count", 6)
        .u8(1).u8(0)                            /* type of each component */
        .field("Spin", 5).field("Go", 3)
        .zeros(4)
        .str();
    EXPECT_EQ(bytesOf(scripts.data()), expected);

    // Adopting the bytes leaves them unchanged. The id tables are part of them, so the Ids handed
    // out by the first manager still work on the loaded one.
    Scripts loaded{copyOf(expected)};
    EXPECT_EQ(bytesOf(loaded.data()), expected);
    EXPECT_EQ(loaded.typeIndex("Go"), 1);
    EXPECT_EQ(loaded.componentType(go), 1);
    EXPECT_EQ(loaded.paramNames(1).toVector(), (std::vector<std::string>{"tint", "count"}));
}

TEST_F(ScriptScene, TypeTable) {
    EXPECT_EQ(scripts.paramsCount(0), 2);
    EXPECT_EQ(scripts.paramNames(0).toVector(), (std::vector<std::string>{"speed", "name"}));
    EXPECT_EQ(scripts.paramNames(1).toVector(), (std::vector<std::string>{"tint", "count"}));
    ASSERT_EQ(scripts.paramTypes(1).size(), 2u);
    EXPECT_EQ(scripts.paramTypes(1)[0], ParamType::Color);
    EXPECT_EQ(scripts.typeIndex("Spin"), 0);
    EXPECT_EQ(scripts.typeIndex("Go"), 1);
    // An unknown name gives the largest index value instead of an error, so a caller has to
    // compare before using the result.
    EXPECT_EQ(scripts.typeIndex("Walk"), 0xffff);
    EXPECT_EQ(scripts.typeName(1), "Go");
    EXPECT_EQ(scripts.typeIndex(spin), 0);
    // The argument is a component slot, not a type index: `go` sits in slot 0 but is of type 1,
    // whose parameters start at 2.
    EXPECT_EQ(scripts.typeInfo(scripts.toIndex(go)).firstParam, 2);
    EXPECT_EQ(scripts.computeTypeToJsIndex(), (std::vector<std::uint8_t>{0, 1}));

    /* A type without parameters */
    Scripts small{1, 2, 4, 1, 2};
    const std::string_view names[]{"x"};
    const ParamType types[]{ParamType::Bool};
    // "a" takes up no parameter entry, so the single entry of the table is still free for "b".
    small.setComponentType(0, "a", {}, {});
    small.setComponentType(1, "b", names, types);
    EXPECT_EQ(small.paramNames(0).size(), 0u);
    EXPECT_EQ(small.typeInfo(0).paramCount, 0);
    EXPECT_EQ(small.paramNames(1).toVector(), std::vector<std::string>{"x"});
}

TEST_F(ScriptScene, GrowthKeepsTheTypeTable) {
    {
        CapturedOutput output;
        // Both slots are taken, so the third component forces a reallocation, which adds 32 slots.
        scripts.addComponent(a, 0);
        EXPECT_THAT(output.warnings(), ::testing::HasSubstr("On the fly allocation was required"));
    }
    EXPECT_EQ(scripts.capacity(), 34);
    EXPECT_EQ(scripts.typeName(0), "Spin");
    EXPECT_EQ(scripts.paramNames(1).toVector(), (std::vector<std::string>{"tint", "count"}));
    EXPECT_EQ(scripts.componentType(go), 1);
    // The type table has a byte per slot as well, so both parts of the buffer grow with the
    // capacity.
    EXPECT_EQ(scripts.data().size(), Scripts::dataSize(34) + Scripts::dataSize(34, 2, 8, 4, 22));

    /* A larger table keeps the written types; the new one can be added behind them */
    scripts.allocate(34, 3, 13, 5, 28);
    EXPECT_EQ(scripts.jsHeader().componentTypeCount, 3u);
    EXPECT_EQ(scripts.jsHeader().paramNamesSize, 28u);
    EXPECT_EQ(scripts.typeName(1), "Go");
    EXPECT_EQ(scripts.paramNames(0).toVector(), (std::vector<std::string>{"speed", "name"}));
    const std::string_view names[]{"on"};
    const ParamType types[]{ParamType::Bool};
    // The new sizes leave room for this type: 8 + 5 bytes of type names, 4 + 1 parameters, and 22
    // + 3 of the 28 bytes of parameter names.
    scripts.setComponentType(2, "Lamp", names, types);
    EXPECT_EQ(scripts.typeIndex("Lamp"), 2);
    EXPECT_EQ(scripts.paramNames(2).toVector(), std::vector<std::string>{"on"});
    EXPECT_EQ(scripts.paramTypes(2)[0], ParamType::Bool);
    EXPECT_EQ(scripts.paramNames(1).toVector(), (std::vector<std::string>{"tint", "count"}));
}

TEST_F(ScriptScene, ClearedParameterNamesMakeRoomForNewOnes) {
    scripts.clearParamNames();
    // The entries remain, with empty names; the parameter count and the types are not touched.
    EXPECT_EQ(scripts.paramNames(1).toVector(), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(scripts.paramTypes(1)[0], ParamType::Color);

    /* All 22 bytes are free but the three other names' NULs: a name of 18 characters fits */
    const std::string_view names[]{"eighteencharacters"};
    const ParamType types[]{ParamType::Float};
    // The new name takes 18 + 1 bytes, and the three empty names one each, which fills the 22
    // exactly. "Spin" also goes from two parameters to one.
    scripts.setComponentType(0, "Spin", names, types);
    EXPECT_EQ(scripts.paramNames(0).toVector(), std::vector<std::string>{"eighteencharacters"});
}

TEST_F(ScriptScene, CreatingComponentsWritesTheBridgeLines) {
    /* Without parameter values only the components are created */
    {
        CapturedOutput output;
        scripts.js_initComponentsParameters(0);
        EXPECT_EQ(output.debug(), "");
    }

    scripts.setParamData(Params{copyOf(paramBytes())});
    CapturedOutput output;
    // Both components are created before the first attribute is set, and `spin` is created
    // although it is inactive. The last two numbers of a create line are the component's type and
    // its object.
    scripts.js_createAndInitAllComponents();
    EXPECT_EQ(output.debug(),
        "lmjs_component_create 0 0 0 1 1\n"
        "lmjs_component_create 0 1 1 0 2\n"
        "js_setComponentAttribute(0, ParamType::Color tint , Vector(10, 20, 30, 255))\n"
        "js_setComponentAttribute(0, count , 7) ParamType::Int\n"
        "js_setComponentAttribute(1, ParamType::Float speed , 1.5)\n"
        "js_setComponentAttribute(1, ParamType::String name , spinner)\n");
    EXPECT_EQ(scripts.componentType(go), 1);
}

TEST_F(ScriptScene, ParameterValueTypesAreChecked) {
    const struct {
        std::uint16_t tintType, countType;
        const char* message;
    } cases[]{
        {4, 4, "ParamData::getColor(): type is not color"},
        {4096, 8, "ParamData::getInt(): type is not int"},
    };
    // In the first case tint is stored as an Int and fails at once. In the second tint is correct,
    // so the check gets as far as count, which is stored as a Float.
    for(const auto& c: cases) {
        // A fresh manager per case, adopted from the fixture's bytes, keeps the values of one case
        // out of the next.
        Scripts copy{copyOf(bytesOf(scripts.data()))};
        copy.setParamData(Params{copyOf(paramBytes(c.tintType, c.countType))});
        LUMARA_EXPECT_ABORT(copy.js_initComponentsParameters(0), c.message);
    }

    /* A declared type that is no integer type */
    Graph oddScene{2, 1, 2};
    Scripts odd{1, 1, 2, 1, 2};
    oddScene.setComponentManager(0, "js", &odd);
    const std::string_view names[]{"x"};
    const ParamType types[]{ParamType(1)};
    odd.setComponentType(0, "t", names, types);
    odd.addComponent(oddScene.addObject(Root), 0);
    // One component with one value and no strings. The value is stored as an Int, so the failure
    // below comes from the declared type.
    odd.setParamData(Params{copyOf(Bytes{}.u16(1).u16(1).u16(0).u16(0).u32(0).u16(0).u16(0).u16(4).str())});
    LUMARA_EXPECT_ASSERTION(odd.js_initComponentsParameters(0),
        "UnsignedShort(paramType) & UnsignedShort(ParamType::IntType)", "JavaScriptManager.cpp");
}

TEST_F(ScriptScene, TypeNameThatDoesNotFitAborts) {
    const std::string_view names[]{"speed", "name"};
    const ParamType types[]{ParamType::Float, ParamType::String};
    // "Spinning" needs 9 bytes with its NUL and "Go" 3, together 12, while the table has 8.
    LUMARA_EXPECT_ASSERTION(scripts.setComponentType(0, "Spinning", names, types),
        "_componentTypeNames.set(typeIndex, name)", "JavaScriptManager.cpp");
}

/* Components added after packaging built the values have none; they are skipped instead of
   reading past the values */
TEST_F(ScriptScene, ComponentsWithoutValuesAreSkipped) {
    scripts.setParamData(Params{copyOf(paramBytes())});
    {
        CapturedOutput growth;
        // A third component, of type Go, which declares two parameters but has no entry in the
        // values for two components. The capture takes in the growth warning.
        scripts.addComponent(b, 1);
    }
    CapturedOutput output;
    scripts.js_initComponentsParameters(0);
    EXPECT_EQ(output.debug(),
        "js_setComponentAttribute(0, ParamType::Color tint , Vector(10, 20, 30, 255))\n"
        "js_setComponentAttribute(0, count , 7) ParamType::Int\n"
        "js_setComponentAttribute(1, ParamType::Float speed , 1.5)\n"
        "js_setComponentAttribute(1, ParamType::String name , spinner)\n");
}

TEST_F(ScriptScene, AppendCreatesTheAppendedComponents) {
    // The values are given to the source manager; the target has none of its own, so the attribute
    // lines below show that appending uses those of the source.
    scripts.setParamData(Params{copyOf(paramBytes())});
    Graph target{8, 1, 8};
    Scripts targetScripts{1, TypeCount, TypeNamesSize, ParamCount, ParamNamesSize};
    // Type indices are carried over unchanged, so both managers need the same table for 1 to mean
    // "Go" in each.
    writeTypes(targetScripts);
    target.setComponentManager(0, "js", &targetScripts);
    const Id existing = targetScripts.addComponent(target.addObject(Root), 0);
    targetScripts.activate(existing);

    CapturedOutput output;
    // The source root is copied too and becomes object 2, which moves A and B from 1 and 2 to 3
    // and 4. Component numbers shift by the one existing component, for which no line is written
    // again.
    target.append(graph);
    /* Appended behind the existing component, on the appended objects 3 and 4 */
    EXPECT_EQ(output.debug(),
        "lmjs_component_create 0 1 1 1 3\n"
        "lmjs_component_create 0 2 2 0 4\n"
        "js_setComponentAttribute(1, ParamType::Color tint , Vector(10, 20, 30, 255))\n"
        "js_setComponentAttribute(1, count , 7) ParamType::Int\n"
        "js_setComponentAttribute(2, ParamType::Float speed , 1.5)\n"
        "js_setComponentAttribute(2, ParamType::String name , spinner)\n");
    ASSERT_EQ(targetScripts.size(), 3);
    EXPECT_EQ(targetScripts.componentType(Id{1}), 1);
    EXPECT_EQ(targetScripts.componentType(Id{2}), 0);
    EXPECT_EQ(targetScripts.componentType(existing), 0);
}

TEST_F(ScriptScene, UpdateKeepsTheStep) {
    scripts.update(0.25);
    // 0.25 has an exact binary representation, so the comparison needs no tolerance.
    EXPECT_EQ(scripts.frameStep(), 0.25f);
}
