/*
 * Checks the individual value widgets, from number drags and typed fields to checkboxes, enums,
 * text fields and lists, for what they store and how many undo steps that makes. The fixture loads
 * Project before each test, and loops over cases usually load again so that no case inherits
 * values or changes. A test installs a draw callback, runs one frame so that the widgets have
 * rectangles, and then acts on them through IDs hashed from the scope path. drag() and typeInto()
 * rely on that first frame. Checks read the JSON back after the frames that commit it.
 */
#include <functional>

#include <imgui_internal.h>

#include "LumaraEditor/Scope.h"
#include "UiFixture.h"

using namespace LumaraEngine;

namespace {

using Harness = TestSupport::ImGuiHarness;

// position holds integers, so the tests can see that editing one number of a pair rewrites both as
// floats, while a refused edit leaves [1,2] as it was.
constexpr const char* Project = R"({
    "objects": {
        "1": {"name": "Cube", "speed": 1.5, "count": 5, "pair": [1, 2], "position": [1, 2],
              "color": [1, 0, 0], "bits": 5, "mode": "zzz", "title": "one", "note": "two", "list": ["a", "b", "c"]}
    }
})";

struct UiWidgets: UiFixture {
    UiWidgets() { load(Project); }

    // Presses the left button on the item, then, holding `modifiers` (after the press: Ctrl at
    // the press would turn the drag into a text field), moves the mouse by `step` pixels in each
    // of `frames` frames and releases it.
    void drag(ImGuiID item, float step, int frames, int modifiers = 0) {
        // The centre is taken once and frame i moves to it plus step*i, so three frames of 10
        // pixels end 30 pixels to the right. The modifiers stay set afterwards, and the caller has
        // to clear them.
        const ImVec2 start = imgui.itemCenter(item);
        imgui.mouseMove(start);
        imgui.frame();
        imgui.mouseDown();
        imgui.frame();
        imgui.setModifiers(modifiers);
        for(int i = 1; i <= frames; ++i) {
            imgui.mouseMove(start + ImVec2{step*i, 0.0f});
            imgui.frame();
        }
        imgui.mouseUp();
        imgui.frame();
    }

    // Ctrl+click on the item turns a drag into a text field; types `text` there and presses Enter.
    void typeInto(ImGuiID item, const std::string& text) {
        const ImVec2 center = imgui.itemCenter(item);
        imgui.setModifiers(Harness::Ctrl);
        imgui.click(center);
        // Ctrl must be up again before typing, because a text field ignores characters while Ctrl
        // is held.
        imgui.setModifiers(0);
        /* The field starts with its text selected: typing replaces it */
        imgui.type(text);
        imgui.frame();
        imgui.pressKey(ImGuiKey_Enter);
    }
};

TEST_F(UiWidgets, DragPushesEveryFrameIntoOneMergedChange) {
    std::vector<std::string> values;
    draw([&] {
        Scope object{ui.get(), "objects/1"};
        // 10 pixels at 0.5 per pixel add 5 in each frame, from 1.5 to 6.5 and so on up to 26.5.
        // The value is read inside the callback, which shows that it is stored at once and not
        // only on release.
        if(ui->inputFloat("speed", 0.0f, 0.0f, 0.5f, 0.01f)) values.push_back(json("/objects/1/speed"));
    });
    imgui.frame();
    // The changes pushed between beginGroup() and commit() share one path and end up as a single
    // change, so one undo goes from 26.5 back to 1.5.
    changes().beginGroup();
    drag(id({"objects", "1", "speed", "##val"}), 10.0f, 5);
    changes().commit();

    EXPECT_EQ(values, (std::vector<std::string>{"6.5", "11.5", "16.5", "21.5", "26.5"}));
    ASSERT_EQ(changes().changes().size(), 1u);
    changes().undoLast();
    EXPECT_EQ(json("/objects/1/speed"), "1.5");
}

TEST_F(UiWidgets, CmdDragsAtTheFineSpeed) {
    const struct {
        // The drag is 10 pixels long. At the normal 0.5 per pixel it gives 1.5 + 5 = 6.5, at the
        // fine 0.01 it gives 1.5 + 0.1 = 1.6. Super does not select the fine speed.
        int modifiers;
        const char* expected;
    } cases[]{{0, "6.5"}, {Harness::Ctrl, "1.6"}, {Harness::Super, "6.5"}};
    for(const auto& c: cases) {
        SCOPED_TRACE(c.modifiers);
        load(Project);
        draw([&] {
            Scope object{ui.get(), "objects/1"};
            ui->inputFloat("speed", 0.0f, 0.0f, 0.5f, 0.01f);
        });
        imgui.frame();
        drag(id({"objects", "1", "speed", "##val"}), 10.0f, 1, c.modifiers);
        // Without this the case after the Ctrl one would start its press with Ctrl still down and
        // open a text field.
        imgui.setModifiers(0);
        EXPECT_EQ(json("/objects/1/speed"), c.expected);
    }
}

TEST_F(UiWidgets, IntDragsReadNumbersOfAnyRepresentation) {
    const struct {
        // A drag of 10 pixels adds 10. Fractions are cut off towards zero first: -2.7 is read as
        // -2 and becomes 8, where rounding down would give 7.
        const char* stored;
        const char* expected;
    } cases[]{{"5", "15"}, {"5.0", "15"}, {"-2.7", "8"}, {"1e1", "20"}};
    for(const auto& c: cases) {
        SCOPED_TRACE(c.stored);
        load(std::string{R"({"objects": {"1": {"count": )"} + c.stored + "}}}");
        draw([&] {
            Scope object{ui.get(), "objects/1"};
            ui->inputInt("count", -100, 100);
        });
        imgui.frame();
        drag(id({"objects", "1", "count", "##val"}), 10.0f, 1);
        EXPECT_EQ(json("/objects/1/count"), c.expected);
        EXPECT_TRUE(project()["/objects/1/count"].readValue()->IsInt());
    }
}

TEST_F(UiWidgets, TypedValuesAreClampedToTheRangeLikeDrags) {
    draw([&] {
        Scope object{ui.get(), "objects/1"};
        ui->inputInt("count", 0, 100);
        ui->inputInt2("pair", 0, 100);
        ui->inputFloat("speed", 0.001f, 0.15f);
        ui->inputFloat2("position", -10.0f, 10.0f);
    });
    imgui.frame();
    /* The first field of a pair has the pair's ID seeded with its index */
    const struct {
        const char* name;
        ImGuiID item;
        const char* typed;
        const char* path;
        // Values beyond a limit are stored as that limit, including -1e39, which is too large for
        // a float but has a range to fall back on here. Storing a pair writes both numbers, so the
        // untouched 1 of position comes back as 1.0.
        const char* stored;
    } cases[]{
        {"int", id({"objects", "1", "count", "##val"}), "500", "/objects/1/count", "100"},
        {"int pair", Harness::indexId(0, id({"objects", "1", "pair", "##val"})), "500", "/objects/1/pair", "[100,2]"},
        {"float", id({"objects", "1", "speed", "##val"}), "5", "/objects/1/speed", "0.15"},
        {"float below", id({"objects", "1", "speed", "##val"}), "-1", "/objects/1/speed", "0.001"},
        {"float pair", Harness::indexId(1, id({"objects", "1", "position", "##val"})), "-1e39", "/objects/1/position", "[1.0,-10.0]"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        typeInto(c.item, c.typed);
        imgui.frame();
        EXPECT_EQ(json(c.path), c.stored);
    }
}

TEST_F(UiWidgets, TypedNumbersThatAreNotFiniteAreNotStored) {
    draw([&] {
        Scope object{ui.get(), "objects/1"};
        // No range is given, so there is no limit to replace an overflowing number with, and the
        // old value must stay.
        ui->inputFloat("speed");
        ui->inputFloat3("color");
    });
    imgui.frame();
    const struct {
        ImGuiID item;
        const char* typed;
        const char* path;
        const char* stored;
    } cases[]{
        {id({"objects", "1", "speed", "##val"}), "1e39", "/objects/1/speed", "1.5"},
        {Harness::indexId(2, id({"objects", "1", "color", "##val"})), "-1e39", "/objects/1/color", "[1,0,0]"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.typed);
        TestSupport::CapturedOutput captured;
        typeInto(c.item, c.typed);
        imgui.frame();
        EXPECT_EQ(json(c.path), c.stored);
        EXPECT_EQ(captured.warnings(), format("Not storing {}: the number is not finite\n", c.path));
    }
    EXPECT_TRUE(changes().changes().empty());
}

/* A typed number takes effect as a whole, however the typing is spread over frames: nothing is
   stored while the field is a text field, the whole text once it is left, nothing on Escape */
TEST_F(UiWidgets, TypedNumbersTakeEffectAsAWholeWhenTheFieldIsLeft) {
    // The IDs depend on the scope path and label, not on the loaded values, so they stay valid
    // when a case reloads the project.
    const ImGuiID speed = id({"objects", "1", "speed", "##val"});
    const ImGuiID count = id({"objects", "1", "count", "##val"});
    const ImGuiID position0 = Harness::indexId(0, id({"objects", "1", "position", "##val"}));
    const auto enter = [&] { imgui.pressKey(ImGuiKey_Enter); };
    const auto tab = [&] { imgui.pressKey(ImGuiKey_Tab); imgui.frame(2); };
    const auto clickElsewhere = [&] { imgui.click({1000.0f, 700.0f}); };
    const auto escape = [&] { imgui.pressKey(ImGuiKey_Escape); };
    const struct {
        const char* name;
        ImGuiID item;
        const char* typed;
        std::function<void()> leave;
        const char* path;
        const char* stored;
        // Whether the field says so while the text is typed
        bool outOfRange;
    } cases[]{
        {"too large, Enter", speed, "1e39", enter, "/objects/1/speed", "1.5", true},
        {"too large, Tab", speed, "7e39", tab, "/objects/1/speed", "1.5", true},
        {"too large, a click elsewhere", speed, "25e39", clickElsewhere, "/objects/1/speed", "1.5", true},
        {"too large in a pair", position0, "-1e39", enter, "/objects/1/position", "[1,2]", true},
        {"Enter", speed, "25e1", enter, "/objects/1/speed", "250.0", false},
        {"Tab", speed, "1e3", tab, "/objects/1/speed", "1000.0", false},
        {"a click elsewhere", speed, "-0.25", clickElsewhere, "/objects/1/speed", "-0.25", false},
        {"Escape", speed, "42", escape, "/objects/1/speed", "1.5", false},
        {"in a pair", position0, "125", enter, "/objects/1/position", "[125.0,2.0]", false},
        {"an integer", count, "42", enter, "/objects/1/count", "42", false},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        load(Project);
        draw([&] {
            Scope object{ui.get(), "objects/1"};
            ui->inputFloat("speed");
            ui->inputInt("count", -1000, 1000);
            ui->inputFloat2("position");
        });
        imgui.frame();
        const std::string before = json(c.path);
        TestSupport::CapturedOutput captured;
        imgui.setModifiers(Harness::Ctrl);
        imgui.click(imgui.itemCenter(c.item));
        imgui.setModifiers(0);
        /* One character a frame; nothing is stored on the way ("1e3" of "1e39" is 1000) */
        for(const char* character = c.typed; *character; ++character) {
            imgui.type({character, 1});
            imgui.frame();
            // 25e39 passes through 2, 25 and 25e3, which are valid numbers, so storing too early
            // would show here. The message names the part typed so far.
            EXPECT_EQ(json(c.path), before) << "after " << std::string_view{c.typed, std::size_t(character - c.typed + 1)};
        }
        EXPECT_EQ(imgui.text().find("Out of range") != std::string::npos, c.outOfRange);
        c.leave();
        imgui.frame(2);
        EXPECT_EQ(json(c.path), c.stored);
        // An unchanged value must come with an empty change list: neither a refused number nor
        // Escape may leave an undo step behind.
        EXPECT_EQ(changes().changes().size(), std::string_view{c.stored} == before ? 0u : 1u);
        EXPECT_EQ(captured.warnings(), c.outOfRange ? format("Not storing {}: the number is not finite\n", c.path) : "");
    }
}

/* Each typed number is an undo step of its own, also two in a row in one field and the fields a
   Tab goes through */
TEST_F(UiWidgets, EachTypedNumberIsAnUndoStep) {
    draw([&] {
        Scope object{ui.get(), "objects/1"};
        ui->inputFloat("speed");
        ui->inputFloat2("position");
    });
    imgui.frame();
    // Two edits of one path follow each other directly here. Unlike the frames of a drag, they
    // must not merge into one change.
    typeInto(id({"objects", "1", "speed", "##val"}), "3");
    imgui.frame();
    typeInto(id({"objects", "1", "speed", "##val"}), "4");
    imgui.frame();
    /* The first of the pair, then Tab into the second */
    imgui.setModifiers(Harness::Ctrl);
    imgui.click(imgui.itemCenter(Harness::indexId(0, id({"objects", "1", "position", "##val"}))));
    imgui.setModifiers(0);
    imgui.type("7");
    imgui.frame();
    imgui.pressKey(ImGuiKey_Tab);
    // Tab has opened the second field with its 2 selected, so typing replaces it and 8 is stored,
    // not 28.
    imgui.type("8");
    imgui.frame();
    imgui.pressKey(ImGuiKey_Enter);
    imgui.frame();
    EXPECT_EQ(json("/objects/1/speed"), "4.0");
    EXPECT_EQ(json("/objects/1/position"), "[7.0,8.0]");

    ASSERT_EQ(changes().changes().size(), 4u);
    // From the newest step back: 8 returns to 2.0, 7 to the integers first loaded, then speed goes
    // from 4 to 3 and to 1.5. Stopping at [7.0,2.0] in between proves that Tab made a step of its
    // own.
    const std::pair<const char*, const char*> undone[]{
        {"/objects/1/position", "[7.0,2.0]"}, {"/objects/1/position", "[1,2]"},
        {"/objects/1/speed", "3.0"}, {"/objects/1/speed", "1.5"}};
    for(const auto& [path, value]: undone) {
        SCOPED_TRACE(value);
        changes().undoLast();
        EXPECT_EQ(json(path), value);
    }
    changes().redoLastUndo();
    EXPECT_EQ(json("/objects/1/speed"), "3.0");
}

TEST_F(UiWidgets, ShortArraysShowTheirErrorAndAreNotRead) {
    const struct {
        const char* value;
        std::function<bool(Ui&)> widget;
        // The same text is expected on the error output and in the window. [1, "x"] has two
        // elements but one is no number, and it gets the message for a short array as well.
        const char* message;
    } cases[]{
        {"[1, 0, 0]", [](Ui& ui) { return ui.colorEdit4("color"); }, "Ui::colorEdit4(): Json array for color too small"},
        {"[1, 0]", [](Ui& ui) { return ui.colorEdit3("color"); }, "Ui::colorEdit3(): Json array for color too small"},
        {"[1, 2]", [](Ui& ui) { return ui.inputFloat3("color"); }, "Ui::inputFloat3(): Json array for color too small"},
        {"[]", [](Ui& ui) { return ui.inputFloat2("color"); }, "Ui::inputFloat2(): Json array for color too small"},
        {"[1, 2, 3]", [](Ui& ui) { return ui.inputInt4("color", 0, 9); }, "Ui::inputInt4(): Json array for color too small"},
        {"[1, \"x\"]", [](Ui& ui) { return ui.inputInt2("color", 0, 9); }, "Ui::inputInt2(): Json array for color too small"},
        {"\"red\"", [](Ui& ui) { return ui.inputFloat("color"); }, "Ui::inputFloat(): Json value for color is not a number"},
        {"\"red\"", [](Ui& ui) { return ui.inputInt("color", 0, 9); }, "Ui::inputInt(): Json value for color is not a number"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.message);
        load(std::string{R"({"objects": {"1": {"color": )"} + c.value + "}}}");
        TestSupport::CapturedOutput captured;
        // Starts as true so that the false checked later can come only from the widget.
        bool changed = true;
        draw([&] {
            Scope object{ui.get(), "objects/1"};
            changed = c.widget(*ui);
        });
        imgui.frame();
        EXPECT_FALSE(changed);
        EXPECT_EQ(captured.errors(), std::string{c.message} + "\n");
        EXPECT_THAT(imgui.text(), testing::HasSubstr(c.message));
        EXPECT_TRUE(changes().changes().empty());
    }
}

TEST_F(UiWidgets, OnlySomeWidgetsOfferTheValueMenu) {
    const struct {
        const char* value;
        std::function<void(Ui&)> widget;
        // Whether Ctrl+C over the widget copies its value, which serves as the test for the menu
        // being attached. The number of components does not decide it: inputInt3 has it, while
        // inputInt2 and inputInt4 do not.
        bool menu;
    } cases[]{
        {"1.5", [](Ui& ui) { ui.inputFloat("v"); }, true},
        {"[1,2]", [](Ui& ui) { ui.inputFloat2("v"); }, true},
        {"[1,2,3]", [](Ui& ui) { ui.inputFloat3("v"); }, true},
        {"[1,2,3,4]", [](Ui& ui) { ui.inputFloat4("v"); }, false},
        {"4", [](Ui& ui) { ui.inputInt("v", 0, 9); }, false},
        {"[1,2]", [](Ui& ui) { ui.inputInt2("v", 0, 9); }, false},
        {"[1,2,3]", [](Ui& ui) { ui.inputInt3("v", 0, 9); }, true},
        {"[1,2,3,4]", [](Ui& ui) { ui.inputInt4("v", 0, 9); }, false},
        {"[1,0,0]", [](Ui& ui) { ui.colorEdit3("v"); }, true},
        {"[1,0,0,1]", [](Ui& ui) { ui.colorEdit4("v"); }, true},
        {"\"b\"", [](Ui& ui) { ui.inputEnum("v", {"a", "b"}); }, true},
        {"\"t\"", [](Ui& ui) { ui.inputText("v"); }, true},
        {"true", [](Ui& ui) { ui.checkbox("v"); }, false},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.value);
        load(std::string{R"({"objects": {"1": {"v": )"} + c.value + "}}}");
        ImRect widget;
        draw([&] {
            Scope object{ui.get(), "objects/1"};
            c.widget(*ui);
            // The rectangle is taken right after the widget call, while it is still ImGui's last
            // item, so the loop needs no ID for the different widget kinds.
            widget = ImRect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
        });
        imgui.frame();
        imgui.mouseMove(widget.GetCenter());
        imgui.setModifiers(Harness::Ctrl);
        // Cleared so that a widget without the menu leaves an empty string and not the copy of the
        // case before.
        imgui.clipboard.clear();
        imgui.pressKey(ImGuiKey_C);
        imgui.setModifiers(0);
        EXPECT_EQ(imgui.clipboard, c.menu ? c.value : "");
    }
}

TEST_F(UiWidgets, CheckboxBitTogglesOneBit) {
    const struct {
        int bit;
        // bits is 5, binary 101. Setting bit 3 adds 8 and gives 13, clearing bit 0 gives 4. Bit 34
        // wraps round to 34 - 32 = 2, and clearing that leaves 1.
        const char* expected;
    } cases[]{{3, "13"}, {0, "4"}, {34, "1"}};
    for(const auto& c: cases) {
        SCOPED_TRACE(c.bit);
        load(Project);
        draw([&] {
            Scope object{ui.get(), "objects/1"};
            ui->checkboxBit("bits", c.bit, "bit");
        });
        imgui.frame();
        // The bit number as given, 34 and not 2, seeds the ID, so checkboxes with the same label
        // stay apart.
        imgui.click(imgui.itemCenter(ImHashStr("bit", 0, Harness::indexId(c.bit, id({"objects", "1", "bits"})))));
        EXPECT_EQ(json("/objects/1/bits"), c.expected);
    }
}

TEST_F(UiWidgets, CheckboxBitsPushesOneIntegerAndChecksItsNames) {
    draw([&] {
        Scope object{ui.get(), "objects/1"};
        ui->checkboxBits("bits", 6, {"a", "b", "c", "d", "e", "f"});
    });
    imgui.frame();
    imgui.click(imgui.itemCenter(id({"objects", "1", "bits", "b"})));
    imgui.click(imgui.itemCenter(id({"objects", "1", "bits", "e"})));
    // b is bit 1 and e is bit 4: 5 + 2 + 16 = 23. Each click stores the whole integer as one
    // change.
    EXPECT_EQ(json("/objects/1/bits"), "23");
    EXPECT_EQ(changes().changes().size(), 2u);

    LUMARA_EXPECT_ABORT(onStandardError([&] { ui->checkboxBits("bits", 3, {"a", "b"}); }),
        "Ui::checkboxBits(): expected names to have 3 elements");
}

TEST_F(UiWidgets, InputEnumShowsNotFoundAndStoresTheChosenName) {
    const struct {
        const char* stored;
        // An entry is found by name or by index: 1 means Spot, while 7 and -1 lie outside the
        // three names and {} is neither. null counts as found, in that no "Not Found" is shown.
        bool found;
    } cases[]{{"\"zzz\"", false}, {"7", false}, {"-1", false}, {"{}", false}, {"\"Spot\"", true}, {"1", true}, {"null", true}};
    for(const auto& c: cases) {
        SCOPED_TRACE(c.stored);
        load(std::string{R"({"objects": {"1": {"mode": )"} + c.stored + "}}}");
        draw([&] {
            Scope object{ui.get(), "objects/1"};
            ui->inputEnum("mode", {"Point", "Spot", "Sun"});
        });
        imgui.frame();
        if(c.found) EXPECT_THAT(imgui.text(), testing::Not(testing::HasSubstr("Not Found")));
        else EXPECT_THAT(imgui.text(), testing::HasSubstr("Not Found"));

        imgui.click(imgui.itemCenter(id({"objects", "1", "mode", "##val"})));
        /* Combo lists are windows named by their popup depth */
        const ImGuiID entry = ImHashStr("Spot", 0, Harness::indexId(1, Harness::windowId("##Combo_00")));
        imgui.click(imgui.itemCenter(entry));
        // The name is stored even where the record held an index before.
        EXPECT_EQ(json("/objects/1/mode"), "\"Spot\"");
    }
}

TEST_F(UiWidgets, TextFieldsEditedInTurnCommitOnceEach) {
    draw([&] {
        Scope object{ui.get(), "objects/1"};
        ui->inputText("title");
        ui->inputText("note");
    });
    imgui.frame();
    const ImVec2 title = imgui.itemCenter(id({"objects", "1", "title", "##val"}));
    const ImVec2 note = imgui.itemCenter(id({"objects", "1", "note", "##val"}));

    imgui.click(title);
    imgui.type("A");
    imgui.frame();
    /* Nothing is written while the field is being edited */
    EXPECT_EQ(json("/objects/1/title"), "\"one\"");
    // This click ends the title's edit and starts the note's at the same time. The title has to be
    // stored with its own text, although another field is already being edited.
    imgui.click(note);
    imgui.type("B");
    imgui.frame(3);
    EXPECT_EQ(json("/objects/1/title"), "\"oneA\"");
    EXPECT_EQ(json("/objects/1/note"), "\"two\"");
    imgui.click({1000.0f, 700.0f});
    imgui.frame(3);

    EXPECT_EQ(json("/objects/1/note"), "\"twoB\"");
    ASSERT_EQ(changes().changes().size(), 2u);
    EXPECT_EQ(changes().changes()[0].path, "/objects/1/title");
    EXPECT_EQ(changes().changes()[1].path, "/objects/1/note");
}

TEST_F(UiWidgets, MultilineTextOnAnAbsolutePathCommitsOnEveryChangeWhenAsked) {
    draw([&] {
        Scope object{ui.get(), "objects/1"};
        // A leading slash makes the path absolute for the record, so the scope does not count for
        // it. The ID is still built inside the scope, which is why it repeats objects and 1 below.
        // The second argument asks for storing at each edit instead of on leaving the field.
        ui->inputTextMultiline("/objects/1/note", true);
    });
    imgui.frame();
    imgui.click(imgui.itemCenter(id({"objects", "1", "objects", "1", "note", "##val"})));
    imgui.type("x");
    imgui.frame();
    EXPECT_EQ(json("/objects/1/note"), "\"twox\"");
    imgui.type("y");
    imgui.frame();
    EXPECT_EQ(json("/objects/1/note"), "\"twoxy\"");
    // "missing" is what json() gives for a path without a value; a path appended to the scope
    // would have created /objects/1/objects.
    EXPECT_EQ(json("/objects/1/objects"), "missing");

    /* The value menu acts on that record as well */
    imgui.click({1000.0f, 700.0f});
    // The click before this has left the field, so that Ctrl+C goes to the value menu and not to
    // the text field.
    imgui.mouseMove(imgui.itemCenter(id({"objects", "1", "objects", "1", "note", "##val"})));
    imgui.setModifiers(Harness::Ctrl);
    imgui.pressKey(ImGuiKey_C);
    EXPECT_EQ(imgui.clipboard, "\"twoxy\"");
}

TEST_F(UiWidgets, GroupedButtonsReportTheirClicksAndHideTheirId) {
    int clicks[2]{};
    draw([&] {
        // Text from ## on is not drawn but still counts for the ID, and the ID is built inside
        // "group", as the lookup below shows.
        if(Ui::buttonGrouped("Left##a", "group", Ui::ButtonFlag::First)) ++clicks[0];
        ImGui::SameLine(0.0f, 0.0f);
        if(Ui::buttonGrouped("Right##b", "group", Ui::ButtonFlag::Last)) ++clicks[1];
    });
    imgui.frame();
    EXPECT_THAT(imgui.text(), testing::HasSubstr("Left"));
    EXPECT_THAT(imgui.text(), testing::Not(testing::HasSubstr("##")));
    imgui.click(imgui.itemCenter(id({"group", "Right##b"})));
    EXPECT_EQ(clicks[0], 0);
    EXPECT_EQ(clicks[1], 1);
}

TEST_F(UiWidgets, RenameableCommitsOnEnterAndDropsOnEscape) {
    const struct {
        ImGuiKey key;
        const char* expected;
        std::size_t changes;
    } cases[]{{ImGuiKey_Enter, "\"Box\"", 1}, {ImGuiKey_Escape, "\"Cube\"", 0}};
    for(const auto& c: cases) {
        SCOPED_TRACE(c.expected);
        load(Project);
        bool committed = false;
        draw([&] {
            Scope object{ui.get(), "objects/1"};
            committed |= ui->renameable("name");
        });
        imgui.frame();
        /* The text starts at the window's content corner */
        const ImVec2 text = ImGui::FindWindowByName("Test")->ContentRegionRect.Min + ImVec2{5.0f, 5.0f};
        // The double click turns the text into a field with its content selected, so that typing
        // Box replaces Cube.
        imgui.doubleClick(text);
        imgui.frame(2);
        imgui.type("Box");
        imgui.frame();
        EXPECT_EQ(json("/objects/1/name"), "\"Cube\"");
        imgui.pressKey(c.key);
        imgui.frame();
        EXPECT_EQ(json("/objects/1/name"), c.expected);
        EXPECT_EQ(committed, c.changes != 0);
        EXPECT_EQ(changes().changes().size(), c.changes);
    }
}

TEST_F(UiWidgets, CheckboxWritesBooleansAsSeparateChanges) {
    load(R"({"objects": {"1": {"visible": false}}})");
    draw([&] {
        Scope object{ui.get(), "objects/1"};
        ui->checkbox("visible");
    });
    imgui.frame();
    // visible appears twice in the ID, first as the scope of the value, then as the checkbox's own
    // label.
    const ImVec2 box = imgui.itemCenter(id({"objects", "1", "visible", "visible"}));
    imgui.click(box);
    EXPECT_EQ(json("/objects/1/visible"), "true");
    imgui.click(box);
    EXPECT_EQ(json("/objects/1/visible"), "false");
    // Both clicks change the same path, yet they stay two undo steps.
    EXPECT_EQ(changes().changes().size(), 2u);
}

TEST_F(UiWidgets, StringListSelectsWithoutWriting) {
    int selected = 0;
    bool changed = false;
    draw([&] {
        Scope object{ui.get(), "objects/1"};
        // The selection goes to the caller's int; the list in the JSON is only read, so the change
        // list stays empty.
        changed |= ui->stringList("list", selected);
    });
    imgui.frame();
    /* BeginChild takes its ID in the scope, the window name from that ID */
    const ImGuiID childId = id({"objects", "1", "list", "list"});
    char childName[128];
    // ImGui names a child window after its parent, its label and its ID in eight hex digits; the
    // name is rebuilt to get the window ID from which the rows are hashed.
    ImFormatString(childName, sizeof(childName), "Test/list_%08X", childId);
    const ImGuiID row = ImHashStr("c", 0, Harness::indexId(2, ImHashStr("list", 0, Harness::windowId(childName))));
    imgui.click(imgui.itemCenter(row));
    EXPECT_TRUE(changed);
    EXPECT_EQ(selected, 2);
    EXPECT_TRUE(changes().changes().empty());
}

}
