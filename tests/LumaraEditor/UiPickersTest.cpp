/*
 * Drives the resource, object, folder and file pickers of `Ui` through a headless ImGui and checks
 * what they show and store. Each test hands draw() a function that runs every frame: it opens a
 * `Scope` on objects/1 and calls a picker there. The test then moves, clicks, types or drags
 * through the harness, and json() and changes() tell what reached the project and its history.
 * Item positions are known once an item has been drawn, so a frame must run before the first
 * itemCenter() call.
 */
#include <filesystem>

#include <imgui_internal.h>

#include "AssetCompilerFixture.h"
#include "LumaraEditor/Data/ProjectSection.h"
#include "LumaraEditor/Scope.h"
#include "UiFixture.h"

using namespace LumaraEngine;

namespace {

using Harness = TestSupport::ImGuiHarness;

// Three mesh names contain "cube" in different cases, for the search tests. "stale" holds a key
// that no mesh has and "parentName" a name that no object has, for the preview test.
constexpr const char* Project = R"({
    "meshes": {"10": {"name": "cube"}, "11": {"name": "Sphere"}, "12": {"name": "Cube.001"}, "13": {"name": "MyCube"}},
    "materials": {"20": {"name": "Red"}, "21": {"name": "Blue"}},
    "objects": {
        "1": {"name": "Camera", "mesh": "10", "material": null, "stale": "99", "target": null, "other": null,
              "parentName": "Nope", "folder": "", "file": "a.txt"},
        "2": {"name": "Light"}
    }
})";

// Icon glyphs as UTF-8 bytes. The tests look for the first in the drawn text and find the pick
// button by the second, which is its label and so part of its ID.
constexpr const char* IconWarning = "\xef\x81\xb1";
constexpr const char* IconEyedropper = "\xef\x87\xbb";

// Loads the same project for each test with an empty history, so changes() counts just what the
// test did.
struct UiPickers: UiFixture {
    UiPickers() { load(Project); }

    // The list window of the picker on objects/1/`name`.
    static std::string listWindow(std::string_view name) {
        // ImGui derives a popup's window name from the popup's ID, and the scrolling list is a
        // child window inside it. The scope components must match the picker's own ID stack.
        const std::string popup = Harness::popupWindowName(id({"objects", "1", name, "resource-dropdown-popup"}));
        return Harness::childWindowName(popup, "##scrollingregion");
    }
    // A row of that list, by its label.
    static ImGuiID row(std::string_view name, std::string_view label) {
        // Row IDs are seeded with the list window's ID, not with that of "Test". Record rows are
        // labelled "##" plus the key, the empty choice "- none -".
        return Harness::id({label}, Harness::windowId(listWindow(name)));
    }
    bool listOpen(std::string_view name) {
        // IsPopupOpen() reads ImGui's current context, so the harness's context is selected first.
        ImGui::SetCurrentContext(imgui.context());
        return ImGui::IsPopupOpen(id({"objects", "1", name, "resource-dropdown-popup"}), ImGuiPopupFlags_None);
    }

    // Drags from `from` to `to` over enough frames for ImGui to start and deliver the drop.
    void dragAndDrop(ImVec2 from, ImVec2 to) { imgui.dragAndDrop(from, to); }
};

TEST_F(UiPickers, SearchFindsTheQueryInNamesIgnoringCase) {
    const ProjectSection& meshes = project().sections().meshes;
    // Queries are raw character buffers like those of a text field, read up to the first NUL:
    // {'s', 'p', NUL, 'x'} searches for "sp" and finds "Sphere". A match may lie anywhere in the
    // name, so "CUBE" finds "MyCube" as well.
    const struct {
        const char* name;
        std::vector<char> query;
        std::vector<std::string> keys;
    } cases[]{
        {"capitals", {'C', 'U', 'B', 'E', '\0'}, {"10", "12", "13"}},
        {"up to the NUL", {'s', 'p', '\0', 'x'}, {"11"}},
        {"empty: every record", {'\0', 'c'}, {"10", "11", "12", "13"}},
        {"no match", {'z', '\0'}, {}},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        const Ui::SearchResult result = Ui::performResourceSearch(meshes, "name", c.query);
        std::vector<std::string> keys;
        for(const RecordAccess record: result.range()) keys.emplace_back(record.key());
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(result.size(), c.keys.size());
    }

    /* A section that is not an object (the file list of an old project) has no records */
    load(R"({"files": ["a.png"]})");
    EXPECT_EQ(Ui::performResourceSearch(project().sections().files, "name", std::vector<char>{'\0'}).size(), 0u);
}

TEST_F(UiPickers, TypingInTheListFiltersItAndAChoiceStoresTheKey) {
    bool chosen = false;
    // A choice is reported by the return value in the frame where it happens. The |= keeps it
    // while later frames of the same click return false.
    draw([&] {
        Scope object{ui.get(), "objects/1"};
        chosen |= ui->selectResource("mesh", "meshes");
    });
    imgui.frame();
    EXPECT_THAT(imgui.text(), testing::HasSubstr("cube"));
    imgui.click(imgui.itemCenter(id({"objects", "1", "mesh", "##val"})));
    ASSERT_TRUE(listOpen("mesh"));
    /* A new popup is laid out in its first frame and shown from the next; its search field has
       the keyboard from the one after */
    imgui.frame(2);
    EXPECT_THAT(imgui.text(), testing::ContainsRegex("- none -\ncube\nSphere\nCube.001\nMyCube\n"));

    // The search field is not clicked first: opening the list must give it the keyboard.
    imgui.type("CUBE");
    imgui.frame();
    // "- none -" is no record and stays in the list whatever the query is.
    EXPECT_THAT(imgui.text(), testing::ContainsRegex("- none -\ncube\nCube.001\nMyCube\n"));
    EXPECT_THAT(imgui.text(), testing::Not(testing::HasSubstr("Sphere")));
    EXPECT_FALSE(chosen);

    // Rows are addressed by key: "##13" is "MyCube", and its key, not its name, is stored.
    imgui.click(imgui.itemCenter(row("mesh", "##13")));
    EXPECT_TRUE(chosen);
    EXPECT_EQ(json("/objects/1/mesh"), "\"13\"");
    EXPECT_FALSE(listOpen("mesh"));
    ASSERT_EQ(changes().changes().size(), 1u);
}

TEST_F(UiPickers, RecordsTheFilterRejectsAreNotListed) {
    draw([&] {
        Scope object{ui.get(), "objects/1"};
        // The filter returns true for records to keep. "- none -" does not pass through it and
        // remains listed.
        ui->selectResource("mesh", "meshes", false, [](const ValueAccess& record) {
            return std::as_const(record).subValue("name").asString() != "Sphere";
        });
    });
    imgui.frame();
    imgui.click(imgui.itemCenter(id({"objects", "1", "mesh", "##val"})));
    imgui.frame(2);
    EXPECT_THAT(imgui.text(), testing::ContainsRegex("- none -\ncube\nCube.001\nMyCube\n"));
}

TEST_F(UiPickers, NoneStoresNullAndShowsAnEmptyId) {
    draw([&] {
        Scope object{ui.get(), "objects/1"};
        ui->selectResource("mesh", "meshes");
    });
    imgui.frame();
    const ImVec2 combo = imgui.itemCenter(id({"objects", "1", "mesh", "##val"}));
    imgui.click(combo);
    imgui.click(imgui.itemCenter(row("mesh", "- none -")));
    // The member stays and holds null; had it been removed, json() would say "missing".
    EXPECT_EQ(json("/objects/1/mesh"), "null");

    // The click on the row left the mouse there, so it goes back to the combo to bring up the
    // tooltip. The old key was "10", so a leftover would show as "id: 1".
    imgui.mouseMove(combo);
    imgui.frame(2);
    EXPECT_THAT(imgui.text(), testing::HasSubstr("- none -"));
    EXPECT_THAT(imgui.text(), testing::HasSubstr("id: "));
    EXPECT_THAT(imgui.text(), testing::Not(testing::HasSubstr("id: 1")));
}

TEST_F(UiPickers, EscapeClosesTheListWithoutAChange) {
    draw([&] {
        Scope object{ui.get(), "objects/1"};
        ui->selectResource("mesh", "meshes");
    });
    imgui.frame();
    imgui.click(imgui.itemCenter(id({"objects", "1", "mesh", "##val"})));
    ASSERT_TRUE(listOpen("mesh"));
    imgui.pressKey(ImGuiKey_Escape);
    EXPECT_FALSE(listOpen("mesh"));
    // Opening the list and leaving it must not write the old value again, which would add an entry
    // to the history.
    EXPECT_TRUE(changes().changes().empty());
}

TEST_F(UiPickers, PreviewShowsTheNameAndWarnsAboutUnknownKeys) {
    draw([&] {
        Scope object{ui.get(), "objects/1"};
        ui->selectResource("mesh", "meshes");
        ui->selectResource("stale", "meshes");
        // This picker stores a record's name where the other two store a key, which is why its
        // unknown value is treated differently below.
        ui->selectResourceName("parentName", "objects");
    });
    imgui.frame();
    const std::string& text = imgui.text();
    /* A known key shows its record's name, with no warning */
    EXPECT_THAT(text, testing::HasSubstr("mesh { cube }"));
    /* A key that names no record: the warning glyph and the key itself */
    EXPECT_THAT(text, testing::HasSubstr(std::string{IconWarning} + " stale { 99 }"));
    /* A name that names no record is no reference at all, without a warning */
    EXPECT_THAT(text, testing::HasSubstr("parentName { - none - }"));
    // The first and last occurrence coincide, so the stale picker's warning is the single one in
    // the frame.
    EXPECT_EQ(text.find(IconWarning), text.rfind(IconWarning));

    /* The glyph's tooltip, at the start of the stale picker's line */
    const ImRect combo = *imgui.itemRect(id({"objects", "1", "stale", "##val"}));
    // The glyph is no item with an ID to look up. Its position is put together from the left edge
    // of the window's content and the height of the combo on the same line.
    imgui.mouseMove({ImGui::FindWindowByName("Test")->ContentRegionRect.Min.x + 3.0f, combo.GetCenter().y});
    imgui.frame(2);
    EXPECT_THAT(imgui.text(), testing::HasSubstr("Unknown resource!"));
}

TEST_F(UiPickers, DroppedResourceIsStoredAndOtherKindsAreRefused) {
    // Captured by reference, so changing `kind` between two drags changes what the next frames
    // offer without a new draw function.
    std::string_view dragged = "21";
    std::string_view kind = "materials";
    draw([&] {
        ImGui::Button("source");
        Ui::resourceDragDropSource(kind, dragged, "Blue");
        Scope object{ui.get(), "objects/1"};
        ui->selectResource("material", "materials");
    });
    imgui.frame();
    const ImVec2 source = imgui.itemCenter(id({"source"}));
    const ImVec2 combo = imgui.itemCenter(id({"objects", "1", "material", "##val"}));

    // The mesh payload carries the key "21", which exists among the materials, so it is the kind
    // and not the key that gets it refused.
    kind = "meshes";
    dragAndDrop(source, combo);
    EXPECT_EQ(json("/objects/1/material"), "null");

    kind = "materials";
    dragAndDrop(source, combo);
    EXPECT_EQ(json("/objects/1/material"), "\"21\"");
    // One change after two drops: the refused one left no trace in the history.
    EXPECT_EQ(changes().changes().size(), 1u);
}

TEST_F(UiPickers, ObjectDroppedOnAPickerByNameStoresItsName) {
    draw([&] {
        ImGui::Button("source");
        Ui::resourceDragDropSource("objects", "2", "Light");
        Scope object{ui.get(), "objects/1"};
        // The last argument selects storing by name. The payload is for key "2", and the picker
        // stores that record's name, "Light".
        ui->selectObjectResource("other", editor->_editorData.resources->objects, true);
    });
    imgui.frame();
    dragAndDrop(imgui.itemCenter(id({"source"})), imgui.itemCenter(id({"objects", "1", "other", "##val"})));
    EXPECT_EQ(json("/objects/1/other"), "\"Light\"");
}

TEST_F(UiPickers, DropsOnTheWindowAndOnItems) {
    int windowDrops = 0;
    std::string itemDrop;
    draw([&] {
        ImGui::Button("source");
        Ui::resourceDragDropSource("meshes", "11", "Sphere");
        ImGui::Button("target");
        std::string_view payload;
        // Applies to the item drawn just before it, so it has to follow the "target" button
        // directly. The payload is copied into a string because the test reads it after the frame.
        if(Ui::acceptDragDropResources("meshes", payload)) itemDrop = payload;
        if(Ui::beginDragDropTargetWindow()) {
            if(ImGui::AcceptDragDropPayload("DND_MESH")) ++windowDrops;
            // EndDragDropTarget() may be called just when the matching begin call returned true,
            // hence its place inside the branch.
            ImGui::EndDragDropTarget();
        }
    });
    imgui.frame();
    const ImVec2 source = imgui.itemCenter(id({"source"}));
    dragAndDrop(source, imgui.itemCenter(id({"target"})));
    EXPECT_EQ(itemDrop, "11");
    // A drop that an item takes must not count for the window behind it as well.
    EXPECT_EQ(windowDrops, 0);
    // A point away from both buttons, so the window itself is the target.
    dragAndDrop(source, {500.0f, 400.0f});
    EXPECT_EQ(windowDrops, 1);
}

TEST_F(UiPickers, DragDropTypesPerSection) {
    const struct {
        const char* section;
        const char* type;
    } cases[]{{"meshes", "DND_MESH"}, {"textures", "DND_TEXTURE"}, {"shaders", "DND_SHADER"},
        {"materials", "DND_MATERIAL"}, {"images", "DND_IMAGE"}, {"animations", "DND_ANIMATION"},
        {"skins", "DND_SKIN"}, {"pipelines", "DND_PIPELINE"}, {"objects", "DND_OBJECT"}, {"fonts", "DND_FONT"}};
    for(const auto& c: cases) {
        SCOPED_TRACE(c.section);
        EXPECT_EQ(Ui::resourceToDragDropType(c.section), c.type);
    }
    // A section without a drag type aborts. The death test reads the message from standard error,
    // which is why the call runs inside onStandardError().
    LUMARA_EXPECT_ABORT(onStandardError([] { Ui::resourceToDragDropType("languages"); }),
        "Ui::acceptDragDropResources(): resource type languages unsupported.");
    // The same message through a picker shows that selectResource() refuses an unknown section in
    // the same way.
    LUMARA_EXPECT_ABORT(onStandardError([&] { ui->selectResource("mesh", "foo"); }),
        "Ui::acceptDragDropResources(): resource type foo unsupported.");
}

TEST_F(UiPickers, ObjectPickerWaitsForTheViewportPick) {
    const struct {
        bool byName;
        const char* expected;
    } cases[]{{false, "\"2\""}, {true, "\"Light\""}};
    for(const auto& c: cases) {
        SCOPED_TRACE(c.byName);
        // Each pass reloads the project, so both members are null again and the history is empty.
        load(Project);
        draw([&] {
            Scope object{ui.get(), "objects/1"};
            ui->selectObjectResource("target", editor->_editorData.resources->objects, c.byName);
            ui->selectObjectResource("other", editor->_editorData.resources->objects, c.byName);
        });
        imgui.frame();
        const ImVec2 first = imgui.itemCenter(id({"objects", "1", "target", IconEyedropper}));
        const ImVec2 second = imgui.itemCenter(id({"objects", "1", "other", IconEyedropper}));

        imgui.click(first);
        // The waiting picker is remembered by the ID of its own scope, without the button's label.
        // There is one such ID for all pickers, so at most one can wait.
        EXPECT_EQ(ui->_objectPickId, id({"objects", "1", "target"}));
        /* Clicking the second moves the wait there; the first's button no longer waits */
        imgui.click(second);
        EXPECT_EQ(ui->_objectPickId, id({"objects", "1", "other"}));

        const std::string picked = "2";
        // Takes the place of a click in the viewport. The field is a view, so `picked` must live
        // until the frame below has used it.
        ui->_pickedObject = picked;
        imgui.frame();
        EXPECT_EQ(json("/objects/1/other"), c.expected);
        // Both pickers are drawn in the frame that delivers the pick, but just the one whose ID is
        // waiting may take it.
        EXPECT_EQ(json("/objects/1/target"), "null");
        EXPECT_EQ(ui->_objectPickId, 0u);
        // Checks for a null pointer, not just for an empty view: the pick must be reset
        // completely, or a later frame could use it again.
        EXPECT_EQ(ui->_pickedObject.data(), nullptr);
    }
}

TEST_F(UiPickers, ListRowsShowTheThumbnailsOfTheirRecords) {
    // Maps the key "20" to 7, which makes "ma7" the thumbnail name of "Red". "Blue" has no such
    // entry.
    AssetCompilerTestAccess::maps(*editor->_assetCompiler).materials.emplace("20", 7);
    // 128 by 128 pixels of four bytes each, 65536 bytes, as the RGBA8 image view below needs.
    const std::vector<char> pixels(128*128*4, char(200));
    thumbnails->setThumbnail("ma7", ImageView2D{PixelFormat::RGBA8Unorm, {128, 128}, std::span<const char>{pixels}});
    draw([&] {
        Scope object{ui.get(), "objects/1"};
        ui->selectResource("material", "materials");
    });
    imgui.frame();
    imgui.click(imgui.itemCenter(id({"objects", "1", "material", "##val"})));
    ASSERT_TRUE(listOpen("material"));
    imgui.frame();

    /* One image of the atlas: "Red" has thumbnail ma7, "Blue" none (ma0 was never written) */
    const ImTextureID slice = ImTextureID(std::intptr_t(thumbnails->atlasSlice(0).id()));
    // ImGui starts a new draw command when the texture changes, so a thumbnail shows up as a
    // command bound to the atlas slice, apart from the text drawn with the font texture.
    int images = 0;
    const ImDrawData* drawData = ImGui::GetDrawData();
    for(int i = 0; i != drawData->CmdListsCount; ++i)
        for(const ImDrawCmd& command: drawData->CmdLists[i]->CmdBuffer)
            if(command.TextureId == slice) ++images;
    EXPECT_EQ(images, 1);
}

TEST_F(UiPickers, FolderInsideTheProjectIsStoredRelative) {
    const std::string root = projectRoot.path().string();
    // A folder counts as inside by whole path components. With a root of /p, "/p/a/b" becomes
    // "a/b", but "/p2/x" stays absolute although it begins with the same characters. The root
    // itself becomes ".", and an empty answer means the dialog was cancelled and leaves the value
    // alone.
    const struct {
        const char* name;
        std::string chosen;
        std::string expected;
    } cases[]{
        {"inside", root + "/assets", "\"assets\""},
        {"nested", root + "/a/b", "\"a/b\""},
        {"sibling sharing the name's start", root + "2/x", "\"" + root + "2/x\""},
        {"the project folder", root, "\".\""},
        {"cancelled", "", "\"\""},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        load(Project);
        dialogs.folder = c.chosen;
        draw([&] {
            Scope object{ui.get(), "objects/1"};
            ui->selectFolder("Output", "folder");
        });
        imgui.frame();
        imgui.click(imgui.itemCenter(id({"objects", "1", "folder", "..."})));
        EXPECT_EQ(json("/objects/1/folder"), c.expected);
        ASSERT_FALSE(dialogs.asked.empty());
        // The stored folder is empty in each pass, so the dialog starts at the project root.
        EXPECT_EQ(dialogs.asked.back(), "folder 'Output' '" + root + "'");
    }
}

/* A folder inside the project is made for the dialog to start in; one a value names outside it is
   not made */
TEST_F(UiPickers, FolderDialogStartsAtTheStoredFolderAndCreatesIt) {
    TestSupport::TemporaryFolder elsewhere;
    const std::string root = projectRoot.path().string();
    const std::string absolute = (elsewhere.path()/"made"/"here").string();
    // `start` is the path the dialog must be given: a relative value is appended to the root, an
    // absolute one is used as it is. "../x" is relative but leads out of the project, so no folder
    // is made for it.
    const struct {
        std::string stored;
        std::string start;
        bool made;
    } cases[]{{"out/sub", root + "/out/sub", true}, {absolute, absolute, false}, {"../x", root + "/../x", false}};
    for(const auto& c: cases) {
        SCOPED_TRACE(c.stored);
        load(std::string{R"({"objects": {"1": {"folder": ")"} + c.stored + "\"}}}");
        draw([&] {
            Scope object{ui.get(), "objects/1"};
            ui->selectFolder("Output", "folder");
        });
        imgui.frame();
        imgui.click(imgui.itemCenter(id({"objects", "1", "folder", "..."})));
        EXPECT_EQ(dialogs.asked.back(), "folder 'Output' '" + c.start + "'");
        EXPECT_EQ(std::filesystem::is_directory(c.start), c.made);
        // The dialog answers with an empty string here, so it counts as cancelled. Making the
        // start folder must not show up as a project change.
        EXPECT_TRUE(changes().changes().empty());
    }
}

TEST_F(UiPickers, TypedFolderCommitsWhenTheFieldIsLeft) {
    bool committed = false;
    draw([&] {
        Scope object{ui.get(), "objects/1"};
        committed |= ui->selectFolder("Output", "folder");
    });
    imgui.frame();
    imgui.click(imgui.itemCenter(id({"objects", "1", "folder", "##val"})));
    imgui.type("build");
    imgui.frame();
    // The text is still in the field at this point; the project keeps its old value until the
    // focus goes.
    EXPECT_EQ(json("/objects/1/folder"), "\"\"");
    // A click far from the field takes the focus away, which is what commits the text.
    imgui.click({1000.0f, 700.0f});
    EXPECT_TRUE(committed);
    EXPECT_EQ(json("/objects/1/folder"), "\"build\"");
}

TEST_F(UiPickers, FileSelectCommitsTypedTextAndDialogChoices) {
    bool result = false;
    draw([&] {
        Scope object{ui.get(), "objects/1"};
        result |= ui->fileSelect("file", "Choose", {"Text", "*.txt"});
    });
    imgui.frame();
    imgui.click(imgui.itemCenter(id({"objects", "1", "file", "##value"})));
    // The character goes to the end of the present text, so "a.txt" becomes "a.txtx" when the
    // field is left.
    imgui.type("x");
    imgui.frame();
    EXPECT_EQ(json("/objects/1/file"), "\"a.txt\"");
    imgui.click({1000.0f, 700.0f});
    EXPECT_TRUE(result);
    EXPECT_EQ(json("/objects/1/file"), "\"a.txtx\"");
    // Typing and leaving the field make one change, not one for each frame or key.
    EXPECT_EQ(changes().changes().size(), 1u);

    // Cleared so that the true expected below can come from the dialog and not from the typed
    // text.
    result = false;
    // The picker holds one file: the first answer is stored and the second ignored.
    dialogs.files = {"/docs/b.txt", "/docs/c.txt"};
    imgui.click(imgui.itemCenter(id({"objects", "1", "file", "..."})));
    EXPECT_TRUE(result);
    EXPECT_EQ(json("/objects/1/file"), "\"/docs/b.txt\"");
    // The recorded request ends with the flag for multiple choice, here false, and then the
    // filters in the order they were passed.
    EXPECT_THAT(dialogs.asked.back(), testing::EndsWith("false 'Text' '*.txt'"));
}

}
