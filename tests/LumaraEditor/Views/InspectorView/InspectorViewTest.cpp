/*
 * Tests the inspector as a user meets it: objects are selected, frames are run, and fields,
 * buttons, popups and drops are worked with simulated input. The checks then read the project
 * JSON, the undo history, the drawn text and the captured log. Many tests loop over a table of
 * cases and open the project again for each, so that no edit or history carries over. IDs are
 * built from scope paths and not from positions, which lets them outlive a reopened project, while
 * item positions must be asked for after a frame has drawn them.
 */
#include <cmath>
#include <functional>

#include <gmock/gmock.h>

#include "InspectorFixture.h"
#include "LumaraEditor/Views/InspectorView/InspectorIcons.h"

using namespace LumaraEngine;

namespace {

using Harness = TestSupport::ImGuiHarness;

/* Object 3 is a rigid body that the physics simulation moves */
constexpr const char* Project = R"({"objects": {
    "1": {"name": "Cube", "translation": [1, 2, 3], "rotation": [0, 0, 0, 1], "scaling": [1, 1, 1]},
    "2": {"name": "Lamp", "components": [{"type": "light", "light": {"type": "point"}}]},
    "3": {"name": "Body", "translation": [4, 5, 6],
          "components": [{"type": "physx", "physx": {"shape": "box", "static": false, "allowSimulation": true}}]}
}})";

// Opens the shared project before each test. Tests that need other data replace it with open().
struct InspectorViewTest: InspectorFixture {
    InspectorViewTest() { open(Project); }

    // The ID of a field drawn in the object's scope.
    static ImGuiID field(std::string_view key, std::string_view label) { return id({"objects", key, label}); }
    // The popup window of a popup opened in the object's scope, and an item in it.
    static std::string popup(std::initializer_list<std::string_view> path) { return Harness::popupWindowName(id(path)); }
};

}

TEST_F(InspectorViewTest, SelectionOtherThanOneObjectShowsOnlyItsText) {
    const struct {
        const char* name;
        std::vector<std::string_view> keys;
        const char* text;
    } cases[]{
        {"two objects", {"1", "2"}, "Multiple objects selected"},
        {"nothing", {}, "Nothing selected"},
        {"the root", {""}, "Scene root object does not have properties"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        // The flags are cleared word by word, since selectObject() with true is used here to add
        // to the selection and the objects of the last case would remain.
        for(std::uint32_t& word: editor->_editorData.selectedFlags.words()) word = 0;
        // The empty key stands for the scene root, so {""} selects the root whereas {} selects
        // nothing.
        for(const std::string_view key: c.keys)
            editor->_editorData.selectObject(editor->_assetCompiler->objectInstance(key), true);
        imgui.frame(2);
        /* The drag source of the fixture, then the one text */
        EXPECT_EQ(imgui.text(), std::string{"[ drag-source ]\n"} + c.text + "\n");
        EXPECT_FALSE(imgui.itemRect(field("1", "##translation")));
    }
    EXPECT_TRUE(changes().changes().empty());
}

TEST_F(InspectorViewTest, EulerAnglesAreStoredAsTheirRotationAndShownAgain) {
    select({"1"});
    imgui.frame(2);
    const float angles[]{30.0f, 40.0f, 50.0f};
    // The fields are filled one after the other, so the first two edits pass through intermediate
    // rotations. The angles already typed have to survive these for the final result to be right.
    for(int i = 0; i != 3; ++i) typeInto(component({"objects", "1", "##rotation"}, i), format("{}", angles[i]));
    imgui.frame(2);

    const std::vector<float> rotation = project()["/objects/1/rotation"].asFloatArray();
    ASSERT_EQ(rotation.size(), 4u);
    // The X turn comes first, then Y, then Z. With half angles of 15, 20 and 25 degrees, w is
    // cos·cos·cos + sin·sin·sin = 0.8226 + 0.0374 = 0.8600. Another order gives other components,
    // so these numbers pin it down.
    const float expected[]{0.0808f, 0.4022f, 0.3034f, 0.8600f};
    for(std::size_t i = 0; i != 4; ++i) EXPECT_NEAR(rotation[i], expected[i], 0.00005f) << i;
    /* The scene followed, and the field shows the typed angles, not a recomputed equivalent */
    for(int i = 0; i != 3; ++i) EXPECT_NEAR(view->_eulerAngles[i], angles[i], 0.001f) << i;
    EXPECT_THAT(imgui.text(), testing::HasSubstr("30.000"));
    EXPECT_THAT(imgui.text(), testing::HasSubstr("50.000"));
}

TEST_F(InspectorViewTest, QuaternionAndScalingEditsAreNormalisedAndClamped) {
    // The text in `stored` also tells whether anything was written: an edit writes floats, such as
    // "1.0", while an untouched array keeps the integers it was opened with.
    const struct {
        const char* name;
        const char* field;
        const char* start;
        int index;
        const char* typed;
        const char* stored;
    } cases[]{
        {"quaternion to zero", "rotation", "[1, 0, 0, 0]", 0, "0", "[0.0,0.0,0.0,1.0]"},
        {"quaternion scaled", "rotation", "[0, 0, 0, 1]", 3, "2", "[0.0,0.0,0.0,1.0]"},
        {"scaling zero", "scaling", "[1, 1, 1]", 0, "0", "[0.001,1.0,1.0]"},
        {"scaling tiny negative", "scaling", "[1, 1, 1]", 1, "-0.0005", "[1.0,-0.001,1.0]"},
        /* Numbers that are not finite, or whose square is not, change nothing */
        {"translation infinite", "translation", "[1, 2, 3]", 0, "1e39", "[1,2,3]"},
        {"scaling infinite", "scaling", "[1, 1, 1]", 2, "-1e39", "[1,1,1]"},
        {"quaternion infinite", "rotation", "[0, 0, 0, 1]", 0, "1e39", "[0,0,0,1]"},
        {"quaternion too large to normalise", "rotation", "[0, 0, 0, 1]", 1, "3e38", "[0,0,0,1]"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        // Doubled braces are literal ones for format(); the two single pairs take the field's name
        // and its starting value.
        open(format(R"({{"objects": {{"1": {{"name": "Cube", "{}": {}}}}}}})", c.field, c.start));
        // Set before the first frame, as the rotation has a fourth field, index 3, only when shown
        // as a quaternion.
        view->_useEuler = false;
        select({"1"});
        imgui.frame(2);
        typeInto(component({"objects", "1", format("##{}", c.field)}, c.index), c.typed);
        EXPECT_EQ(json(format("/objects/1/{}", c.field)), c.stored);
    }

    /* Euler angles too */
    open(Project);
    view->_useEuler = true;
    select({"1"});
    imgui.frame(2);
    typeInto(component({"objects", "1", "##rotation"}, 1), "1e39");
    EXPECT_EQ(json("/objects/1/rotation"), "[0,0,0,1]");
    // The view keeps its own copy of the angles, and an infinite one left there would spoil the
    // next edit of another axis.
    EXPECT_TRUE(std::isfinite(view->_eulerAngles.y));
    EXPECT_TRUE(changes().changes().empty());
}

/* Typed one character a frame, a number takes effect as a whole once the field is left: "1e39"
   stores nothing (not 1000, the value of "1e3"), "25" one undo step */
TEST_F(InspectorViewTest, TypedTransformationNumbersTakeEffectAsAWhole) {
    const struct {
        const char* name;
        const char* field;
        int index;
        const char* typed;
        const char* stored;
    } cases[]{
        {"translation too large", "translation", 0, "1e39", "[1,2,3]"},
        {"scaling too large", "scaling", 1, "7e39", "[1,1,1]"},
        {"translation", "translation", 2, "25", "[1.0,2.0,25.0]"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        open(Project);
        select({"1"});
        imgui.frame(2);
        const std::string path = format("/objects/1/{}", c.field);
        // Read from the project and not written out, so that it has the same form as the values
        // compared with it while typing.
        const std::string before = json(path);
        // A click with Ctrl turns a drag field into a text field; without it the click would begin
        // a drag.
        imgui.setModifiers(Harness::Ctrl);
        imgui.click(imgui.itemCenter(component({"objects", "1", format("##{}", c.field)}, c.index)));
        imgui.setModifiers(0);
        for(const char* character = c.typed; *character; ++character) {
            imgui.type({character, 1});
            imgui.frame();
            // Checked after each character: storing on the way would show 2 before 25, or 1 before
            // 1e39.
            EXPECT_EQ(json(path), before);
        }
        imgui.pressKey(ImGuiKey_Enter);
        imgui.frame(2);
        EXPECT_EQ(json(path), c.stored);
        // When the expected value is the old one, no undo step may appear either.
        EXPECT_EQ(changes().changes().size(), std::string_view{c.stored} == before ? 0u : 1u);
    }
}

/* In the editor's font, at the width of the Properties window of a 1024 × 700 editor and a wide
   one: no label runs under a field, every number field shows "-0.000" whole, the rotation's
   switches stay inside the window */
TEST_F(InspectorViewTest, TransformationRowsShowLabelsAndNumbersWholeAtAnyWidth) {
    // The first path is the font shipped with the sources, the second a system copy tried only if
    // that fails. Without either the test stops, since widths measured in another font would prove
    // nothing.
    ASSERT_TRUE(imgui.loadFont((TestSupport::sourceDirectory()/"data"/"fonts"/"DejaVuSans.ttf").string(), 14.0f) ||
        imgui.loadFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 14.0f));
    select({"1"});
    for(const float width: {220.0f, 500.0f}) {
        SCOPED_TRACE(width);
        // Changing the display size is what makes the layout run at the two widths; the frames
        // after it let the window take the new size.
        ImGui::GetIO().DisplaySize = {width, 600.0f};
        imgui.frame(3);
        const ImGuiWindow* window = ImGui::FindWindowByName("Test");
        ASSERT_NE(window, nullptr);
        const ImGuiStyle& style = ImGui::GetStyle();
        // Where the content of a line begins. A first field within one pixel of it counts as
        // wrapped onto its own line.
        const float lineStart = window->DC.CursorStartPos.x;
        // The text plus the frame padding on both sides, which is the least a field needs to avoid
        // cutting the number off.
        const float numberWidth = ImGui::CalcTextSize("-0.000").x + 2.0f*style.FramePadding.x;
        for(const char* name: {"translation", "rotation", "scaling"}) {
            SCOPED_TRACE(name);
            /* Beside its label with room for it, or on a line of its own */
            const std::optional<ImRect> first = imgui.itemRect(component({"objects", "1", format("##{}", name)}, 0));
            ASSERT_TRUE(first);
            // Either the field starts after the label's width and the usual spacing, or it has
            // left the label's line. Anything between would cover part of the label.
            EXPECT_TRUE(first->Min.x >= lineStart + ImGui::CalcTextSize(name).x + style.ItemSpacing.x || first->Min.x <= lineStart + 1.0f)
                << first->Min.x;
            for(int i = 0; i != 3; ++i) {
                const std::optional<ImRect> field = imgui.itemRect(component({"objects", "1", format("##{}", name)}, i));
                ASSERT_TRUE(field);
                EXPECT_GE(field->GetWidth(), numberWidth) << i;
                EXPECT_LE(field->Max.x, window->InnerClipRect.Max.x) << i;
            }
        }
        const std::optional<ImRect> quaternion = imgui.itemRect(field("1", "Quaternion"));
        ASSERT_TRUE(quaternion);
        EXPECT_LE(quaternion->Max.x, window->InnerClipRect.Max.x);
    }
}

TEST_F(InspectorViewTest, ResetButtonsRestoreTheDefaults) {
    const struct {
        const char* field;
        const char* stored;
    } cases[]{
        {"translation", "[0.0,0.0,0.0]"},
        {"rotation", "[0.0,0.0,0.0,1.0]"},
        {"scaling", "[1.0,1.0,1.0]"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.field);
        // None of the values is a default, so each reset has something to do. The rotation is of
        // unit length, as 0.36 + 0.64 = 1, and needs no normalising.
        open(R"({"objects": {"1": {"name": "Cube", "translation": [1, 2, 3], "rotation": [0, 0.6, 0, 0.8], "scaling": [2, 3, 4]}}})");
        select({"1"});
        imgui.frame(2);
        // The three buttons carry the same icon as label, so each sits in a scope of its own such
        // as "reset-scaling" to keep their IDs apart.
        imgui.click(imgui.itemCenter(Harness::id({InspectorIcons::Reset}, field("1", format("reset-{}", c.field)))));
        imgui.frame();
        EXPECT_EQ(json(format("/objects/1/{}", c.field)), c.stored);
        /* One change, of that field only */
        EXPECT_EQ(changePaths(), std::vector<std::string>{format("/objects/1/{}", c.field)});
    }
}

TEST_F(InspectorViewTest, RotationShowsAsEulerAnglesOrAsTheQuaternion) {
    // 0.7071 is both the sine and the cosine of 45 degrees, half the angle, so this is a turn of
    // 90 degrees about Y.
    open(R"({"objects": {"1": {"name": "Cube", "rotation": [0, 0.70710678, 0, 0.70710678]}}})");
    select({"1"});
    imgui.frame(2);
    /* Euler angles first: three fields, Y a quarter turn */
    EXPECT_TRUE(view->_useEuler);
    EXPECT_TRUE(imgui.itemRect(component({"objects", "1", "##rotation"}, 2)));
    // Index 3 exists for the quaternion alone, so its presence tells the two forms apart.
    EXPECT_FALSE(imgui.itemRect(component({"objects", "1", "##rotation"}, 3)));
    EXPECT_THAT(imgui.text(), testing::HasSubstr("90.000"));

    /* The quaternion: four fields with its components */
    imgui.click(imgui.itemCenter(field("1", "Quaternion")));
    imgui.frame(2);
    EXPECT_FALSE(view->_useEuler);
    EXPECT_TRUE(imgui.itemRect(component({"objects", "1", "##rotation"}, 3)));
    EXPECT_THAT(imgui.text(), testing::HasSubstr("0.707"));
    EXPECT_THAT(imgui.text(), testing::Not(testing::HasSubstr("90.000")));

    imgui.click(imgui.itemCenter(field("1", "Euler")));
    imgui.frame(2);
    EXPECT_TRUE(view->_useEuler);
    EXPECT_FALSE(imgui.itemRect(component({"objects", "1", "##rotation"}, 3)));
    EXPECT_THAT(imgui.text(), testing::HasSubstr("90.000"));
    /* Switching shows, never writes */
    EXPECT_TRUE(changes().changes().empty());
}

TEST_F(InspectorViewTest, DraggingTranslationIsOneChangePerDrag) {
    select({"1"});
    imgui.frame(2);
    const ImGuiID x = component({"objects", "1", "##translation"}, 0);
    // Moves right in five steps of 4 pixels, 20 in total, with a frame after each. The press gets
    // its own frame, as ImGui has to see the field hovered before the button goes down.
    const auto drag = [&] {
        const ImVec2 start = imgui.itemCenter(x);
        imgui.mouseMove(start);
        imgui.frame();
        imgui.mouseDown();
        imgui.frame();
        for(int i = 1; i <= 5; ++i) {
            imgui.mouseMove(start + ImVec2{4.0f*float(i), 0.0f});
            imgui.frame();
        }
        imgui.mouseUp();
        imgui.frame(2);
    };
    drag();
    ASSERT_EQ(changes().changes().size(), 1u);
    const Change& first = changes().changes()[0];
    EXPECT_EQ(first.path, "/objects/1/translation");
    // The old value is the one before the whole drag, not the one of the previous frame, so a
    // single undo returns to the start.
    EXPECT_EQ(RapidJsonUtils::jsonToString(*first.oldValue), "[1,2,3]");
    // 20 pixels raise X from 1 to 3, a tenth of a unit per pixel; Y and Z stay but are now written
    // as floats.
    EXPECT_EQ(json("/objects/1/translation"), "[3.0,2.0,3.0]");

    drag();
    ASSERT_EQ(changes().changes().size(), 2u);
    // The second drag touches the same path, yet it begins at 3.0 and must not be merged into the
    // first.
    EXPECT_EQ(RapidJsonUtils::jsonToString(*changes().changes()[1].oldValue), "[3.0,2.0,3.0]");
}

TEST_F(InspectorViewTest, ResetOrPasteAndTheNextDragAreSeparateUndoSteps) {
    // The ID depends on the scope path alone, so it can be computed once here and stays valid for
    // both cases, although the project is reopened.
    const ImGuiID x = component({"objects", "1", "##translation"}, 0);
    const struct {
        const char* name;
        std::function<void()> act;
        const char* afterAct;
    } cases[]{
        {"paste", [&] {
            imgui.clipboard = "[7, 8, 9]";
            // The shortcut acts on the field under the mouse, so hovering is enough and nothing
            // has to be clicked.
            imgui.mouseMove(imgui.itemCenter(x));
            imgui.setModifiers(Harness::Ctrl);
            imgui.pressKey(ImGuiKey_V);
            imgui.setModifiers(0);
        }, "[7.0,8.0,9.0]"},
        {"reset", [&] { imgui.click(imgui.itemCenter(id({"objects", "1", "reset-translation", InspectorIcons::Reset}))); }, "[0.0,0.0,0.0]"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        open(Project);
        select({"1"});
        imgui.frame(2);
        c.act();
        imgui.frame(2);
        ASSERT_EQ(json("/objects/1/translation"), c.afterAct);

        // Looked up again after the act, and the drag starts right away on the same field, which
        // is when its change could be mistaken for a continuation of the paste or reset.
        const ImVec2 start = imgui.itemCenter(x);
        imgui.mouseMove(start);
        imgui.frame();
        imgui.mouseDown();
        imgui.frame();
        imgui.mouseMove(start + ImVec2{20.0f, 0.0f});
        imgui.frame();
        imgui.mouseUp();
        imgui.frame(2);
        // Makes sure that the drag did something; otherwise the count and the undo steps below
        // would say nothing about merging.
        ASSERT_NE(json("/objects/1/translation"), c.afterAct);

        /* The drag is undone alone, then the paste or reset */
        EXPECT_EQ(changes().changes().size(), 2u);
        changes().undoLast();
        EXPECT_EQ(json("/objects/1/translation"), c.afterAct);
        changes().undoLast();
        EXPECT_EQ(json("/objects/1/translation"), "[1,2,3]");
    }
}

TEST_F(InspectorViewTest, SimulatedRigidBodyLocksTheTransformationButCopies) {
    // Set before the first frame, so the fields are drawn locked from the start.
    editor->_editorState.simulatePhysics = true;
    select({"3"});
    imgui.frame(2);
    const ImVec2 translation = imgui.itemCenter(component({"objects", "3", "##translation"}, 1));
    imgui.mouseMove(translation);
    imgui.setModifiers(Harness::Ctrl);
    imgui.pressKey(ImGuiKey_C);
    // Copying still works while locked and yields the object's own numbers, whichever of the three
    // fields the mouse is over.
    EXPECT_EQ(imgui.clipboard, "[4, 5, 6]");

    // Different from what was copied, so a paste that slipped through would be visible in the
    // project.
    imgui.clipboard = "[7, 8, 9]";
    imgui.pressKey(ImGuiKey_V);
    imgui.setModifiers(0);
    imgui.frame(2);
    // The mouse still rests on the locked field, and the message explains why the paste had no
    // effect.
    EXPECT_THAT(imgui.text(), testing::HasSubstr("Cannot modify physxBody transforms while\nphysics simulation is active"));
    EXPECT_TRUE(changes().changes().empty());
    EXPECT_EQ(json("/objects/3/translation"), "[4,5,6]");

    /* Without the simulation the same paste goes through */
    editor->_editorState.simulatePhysics = false;
    // The mouse and the clipboard are unchanged, so the simulation flag is the only difference
    // from the refused paste.
    imgui.setModifiers(Harness::Ctrl);
    imgui.pressKey(ImGuiKey_V);
    imgui.setModifiers(0);
    EXPECT_EQ(json("/objects/3/translation"), "[7.0,8.0,9.0]");
}

TEST_F(InspectorViewTest, VectorsAreCopiedAndPastedAsText) {
    select({"1"});
    imgui.frame(2);
    imgui.mouseMove(imgui.itemCenter(component({"objects", "1", "##scaling"}, 1)));
    imgui.setModifiers(Harness::Ctrl);
    imgui.pressKey(ImGuiKey_C);
    imgui.setModifiers(0);
    // The clipboard separates the elements with ", ", unlike the compact JSON that json() returns.
    EXPECT_EQ(imgui.clipboard, "[1, 1, 1]");

    const struct {
        const char* pasted;
        const char* stored;
        const char* warning;
    } cases[]{
        {R"([5, "a"])", "[5.0,2.0,3.0]", "Element 1 was not a number\n"},
        {"[7]", "[7.0,2.0,3.0]", ""},
        {"{}", "[1.0,2.0,3.0]", "Pasted value was not an array.\n"},
        {"[1, 2", "[1.0,2.0,3.0]", "Cannot parse pasted value.\n"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.pasted);
        open(Project);
        select({"1"});
        imgui.frame(2);
        TestSupport::CapturedOutput captured;
        imgui.clipboard = c.pasted;
        imgui.mouseMove(imgui.itemCenter(component({"objects", "1", "##translation"}, 1)));
        imgui.setModifiers(Harness::Ctrl);
        imgui.pressKey(ImGuiKey_V);
        imgui.setModifiers(0);
        imgui.frame();
        EXPECT_EQ(json("/objects/1/translation"), c.stored);
        EXPECT_EQ(captured.warnings(), c.warning);
    }
}

TEST_F(InspectorViewTest, AddComponentSearchChoosesTheFirstMatchOnEnter) {
    const struct {
        const char* search;
        const char* added;
    } cases[]{{"LIG", "light"}, {"", "animation"}};
    for(const auto& c: cases) {
        SCOPED_TRACE(c.search);
        open(Project);
        select({"1"});
        imgui.frame(2);
        imgui.click(imgui.itemCenter(field("1", "Add Component")));
        imgui.frame();
        // Typed without clicking into the search field first, so the popup has to give it the
        // focus when it opens.
        imgui.type(c.search);
        imgui.frame(2);
        if(std::string_view{c.search} == "LIG") {
            const std::string text = imgui.text();
            EXPECT_THAT(text, testing::HasSubstr("light"));
            // Runs over the view's own list, so a type added there later is covered as well.
            for(const std::string_view other: InspectorView::NativeComponentTypes)
                if(other != "light") { EXPECT_THAT(text, testing::Not(testing::HasSubstr(std::string{other}))); }
        }
        imgui.pressKey(ImGuiKey_Enter);
        imgui.frame();
        EXPECT_EQ(json("/objects/1/components"), format(R"([{{"type":"{}"}}])", c.added));
        EXPECT_EQ(changes().changes().size(), 1u);
    }
}

TEST_F(InspectorViewTest, DroppedScriptAddsItsComponentTypes) {
    // One script with three types and one with a single type, because the number found decides
    // between the popup and adding at once.
    scripts({{"three.js", "export class A { static TypeName = 'alpha'; }\nexport class B { static TypeName = 'beta'; }\n"
                          "export class C { static TypeName = 'gamma'; }\n"},
             {"one.js", "export class D { static TypeName = 'delta'; }\n"}});
    select({"1"});
    imgui.frame(2);
    const ImVec2 window{500.0f, 600.0f};

    /* One type: added at once */
    dragAndDrop("DND_ASSET_CELL", path("js/one.js") + '\0', window);
    EXPECT_EQ(json("/objects/1/components"), R"([{"type":"delta"}])");

    /* Three: chosen in the popup; "Add All" adds them in registration order as one step */
    TestSupport::CapturedOutput captured;
    dragAndDrop("DND_ASSET_CELL", path("js/three.js") + '\0', window);
    EXPECT_THAT(captured.debug(), testing::HasSubstr("Found component beta in " + path("js/three.js") + "\n"));
    // The types wait in this list while the popup is open; nothing reaches the project until one
    // of its buttons is clicked.
    EXPECT_EQ(view->_componentsToAdd.toVector(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    const std::string popupWindow = Harness::popupWindowName(id({"add-component-file"}));
    imgui.click(imgui.itemCenter(Harness::id({"Add All"}, Harness::windowId(popupWindow))));
    EXPECT_EQ(json("/objects/1/components"), R"([{"type":"delta"},{"type":"alpha"},{"type":"beta"},{"type":"gamma"}])");
    // One undo removes the three components together and leaves "delta", which came from the
    // earlier drop.
    changes().undoLast();
    EXPECT_EQ(json("/objects/1/components"), R"([{"type":"delta"}])");

    /* "Add Selected" adds the ticked ones only, in registration order, as one step */
    dragAndDrop("DND_ASSET_CELL", path("js/three.js") + '\0', window);
    const ImGuiID popupId = Harness::windowId(Harness::popupWindowName(id({"add-component-file"})));
    // Ticked in the reverse of their registration order, so the expected alpha before gamma shows
    // that the order of clicks has no influence. "beta" stays unticked and must be left out.
    imgui.click(imgui.itemCenter(Harness::id({"gamma"}, popupId)));
    imgui.click(imgui.itemCenter(Harness::id({"alpha"}, popupId)));
    imgui.click(imgui.itemCenter(Harness::id({"Add Selected"}, popupId)));
    EXPECT_EQ(json("/objects/1/components"), R"([{"type":"delta"},{"type":"alpha"},{"type":"gamma"}])");
    changes().undoLast();
    EXPECT_EQ(json("/objects/1/components"), R"([{"type":"delta"}])");

    /* A script without types and a file that is no script add nothing */
    scripts({{"none.js", "export const value = 1;\n"}});
    dragAndDrop("DND_ASSET_CELL", path("js/none.js") + '\0', window);
    // A script that loads but registers no type is reported as an error, so the drop does not seem
    // to be ignored.
    EXPECT_THAT(captured.errors(), testing::HasSubstr("No components found in " + path("js/none.js") + "\n"));
    dragAndDrop("DND_ASSET_CELL", path("notes.txt") + '\0', window);
    EXPECT_EQ(json("/objects/1/components"), R"([{"type":"delta"}])");
}

TEST_F(InspectorViewTest, ComponentsThatAreNoArrayAreNeitherShownNorWrittenInto) {
    // An object with the member "0" is the awkward case: the path /objects/1/components/0 resolves
    // in it just as in an array, so the type of the container has to be checked, not only whether
    // the path exists.
    open(R"({"objects": {"1": {"name": "Cube", "components": {"0": {"type": "light"}}}}})");
    select({"1"});
    imgui.frame(2);
    EXPECT_THAT(imgui.text(), testing::Not(testing::HasSubstr("light")));

    imgui.click(imgui.itemCenter(field("1", "Add Component")));
    imgui.frame();
    // Enter with no search picks "animation", the type named in the error below.
    imgui.pressKey(ImGuiKey_Enter);
    imgui.frame();
    EXPECT_THAT(output.errors(), testing::HasSubstr("Cannot add a animation component: /objects/1/components is not an array\n"));
    EXPECT_EQ(json("/objects/1/components"), R"({"0":{"type":"light"}})");
    EXPECT_TRUE(changes().changes().empty());
}

TEST_F(InspectorViewTest, CommittingAfterTheSelectionWentAddsNothing) {
    const struct {
        const char* name;
        std::vector<std::string_view> keys;
    } cases[]{{"nothing", {}}, {"the root", {""}}, {"two objects", {"1", "2"}}};
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        open(Project);
        // Fills the pending list and its tick directly, the state left by a popup that was open
        // when the selection changed. "alpha" is ticked, so only the selection can keep it from
        // being added.
        view->_componentsToAdd = StringArray{24};
        view->_componentsToAdd.add("alpha");
        view->_selectedComponentsToAdd = BitSet{1};
        view->_selectedComponentsToAdd.set(0);
        for(std::uint32_t& word: editor->_editorData.selectedFlags.words()) word = 0;
        for(const std::string_view key: c.keys)
            editor->_editorData.selectObject(editor->_assetCompiler->objectInstance(key), true);
        view->commitAddComponents();
        EXPECT_TRUE(changes().changes().empty());
        // The root's key is empty, so a path built from it would be "/objects/" and would create
        // an object with an empty name. That member must not exist.
        EXPECT_FALSE(RapidJsonUtils::valueByPointer(project().project(), "/objects/"));
    }
}

TEST_F(InspectorViewTest, MissingLinkTargetOffersUnlinking) {
    // The link names an object in scene.glb that cannot be found, which is what makes the panel
    // add "(missing!)" and the unlink button.
    open(R"({"objects": {"1": {"name": "Cube", "link": {"file": "scene.glb", "name": "Cube"}}}})");
    select({"1"});
    imgui.frame(2);
    EXPECT_THAT(imgui.text(), testing::HasSubstr("Linked to 'Cube' in file scene.glb"));
    EXPECT_THAT(imgui.text(), testing::HasSubstr("(missing!)"));
    imgui.click(imgui.itemCenter(id({"unlink", "\xef\x84\xa7"})));
    EXPECT_EQ(json("/objects/1/link"), "missing");
    // Unlinking removes the link member alone and keeps the rest of the object.
    EXPECT_EQ(json("/objects/1/name"), "\"Cube\"");
}
