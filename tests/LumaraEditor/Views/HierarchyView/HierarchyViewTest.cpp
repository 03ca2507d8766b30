/*
 * Drives a `HierarchyView` with simulated clicks, drags and key events and checks the drawn rows,
 * the selection, the project's JSON and the undo history. Mouse input acts through drawn frames,
 * and a row must have been drawn before its rectangle can be clicked or dropped on, which is why
 * `imgui.frame()` stands between most steps. Key events go straight to `keyPressEvent()`, with the
 * view's `focused` flag set by hand. Tests that loop over edits open the project again for each
 * case, so that no case sees the changes of the one before.
 */
#include <filesystem>
#include <sstream>

#include <gmock/gmock.h>

#include "HierarchyFixture.h"
#include "LumaraEditor/ApplicationEvents.h"
#include "LumaraEditor/SceneLoader.h"
#include "LumaraEditor/SceneEditing.h"
#include "LumaraEngine/JobSystem/JobSystem.h"

using namespace LumaraEngine;

namespace {

using Harness = TestSupport::ImGuiHarness;

/* Under the root: Group with Box (which has Lid) and Lamp, then Ball and Cone */
constexpr const char* Project = R"({"objects": {
    "g": {"name": "Group"},
    "box": {"name": "Box", "parent": "g"},
    "lid": {"name": "Lid", "parent": "box"},
    "lamp": {"name": "Lamp", "parent": "g", "components": [{"type": "light", "light": {"type": "point"}}]},
    "ball": {"name": "Ball", "components": [{"type": "light"}, {"type": "input"}]},
    "cone": {"name": "Cone"}
}})";

// The key codes given to `KeyEvent`; those of the letters equal their capital ASCII codes, 67
// being C.
enum Key: int { KeyC = 67, KeyD = 68, KeyV = 86, KeyDelete = 261, KeyDown = 264, KeyUp = 265 };

// Opens `Project` for each test and adds two helpers, one that writes the view's search buffer and
// one that reads the drawn rows back from the text log. GoogleTest builds a new fixture for each
// test, so selection and edits do not carry over between tests.
struct HierarchyViewTest: HierarchyFixture {
    HierarchyViewTest() { open(Project); }

    // Types `query` into the emptied search bar.
    void search(std::string_view query) {
        // The whole buffer is cleared because the copy below writes no terminator; the tail of a
        // longer earlier query would otherwise remain.
        view->_search.fill('\0');
        view->_sceneRevision = ~0u;
        // The empty query gets a frame of its own, so the rows an earlier search opened are closed
        // before the next one starts.
        imgui.frame();
        // The query must be shorter than the buffer, so that a zero stays behind it.
        std::copy(query.begin(), query.end(), view->_search.begin());
        view->_sceneRevision = ~0u;
        imgui.frame(2);
    }

    // The lines of the last frame's text that name one of the project's objects.
    std::vector<std::string> rows() {
        // The names come in drawing order, and rows hidden in closed parents are absent. Lines are
        // matched by substring, which works because none of the names is contained in another.
        std::vector<std::string> found;
        std::istringstream lines{imgui.text()};
        for(std::string line; std::getline(lines, line);)
            for(const char* name: {"root", "Group", "Lamp", "Box", "Lid", "Ball", "Cone"})
                if(line.find(name) != std::string::npos) found.emplace_back(name);
        return found;
    }
};

}

// Matching ignores case and looks anywhere in the name: "lI" finds only Lid, while "b" finds Box
// and Ball and shows Group merely as the parent of Box. Lid is not listed for "b" although its
// parent matches. Without a match even the root row is gone and the message takes its place.
TEST_F(HierarchyViewTest, SearchShowsMatchesWithTheirAncestorsOrTheEmptyMessage) {

    const struct {
        const char* query;
        std::vector<std::string> rows;
    } cases[]{
        /* Every node closed except the root */
        {"", {"root", "Group", "Ball", "Cone"}},
        /* A nested match opens and shows its ancestors, the rest is hidden */
        {"lI", {"root", "Group", "Box", "Lid"}},
        {"b", {"root", "Group", "Box", "Ball"}},
        {"nothing", {}},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.query);
        search(c.query);
        EXPECT_EQ(rows(), c.rows);
        if(c.rows.empty()) EXPECT_THAT(imgui.text(), testing::EndsWith("No search results.\n"));
        else EXPECT_THAT(imgui.text(), testing::Not(testing::HasSubstr("No search results.")));
    }
    /* Ending the search closes what it opened */
    search("");
    EXPECT_EQ(rows(), (std::vector<std::string>{"root", "Group", "Ball", "Cone"}));
}

// The icons follow the name in the order of the components, separated by blanks. Cone has no
// components, so its line ends with the blank behind the name.
TEST_F(HierarchyViewTest, RowLabelsCarryTheComponentIcons) {
    imgui.frame(2);
    const Scene& s = scene();
    const std::string ball = format("Ball {} {}", s.iconForManager("light"), s.iconForManager("input"));
    EXPECT_THAT(imgui.text(), testing::HasSubstr(ball));
    EXPECT_THAT(imgui.text(), testing::HasSubstr("Cone \n"));
}

// The selection is set from outside the view, which then opens Group and Box to reveal Lid. Lamp
// shows up too, as another child of the opened Group.
TEST_F(HierarchyViewTest, SelectedObjectsAncestorsOpen) {
    select({"lid"});
    imgui.frame(2);
    EXPECT_EQ(rows(), (std::vector<std::string>{"root", "Group", "Box", "Lid", "Lamp", "Ball", "Cone"}));
}

// Plain clicks replace the selection and set the anchor, Ctrl toggles one row, and Shift takes the
// range from the anchor. `selection()` returns sorted keys, so the expected lists are in
// alphabetical order whatever the order of the clicks.
TEST_F(HierarchyViewTest, ClicksSelectTogglesAndRanges) {
    /* Positions: root 0, Group 1, Box 2, Lid 3, Lamp 4, Ball 5, Cone 6, all rows open */
    imgui.frame();
    expand({"g", "box"});
    clickRow("g");
    EXPECT_EQ(selection(), (std::vector<std::string>{"g"}));
    EXPECT_EQ(view->_selectionAnchor, 1);
    clickRow("box", Harness::Shift);
    EXPECT_EQ(selection(), (std::vector<std::string>{"box", "g"}));
    clickRow("cone", Harness::Ctrl);
    EXPECT_EQ(selection(), (std::vector<std::string>{"box", "cone", "g"}));
    EXPECT_EQ(view->_selectionAnchor, 6);

    /* Ctrl on a selected object deselects it and drops the anchor */
    clickRow("g", Harness::Ctrl);
    EXPECT_EQ(selection(), (std::vector<std::string>{"box", "cone"}));
    EXPECT_EQ(view->_selectionAnchor, -1);

    /* Shift ranges from the anchor (Group) replace each other; Cone, selected with Ctrl outside
       both, stays */
    clickRow("g", Harness::Ctrl);
    // From the anchor at 1 to Lamp at 4 this takes Group, Box, Lid and Lamp. The next Shift click
    // ends at 2, so Lid and Lamp drop out again; that needs the anchor to stay at Group during
    // Shift clicks.
    clickRow("lamp", Harness::Shift);
    EXPECT_EQ(selection(), (std::vector<std::string>{"box", "cone", "g", "lamp", "lid"}));
    clickRow("box", Harness::Shift);
    EXPECT_EQ(selection(), (std::vector<std::string>{"box", "cone", "g"}));

    /* Without an anchor a Shift click is a plain click */
    clickRow("box", Harness::Ctrl);
    // The Ctrl click before this took the selected Box out and left no anchor, so this one cannot
    // span a range and also replaces Cone and Group.
    clickRow("ball", Harness::Shift);
    EXPECT_EQ(selection(), (std::vector<std::string>{"ball"}));
    // Selecting is no change to the project, so there is nothing to undo.
    EXPECT_TRUE(changes().changes().empty());
}

// Both clicks hit the same arrow. The first closes the row that `expand()` opened and moves the
// selection from Cone to Group; for the second, Cone is selected again and stays so while the row
// opens.
TEST_F(HierarchyViewTest, ArrowCollapsingSelectsExpandingDoesNot) {
    imgui.frame();
    expand({"g"});
    select({"cone"});
    imgui.frame();
    const auto clickArrow = [&](std::string_view key) {
        // The rectangle is dereferenced unchecked, so the row has to be drawn already.
        const ImRect rect = *imgui.itemRect(row(key));
        /* The arrow of a first-level row, one indentation in */
        imgui.click({rect.Min.x + ImGui::GetStyle().IndentSpacing + ImGui::GetFontSize()*0.5f, rect.GetCenter().y});
        imgui.frame();
    };
    clickArrow("g");
    EXPECT_EQ(selection(), (std::vector<std::string>{"g"}));
    EXPECT_EQ(rows(), (std::vector<std::string>{"root", "Group", "Ball", "Cone"}));
    select({"cone"});
    clickArrow("g");
    EXPECT_EQ(selection(), (std::vector<std::string>{"cone"}));
    EXPECT_EQ(rows(), (std::vector<std::string>{"root", "Group", "Box", "Lamp", "Ball", "Cone"}));
}

// A right click inside the selection keeps all of it for the menu, while one on another row
// selects that row alone. Each case ends by closing its popup, as an open one would take the first
// click of the next case.
TEST_F(HierarchyViewTest, RightClickKeepsASelectionItBelongsTo) {
    const struct {
        const char* name;
        const char* clicked;
        std::vector<std::string> after;
    } cases[]{
        {"on a selected object", "ball", {"ball", "g"}},
        {"on another object", "cone", {"cone"}},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        select({"g", "ball"});
        imgui.frame(2);
        clickRow(c.clicked, 0, ImGuiMouseButton_Right);
        EXPECT_EQ(selection(), c.after);
        /* The context menu is open over the row */
        EXPECT_TRUE(ImGui::IsPopupOpen(row(c.clicked), 0));
        /* A click on the empty space below the rows closes it */
        imgui.click({500.0f, 700.0f});
        imgui.frame();
    }
}

// The picker receives the record key "ball", not the object's name, and the click leaves the
// selection on Cone.
TEST_F(HierarchyViewTest, ClickWhileAPickerWaitsHandsOverTheKey) {
    select({"cone"});
    // The id is set by hand in place of a picker that waits for an object.
    ui->_objectPickId = 42;
    imgui.frame(2);
    clickRow("ball");
    EXPECT_EQ(ui->_pickedObject, "ball");
    EXPECT_EQ(selection(), (std::vector<std::string>{"cone"}));
}

// Cone starts without components, so the drop has to create the array, and undoing removes it
// altogether instead of leaving it empty.
TEST_F(HierarchyViewTest, ComponentDropCopiesWithCtrlAndMovesWithout) {
    const struct {
        const char* name;
        int modifiers;
        const char* ballComponents;
    } cases[]{
        {"copied with Ctrl", Harness::Ctrl, R"([{"type":"light"},{"type":"input"}])"},
        {"moved", 0, R"([{"type":"input"}])"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        open(Project);
        imgui.frame(2);
        // The path has 26 characters; the length 27 takes the literal's terminating zero into the
        // payload.
        dragAndDrop("DND_COMPONENT", std::string{"/objects/ball/components/0", 27}, imgui.itemCenter(row("cone")), c.modifiers);
        EXPECT_EQ(json("/objects/cone/components"), R"([{"type":"light"}])");
        EXPECT_EQ(json("/objects/ball/components"), c.ballComponents);
        /* One undo step puts both back */
        changes().undoLast();
        EXPECT_FALSE(project()["/objects/cone/components"].readValueNoDefault());
        EXPECT_EQ(json("/objects/ball/components"), R"([{"type":"light"},{"type":"input"}])");
    }

    /* A component path that names nothing changes nothing */
    open(Project);
    imgui.frame(2);
    {
        TestSupport::CapturedOutput errors;
        dragAndDrop("DND_COMPONENT", std::string{"/objects/gone/components/3", 27}, imgui.itemCenter(row("cone")));
    }
    EXPECT_TRUE(changes().changes().empty());

    /* A target whose components are no array is refused, as the inspector refuses it */
    open(R"({"objects": {"ball": {"name": "Ball", "components": [{"type": "light"}]},
        "cone": {"name": "Cone", "components": {"0": {"type": "mesh"}}}}})");
    imgui.frame(2);
    {
        TestSupport::CapturedOutput errors;
        dragAndDrop("DND_COMPONENT", std::string{"/objects/ball/components/0", 27}, imgui.itemCenter(row("cone")));
        EXPECT_EQ(errors.errors(), "Cannot add components: /objects/cone/components is not an array\n");
    }
    // A move consists of adding and removing. The refusal comes before either, or Ball would lose
    // a light that Cone never got.
    EXPECT_EQ(json("/objects/cone/components"), R"({"0":{"type":"mesh"}})");
    EXPECT_EQ(json("/objects/ball/components"), R"([{"type":"light"}])");
    EXPECT_TRUE(changes().changes().empty());
}

// The listed names are the same before and after the drop, since Cone is drawn last either way.
// The stored parent shows the move, and Cone being drawn at all shows that Ball opened, because a
// closed row hides its children.
TEST_F(HierarchyViewTest, ObjectDropReparentsAndOpensTheTarget) {
    imgui.frame(2);
    dragAndDrop("DND_OBJECT", "cone", imgui.itemCenter(row("ball")));
    EXPECT_EQ(json("/objects/cone/parent"), R"("ball")");
    imgui.frame(2);
    /* The target opened, its new child is shown */
    EXPECT_EQ(rows(), (std::vector<std::string>{"root", "Group", "Ball", "Cone"}));
    EXPECT_TRUE(imgui.itemRect(row("cone")));
}

// These drags start on a real row, so the view itself builds the payload. In the second case Lamp
// is selected while Cone is dragged, and Lamp keeps its parent.
TEST_F(HierarchyViewTest, DraggedRowsCarryTheSelectionOrTheirOwnKey) {
    const struct {
        const char* name;
        std::vector<std::string_view> selected;
        const char* dragged;
        const char* target;
        // The parents expected after the drop, as JSON text and therefore with quotes.
        std::vector<std::pair<const char*, const char*>> parents;
    } cases[]{
        /* A row of a multi-selection carries the whole selection */
        {"selection", {"ball", "cone"}, "ball", "g", {{"ball", R"("g")"}, {"cone", R"("g")"}}},
        /* With at most one object selected, the dragged row goes alone */
        {"one row", {"lamp"}, "cone", "ball", {{"cone", R"("ball")"}, {"lamp", R"("g")"}}},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        open(Project);
        select(c.selected);
        imgui.frame(2);
        const std::vector<std::string> before = selection();
        imgui.dragAndDrop(imgui.itemCenter(row(c.dragged)), imgui.itemCenter(row(c.target)));
        imgui.frame();
        for(const auto& [key, parent]: c.parents) EXPECT_EQ(json(format("/objects/{}/parent", key)), parent) << key;
        /* A release after a drag is no click */
        EXPECT_EQ(selection(), before);
    }
}

TEST_F(HierarchyViewTest, DroppedSceneFileIsImportedBelowTheRowOrAtTheRoot) {
    editor->_sceneLoader = SceneLoader::create(*editor->_jobSystem);
    std::filesystem::copy_file(TestSupport::sourceDirectory()/"tests/LumaraEditor/SceneLoader/data/skinned.glb",
        projectRoot.path()/"skinned.glb");
    const std::string path = (projectRoot.path()/"skinned.glb").string();
    const struct {
        const char* name;
        // The record key of the target row, "" for the root row, or null for the empty space of
        // the window.
        const char* target;
        // The JSON of the expected parent; "null" stands for an object that stores none.
        const char* parent;
        // What follows the path in the debug message: null skips the check, and an empty text
        // means the path ends the line.
        const char* logged;
    } cases[]{
        {"on a row", "cone", R"("cone")", nullptr},
        {"on the root row", "", "null", " into hierarchy view"},
        {"on the window", nullptr, "null", ""},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        open(Project);
        imgui.frame(2);
        const std::size_t objectsBefore = project().sections().objects.size();
        TestSupport::CapturedOutput captured;
        // The payload is the path with a terminating zero. Without a target row the drop goes to a
        // point below the rows.
        dragAndDrop("DND_ASSET_CELL", path + '\0', c.target ? imgui.itemCenter(row(c.target)) : ImVec2{500.0f, 700.0f});
        if(c.logged) {
            EXPECT_THAT(captured.debug(), testing::HasSubstr("Dropped asset " + path + c.logged + "\n"));
        }
        /* The imported objects are compiled; the top ones hang below the target */
        const RecordAccess objects = project().sections().objects;
        ASSERT_GT(objects.size(), objectsBefore);
        std::size_t below = 0;
        // Imported records are taken to be those behind the old count, which relies on new objects
        // being appended.
        for(std::size_t i = objectsBefore; i != objects.size(); ++i) {
            const std::string key{objects.keys()[i]};
            // Id 0 belongs to the root, so an imported object that was compiled has another one.
            EXPECT_NE(object(key), 0) << key;
            const RecordAccess parent = project()[format("/objects/{}/parent", key)];
            const std::string parentJson = parent.readValueNoDefault() ? json(parent.path()) : "null";
            if(parentJson == c.parent) ++below;
        }
        // Objects nested inside the file have imported parents and do not count; at least one must
        // hang directly at the target.
        EXPECT_GE(below, 1u);
    }
}

TEST_F(HierarchyViewTest, AddObjectLightIsCompiledAndTheOnlySelection) {
    select({"ball"});
    imgui.frame(2);
    clickRow("ball", 0, ImGuiMouseButton_Right);
    // The popup's name is derived from the id of the clicked row, and an item's id from its label
    // with the window's id as seed. The label therefore has to match completely, icon bytes
    // included.
    const std::string popup = Harness::popupWindowName(row("ball"));
    const ImGuiID addObject = Harness::id({"\xef\x81\xa7 Add Object"}, Harness::windowId(popup));
    // Hovering opens the submenu, which needs some frames to appear.
    imgui.mouseMove(imgui.itemCenter(addObject));
    imgui.frame(3);
    /* The submenu window of the popup's menu */
    std::string submenu;
    // ImGui names submenu windows itself and keeps those of closed menus in the list, so the
    // window is found by its prefix and has to be active.
    for(ImGuiWindow* window: ImGui::GetCurrentContext()->Windows)
        if(std::string_view{window->Name}.starts_with("##Menu_") && window->Active) submenu = window->Name;
    ASSERT_FALSE(submenu.empty());
    imgui.click(imgui.itemCenter(Harness::id({"\xef\x83\xab Light"}, Harness::windowId(submenu))));
    imgui.frame(2);

    const RecordAccess objects = project().sections().objects;
    std::string added;
    // The key of the new record is not known in advance. It is found by its name, which no object
    // of `Project` has.
    for(std::size_t i = 0; i != objects.size(); ++i)
        if(project()[format("/objects/{}/name", objects.keys()[i])].asString() == "Light") added = objects.keys()[i];
    ASSERT_FALSE(added.empty());
    EXPECT_EQ(json(format("/objects/{}/components", added)), R"([{"type":"light"}])");
    /* Below the first selected object, compiled and alone selected */
    EXPECT_EQ(json(format("/objects/{}/parent", added)), R"("ball")");
    EXPECT_NE(object(added), 0);
    EXPECT_EQ(selection(), std::vector<std::string>{added});
    /* One undo step */
    changes().undoLast();
    EXPECT_FALSE(objectExists(*editor, added));
}

TEST_F(HierarchyViewTest, CopyShortcutOnlyWhileFocused) {
    select({"g"});
    imgui.frame(2);
    /* Cmd+C is Ctrl+C on this platform; Super is the desktop's */
    const struct {
        const char* name;
        bool focused;
        int modifiers;
        bool copies;
    } cases[]{
        {"Ctrl, not focused", false, ModifierCtrl, false},
        {"Super, focused", true, ModifierSuper, false},
        {"Ctrl, focused", true, ModifierCtrl, true},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, so an unchanged text shows that the key was ignored.
        imgui.clipboard = "before";
        view->focused = c.focused;
        KeyEvent event{KeyC, c.modifiers, false};
        view->keyPressEvent(event);
        EXPECT_EQ(imgui.clipboard, c.copies ? copySelectedTrees(*editor) : "before");
    }
    // The last case copied the tree of the selected Group, so Lid, two levels below it, is
    // included.
    EXPECT_THAT(imgui.clipboard, testing::HasSubstr(R"("lid")"));
}

TEST_F(HierarchyViewTest, PasteAndDuplicateFromTheMenuAndTheKeys) {
    /* Box (with Lid) selected, Cone on the clipboard. The menu compiles what it added and makes it
       the selection; the keys only add it */
    const struct {
        const char* name;
        const char* menuItem; // null for the key
        int key, modifiers;
        const char* parent;   // of the first added object
        // Duplicating hierarchies copies Box together with Lid and adds two objects; a plain
        // duplicate copies Box alone, and a paste adds Cone.
        std::size_t added;
    } cases[]{
        {"paste as child, menu", "\xef\x83\xaa Paste As Child", 0, 0, R"("box")", 1},
        {"paste as child, keys", nullptr, KeyV, ModifierCmd, R"("box")", 1},
        {"paste as sibling, menu", "\xef\x83\xaa Paste As Sibling", 0, 0, R"("g")", 1},
        {"paste as sibling, keys", nullptr, KeyV, ModifierCmd|ModifierShift, R"("g")", 1},
        {"duplicate hierarchies, menu", "\xef\x89\x8d Duplicate Hierarchies", 0, 0, R"("g")", 2},
        {"duplicate hierarchies, keys", nullptr, KeyD, ModifierCmd, R"("g")", 2},
        {"duplicate, menu", "\xef\x89\x8d Duplicate", 0, 0, R"("g")", 1},
        {"duplicate, keys", nullptr, KeyD, ModifierCmd|ModifierShift, R"("g")", 1},
    };
    // Returns the keys in record order, not sorted, which the checks of `added[0]` and `added[1]`
    // depend on.
    const auto objectKeys = [&] {
        std::vector<std::string> keys;
        const RecordAccess objects = project().sections().objects;
        for(std::size_t i = 0; i != objects.size(); ++i) keys.emplace_back(objects.keys()[i]);
        return keys;
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        open(Project);
        select({"cone"});
        // Cone has to be copied before Box is selected, since `copySelected()` works on the
        // current selection.
        imgui.clipboard = copySelected(*editor);
        select({"box"});
        imgui.frame(2);
        const std::vector<std::string> before = objectKeys();
        // Compared again after a single undo; an edit recorded as two steps would leave the index
        // above this value.
        const std::int32_t history = changes().lastChangeIndex();
        if(c.menuItem) {
            clickRow("box", 0, ImGuiMouseButton_Right);
            imgui.click(imgui.itemCenter(Harness::id({c.menuItem}, Harness::windowId(Harness::popupWindowName(row("box"))))));
            imgui.frame(2);
        } else {
            view->focused = true;
            KeyEvent event{c.key, c.modifiers, false};
            view->keyPressEvent(event);
            // The keys leave compiling to the editor's update, which runs at the start of each
            // frame, so the new objects have instances only after this.
            imgui.frame(2);
        }

        std::vector<std::string> added;
        for(const std::string& key: objectKeys())
            if(std::find(before.begin(), before.end(), key) == before.end()) added.push_back(key);
        ASSERT_EQ(added.size(), c.added);
        // Only the pastes bring in Cone; the first object added by either duplicate is a copy of
        // Box.
        EXPECT_EQ(json(format("/objects/{}/name", added[0])), c.added == 1 && std::string_view{c.name}.starts_with("paste") ? R"("Cone")" : R"("Box")");
        EXPECT_EQ(json(format("/objects/{}/parent", added[0])), c.parent);
        // The copy of Lid has to hang below the copied Box, not below the original.
        if(c.added == 2) EXPECT_EQ(json(format("/objects/{}/parent", added[1])), "\"" + added[0] + "\"");
        for(const std::string& key: added) EXPECT_NE(object(key), 0) << key;
        // Sorted only now, because the checks above need the record order while `selection()`
        // returns sorted keys.
        std::sort(added.begin(), added.end());
        EXPECT_EQ(selection(), c.menuItem ? added : std::vector<std::string>{"box"});
        /* One undo step */
        changes().undoLast();
        EXPECT_EQ(objectKeys(), before);
        EXPECT_EQ(changes().lastChangeIndex(), history);
    }
}

TEST_F(HierarchyViewTest, DeleteRemovesTheSelectionInOneUndoStep) {
    const struct {
        const char* name;
        bool menu;
    } cases[]{
        {"Delete key", false},
        {"context menu", true},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        open(Project);
        select({"box", "cone"});
        imgui.frame(2);
        if(c.menu) {
            // Cone belongs to the selection, so the right click keeps Box selected and the menu
            // deletes both.
            clickRow("cone", 0, ImGuiMouseButton_Right);
            const ImGuiID item = Harness::id({"\xef\x80\x8d Delete"}, Harness::windowId(Harness::popupWindowName(row("cone"))));
            imgui.click(imgui.itemCenter(item));
            /* The job deletes after the frame */
            editor->_jobSystem->waitForIdle();
        } else {
            view->focused = true;
            KeyEvent event{KeyDelete, 0, false};
            view->keyPressEvent(event);
        }
        // Lid is not selected but goes with its parent Box, while Group, the parent of Box, stays.
        // A single undo brings all three back.
        for(const char* key: {"box", "lid", "cone"}) EXPECT_FALSE(objectExists(*editor, key)) << key;
        EXPECT_TRUE(objectExists(*editor, "g"));
        changes().undoLast();
        for(const char* key: {"box", "lid", "cone"}) EXPECT_TRUE(objectExists(*editor, key)) << key;
    }
}

// The keys follow the tree depth first: root, Group, Box, Lid, Lamp, Ball, Cone. No rows are
// opened here, so Lid is reached from Lamp inside a Box that is closed. At either end the
// selection stays where it is; with nothing selected, up starts at the last object and down at the
// root.
TEST_F(HierarchyViewTest, UpAndDownMoveTheSelectionAlongTheTree) {
    const struct {
        const char* name;
        std::vector<std::string_view> selected;
        int key;
        std::vector<std::string> after;
    } cases[]{
        {"up", {"lamp"}, KeyUp, {"lid"}},
        {"down", {"box"}, KeyDown, {"lid"}},
        {"up on the root", {""}, KeyUp, {""}},
        {"down on the last", {"cone"}, KeyDown, {"cone"}},
        {"up on nothing", {}, KeyUp, {"cone"}},
        {"down on nothing", {}, KeyDown, {""}},
    };
    view->focused = true;
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        select(c.selected);
        KeyEvent event{c.key, 0, false};
        view->keyPressEvent(event);
        EXPECT_EQ(selection(), c.after);
    }
}

TEST_F(HierarchyViewTest, DeepNestingDrawsAndShowsTheDeepestObject) {
    /* A chain of 100 objects, each the child of the one before */
    std::string json = R"({"objects": {"n0": {"name": "Level 0"})";
    // Doubled braces are literal braces to `format()`, and each single pair takes one of the three
    // numbers. For i = 1 this gives "n1", named "Level 1", with the parent "n0".
    for(int i = 1; i != 100; ++i) json += format(R"(, "n{}": {{"name": "Level {}", "parent": "n{}"}})", i, i, i - 1);
    json += "}}";
    open(json);
    /* Selecting the deepest object opens all its ancestors; scrolled to the end, its row is shown */
    select({"n99"});
    imgui.frame(2);
    ImGuiWindow* window = ImGui::FindWindowByName("Test");
    // The scroll range comes from the layout of drawn frames, so the opened rows must have been
    // drawn before this is read.
    ImGui::SetScrollY(window, window->ScrollMax.y);
    imgui.frame(2);
    EXPECT_THAT(imgui.text(), testing::HasSubstr("Level 98"));
    EXPECT_THAT(imgui.text(), testing::HasSubstr("Level 99"));
    ASSERT_TRUE(imgui.itemRect(row("n99")));
    // Rows beyond `HierarchyView::MaxTreeLevels` share an ID scope, so only their own keys tell
    // them apart; this click must reach "n98" and not its child "n99".
    clickRow("n98");
    EXPECT_EQ(selection(), std::vector<std::string>{"n98"});
}

// The parent, the skin and the component type each name something that does not exist. Both
// objects must still get a row, the second with an icon before its name.
TEST_F(HierarchyViewTest, UnresolvedReferencesAreShownNotFatal) {
    open(R"({"objects": {
        "a": {"name": "Orphan", "parent": "nobody"},
        "b": {"name": "Skinned", "skin": "noskin", "components": [{"type": "unknownScript"}]}
    }})");
    imgui.frame(2);
    EXPECT_THAT(imgui.text(), testing::HasSubstr("Orphan"));
    EXPECT_THAT(imgui.text(), testing::HasSubstr("\xef\x97\x97  Skinned"));
}
