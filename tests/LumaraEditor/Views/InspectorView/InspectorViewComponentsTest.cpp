/*
 * Drives the component editors of the property inspector through headless ImGui frames and checks
 * both what they draw and what they write to the project. A test loads a JSON project, opens a
 * component's header, then clicks, drags or types on widgets found by IDs built from the record
 * path. Results are read back as the stored JSON, the list of recorded changes and the text drawn
 * in the frame. A widget has to be drawn before its position can be asked for, so frames are run
 * between selecting, opening and input. Header state lives in the shared test window and outlasts
 * a project reload, while reopening the project restores the records.
 */
#include <gmock/gmock.h>

#include "InspectorFixture.h"
#include "LumaraEditor/AssetCompilerFixture.h"
#include "SystemTestHelpers.h"

using namespace LumaraEngine;

namespace {

using Harness = TestSupport::ImGuiHarness;

// One object per situation under test, keyed by the number the tests pass to show(). Some records
// depend on each other: the label "8" uses material "lettering", whose font "plain" has no
// outline. "sphere" is there as a second mesh to drop on "7", and the types "odd" and "ghost" have
// no script until a test writes one.
constexpr const char* Project = R"({"objects": {
    "1": {"name": "Spot", "components": [{"type": "light", "light": {"type": "spot", "innerAngle": 30, "outerAngle": 45}}]},
    "2": {"name": "Plane", "components": [{"type": "physx", "physx": {"shape": "plane", "static": false}}]},
    "3": {"name": "Floor", "components": [{"type": "physx", "physx": {"shape": "plane", "static": true}}]},
    "4": {"name": "Box", "components": [{"type": "physx", "physx": {"shape": "box", "allowSimulation": true, "trigger": false}}]},
    "5": {"name": "Script", "components": [{"type": "odd", "odd": {}}]},
    "6": {"name": "Ghost", "components": [{"type": "ghost"}, {"type": "light"}]},
    "7": {"name": "Model", "components": [{"type": "mesh", "mesh": {"mesh": "cube", "material": "mat", "skin": "bones"}}]},
    "9": {"name": "Camera", "components": [{"type": "view", "view": {"near": 0.1, "far": 100}}]},
    "8": {"name": "Label", "components": [{"type": "text", "text": {"effect": "outline", "material": "lettering"}}]}
}, "meshes": {"cube": {"name": "Cube"}, "sphere": {"name": "Sphere"}},
   "materials": {"lettering": {"name": "Lettering", "Text": {"font": "plain"}}},
   "fonts": {"plain": {"name": "Plain", "outline": false}}})";

struct InspectorViewComponentsTest: InspectorFixture {
    // Tests that edit in a loop or need other records call open() again, which replaces this
    // project.
    InspectorViewComponentsTest() { open(Project); }

    // The ID of `label` inside component `index` of object `key`.
    static ImGuiID inComponent(std::string_view key, int index, std::initializer_list<std::string_view> path) {
        // Each path part is hashed with the ID before it as seed, as nested ImGui scopes do.
        // {"light", "innerAngle", "##val"} therefore names the value widget inside the field
        // inside the component, and an empty path gives the component's own scope.
        ImGuiID seed = id({"objects", key, "components", std::to_string(index)});
        for(const std::string_view part: path) seed = Harness::id({part}, seed);
        return seed;
    }

    // Selects the object and opens the header of its component `index` (headers keep their open
    // state in the window, whatever project is loaded).
    void show(std::string_view key, int index, std::string_view type) {
        // Opening is done by writing the header's stored state instead of clicking it. A click
        // toggles, so it would close a header left open by an earlier case of the same test. The
        // frames after the write lay out the fields, so that their positions can be queried.
        select({key});
        imgui.frame(2);
        ImGui::FindWindowByName("Test")->StateStorage.SetInt(inComponent(key, index, {type}), 1);
        imgui.frame(2);
    }

    // Drags horizontally from the item's centre in equal steps, one frame per step. Five frames of
    // step -60 end 300 pixels to the left of the start.
    void drag(ImGuiID item, float step, int frames) {
        const ImVec2 start = imgui.itemCenter(item);
        imgui.mouseMove(start);
        imgui.frame();
        imgui.mouseDown();
        imgui.frame();
        for(int i = 1; i <= frames; ++i) {
            // The offset is measured from the start and not from the last position, so the pointer
            // moves by exactly one step per frame.
            imgui.mouseMove(start + ImVec2{step*float(i), 0.0f});
            imgui.frame();
        }
        imgui.mouseUp();
        imgui.frame();
    }
};

}

// Each drag goes far beyond the limit set by the partner field, so the stored value must stop at
// the partner's value. The outer angle starts at 45 and is pulled 300 pixels down, but ends at the
// inner angle, 30.
TEST_F(InspectorViewComponentsTest, DependentLimitsKeepRangesApart) {
    const struct {
        const char* key;
        const char* type;
        const char* field;
        float step;
        const char* stored;
    } cases[]{
        {"1", "light", "outerAngle", -60.0f, "30.0"},
        {"1", "light", "innerAngle", 60.0f, "45.0"},
        {"9", "view", "near", 400.0f, "100.0"},
        {"9", "view", "far", -400.0f, "0.1"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.field);
        // A fresh project for each case, since a clamped value would become the next case's limit:
        // with the outer angle left at 30, the inner angle could not reach 45.
        open(Project);
        show(c.key, 0, c.type);
        drag(inComponent(c.key, 0, {c.type, c.field, "##val"}), c.step, 5);
        // The comparison is on JSON text. The project holds the integer 30, while the drag stores
        // a floating-point 30.0.
        EXPECT_EQ(json(format("/objects/{}/components/0/{}/{}", c.key, c.type, c.field)), c.stored);
    }

    open(Project);
    show("1", 0, "light");
    /* A point light hides both angles */
    ASSERT_TRUE(changes().pushChange("/objects/1/components/0/light/type", "point", false));
    imgui.frame(2);
    // An item that was not drawn in the last frame has no rectangle, which is how a hidden field
    // is told from a visible one.
    EXPECT_FALSE(imgui.itemRect(inComponent("1", 0, {"light", "innerAngle", "##val"})));
}

// Merely showing a plane that is not static writes the correction, without any input. A plane that
// is already static must leave the change list empty.
TEST_F(InspectorViewComponentsTest, PhysxPlaneIsMadeStaticOnce) {
    const struct {
        const char* key;
        std::vector<std::string> changes;
    } cases[]{{"2", {"/objects/2/components/0/physx/static"}}, {"3", {}}};
    for(const auto& c: cases) {
        SCOPED_TRACE(c.key);
        open(Project);
        show(c.key, 0, "physx");
        // More frames after the correction, so that a write repeated in each frame would have the
        // chance to show up in the list.
        imgui.frame(3);
        EXPECT_EQ(changePaths(), c.changes);
        EXPECT_EQ(json(format("/objects/{}/components/0/physx/static", c.key)), "true");
    }
}

// One click makes two edits, the trigger flag first and then the end of simulation. The groups the
// body blocks disappear from the view at the same time.
TEST_F(InspectorViewComponentsTest, TriggerRadioEndsSimulation) {
    show("4", 0, "physx");
    EXPECT_THAT(imgui.text(), testing::HasSubstr("Block"));
    imgui.click(imgui.itemCenter(inComponent("4", 0, {"physx", "trigger"})));
    imgui.frame();
    // The order matters here, as the vectors are compared element by element.
    EXPECT_EQ(changePaths(), (std::vector<std::string>{"/objects/4/components/0/physx/trigger",
        "/objects/4/components/0/physx/allowSimulation"}));
    EXPECT_EQ(json("/objects/4/components/0/physx/trigger"), "true");
    EXPECT_EQ(json("/objects/4/components/0/physx/allowSimulation"), "false");
    EXPECT_THAT(imgui.text(), testing::Not(testing::HasSubstr("Block")));
}

// All four bodies are stored as triggers. The box is shown as one and lists no blocked groups,
// while the mesh shapes are treated as ordinary bodies: "Block" appears and the tooltip says why.
// The stored flag is left as it is, hence the empty change list at the end.
TEST_F(InspectorViewComponentsTest, PhysxWarnsWhenDisabledAndMeshShapesAreNoTriggers) {
    /* "Block" lists the groups a body blocks, which triggers do not */
    const struct {
        const char* name;
        const char* enable;
        const char* shape;
        bool warning, block;
        const char* triggerTooltip;
    } cases[]{
        {"physics off", "false", "box", true, false, "Whether this is a trigger."},
        {"physics on", "true", "box", false, false, "Whether this is a trigger."},
        {"a convex mesh stored as a trigger", "true", "convexMesh", false, true, "This shape cannot be a trigger."},
        {"a triangle mesh stored as a trigger", "true", "triangleMesh", false, true, "This shape cannot be a trigger."},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        // Doubled braces are literal braces to format(). The enable value goes in without quotes
        // and becomes a JSON boolean, the shape goes in with quotes.
        open(format(R"({{"settings": {{"physx": {{"enable": {}}}}}, "objects": {{"1": {{"name": "Body",
            "components": [{{"type": "physx", "physx": {{"shape": "{}", "trigger": true, "allowSimulation": false}}}}]}}}}}})",
            c.enable, c.shape));
        /* Away from anything that has a tooltip */
        imgui.mouseMove({-100.0f, -100.0f});
        show("1", 0, "physx");
        const std::string text = imgui.text();
        EXPECT_EQ(text.find("PhysX not enabled!") != std::string::npos, c.warning) << text;
        EXPECT_EQ(text.find("Block") != std::string::npos, c.block) << text;
        // The text was taken before this hover, so the tooltip cannot mix into the checks above.
        imgui.mouseMove(imgui.itemCenter(inComponent("1", 0, {"physx", "trigger"})));
        imgui.frame(2);
        EXPECT_THAT(imgui.text(), testing::HasSubstr(c.triggerTooltip));
        EXPECT_TRUE(changes().changes().empty());
    }
}

// A built-in type offers its documentation page and a scripted type its source file, each without
// the other's menu item.
TEST_F(InspectorViewComponentsTest, HeaderMenuOpensTheDocumentationOrTheSource) {
    /* A stand-in opener records what it is given */
    SystemTest::FakePrograms programs;
    TestSupport::TemporaryFolder logs;
    const std::filesystem::path log = logs.path()/"open.log";
    // Writes each argument followed by a null byte, so a path with spaces stays one field and an
    // extra argument would show as a second one.
    programs.add("xdg-open", "printf '%s\\0' \"$@\" > '" + log.string() + "'");
    // Gives the type "odd" of object "5" its class. The file name must match the path expected in
    // the second case.
    scripts({{"odd.js", "export class Odd { static TypeName = 'odd'; static Properties = {} }\n"}});

    const struct {
        const char* key;
        const char* type;
        const char* item;
        std::string opened;
        const char* absent;
    } cases[]{
        {"1", "light", "Documentation", "https://lumara.dev/docs/about/native-components/#light", "Edit Source"},
        {"5", "odd", "Edit Source", path("js/odd.js"), "Documentation"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.type);
        // Without this, the second case could read what the first one logged.
        std::filesystem::remove(log);
        show(c.key, 0, c.type);
        imgui.click(imgui.itemCenter(inComponent(c.key, 0, {c.type})), ImGuiMouseButton_Right);
        imgui.frame();
        EXPECT_THAT(imgui.text(), testing::Not(testing::HasSubstr(c.absent)));
        // The popup's window name is derived from its ID within the component, and the menu item's
        // ID is in turn seeded by that window.
        const std::string popupWindow = Harness::popupWindowName(inComponent(c.key, 0, {"componentContext"}));
        imgui.click(imgui.itemCenter(Harness::id({c.item}, Harness::windowId(popupWindow))));
        // Exactly one field is expected: the address or path alone.
        EXPECT_EQ(SystemTest::readFields(log), std::vector<std::string>{c.opened});
    }
    EXPECT_TRUE(changes().changes().empty());
}

// The record of object "5" is empty, so what is drawn comes from the script's property list and
// not from stored values. Drawing it must not write those values back. Type 3 gets a message in
// place of a widget.
TEST_F(InspectorViewComponentsTest, JavaScriptParametersByType) {
    scripts({{"odd.js", "export class Odd { static TypeName = 'odd'; static Properties = {"
        "on: {type: 2}, count: {type: 4}, speed: {type: 8}, label: {type: 16}, mode: {type: 32, values: ['slow', 'fast']},"
        "tint: {type: 4096}, weird: {type: 3} } }\n"}});
    show("5", 0, "odd");
    const std::string text = imgui.text();
    EXPECT_THAT(text, testing::HasSubstr("weird, unsupported type"));
    /* The enumeration shows its first value; the colour four components */
    EXPECT_THAT(text, testing::HasSubstr("{ slow }"));
    EXPECT_TRUE(imgui.itemRect(inComponent("5", 0, {"odd", "tint", "##val", "##W"})));
    EXPECT_TRUE(imgui.itemRect(inComponent("5", 0, {"odd", "count", "##val"})));
    EXPECT_TRUE(imgui.itemRect(inComponent("5", 0, {"odd", "label", "##val"})));
    EXPECT_TRUE(changes().changes().empty());
}

// Object "6" has a component whose type no script or built-in provides, followed by a valid light.
// The first can still be removed through its context menu.
TEST_F(InspectorViewComponentsTest, UnregisteredTypeOffersOnlyDelete) {
    show("6", 0, "ghost");
    EXPECT_THAT(imgui.text(), testing::HasSubstr("This component cannot be shown because\nof a missing script file or class."));
    imgui.click(imgui.itemCenter(inComponent("6", 0, {"ghost"})), ImGuiMouseButton_Right);
    imgui.frame();
    const std::string menu = imgui.text();
    EXPECT_THAT(menu, testing::HasSubstr("Delete"));
    EXPECT_THAT(menu, testing::Not(testing::HasSubstr("Documentation")));
    EXPECT_THAT(menu, testing::Not(testing::HasSubstr("Edit Source")));

    /* Delete removes that component and nothing else */
    const std::string popupWindow = Harness::popupWindowName(inComponent("6", 0, {"componentContext"}));
    // Capturing has to begin before the click, as the removal logs its line while the click is
    // handled.
    TestSupport::CapturedOutput captured;
    imgui.click(imgui.itemCenter(Harness::id({"Delete"}, Harness::windowId(popupWindow))));
    EXPECT_EQ(captured.debug(), "Removing component /objects/6/components/0\n");
    // The light moves up from index 1 to index 0 with its record unchanged.
    EXPECT_EQ(json("/objects/6/components"), R"([{"type":"light"}])");
}

TEST_F(InspectorViewComponentsTest, MeshDroppedOnTheThumbnailChangesOnlyTheMesh) {
    // The thumbnail's name is "m" followed by the mesh's number, so 3 here and "m3" below have to
    // agree.
    AssetCompilerTestAccess::maps(*editor->_assetCompiler).meshes["cube"] = 3;
    // Four bytes for each of 128 by 128 pixels, 65536 in all, matching the RGBA8 format and size
    // given to the image.
    const std::vector<char> gray(4*128*128, char(0x80));
    thumbnails->setThumbnail("m3", ImageView2D{PixelFormat::RGBA8Unorm, {128, 128}, std::span<const char>{gray}});
    show("7", 0, "mesh");

    /* The thumbnail lies below the mesh picker */
    const ImRect picker = *imgui.itemRect(inComponent("7", 0, {"mesh", "mesh", "##val"}));
    // The drop point is 40 pixels below the picker's lower edge, so it is the thumbnail that takes
    // the drop and not the picker.
    dragAndDrop("DND_MESH", "sphere", {picker.Min.x + 40.0f, picker.Max.y + 40.0f});
    EXPECT_EQ(json("/objects/7/components/0/mesh"), R"({"mesh":"sphere","material":"mat","skin":"bones"})");
    // The first "mesh" in the path is the component's data and the second the field in it. A write
    // of the whole component data would give a shorter path and could touch the material and skin.
    EXPECT_EQ(changePaths(), std::vector<std::string>{"/objects/7/components/0/mesh/mesh"});
}

// The warning depends on two records: the effect of the text, and the outline option of the font
// reached through its material. Clearing either cause must remove it.
TEST_F(InspectorViewComponentsTest, OutlineEffectWarnsAboutAFontWithoutOutlines) {
    show("8", 0, "text");
    const char* warning = "Font is compiled without outline support!\nEnable the outline option in the font settings.";
    EXPECT_THAT(imgui.text(), testing::HasSubstr(warning));
    ASSERT_TRUE(changes().pushChange("/objects/8/components/0/text/effect", "none", false));
    imgui.frame(2);
    EXPECT_THAT(imgui.text(), testing::Not(testing::HasSubstr(warning)));
    // The effect goes back to outline before the font is changed, otherwise the missing warning
    // would still be due to the effect "none".
    ASSERT_TRUE(changes().pushChange("/objects/8/components/0/text/effect", "outline", false));
    ASSERT_TRUE(changes().pushChange("/fonts/plain/outline", rapidjson::Value{true}, false));
    imgui.frame(2);
    EXPECT_THAT(imgui.text(), testing::Not(testing::HasSubstr(warning)));
}

// Uses the second component of object "6", so the index in the payload differs from the default of
// 0.
TEST_F(InspectorViewComponentsTest, HeaderDragCarriesTheComponentPath) {
    select({"6"});
    imgui.frame(2);
    const ImVec2 header = imgui.itemCenter(inComponent("6", 1, {"light"}));
    imgui.mouseMove(header);
    imgui.frame();
    imgui.mouseDown();
    imgui.frame();
    // Far enough to pass ImGui's drag threshold, below which a held button is still a click.
    imgui.mouseMove(header + ImVec2{30.0f, 10.0f});
    imgui.frame(2);
    const ImGuiPayload* payload = ImGui::GetDragDropPayload();
    ASSERT_TRUE(payload);
    EXPECT_TRUE(payload->IsDataType("DND_COMPONENT"));
    // The path has 23 characters and the payload carries its terminating null, which makes 24. The
    // explicit length keeps that null in the expected string.
    EXPECT_EQ(std::string(static_cast<const char*>(payload->Data), std::size_t(payload->DataSize)),
        std::string("/objects/6/components/1\0", 24));
    EXPECT_THAT(imgui.text(), testing::HasSubstr("light component"));
    // The payload is examined before this release, which ends the drag. No target took it, so the
    // project stays unchanged.
    imgui.mouseUp();
    imgui.frame(2);
    EXPECT_TRUE(changes().changes().empty());
}

// The first three entries have no usable type: a number, a type that is a number, and an empty
// object. The others have a type name but wrong values or references to missing assets. Drawing
// them must neither stop the view nor repair the records.
TEST_F(InspectorViewComponentsTest, BadRecordsShowWhatResolvesAndWriteNothing) {
    open(R"({"objects": {"1": {"name": "Odd", "components": [
        5, {"type": 7}, {},
        {"type": "light", "light": {"type": "laser", "color": [1], "shadows": true}},
        {"type": "mesh", "mesh": {"mesh": "gone", "material": "missing", "skin": "nowhere"}},
        {"type": "physx", "physx": {"shape": "blob", "allowSimulation": "yes"}},
        {"type": "text", "text": {"effect": "outline", "material": "missing"}},
        {"type": "collision", "collision": {"collider": "cone"}},
        {"type": "animation", "animation": {"retarget": true, "skin": 3}},
        {"type": "unknownScript"}
    ]}}})");
    select({"1"});
    imgui.frame(2);
    /* Every header open */
    for(const auto& [index, type]: std::initializer_list<std::pair<int, const char*>>{{3, "light"}, {4, "mesh"},
        {5, "physx"}, {6, "text"}, {7, "collision"}, {8, "animation"}, {9, "unknownScript"}})
        ImGui::FindWindowByName("Test")->StateStorage.SetInt(inComponent("1", index, {type}), 1);
    // Set up once the headers are marked open, so output from drawing the bad fields is kept off
    // the test's own.
    TestSupport::CapturedOutput captured;
    imgui.frame(3);
    const std::string text = imgui.text();
    EXPECT_THAT(text, testing::HasSubstr("light"));
    EXPECT_THAT(text, testing::HasSubstr("This component cannot be shown because"));
    EXPECT_THAT(text, testing::HasSubstr("Add Component"));
    EXPECT_TRUE(changes().changes().empty());
}

// Covers both characters that a JSON pointer escapes: "/" becomes "~1" and "~" becomes "~0". The
// type named "~1" must turn into "~01", or it would be read back as "/".
TEST_F(InspectorViewComponentsTest, ScriptTypeAndFieldNamesStayOneMember) {
    /* Type and field names are one member each, escaped as one token in the record path: a type
       name with "/" once pushed two scopes and popped one, so the next component's fields were
       written into this one */
    open(R"({"objects": {"10": {"name": "Scripted", "components": [
        {"type": "a/b", "a/b": {"c/d": 1}}, {"type": "~1", "~1": {"x~y": 2}}, {"type": "odd", "odd": {"count": 3}}]}}})");
    scripts({{"slash.js", "export class Slash { static TypeName = 'a/b'; static Properties = {'c/d': {type: 4}} }\n"},
             {"tilde.js", "export class Tilde { static TypeName = '~1'; static Properties = {'x~y': {type: 4}} }\n"},
             {"odd.js", "export class Odd { static TypeName = 'odd'; static Properties = {count: {type: 4}} }\n"}});
    const struct {
        const char* type;
        const char* field;
        const char* path;
    } cases[]{
        {"a/b", "c/d", "/objects/10/components/0/a~1b/c~1d"},
        {"~1", "x~y", "/objects/10/components/1/~01/x~0y"},
        {"odd", "count", "/objects/10/components/2/odd/count"},
    };
    select({"10"});
    imgui.frame(2);
    // A header's ID uses the type name as stored, while the scopes of the fields below it use the
    // escaped token, as in the lookup further down.
    for(int i = 0; i != 3; ++i)
        ImGui::FindWindowByName("Test")->StateStorage.SetInt(inComponent("10", i, {cases[i].type}), 1);
    imgui.frame(2);
    for(int i = 0; i != 3; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.type);
        const ImGuiID field = inComponent("10", i, {RapidJsonUtils::pointerToken(c.type), RapidJsonUtils::pointerToken(c.field), "##val"});
        ASSERT_TRUE(imgui.itemRect(field));
        // The values 10, 11 and 12 differ, so a value written to the wrong component shows in the
        // final comparison.
        typeInto(field, std::to_string(10 + i));
        ASSERT_FALSE(changes().changes().empty());
        EXPECT_EQ(changes().changes().back().path, c.path);
    }
    /* Each value landed in its own component, below the type and field names as stored */
    EXPECT_EQ(json("/objects/10/components"),
        R"([{"type":"a/b","a/b":{"c/d":10}},{"type":"~1","~1":{"x~y":11}},{"type":"odd","odd":{"count":12}}])");
}
