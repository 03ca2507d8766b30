/*
 * Drives the editor's Ui with simulated mouse, keyboard and clipboard input and checks what
 * reaches the project JSON. A typical test loads a JSON project, hands draw() a callback that
 * builds widgets, and runs frames, which execute that callback. Items are found by IDs hashed from
 * the scope path, and a frame has to draw an item before its rectangle can be asked for. Results
 * are read back from the JSON, the change list, the clipboard, the drawn text and the captured
 * output. The popup placement test builds its own harness instead of using the fixture.
 */
#include <imgui_internal.h>

#include "LumaraEditor/Scope.h"
#include "LumaraEditor/UiStateJobs.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "UiFixture.h"

using namespace LumaraEngine;

namespace {

using UiCore = UiFixture;

// kernelSize is 9 here while the tests expect 6 after a reset, so a reset is visible. color has
// four numbers for the length check on pasting.
constexpr const char* Project = R"({
    "settings": {"rendering": {"bloom": {"kernelSize": 9}}},
    "objects": {
        "1": {"name": "Cube", "flag": true, "title": "hello", "speed": 1.5, "color": [0.1, 0.2, 0.3, 0.4],
              "list": [1, 2], "mixed": [1, 2.5, "x", null, {"a": true}], "shape": {"a": 1}}
    }
})";

ImGuiID currentIdStackTop() { return ImGui::GetCurrentWindow()->IDStack.back(); }
int currentIdStackSize() { return ImGui::GetCurrentWindow()->IDStack.Size; }

TEST_F(UiCore, ScopesExtendThePathAndTheIdStackAndUndoBoth) {
    bool ran = false;
    draw([&] {
        ran = true;
        const int stackBefore = currentIdStackSize();
        {
            // One Scope may cover several path components. "a/b" pushes two IDs, which is why
            // count is 2 and the stack grows by two; the destructor has to take back as many.
            Scope outer{ui.get(), "a/b"};
            EXPECT_EQ(ui->scopePath(), "/a/b");
            EXPECT_EQ(outer.count, 2u);
            EXPECT_EQ(outer.id, id({"a", "b"}));
            EXPECT_EQ(currentIdStackSize(), stackBefore + 2);
            EXPECT_EQ(currentIdStackTop(), id({"a", "b"}));
            {
                // A leading slash does not restart at the root here: "/c" inside "/a/b" gives
                // "/a/b/c".
                Scope inner{ui.get(), "/c"};
                EXPECT_EQ(ui->scopePath(), "/a/b/c");
                EXPECT_EQ(inner.id, id({"a", "b", "c"}));
            }
            EXPECT_EQ(ui->scopePath(), "/a/b");
            ImGuiID indexId = 0;
            // An index is pushed as its decimal text, so 3 hashes like the string "3" and not like
            // an integer ID. Without a Scope object nothing undoes the push, hence the explicit
            // popScope() before outer ends.
            ui->pushScope(std::size_t{3}, &indexId);
            EXPECT_EQ(ui->scopePath(), "/a/b/3");
            EXPECT_EQ(indexId, id({"a", "b", "3"}));
            ui->popScope();
        }
        EXPECT_EQ(ui->scopePath(), "");
        EXPECT_EQ(currentIdStackSize(), stackBefore);
    });
    imgui.frame();
    // Without this check the test would pass if the callback never ran, as the expectations above
    // are inside it.
    EXPECT_TRUE(ran);
}

TEST_F(UiCore, PopOnAnEmptyPathAborts) {
    LUMARA_EXPECT_ABORT(onStandardError([&] { ui->popScope(); }), "Ui::popScope(): push/pop mismatch");
}

TEST_F(UiCore, FlagsStackAndUnbalancedPopAborts) {
    EXPECT_FALSE(ui->flags());
    ui->pushFlags(Ui::Flag::NoLabel);
    // Pushing an empty set on top keeps NoLabel in force: a push adds to the flags below it
    // instead of replacing them. An empty push still needs its own pop.
    ui->pushFlags(Ui::Flags{});
    EXPECT_TRUE(ui->flags().contains(Ui::Flag::NoLabel));
    ui->popFlags();
    ui->popFlags();
    EXPECT_FALSE(ui->flags());
    LUMARA_EXPECT_ABORT(onStandardError([&] { ui->popFlags(); }), "Ui::popFlags(): push/pop mismatch");
}

TEST_F(UiCore, HoldingCtrlOverABoundWidgetShowsItsRecordPath) {
    load(Project);
    draw([&] {
        Scope object{ui.get(), "objects/1"};
        ui->inputText("title");
    });
    imgui.frame();
    // The frame before this gives the field a rectangle to aim at. The next one hovers it without
    // Ctrl, which shows that hovering alone does not bring up the path.
    imgui.mouseMove(imgui.itemCenter(id({"objects", "1", "title", "##val"})));
    imgui.frame();
    EXPECT_THAT(imgui.text(), testing::Not(testing::HasSubstr("/objects/1/title")));
    imgui.setModifiers(TestSupport::ImGuiHarness::Ctrl);
    imgui.frame();
    EXPECT_THAT(imgui.text(), testing::HasSubstr("/objects/1/title"));
}

TEST_F(UiCore, LabelColumnTakesAThirdOfTheLineUnlessNoLabel) {
    load(Project);
    bool noLabel = false;
    draw([&] {
        if(noLabel) ui->pushFlags(Ui::Flag::NoLabel);
        Scope object{ui.get(), "objects/1"};
        ui->inputFloat("speed");
        if(noLabel) ui->popFlags();
        Ui::label("Shown##hidden");
    });
    imgui.frame();
    /* Text from "##" on is not shown */
    EXPECT_THAT(imgui.text(), testing::HasSubstr("speed"));
    EXPECT_THAT(imgui.text(), testing::HasSubstr("Shown"));
    EXPECT_THAT(imgui.text(), testing::Not(testing::HasSubstr("hidden")));
    const ImGuiWindow* window = ImGui::FindWindowByName("Test");
    const float left = window->ContentRegionRect.Min.x;
    const float width = window->ContentRegionRect.GetWidth();
    /* SameLine() measures from the window's edge */
    const ImRect labelled = *imgui.itemRect(id({"objects", "1", "speed", "##val"}));
    // With a content width of 300 the field starts 0.33*300 = 99 pixels from the window's edge,
    // but its right end is measured from the content's left edge.
    EXPECT_FLOAT_EQ(labelled.Min.x, window->Pos.x + 0.33f*width);
    EXPECT_NEAR(labelled.Max.x, left + width, 1.0f);

    noLabel = true;
    imgui.frame();
    const ImRect full = *imgui.itemRect(id({"objects", "1", "speed", "##val"}));
    EXPECT_FLOAT_EQ(full.Min.x, left);
    EXPECT_NEAR(full.Max.x, left + width, 1.0f);
}

TEST_F(UiCore, LabelWiderThanItsColumnPutsTheValueBelowIt) {
    load(Project);
    draw([&] {
        Scope object{ui.get(), "objects/1"};
        ui->inputFloat("speed");
    });
    /* "speed" and the spacing after it need more than a third of a line of 90 */
    for(const float width: {400.0f, 90.0f}) {
        SCOPED_TRACE(width);
        ImGui::GetIO().DisplaySize = {width, 300.0f};
        imgui.frame(2);
        const ImGuiWindow* window = ImGui::FindWindowByName("Test");
        const float column = 0.33f*window->ContentRegionRect.GetWidth();
        // Recomputes the widget's decision from the real font metrics. Even if the content took
        // the whole display, 90 pixels would give a column of 0.33*90 = 29.7 and 400 pixels one of
        // 132.
        const bool fits = ImGui::CalcTextSize("speed").x + ImGui::GetStyle().ItemSpacing.x <= column;
        const ImRect value = *imgui.itemRect(id({"objects", "1", "speed", "##val"}));
        /* In the column always; below the label's line when the label does not fit beside it */
        EXPECT_FLOAT_EQ(value.Min.x, window->Pos.x + column);
        EXPECT_EQ(value.Min.y >= window->DC.CursorStartPos.y + ImGui::GetFrameHeight(), !fits);
        // Makes sure that the two widths really cover both outcomes; with another font or spacing
        // the loop could otherwise test one of them twice.
        EXPECT_EQ(fits, width == 400.0f);
    }
}

TEST_F(UiCore, PasteTakesOnlyValuesOfTheSameKindAndLength) {
    // Nested 200000 levels deep, this must end as a parse warning and not as an exhausted call
    // stack.
    const std::string tooDeep(200000, '[');
    // Kind and array length must match, but an integer may replace a float, as both are JSON
    // numbers, and it stays "7" without a decimal point. 1e39 fits a double but not a float, whose
    // largest value is about 3.4e38, so it parses and is refused afterwards with a warning of its
    // own.
    const struct {
        const char* name;
        const char* path;
        const char* clipboard;
        const char* expected;
        const char* warning;
    } cases[]{
        {"false onto true", "/objects/1/flag", "false", "false", ""},
        {"integer onto a float", "/objects/1/speed", "7", "7", ""},
        {"object replaced whole", "/objects/1/shape", R"({"b": 2})", R"({"b":2})", ""},
        {"byte-order mark skipped", "/objects/1/title", "\xef\xbb\xbf\"bom\"", "\"bom\"", ""},
        {"number onto a string", "/objects/1/title", "1", "\"hello\"",
            "Pasted value did not match type of the target property.\n"},
        {"three onto four", "/objects/1/color", "[1, 2, 3]", "[0.1,0.2,0.3,0.4]",
            "Pasted value array size did not match, expected 4 but got 3\n"},
        {"broken JSON", "/objects/1/title", "{", "\"hello\"", "Cannot parse pasted value.\n"},
        {"empty clipboard", "/objects/1/flag", "", "true", "Cannot parse pasted value.\n"},
        {"nested too deep", "/objects/1/color", tooDeep.c_str(), "[0.1,0.2,0.3,0.4]", "Cannot parse pasted value.\n"},
        {"beyond the float range", "/objects/1/color", "[1e39, 0, 0, 0]", "[0.1,0.2,0.3,0.4]",
            "Pasted value holds a number that is not finite or out of range.\n"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        load(Project);
        TestSupport::CapturedOutput captured;
        imgui.clipboard = c.clipboard;
        draw([&] {
            Scope record{ui.get(), c.path};
            // pasteValue() works on the record of the current scope and runs whenever the callback
            // does, so exactly one frame is drawn below.
            ui->pasteValue();
        });
        imgui.frame();
        EXPECT_EQ(json(c.path), c.expected);
        EXPECT_EQ(captured.warnings(), c.warning);
        EXPECT_EQ(changes().changes().size(), std::string_view{c.warning}.empty() ? 1u : 0u);
    }
}

TEST_F(UiCore, CopyPutsTheValueOnTheClipboardAndPasteGivesItBack) {
    load(Project);
    draw([&] {
        Scope record{ui.get(), "objects/1/mixed"};
        ui->copyValue();
    });
    imgui.frame();
    // The copied text is parsed and written out again before the comparison, so its spacing does
    // not matter. That would also hide a trailing line break, so the last character is checked
    // separately below.
    const std::optional<rapidjson::Document> copied = RapidJsonUtils::parseJson(imgui.clipboard);
    ASSERT_TRUE(copied) << imgui.clipboard;
    EXPECT_EQ(RapidJsonUtils::jsonToString(*copied), json("/objects/1/mixed"));
    EXPECT_EQ(imgui.clipboard.back(), ']');

    draw([&] {
        Scope record{ui.get(), "objects/1/mixed"};
        ui->pasteValue();
    });
    imgui.frame();
    EXPECT_EQ(json("/objects/1/mixed"), R"([1,2.5,"x",null,{"a":true}])");
}

TEST_F(UiCore, CmdShortcutsCopyPasteAndResetTheHoveredWidget) {
    /* Cmd is Ctrl on this platform */
    load(Project);
    draw([&] {
        Scope bloom{ui.get(), "settings/rendering/bloom"};
        ui->inputFloat("kernelSize");
    });
    imgui.frame();
    imgui.mouseMove(imgui.itemCenter(id({"settings", "rendering", "bloom", "kernelSize", "##val"})));
    imgui.setModifiers(TestSupport::ImGuiHarness::Ctrl);

    imgui.pressKey(ImGuiKey_C);
    EXPECT_EQ(imgui.clipboard, "9");

    imgui.clipboard = "12";
    imgui.pressKey(ImGuiKey_V);
    EXPECT_EQ(json("/settings/rendering/bloom/kernelSize"), "12");

    /* Back to the default of the project defaults */
    imgui.pressKey(ImGuiKey_Backspace);
    EXPECT_EQ(json("/settings/rendering/bloom/kernelSize"), "6");
    EXPECT_EQ(changes().changes().size(), 2u);

    /* Without Cmd the keys do nothing; Super is the desktop's */
    for(const int modifiers: {0, int(TestSupport::ImGuiHarness::Super)}) {
        SCOPED_TRACE(modifiers);
        imgui.setModifiers(modifiers);
        imgui.clipboard = "33";
        imgui.pressKey(ImGuiKey_V);
        EXPECT_EQ(json("/settings/rendering/bloom/kernelSize"), "6");
    }
}

TEST_F(UiCore, ResetOrPasteAndTheNextDragAreSeparateUndoSteps) {
    const struct {
        const char* name;
        ImGuiKey key;
        const char* afterKey;
    } cases[]{
        {"paste", ImGuiKey_V, "12"},
        {"reset", ImGuiKey_Backspace, "6"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        load(Project);
        draw([&] {
            Scope bloom{ui.get(), "settings/rendering/bloom"};
            ui->inputFloat("kernelSize");
        });
        imgui.frame();
        const ImVec2 field = imgui.itemCenter(id({"settings", "rendering", "bloom", "kernelSize", "##val"}));
        imgui.mouseMove(field);
        imgui.clipboard = "12";
        imgui.setModifiers(TestSupport::ImGuiHarness::Ctrl);
        imgui.pressKey(c.key);
        // Ctrl has to be up before the press, as Ctrl and a click would open the field for typing
        // instead of dragging it.
        imgui.setModifiers(0);
        ASSERT_EQ(json("/settings/rendering/bloom/kernelSize"), c.afterKey);

        imgui.frame();
        imgui.mouseDown();
        imgui.frame();
        imgui.mouseMove(field + ImVec2{20.0f, 0.0f});
        imgui.frame();
        imgui.mouseUp();
        imgui.frame();
        ASSERT_NE(json("/settings/rendering/bloom/kernelSize"), c.afterKey);

        /* The drag is undone alone, then the paste or reset */
        EXPECT_EQ(changes().changes().size(), 2u);
        // In the paste case the values go from 9 to 12 to the dragged one, and the first undo must
        // stop at 12. Had the drag merged into the paste, it would jump straight to 9.
        changes().undoLast();
        EXPECT_EQ(json("/settings/rendering/bloom/kernelSize"), c.afterKey);
        changes().undoLast();
        EXPECT_EQ(json("/settings/rendering/bloom/kernelSize"), "9");
    }
}

TEST_F(UiCore, RightClickMenuOffersResetCopyAndPaste) {
    load(Project);
    draw([&] {
        Scope bloom{ui.get(), "settings/rendering/bloom"};
        ui->inputFloat("kernelSize");
    });
    imgui.frame();
    const ImVec2 field = imgui.itemCenter(id({"settings", "rendering", "bloom", "kernelSize", "##val"}));
    /* The menu's popup is named after the record path, inside the widget's scope */
    const ImGuiID popup = id({"settings", "rendering", "bloom", "kernelSize", "/settings/rendering/bloom/kernelSize"});
    // Items of a popup are hashed from the popup window's ID, so the window's name is derived from
    // the popup ID first.
    const ImGuiID menu = TestSupport::ImGuiHarness::windowId(TestSupport::ImGuiHarness::popupWindowName(popup));
    const struct {
        const char* item;
        const char* clipboard;
        const char* value;
        const char* clipboardAfter;
    } cases[]{
        {"\xef\x83\x85 Copy", "", "9", "9"},
        {"\xef\x83\xaa Paste", "3", "3", "3"},
        {"\xef\x86\xb8 Reset", "", "6", ""},
    };
    // The cases build on each other without reloading: copying leaves 9, pasting makes it 3, and
    // the reset then gives 6.
    for(const auto& c: cases) {
        SCOPED_TRACE(c.item);
        imgui.clipboard = c.clipboard;
        imgui.click(field, ImGuiMouseButton_Right);
        imgui.frame();
        EXPECT_THAT(imgui.text(), testing::ContainsRegex("Reset +Ctrl \\+ Backspace"));
        imgui.click(imgui.itemCenter(TestSupport::ImGuiHarness::id({c.item}, menu)));
        EXPECT_EQ(json("/settings/rendering/bloom/kernelSize"), c.value);
        EXPECT_EQ(imgui.clipboard, c.clipboardAfter);
    }
}

TEST_F(UiCore, ResetIsAnUndoableChangeThatRunsHandlersAndMarksUnsaved) {
    load(Project);
    changes().markSave();
    int handled = 0;
    changes().addChangeHandler("bloom", ChangeHandlerFunction{[](const Change&, std::span<const std::string_view>, void* count) {
        ++*static_cast<int*>(count);
    }}, &handled);
    draw([&] {
        Scope record{ui.get(), "settings/rendering/bloom/kernelSize"};
        ui->resetValue();
    });
    imgui.frame();
    EXPECT_EQ(json("/settings/rendering/bloom/kernelSize"), "6");
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(changes().hasUnsavedChanges());
    ASSERT_EQ(changes().changes().size(), 1u);

    changes().undoLast();
    EXPECT_EQ(json("/settings/rendering/bloom/kernelSize"), "9");

    /* Nothing of its own left to reset: no change at all */
    changes().redoLastUndo();
    // The callback is still installed, so this frame calls resetValue() again, now with the value
    // already at its default. Redoing first matters: after the undo the value 9 would be reset
    // once more.
    imgui.frame();
    EXPECT_EQ(changes().changes().size(), 1u);
    EXPECT_EQ(changes().lastChangeIndex(), 0);
}

TEST_F(UiCore, ResetLeavesRecordsSectionsAndArrayElementsAlone) {
    // Resetting one of these would delete an object, the whole section or a list element, so the
    // call must leave them alone, add no change and report an error.
    for(const char* path: {"/objects/1", "/objects", "/objects/1/list/0"}) {
        SCOPED_TRACE(path);
        load(Project);
        TestSupport::CapturedOutput captured;
        const std::string before = json(path);
        draw([&] {
            Scope record{ui.get(), path};
            ui->resetValue();
        });
        imgui.frame();
        EXPECT_EQ(json(path), before);
        EXPECT_TRUE(changes().changes().empty());
        EXPECT_EQ(captured.errors(), std::string{"Ui::resetValue(): refusing to remove "} + path + "\n");
    }
}

TEST_F(UiCore, LongTextGrowsTheEditBuffer) {
    load(Project);
    draw([&] {
        Scope object{ui.get(), "objects/1"};
        ui->inputText("title");
    });
    imgui.frame();
    const ImVec2 field = imgui.itemCenter(id({"objects", "1", "title", "##val"}));
    imgui.click(field);
    // The field starts with 5 characters and must take 300 more, 305 in all. Typing goes to the
    // end because the click leaves the cursor behind the existing text.
    const std::string longText(300, 'x');
    imgui.type(longText);
    imgui.frame();
    imgui.pressKey(ImGuiKey_Enter);
    EXPECT_EQ(json("/objects/1/title"), "\"hello" + longText + "\"");
}

TEST_F(UiCore, FilePickerOnAProgramStringKeepsOnlyTheText) {
    const std::string folder = projectRoot.path().string();
    std::string path = folder + "/abc";
    bool changed = false;
    draw([&] {
        changed |= Ui::labelFilePicker("file", "File", "Choose", path, {"Images", "*.png"}, "tip");
    });
    imgui.frame();
    imgui.click(imgui.itemCenter(id({"file", "##value"})));
    /* The cursor is at the end: one character off, then a long text on */
    imgui.pressKey(ImGuiKey_Backspace);
    EXPECT_TRUE(changed);
    EXPECT_EQ(path, folder + "/ab");
    // Three characters are left after the folder, "/ab". The size is checked too, so that no
    // unused part of an edit buffer stays in the string.
    EXPECT_EQ(path.size(), folder.size() + 3);
    imgui.type(std::string(100, 'y'));
    imgui.frame();
    EXPECT_EQ(path, folder + "/ab" + std::string(100, 'y'));

    dialogs.files = {"/picked/file.png", "/other.png"};
    changed = false;
    imgui.click(imgui.itemCenter(id({"file", "..."})));
    EXPECT_TRUE(changed);
    EXPECT_EQ(path, "/picked/file.png");
    ASSERT_FALSE(dialogs.asked.empty());
    /* The dialog opens in the nearest folder that exists */
    EXPECT_EQ(dialogs.asked.back(), "files 'Choose' '" + folder + "' false 'Images' '*.png'");
}

TEST_F(UiCore, FolderPickerOnProgramStringsCopiesTheTextToThePath) {
    std::string text = "/start", path;
    draw([&] { Ui::labelFolderPicker("folder", "Folder", "Pick", text, path); });
    imgui.frame();
    imgui.click(imgui.itemCenter(id({"folder", "##value"})));
    imgui.type("/x");
    imgui.frame();
    EXPECT_EQ(text, "/start/x");
    EXPECT_EQ(path, "/start/x");

    dialogs.folder = "/chosen";
    imgui.click(imgui.itemCenter(id({"folder", "..."})));
    EXPECT_EQ(text, "/chosen");
    EXPECT_EQ(path, "/chosen");
    EXPECT_EQ(dialogs.asked.back(), "folder 'Pick' '/start/x'");
}

TEST_F(UiCore, StateJobsSucceedAndTouchNothing) {
    load(Project);
    const std::string before = json("");
    for(int (*schedule)(LumaraEditor&): {scheduleUIStateLoad, scheduleUIStateSave}) {
        const int job = schedule(*editor);
        // The outcome may be asked for only once the job has ended, so the wait comes first.
        editor->_jobSystem->waitForTermination(job);
        EXPECT_TRUE(editor->_jobSystem->hasSucceeded(job));
    }
    EXPECT_EQ(json(""), before);
    EXPECT_TRUE(changes().changes().empty());
}

}

TEST(UiPopups, PlacedAtTheItemInsideTheDisplay) {
    /* A button at `button` on a 1024×768 display and a popup of `wanted` size at it */
    const struct {
        const char* name;
        ImVec2 button;
        ImVec2 wanted;
        // Worked through with the button 20 high: at y 40 its bottom is 60, where the popup
        // starts. At y 740 only 8 pixels are left below, so it goes above, 740 - 400 = 340. At x
        // 900 it would pass the right edge and moves to 1024 - 300 = 724.
        ImVec2 position;
        // Differs from wanted only when neither side has room: with the button at y 300 there are
        // 300 pixels above and 768 - 320 = 448 below, so the popup goes below and is cut to 448.
        ImVec2 size;
    } cases[]{
        {"room below", {100.0f, 40.0f}, {300.0f, 400.0f}, {100.0f, 60.0f}, {300.0f, 400.0f}},
        {"near the bottom: above", {100.0f, 740.0f}, {300.0f, 400.0f}, {100.0f, 340.0f}, {300.0f, 400.0f}},
        {"taller than both: the larger side, cut", {100.0f, 300.0f}, {300.0f, 2000.0f}, {100.0f, 320.0f}, {300.0f, 448.0f}},
        {"near the right edge: moved left", {900.0f, 40.0f}, {300.0f, 200.0f}, {724.0f, 60.0f}, {300.0f, 200.0f}},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        TestSupport::ImGuiHarness imgui{{1024.0f, 768.0f}};
        imgui.setDraw([&] {
            ImGui::SetCursorScreenPos(c.button);
            ImGui::Button("Add", {80.0f, 20.0f});
            ImGui::OpenPopup("popup");
            // Has to stand between the button and BeginPopup(): it takes the last item as its
            // anchor and sets the placement for the window begun next.
            Ui::placePopupAtItem(c.wanted);
            if(ImGui::BeginPopup("popup")) ImGui::EndPopup();
        });
        imgui.frame(2);
        const ImGuiWindow* popup = ImGui::FindWindowByName(TestSupport::ImGuiHarness::popupWindowName(
            TestSupport::ImGuiHarness::id({"popup"})).c_str());
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->Pos.x, c.position.x);
        EXPECT_EQ(popup->Pos.y, c.position.y);
        EXPECT_EQ(popup->Size.x, c.size.x);
        EXPECT_EQ(popup->Size.y, c.size.y);
    }
}
