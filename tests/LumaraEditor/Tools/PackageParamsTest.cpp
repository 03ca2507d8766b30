/*
 * Checks how packaging turns the parameters of JavaScript components into the scene file's j
 * chunk. The tests register component types, load a project whose components set values for them,
 * and compare the chunk's payload byte by byte. The other tests exceed a limit of the format or
 * take a type's metadata away, and expect an exact error message and no scene file. Types are
 * registered before the project is loaded, as its components refer to them by name.
 */
#include <filesystem>

#include "PackageFixture.h"

using namespace LumaraEngine;
using Data::ParamType;
using testing::HasSubstr;

namespace {

struct PackageParamsTest: PackageFixture {
    // A real JavaScript service with the component types `types` registered in the main scene.
    void registerTypes(std::vector<ComponentMetadata>&& types) {
        // The types have to be in place before updateJavaScriptManager(), which carries them over
        // into the scene's manager.
        JavaScripting& js = useJavaScripting();
        js.componentTypes() = std::move(types);
        ASSERT_TRUE(js.updateJavaScriptManager());
    }

    // The payload of the scene data's JavaScript parameter chunk; empty without one.
    std::string paramsPayload() {
        // Returns the first j chunk's payload. An empty result means that there was no such chunk,
        // as even a scene without JavaScript components has a payload of 8 zero bytes.
        for(const FileChunk& chunk: chunksOf(buildScene())) if(chunk.kind == 'j') return chunk.payload;
        return {};
    }

    // Whether the scene file came out, with `errors` as the error output.
    void expectNoSceneFile(const std::string& errors) {
        const std::string path = (projectRoot.path()/"Demo.bin").string();
        // A file left from an earlier call would make the last check fail although this run wrote
        // nothing.
        std::filesystem::remove(path);
        TestSupport::CapturedOutput output;
        EXPECT_FALSE(createSceneFile(*editor, path, {}));
        EXPECT_EQ(output.errors(), errors) << output.debug() << output.warnings();
        EXPECT_FALSE(std::filesystem::exists(path));
    }
};

// The values are the names an enum can take; the other types leave them empty.
Param param(const char* name, ParamType type, std::vector<std::string> values = {}) {
    return Param{name, type, std::move(values)};
}

/* Every kind of parameter; "x" has a type packaging does not store */
std::vector<Param> allKinds() {
    // The order matters: ValuesByDeclaredType expects the stored values and their type codes in
    // this sequence. The three enums are alike so that one can get a known name, one an unknown
    // name and one a number.
    return {param("b", ParamType::Bool), param("e", ParamType::Enum, {"low", "high"}),
        param("u", ParamType::Enum, {"low", "high"}), param("n", ParamType::Enum, {"low", "high"}),
        param("c", ParamType::Color), param("s", ParamType::String), param("i", ParamType::Int),
        param("f", ParamType::Float), param("m", ParamType::Mesh), param("o", ParamType::Object),
        param("x", ParamType(1))};
}

}

TEST_F(PackageParamsTest, NoJavaScriptComponents) {
    load(R"({"settings": {"vr": {"enable": false}}, "objects": {"1": {"components": [{"type": "view"}]}}})");
    const std::string scene = buildScene();
    const std::vector<FileChunk> chunks = chunksOf(scene);
    ASSERT_EQ(chunks.back().kind, 'j');
    // The last 16 bytes are the whole chunk: a 4 byte tag, the size 8 and a payload of 8 zero
    // bytes.
    EXPECT_EQ(scene.substr(scene.size() - 16), Bytes{}.text("LMEj").u32(8).zeros(8).str());
}

TEST_F(PackageParamsTest, ValuesByDeclaredType) {
    std::vector<ComponentMetadata> types;
    types.emplace_back("t", allKinds());
    registerTypes(std::move(types));
    load(R"({"settings": {"vr": {"enable": false}}, "objects": {
        "1": {"name": "full", "components": [{"type": "view"}, {"type": "t", "active": true, "t": {
            "b": true, "e": "high", "u": "nope", "n": 1, "c": [1, 0.5, 0, 1], "s": "text", "i": -5, "f": 2.5,
            "m": "meshKey", "o": "2", "x": 7}}]},
        "2": {"name": "target"},
        "3": {"name": "sparse", "components": [{"type": "t", "active": true, "t": {
            "b": false, "c": [1.5, 0.5, 1.0, -1.0], "s": "more"}}]},
        "4": {"name": "stale", "components": [{"type": "t", "active": true}]}}})");
    // The value "meshKey" in the project has to come out as this index, 3.
    maps().meshes["meshKey"] = 3;
    const std::uint32_t target = compiler().objectInstance("2");
    // A missing object parameter is stored as 0, so a target of 0 could not be told from a failed
    // lookup.
    ASSERT_NE(target, 0u);

    /* The third component's type has vanished from the scripts: it gets no parameters */
    Data::JavaScriptManager<unsigned short>& scripts = scene().jsManager;
    ASSERT_EQ(scripts.size(), 3);
    // Component 2 is the one on the object "stale"; 255 is no index of a registered type.
    scripts.componentType((unsigned short)2) = 255;

    TestSupport::CapturedOutput output;
    const std::string payload = paramsPayload();
    EXPECT_EQ(output.warnings(), "JavaScript component Id(2) on object stale has a type that is no longer defined; "
        "it gets no parameters\n");

    Bytes expected;
    // The payload starts with the counts: 3 components, 22 parameters (2 components of 11) and 2
    // strings. Then come 22 values of 4 bytes, and for each component the index of its first
    // parameter: 0, 11 and 22. The stale component's 22 is the end of the list, so it has none.
    // With the 88 bytes of component and type pairs and 10 bytes of strings this makes 8 + 88 + 6
    // + 88 + 10 = 200 bytes.
    expected.u16(3).u16(22).u16(2).u16(0)
        /* bool true 1, enum "high" 1, unknown enum -1, enum given as number, colour, string 0, int,
           float, mesh index, object id, unstored type */
        .u32(1).u32(1).u32(0xffffffff).u32(1).u8(0xff).u8(0x7f).u8(0x00).u8(0xff).u32(0).i32(-5).f32(2.5f)
        .u32(3).u32(target).u32(0xffffffff)
        /* false, three missing enums, a clamped colour (1.5 gives 255, not 126), string 1, the rest
           missing */
        .u32(0).u32(0xffffffff).u32(0xffffffff).u32(0xffffffff).u8(0xff).u8(0x7f).u8(0xff).u8(0x00).u32(1)
        .i32(0).f32(0.0f).u32(0).u32(0).u32(0xffffffff)
        .u16(0).u16(11).u16(22);
    // Each stored parameter names its component and a type code. Bool, enum, int, mesh and object
    // share the code 4, and the type that is not stored gets 0. The stale component adds no pairs.
    for(std::uint16_t component: {0, 1})
        for(const std::uint16_t type: {4, 4, 4, 4, 4096, 16, 4, 8, 4, 4, 0})
            expected.u16(component).u16(type);
    // The explicit length keeps both terminators; without it the string would end at the first
    // zero byte.
    expected.text(std::string{"text\0more\0", 10});
    EXPECT_EQ(payload, expected.str());
}

TEST_F(PackageParamsTest, LimitsOfThePayload) {
    /* 257 parameters in a type, 256 in another, a string parameter */
    std::vector<Param> many, wide;
    for(int i = 0; i != 257; ++i) {
        const std::string name = "p" + std::to_string(i);
        many.emplace_back(name, ParamType::Int, std::vector<std::string>{});
        // The type "wide" stops at 256 parameters, the most a component can have, so its case
        // fails on the scene's total and not on this limit.
        if(i != 256) wide.emplace_back(name, ParamType::Int, std::vector<std::string>{});
    }
    std::vector<ComponentMetadata> types;
    types.emplace_back("many", many);
    types.emplace_back("wide", wide);
    types.emplace_back("label", std::vector<Param>{param("s", ParamType::String)});
    registerTypes(std::move(types));

    const std::string long40k(40000, 'a');
    struct Case {
        const char* name;
        std::string objects;
        const char* type;    // a type of which `count` components are added to the root
        int count;
        const char* errors;
    };
    // Every case lies just past one limit while keeping to the others. One string of 40000 bytes
    // would fit, two make 80000. 255 components of 256 parameters are 65280 and fit, 257 are
    // 65792.
    const Case cases[]{
        {"two strings of 40000 bytes",
            R"("2": {"components": [{"type": "label", "active": true, "label": {"s": ")" + long40k + R"("}}]},
               "3": {"components": [{"type": "label", "active": true, "label": {"s": ")" + long40k + R"("}}]})",
            "", 0, "JavaScript component type label takes the JavaScript string parameters beyond 65535 bytes in one scene\n"},
        {"257 components of 256 parameters", "", "wide", 257,
            "JavaScript component type wide takes the JavaScript parameters beyond 65535 in one scene\n"},
        {"a type of 257 parameters", "", "many", 1,
            "JavaScript component type many has 257 parameters, more than the 256 a packaged component can have\n"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.name);
        editor->_editorData.sceneData = std::make_unique<EditorSceneData>();
        JavaScripting& js = *JavaScripting::of(*editor);
        // The scene data was just replaced, so the service has to be pointed at the new scene's
        // manager before the types are registered in it again.
        js._javaScriptManager = &scene().jsManager;
        ASSERT_TRUE(js.updateJavaScriptManager());
        load(R"({"settings": {"vr": {"enable": false}}, "objects": {"1": {"components": [{"type": "view"}]})" +
            (c.objects.empty() ? "" : ", " + c.objects) + "}}");
        const unsigned short type = scene().jsManager.typeIndex(c.type);
        // Adding the components directly to the root spares a project with 257 of them. The first
        // case has a count of 0 and does not use the type index.
        for(int i = 0; i != c.count; ++i) scene().jsManager.addComponent(Data::Id{0}, type);
        expectNoSceneFile(c.errors);
    }
}

TEST_F(PackageParamsTest, TypeWithoutMetadata) {
    load(R"({"settings": {"vr": {"enable": false}}, "objects": {"1": {"components": [{"type": "view"}]}}})");
    Data::JavaScriptManager<unsigned short>& scripts = scene().jsManager;
    scripts.allocate(8, 1, 8, 0, 0);
    // The type is entered in the scene's manager alone, so a component can use it although no
    // script has declared its parameters.
    scripts.setComponentType(0, "ghost", {}, {});
    scripts.addComponent(Data::Id{compiler().objectInstance("1")}, 0);

    /* Neither the editor's stand-in runtime nor a real one without the type has its metadata */
    expectNoSceneFile("JavaScript component type ghost has no metadata; its scripts did not load\n");
    // From here on the real service answers, but no types were registered with it, so the same
    // error is due.
    useJavaScripting();
    expectNoSceneFile("JavaScript component type ghost has no metadata; its scripts did not load\n");
}
