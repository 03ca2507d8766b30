/*
 * Checks the component pass of an object: which components are kept, replaced or removed when its
 * list changes, and what each kind stores from its settings. The fixture enters indices for
 * pipelines, materials, meshes, skins and fonts by hand, so components resolve their names without
 * those resources being compiled. Tests of the pass compile a list, edit the loaded record and
 * compile again, comparing component ids and the components revision. Tests of one kind go through
 * compileOne(), which loads a fresh project for each row of settings.
 */
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "AssetCompilerFixture.h"

using namespace LumaraEngine;
using Data::Id;

namespace {

/* Compiled resources the component compiles refer to, entered as their compiles would: pipelines
   "pl" (1) and "pl2" (2); materials "mat" (pipeline "pl", font "font"), "mat2" (pipeline "pl2",
   no font), "nopipe" (a pipeline that is not compiled), "nofont" (pipeline "pl", no font); meshes
   "rigid" (1, no joints) and "skinned" (2, with joint ids); skin "skin"; font "font"; JavaScript
   types "Rotator" and "Spinner" */
struct AssetCompilerComponents: AssetCompilerFixture {
    // The entries made here have to cover the indices that loadObjects() hands out: pipelines up
    // to 2 and the two meshes in the order in which they are appended.
    AssetCompilerComponents() {
        sceneData()._pipelineDatas.resize(3);
        sceneData()._meshes.emplace_back(MeshPrimitive::Triangles, 3);
        // The joint id attribute is what sets this mesh apart: a skin is used with it and ignored
        // with "rigid".
        sceneData()._meshes.emplace_back(MeshPrimitive::Points, std::vector<char>(4),
            std::vector<MeshAttributeData>{{MeshAttribute::JointIds, VertexFormat::UnsignedByte, 0, 1, 4, 4}});
        Data::JavaScriptManager<unsigned short>& js = scene().jsManager;
        js.allocate(js.capacity(), 2, 32, 0, 0);
        // The type numbers 0 and 1 are what componentType() returns for components of these names.
        js.setComponentType(0, "Rotator", {}, {});
        js.setComponentType(1, "Spinner", {}, {});
    }

    // Loads a project with the materials above and the given objects section, and enters the
    // compiled resources into the maps.
    void loadObjects(const std::string& objects) {
        // `objects` is pasted in as JSON text. The material "nopipe" names a pipeline that is
        // absent from the map below but has an index itself, so a component can find its material
        // and still lack a pipeline.
        load(R"({"materials": {
            "mat": {"pipeline": "pl", "Text": {"font": "font"}},
            "mat2": {"pipeline": "pl2"},
            "nopipe": {"pipeline": "missing"},
            "nofont": {"pipeline": "pl"}
        }, "objects": )" + objects + "}");
        maps().pipelines = {{"pl", 1}, {"pl2", 2}};
        maps().materials = {{"mat", 1}, {"mat2", 2}, {"nopipe", 3}, {"nofont", 4}};
        maps().meshes = {{"rigid", 1}, {"skinned", 2}};
        maps().skins = {{"skin", 1}};
        maps().fonts = {{"font", 1}};
    }

    // Loads one object "1" named "Thing" with one component entry of `type` whose settings are
    // `settings`, and compiles it with components.
    Id compileOne(const std::string& type, const std::string& settings) {
        // The type is written twice, as the kind of the entry and as the key that holds its
        // settings: {"type": "view", "view": {...}}.
        loadObjects(R"({"1": {"name": "Thing", "components": [{"type": ")" + type + R"(", ")" + type + R"(": )" +
            settings + "}]}}");
        compiler->compileObjects(true);
        return component("1", 0);
    }

    // A copy, so a list from before a recompile can be compared with the one after it.
    std::vector<Id> components(const std::string& key) {
        const auto ids = graph().components(object(key));
        return {ids.begin(), ids.end()};
    }
    // An index past the end gives an id that no component has, instead of a read outside the list.
    Id component(const std::string& key, std::size_t i) {
        const std::vector<Id> ids = components(key);
        return i < ids.size() ? ids[i] : Id{0xffff};
    }
    // Leads into the loaded project: changes made through it are seen by the next compile.
    RecordAccess entries(const std::string& key) {
        return data.projectFile.sections().objects[key]["components"];
    }
};

}

TEST_F(AssetCompilerComponents, UnchangedRecompileKeepsEveryComponent) {
    // Three kinds with a manager each, a script component among them, which is matched by the name
    // of its type.
    loadObjects(R"({"1": {"components": [
        {"type": "mesh", "mesh": {"material": "mat", "mesh": "rigid"}},
        {"type": "light"},
        {"type": "Rotator"}
    ]}})");
    compiler->compileObjects(true);
    const std::vector<Id> first = components("1");
    ASSERT_EQ(first.size(), 3u);
    const std::uint32_t revision = sceneData()._componentsRevision;

    compiler->compileObjects(true);
    // Same ids in the same order, so nothing was removed and added again. The counts of the
    // managers below rule out leftovers.
    EXPECT_EQ(components("1"), first);
    EXPECT_EQ(scene().meshManager.size(), 1);
    EXPECT_EQ(scene().lightManager.size(), 1);
    EXPECT_EQ(scene().jsManager.size(), 1);
    /* One step per entry, and one because nothing was removed */
    EXPECT_EQ(sceneData()._componentsRevision, revision + 4);
}

TEST_F(AssetCompilerComponents, ChangedTypeReplacesTheComponentAtTheEndOfThePass) {
    loadObjects(R"({"1": {"components": [{"type": "light"}, {"type": "input"}]}})");
    compiler->compileObjects(true);
    const Id input = component("1", 1);
    const std::uint32_t revision = sceneData()._componentsRevision;

    // The light entry becomes a view while the input entry stays as it is.
    entries("1")[0u]["type"].setString("view");
    compiler->compileObjects(std::string_view{"1"}, true);
    EXPECT_EQ(scene().lightManager.size(), 0);
    EXPECT_EQ(scene().viewManager.size(), 1);
    const std::vector<Id> after = components("1");
    ASSERT_EQ(after.size(), 2u);
    // The record lists view and then input, but the object now has input and then view: the light
    // had no entry left and went, and the new view was put at the end.
    EXPECT_EQ(after[0], input);
    // The list of types runs parallel to the list of components, so entry 1 is the kind of the
    // second component.
    EXPECT_EQ(graph().componentTypes(object("1"))[1], scene().viewManagerIndex);
    // One step for each of the two entries. The extra step of an unchanged pass is missing because
    // a component was removed.
    EXPECT_EQ(sceneData()._componentsRevision, revision + 2);
}

TEST_F(AssetCompilerComponents, MissingComponentsRemovesEveryComponent) {
    loadObjects(R"({"1": {"components": [{"type": "mesh"}, {"type": "view"}, {"type": "Spinner"}]}})");
    compiler->compileObjects(true);
    // Makes sure there is something to remove, of two built-in kinds and a script type.
    ASSERT_EQ(graph().componentCount(object("1")), 3);

    // Takes the whole list away, which has to work like an empty one: no entry claims a component,
    // so all three go.
    data.projectFile.sections().objects["1"].value()->RemoveMember("components");
    compiler->compileObjects(true);
    EXPECT_EQ(graph().componentCount(object("1")), 0);
    EXPECT_EQ(scene().meshManager.size(), 0);
    EXPECT_EQ(scene().viewManager.size(), 0);
    // Script components are removed in the same way as the built-in ones.
    EXPECT_EQ(scene().jsManager.size(), 0);
}

TEST_F(AssetCompilerComponents, EntriesOfOneKindReuseComponentsInListOrder) {
    loadObjects(R"({"1": {"components": [{"type": "mesh"}, {"type": "mesh"}]}})");
    compiler->compileObjects(true);
    const std::vector<Id> two = components("1");

    RecordAccess list = entries("1");
    // rapidjson moves the new value into the array and keeps it in the document's memory, which is
    // why the document's own allocator is passed.
    list.value()->PushBack(rapidjson::Value{rapidjson::kObjectType}.AddMember("type", "mesh", list.allocator()), list.allocator());
    compiler->compileObjects(true);
    const std::vector<Id> three = components("1");
    ASSERT_EQ(three.size(), 3u);
    // Entries of one kind have nothing else to tell them apart, so the first takes the first
    // component, the second takes the second, and the third finds none left and gets a new one.
    EXPECT_EQ(three[0], two[0]);
    EXPECT_EQ(three[1], two[1]);
    EXPECT_EQ(scene().meshManager.size(), 3);
}

TEST_F(AssetCompilerComponents, EntriesWithoutTypeAreSkippedAndActiveIsRead) {
    // The first two entries have no usable type, one for lack of the member and one because it is
    // null. Neither gives a component.
    loadObjects(R"({"1": {"components": [{"active": false}, {"type": null}, {"type": "view", "active": false}, {"type": "input"}]}})");
    const std::uint32_t revision = sceneData()._componentsRevision;
    compiler->compileObjects(true);
    ASSERT_EQ(graph().componentCount(object("1")), 2);
    // The view is component 0 although it is third in the list, as skipped entries take no place.
    // The input has no "active" and is on by default.
    EXPECT_FALSE(scene().viewManager.isActive(component("1", 0)));
    EXPECT_TRUE(scene().inputManager.isActive(component("1", 1)));
    // Two entries with a type and one step because nothing was removed. The skipped entries do not
    // count.
    EXPECT_EQ(sceneData()._componentsRevision, revision + 3);
}

TEST_F(AssetCompilerComponents, ViewStoresClipValuesAndAPerspectiveProjection) {
    // The scale is 1/tan(fov/2): 1 for 90 degrees and 1.732 for 60. p22 is (far + near)/(near -
    // far) and p32 is 2*far*near/(near - far), so near 1 and far 10 give -11/9 and -20/9. With an
    // infinite far they tend to -1 and -2*near, here -0.02.
    const struct {
        const char* settings;
        float fov, near, far, scale, p22, p32;
    } cases[]{
        {"{}", 90.0f, 0.01f, 100.0f, 1.0f, -100.01f/99.99f, 2.0f*100.0f*0.01f/(0.01f - 100.0f)},
        {R"({"fov": 60, "near": 1, "far": 10})", 60.0f, 1.0f, 10.0f, 1.7320508f, -11.0f/9.0f, -20.0f/9.0f},
        /* A far too large for a float is infinite: the far plane goes */
        {R"({"far": 1e39})", 90.0f, 0.01f, INFINITY, 1.0f, -1.0f, -0.02f},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.settings);
        const Id id = compileOne("view", c.settings);
        const Data::ViewManager<unsigned short>& views = scene().viewManager;
        EXPECT_FLOAT_EQ(views.fov(id), c.fov);
        EXPECT_FLOAT_EQ(views.near(id), c.near);
        // Compared exactly, which also holds for infinity.
        EXPECT_EQ(views.far(id), c.far);
        const Matrix4& p = views.projectionMatrix(id);
        // The scale is the same in x and y, as the stored matrix is made for a square view.
        EXPECT_FLOAT_EQ(p[0][0], c.scale);
        EXPECT_FLOAT_EQ(p[1][1], c.scale);
        EXPECT_FLOAT_EQ(p[2][2], c.p22);
        EXPECT_FLOAT_EQ(p[3][2], c.p32);
        // Puts -z into the w of a transformed point, which makes the later division by w a
        // perspective one.
        EXPECT_EQ(p[2][3], -1.0f);
        EXPECT_EQ(p[3][3], 0.0f);
        EXPECT_EQ(p[0][1], 0.0f);
        EXPECT_EQ(p[2][0], 0.0f);
        EXPECT_TRUE(views.isActive(id));
    }
}

TEST_F(AssetCompilerComponents, LightStoresItsSettingsAndGroupsByType) {
    // The rows show the place of each value: the outer angle is parameters x, 60 instead of 90 in
    // the second row, shadows are z as 0 or 1, and the shadow range is w. The cascade count is the
    // w of the shadow parameters and is 4 by default.
    const struct {
        const char* settings;
        bool active;
        Data::LightType type;
        Vector4 parameters, shadowParameters;
    } cases[]{
        {"{}", true, Data::LightType::Point, {90.0f, 45.0f, 0.0f, 10.0f}, {0.0012f, 0.001f, 1.0f, 4.0f}},
        {R"({"type": "spot", "shadows": true, "cascadeCount": 2, "outerAngle": 60})", true, Data::LightType::Spot,
            {60.0f, 45.0f, 1.0f, 10.0f}, {0.0012f, 0.001f, 1.0f, 2.0f}},
        {R"({"type": "sun", "shadows": true, "cascadeCount": 4})", true, Data::LightType::Sun,
            {90.0f, 45.0f, 1.0f, 10.0f}, {0.0012f, 0.001f, 1.0f, 4.0f}},
        /* An unknown type is an error, the settings are still stored */
        {R"({"type": "strobe", "shadowRange": 5})", false, Data::LightType::Point,
            {90.0f, 45.0f, 0.0f, 5.0f}, {0.0012f, 0.001f, 1.0f, 4.0f}},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.settings);
        TestSupport::CapturedOutput output;
        const Id id = compileOne("light", c.settings);
        const Data::LightManager<unsigned short>& lights = scene().lightManager;
        EXPECT_EQ(lights.isActive(id), c.active);
        // The light type is compared only for active lights, so the type in the "strobe" row is a
        // filler.
        if(c.active) {
            EXPECT_EQ(lights.lightType(id), c.type);
        }
        EXPECT_EQ(output.errors(), c.active ? "" : "Unknown light type strobe\n");
        // Without settings the light is white, with an intensity of 1 in the fourth component.
        EXPECT_EQ(lights.color(id), Color4(1.0f, 1.0f, 1.0f, 1.0f));
        for(int i = 0; i != 4; ++i) {
            EXPECT_FLOAT_EQ(lights.parameters(id)[i], c.parameters[i]);
            EXPECT_FLOAT_EQ(lights.shadowParameters(id)[i], c.shadowParameters[i]);
        }
    }

    const Id colored = compileOne("light", R"({"color": [0.5, 0.25, 1], "intensity": 3})");
    // The intensity is stored beside the color and not multiplied into it: red stays 0.5 and alpha
    // becomes 3.
    EXPECT_EQ(scene().lightManager.color(colored), Color4(0.5f, 0.25f, 1.0f, 3.0f));
}

TEST_F(AssetCompilerComponents, InputTypeIsReadByName) {
    // Names have to match in case: "Hand left" is not "hand left" and falls back to Head, the type
    // used when none is given.
    const struct {
        const char* settings;
        Data::InputType type;
    } cases[]{
        {"{}", Data::InputType::Head},
        {R"({"type": "hand left"})", Data::InputType::ControllerLeft},
        {R"({"type": "ray right"})", Data::InputType::RayRight},
        {R"({"type": "Hand left"})", Data::InputType::Head},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.settings);
        const Id id = compileOne("input", c.settings);
        EXPECT_EQ(scene().inputManager.inputType(id), c.type);
        // An unknown name does not deactivate the component, unlike an unknown light type.
        EXPECT_TRUE(scene().inputManager.isActive(id));
    }
}

TEST_F(AssetCompilerComponents, CollisionStoresShapeExtentsAndGroups) {
    // A sphere uses just the x of the extents, for its radius. The group is stored in eight bits,
    // so 259 = 256 + 3 becomes 3, and 255 is the default. For the unknown collider the given
    // radius of 3 is not used and the sphere gets radius 1.
    const struct {
        const char* settings;
        Data::ColliderType collider;
        Vector3 extents;
        std::uint8_t group;
        const char* warning;
    } cases[]{
        {"{}", Data::ColliderType::Sphere, {1.0f, 0.0f, 0.0f}, 255, ""},
        {R"({"sphere": {"radius": 2.5}, "groups": 3})", Data::ColliderType::Sphere, {2.5f, 0.0f, 0.0f}, 3, ""},
        {R"({"collider": "box", "box": {"extents": [1, 2, 3]}, "groups": 259})", Data::ColliderType::Box,
            {1.0f, 2.0f, 3.0f}, 3, ""},
        {R"({"collider": "aabb"})", Data::ColliderType::AxisAlignedBox, {1.0f, 1.0f, 1.0f}, 255, ""},
        {R"({"collider": "cone", "sphere": {"radius": 3}})", Data::ColliderType::Sphere, {1.0f, 0.0f, 0.0f}, 255,
            "AssetCompiler::compileObjects(): unknown collider cone on object 1, compiling it as a sphere\n"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.settings);
        TestSupport::CapturedOutput output;
        const Id id = compileOne("collision", c.settings);
        const Data::CollisionManager<unsigned short>& colliders = scene().collisionManager;
        EXPECT_EQ(colliders.collider(id), c.collider);
        EXPECT_EQ(colliders.extents(id), c.extents);
        EXPECT_EQ(colliders.group(id), c.group);
        EXPECT_TRUE(colliders.isActive(id));
        EXPECT_THAT(output.warnings(), testing::HasSubstr(c.warning));
        // Each string contains the empty one, so the check above says nothing for rows without a
        // warning. This one makes sure they stay silent about the collider.
        if(!*c.warning) {
            EXPECT_THAT(output.warnings(), testing::Not(testing::HasSubstr("collider")));
        }
    }
}

TEST_F(AssetCompilerComponents, TextIsActiveOnlyWithACompiledPipelineAndAFont) {
    // The group is the index of the material's pipeline, and 0 if there is none. The second row
    // has a pipeline and group 2 but is inactive because "mat2" has no font. "alignment" sets the
    // horizontal placement and "justification" the vertical one; unlike input types, alignment is
    // understood as "Left" as well as "right".
    const struct {
        const char* settings;
        bool active;
        std::uint16_t group, material, font;
        std::string_view text;
        Data::TextHorizontalAlignment horizontal;
        Data::TextVerticalAlignment vertical;
    } cases[]{
        {R"({"text": "Hi", "alignment": "right", "justification": "top", "material": "mat"})", true, 1, 1, 1, "Hi",
            Data::TextHorizontalAlignment::Right, Data::TextVerticalAlignment::Top},
        {R"({"material": "mat2"})", false, 2, 2, 0, "Lumara Engine",
            Data::TextHorizontalAlignment::Center, Data::TextVerticalAlignment::Middle},
        /* The pipeline is not compiled: deactivated, but text, style and material are kept */
        {R"({"material": "nopipe", "alignment": "Left"})", false, 0, 3, 0, "Lumara Engine",
            Data::TextHorizontalAlignment::Left, Data::TextVerticalAlignment::Middle},
        {R"({"material": null})", false, 0, 0, 0, "Lumara Engine",
            Data::TextHorizontalAlignment::Center, Data::TextVerticalAlignment::Middle},
        /* The default material has no record here */
        {"{}", false, 0, 0, 0, "Lumara Engine",
            Data::TextHorizontalAlignment::Center, Data::TextVerticalAlignment::Middle},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.settings);
        // Loads the project anew, so no row sees the component of the row before it.
        const Id id = compileOne("text", c.settings);
        const Data::TextManager<unsigned short>& texts = scene().textManager;
        EXPECT_EQ(texts.isActive(id), c.active);
        EXPECT_EQ(texts.group(id), c.group);
        EXPECT_EQ(texts.material(id), c.material);
        EXPECT_EQ(texts.font(id), c.font);
        EXPECT_EQ(texts.text(id), c.text);
        EXPECT_EQ(texts.horizontalAlignment(id), c.horizontal);
        EXPECT_EQ(texts.verticalAlignment(id), c.vertical);
        EXPECT_FLOAT_EQ(texts.lineSpacing(id), 1.2f);
    }

    // These settings are stored even though no compiled material is found.
    const Id styled = compileOne("text", R"({"effect": "outline", "characterSpacing": 0.5, "lineSpacing": 2})");
    EXPECT_EQ(scene().textManager.effect(styled), Data::TextEffect::Outline);
    EXPECT_FLOAT_EQ(scene().textManager.characterSpacing(styled), 0.5f);
    EXPECT_FLOAT_EQ(scene().textManager.lineSpacing(styled), 2.0f);
}

TEST_F(AssetCompilerComponents, TextStorageGrowsAheadOfLongTexts) {
    const std::string text(3000, 'x');
    // The long text belongs to the second entry, so the first text is already stored when the room
    // for 3000 characters is needed.
    loadObjects(R"({"1": {"components": [{"type": "text", "text": {"text": "short", "material": "mat"}},
        {"type": "text", "text": {"text": ")" + text + R"(", "material": "mat"}}]}})");
    TestSupport::CapturedOutput output;
    compiler->compileObjects(true);
    EXPECT_EQ(scene().textManager.text(component("1", 1)), text);
    // Set before line-long texts arrive and has to be unharmed by them.
    EXPECT_EQ(scene().textManager.text(component("1", 0)), "short");

    /* A longer text for a reused component */
    entries("1")[0u]["text"]["text"].setString(text + text);
    // The first component now needs 6000 characters where it had 5, and the text of the second one
    // has to stay intact beside it.
    compiler->compileObjects(true);
    EXPECT_EQ(scene().textManager.text(component("1", 0)), text + text);
    EXPECT_EQ(scene().textManager.text(component("1", 1)), text);
    /* The text manager was grown ahead: no slot had to be allocated on the fly */
    EXPECT_THAT(output.warnings(), testing::Not(testing::HasSubstr("ComponentManager::addComponent()")));
}

TEST_F(AssetCompilerComponents, MeshIsGroupedByPipelineAndSkinning) {
    // The group is the pipeline's index, and the subgroup is 1 for a skinned mesh. That takes both
    // a mesh with joint ids and a compiled skin: "skinned" without a skin stays in subgroup 0.
    // With the unknown skin the mesh is still stored as 2, but the component is inactive and has
    // no group.
    const struct {
        const char* settings;
        bool active;
        std::uint16_t group, subgroup, mesh, skin;
        const char* info;
    } cases[]{
        {R"({"material": "mat", "mesh": "rigid"})", true, 1, 0, 1, 0, ""},
        {R"({"material": "mat2", "mesh": "rigid"})", true, 2, 0, 1, 0, ""},
        /* A mesh without joint ids ignores its skin */
        {R"({"material": "mat", "mesh": "rigid", "skin": "skin"})", true, 1, 0, 1, 0, ""},
        {R"({"material": "mat", "mesh": "skinned", "skin": "skin"})", true, 1, 1, 2, 1, ""},
        {R"({"material": "mat", "mesh": "skinned", "skin": "nope"})", false, 0, 0, 2, 0,
            "While compiling mesh component on object 1, skin nope is not compiled\n"},
        {R"({"material": "mat", "mesh": "skinned"})", true, 1, 0, 2, 0, ""},
        {R"({"material": "nopipe", "mesh": "rigid"})", false, 0, 0, 0, 0, ""},
        {R"({"mesh": "rigid"})", false, 0, 0, 0, 0, ""},
        {R"({"material": "mat"})", false, 0, 0, 0, 0, ""},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.settings);
        TestSupport::CapturedOutput output;
        const Id id = compileOne("mesh", c.settings);
        const Data::MeshManager<unsigned short>& meshes = scene().meshManager;
        EXPECT_EQ(meshes.isActive(id), c.active);
        EXPECT_EQ(meshes.group(id), c.group);
        EXPECT_EQ(meshes.subgroup(id), c.subgroup);
        EXPECT_EQ(meshes.mesh(id), c.mesh);
        EXPECT_EQ(meshes.skin(id), c.skin);
        if(c.active) {
            // Can be compared with the group because "mat" and "mat2" have the same indices as
            // their pipelines, 1 and 2.
            EXPECT_EQ(meshes.material(id), c.group);
        }
        // The note about a skin that is not compiled goes to the debug output and not to the
        // warnings.
        if(*c.info) {
            EXPECT_THAT(output.debug(), testing::HasSubstr(c.info));
        } else {
            EXPECT_THAT(output.debug(), testing::Not(testing::HasSubstr("While compiling")));
        }
    }
}

TEST_F(AssetCompilerComponents, JavaScriptComponentsNeedARegisteredType) {
    // The key "4" and the name "Thing" differ on purpose: the warning gives the name, while the
    // component sources give the key.
    loadObjects(R"({"4": {"name": "Thing", "components": [
        {"type": "Nope"}, {"type": "Spinner"}, {"type": "Rotator", "active": false}
    ]}})");
    /* Said only once the project's scripts were evaluated: before, the type may come with them */
    for(const bool evaluated: {false, true}) {
        SCOPED_TRACE(evaluated);
        // Set directly, in place of running scripts. The types themselves are registered by the
        // fixture in both rounds.
        compiler->_javaScriptTypesEvaluated = evaluated;
        TestSupport::CapturedOutput output;
        // Goes through the same list in both rounds. The "Nope" entry has no component to match,
        // so it comes up again in the second.
        compiler->compileObjects(true);
        constexpr const char* Message = "Skipping component with missing JavaScript component: Nope on object Thing\n";
        if(evaluated) EXPECT_THAT(output.warnings(), testing::HasSubstr(Message));
        else EXPECT_THAT(output.warnings(), testing::Not(testing::HasSubstr("Skipping component")));
    }

    const Data::JavaScriptManager<unsigned short>& js = scene().jsManager;
    // Still two after two compiles: nothing for "Nope", and no second copy of the others.
    ASSERT_EQ(js.size(), 2);
    // The skipped entry takes no place, so Spinner, second in the list, is component 0.
    const Id spinner = component("4", 0), rotator = component("4", 1);
    EXPECT_EQ(js.componentType(spinner), 1);
    EXPECT_EQ(js.componentType(rotator), 0);
    EXPECT_TRUE(js.isActive(spinner));
    EXPECT_FALSE(js.isActive(rotator));
    const auto sources = compiler->javaScriptComponentSources();
    // The sources are indexed by component id, so the larger of both ids has to be within the list
    // before it is read.
    ASSERT_GT(sources.size(), std::size_t(std::max(std::uint16_t(spinner), std::uint16_t(rotator))));
    // The number is the position in the record's list with the skipped entry counted: 1 for
    // Spinner, although it is component 0 of the object, and 2 for Rotator.
    EXPECT_EQ(sources[std::uint16_t(spinner)], (std::pair<std::string, int>{"4", 1}));
    EXPECT_EQ(sources[std::uint16_t(rotator)], (std::pair<std::string, int>{"4", 2}));

    /* Recompiled, the script components match by type name */
    compiler->compileObjects(true);
    // The ids noted before this compile are still in their places, so neither component was made
    // again.
    EXPECT_EQ(component("4", 0), spinner);
    EXPECT_EQ(component("4", 1), rotator);
    EXPECT_EQ(js.size(), 2);
}
