/* The project browser's window in headless frames over a temporary project folder: the tree, the
   grid with its icons, search and selection, the menus, the deletion popup and navigation. */

#include "ProjectBrowserFixture.h"

#include "SystemTestHelpers.h"
#include "LumaraEditor/Views/ProjectBrowser/ProjectBrowserIcons.h"

using namespace LumaraEngine;
namespace Icons = ProjectBrowserIcons;

namespace {

using ProjectBrowserTest = ProjectBrowserFixture;

// Menu entries are looked up by hashing their visible text, so the glyph, the single space and the
// words must match what the view draws; a different separator would give another ID and the lookup
// would find nothing.
std::string label(const char* icon, std::string_view text) { return std::string{icon} + " " + std::string{text}; }

}

TEST_F(ProjectBrowserTest, FirstFrameListsTheProjectRoot) {
    make({"js/", "image.png", "README"});
    imgui.frame();
    ASSERT_NE(view->_root, nullptr);
    EXPECT_EQ(view->_root->path, root());
    // The current folder is compared by address, since it points into the tree that `_root` owns
    // and is not a copy with an equal path.
    EXPECT_EQ(view->_currentFolder, view->_root.get());
    EXPECT_EQ(entries(), (std::vector<std::string>{"README", "image.png", "js"}));
    /* The root's subdirectories are read as its open node draws */
    ASSERT_EQ(view->_root->subdirectories.size(), 1u);
    EXPECT_EQ(view->_root->subdirectories[0].relativePath, "js");
    EXPECT_EQ(view->_root->subdirectories[0].parent, view->_root.get());
}

TEST_F(ProjectBrowserTest, IconsFollowTheNameBeforeTheKind) {
    // "x.png/" is a folder whose name ends like an image and is expected to get the image icon,
    // while "folder/" falls back to its kind. "README" has no extension and gets the plain file
    // icon; "photo.JPG" shows that the extension's case does not matter.
    make({"x.png/", "folder/", "README", "scene.glb", "song.ogg", "main.ts", "font.ttf", "imgui.ini", "photo.JPG"});
    imgui.frame();
    const std::pair<const char*, const char*> cases[]{
        {"x.png", Icons::Image}, {"folder", Icons::Folder}, {"README", Icons::File}, {"scene.glb", Icons::Scene},
        {"song.ogg", Icons::Audio}, {"main.ts", Icons::Code}, {"font.ttf", Icons::Font}, {"imgui.ini", Icons::Settings},
        {"photo.JPG", Icons::Image}};
    for(const auto& [name, icon]: cases) {
        SCOPED_TRACE(name);
        const int index = entryIndex(name);
        // Stops before the cast below: a negative index turned into std::size_t would become a
        // huge position outside `_files`.
        ASSERT_GE(index, 0);
        EXPECT_STREQ(view->_files[std::size_t(index)].icon, icon);
    }
}

TEST_F(ProjectBrowserTest, SearchFiltersTheGridIgnoringCase) {
    make({"image.png", "other.jpg"});
    // The child window and the items' rectangles exist once a frame has drawn them, so frames run
    // before anything is looked up or clicked.
    imgui.frame(2);
    ImGuiWindow* column = child("File Column");
    ASSERT_NE(column, nullptr);
    // The field's ID is hashed from the column's ID through the "##menubar" scope, so the path has
    // to repeat the order in which the view pushes its IDs.
    imgui.click(imgui.itemCenter(Harness::id({"##menubar", "##filesearch"}, column->ID)));
    imgui.type("PNG");
    imgui.frame(2);
    EXPECT_STREQ(view->_searchBuffer, "PNG");
    // An item that the last frames did not draw has no rectangle, which is how the test tells a
    // filtered entry from a listed one.
    EXPECT_TRUE(imgui.itemRect(cellId("image.png")));
    EXPECT_FALSE(imgui.itemRect(cellId("other.jpg")));
}

TEST_F(ProjectBrowserTest, HiddenEntriesAndTheParentEntry) {
    make({"sub/", ".hidden"});
    imgui.frame(2);
    EXPECT_FALSE(imgui.itemRect(cellId(".hidden")));
    /* ".." shows below the root only */
    EXPECT_FALSE(imgui.itemRect(cellId("..")));
    // Setting the member alone does not list the folder; `updateFiles()` has to follow, or the
    // grid would go on showing the root's entries.
    view->_currentFolder = view->findDirectory(path("sub"));
    view->updateFiles(*view->_currentFolder);
    imgui.frame();
    ASSERT_TRUE(imgui.itemRect(cellId("..")));

    /* Double-clicking ".." goes to the parent; at the root nothing changes */
    imgui.doubleClick(imgui.itemCenter(cellId("..")));
    imgui.frame();
    EXPECT_EQ(view->_currentFolder, view->_root.get());
    // The second double click happens at the root, where the check above found no ".." cell while
    // hidden entries were off. They are switched on and the folder is listed again so that there
    // is a cell to aim at.
    view->_showHidden = true;
    view->updateFiles(*view->_currentFolder);
    imgui.frame();
    imgui.doubleClick(imgui.itemCenter(cellId("..")));
    imgui.frame();
    EXPECT_EQ(view->_currentFolder, view->_root.get());
}

TEST_F(ProjectBrowserTest, DoubleClickOnAFolderEntersIt) {
    make({"models/a.glb"});
    imgui.frame(2);
    imgui.doubleClick(imgui.itemCenter(cellId("models")));
    imgui.frame();
    ASSERT_NE(view->_currentFolder, nullptr);
    EXPECT_EQ(view->_currentFolder->path, path("models"));
    EXPECT_EQ(view->_selection.kind, ProjectBrowser::Selection::Folder);
    EXPECT_EQ(entries(), std::vector<std::string>{"a.glb"});
}

TEST_F(ProjectBrowserTest, NewFolderTakesTheNextFreeNameAndStartsRenaming) {
    // The plain name is taken beforehand, so the new folder has to get a number: with "new-folder"
    // present, the first candidate is "new-folder-0".
    make({"new-folder/"});
    imgui.frame(2);
    ImGuiWindow* column = child("File Column");
    ASSERT_NE(column, nullptr);
    /* Right click into empty space of the column, then the menu entry */
    imgui.click({column->Rect().Min.x + 400.0f, column->Rect().Max.y - 40.0f}, ImGuiMouseButton_Right);
    imgui.click(imgui.itemCenter(menuItem("File Column", "FileColumnMenu", label(Icons::NewFolder, "New Folder"))));
    imgui.frame();
    EXPECT_TRUE(exists("new-folder-0"));
    // `_renamingIndex` is a position in `_files` and -1 when nothing is renamed. The new folder
    // must therefore be listed before renaming can start on it, and the assertion keeps -1 out of
    // the index below.
    ASSERT_GE(view->_renamingIndex, 0);
    EXPECT_EQ(view->_files[std::size_t(view->_renamingIndex)].name, "new-folder-0");
    EXPECT_STREQ(view->_renameBuffer, "new-folder-0");
}

/* In the editor's fonts, whose icons are taller than a line of text: the rows of an entry's menu
   are far enough apart that no icon runs into the next row */
TEST_F(ProjectBrowserTest, EntryMenuRowsLeaveRoomForTheirIcons) {
    const std::string fonts = (TestSupport::sourceDirectory()/"data"/"fonts").string();
    // Pairs of first and last codepoint, ended by a zero. The array is static because ImGui keeps
    // the pointer and reads the ranges later, when the font atlas is built.
    static const ImWchar IconRanges[]{0xF000, 0xF941, 0};
    ASSERT_TRUE(imgui.loadFont(fonts + "/DejaVuSans.ttf", 14.0f));
    ASSERT_TRUE(imgui.loadFont(fonts + "/fa-solid-900.ttf", 15.0f, IconRanges, true));
    make({"notes.txt"});
    imgui.frame(2);
    imgui.click(imgui.itemCenter(cellId("notes.txt")), ImGuiMouseButton_Right);
    ImGuiWindow* column = child("File Column");
    ASSERT_NE(column, nullptr);
    // A popup is a window of its own, named after the popup's ID. That ID is hashed from the
    // column through the entry's name, and the rows below are then hashed from the popup window's
    // ID instead of the column's.
    const std::string popup = Harness::popupWindowName(Harness::id({"notes.txt", "EntryMenu"}, column->ID));
    const std::pair<const char*, const char*> rows[]{
        {Icons::Pen, "Edit"}, {Icons::Cursor, "Rename"}, {Icons::Trash, "Delete"}, {Icons::Folder, "Show in Folder"}};
    // Empty for the first row, which has no row above it to be compared with.
    std::optional<float> previousTop;
    float previousIconHeight = 0.0f;
    for(const auto& [icon, text]: rows) {
        SCOPED_TRACE(text);
        const std::optional<ImRect> row = imgui.itemRect(Harness::id({label(icon, text)}, Harness::windowId(popup)));
        ASSERT_TRUE(row);
        unsigned codepoint = 0;
        ImTextCharFromUtf8(&codepoint, icon, nullptr);
        // The lookup without fallback returns null for a glyph the font lacks. The ordinary lookup
        // would hand back a substitute, and the test would then measure the wrong height.
        const ImFontGlyph* glyph = ImGui::GetFont()->FindGlyphNoFallback(ImWchar(codepoint));
        ASSERT_NE(glyph, nullptr);
        // Compares the distance between two row tops with the icon of the upper row: an icon 15
        // pixels high in a row starting at y = 100 requires the next row to start at 115 or lower.
        if(previousTop) EXPECT_GE(row->Min.y - *previousTop, previousIconHeight);
        previousTop = row->Min.y;
        previousIconHeight = glyph->Y1 - glyph->Y0;
    }
}

TEST_F(ProjectBrowserTest, TemplateEntriesDependOnTheFolderName) {
    make({"shaders/", "plugins/", "js/"});
    imgui.frame(2);
    // Each folder is paired with both template entries and whether its menu offers them, so a
    // missing entry and a surplus one both fail. "js" stands for a folder that offers neither.
    const std::pair<const char*, std::vector<std::pair<std::string, bool>>> cases[]{
        {"shaders", {{label(Icons::Star, "New Shader"), true}, {label(Icons::Plug, "New Plugin"), false}}},
        {"plugins", {{label(Icons::Star, "New Shader"), false}, {label(Icons::Plug, "New Plugin"), true}}},
        {"js", {{label(Icons::Star, "New Shader"), false}, {label(Icons::Plug, "New Plugin"), false}}},
    };
    for(const auto& [folder, items]: cases) {
        SCOPED_TRACE(folder);
        view->_currentFolder = view->findDirectory(path(folder));
        view->updateFiles(*view->_currentFolder);
        imgui.frame();
        ImGuiWindow* column = child("File Column");
        ASSERT_NE(column, nullptr);
        // The point lies well to the right of the first cells and above the column's lower edge,
        // so the click meets empty space and opens the column's menu, not that of an entry.
        imgui.click({column->Rect().Min.x + 400.0f, column->Rect().Max.y - 40.0f}, ImGuiMouseButton_Right);
        for(const auto& [item, offered]: items)
            EXPECT_EQ(bool(imgui.itemRect(menuItem("File Column", "FileColumnMenu", item))), offered) << item;
        // Closes the menu, so that the next folder's right click does not meet a popup left open
        // by this one.
        imgui.pressKey(ImGuiKey_Escape);
    }
}

TEST_F(ProjectBrowserTest, DeletingARangeAsksWithTheCountAndTrashesIt) {
    make({"a.txt", "b.txt", "c.txt", "d.txt"});
    // With folders left out of the listing, the positions 0 to 3 in `_files` belong to the four
    // text files.
    view->_showDirectories = false;
    imgui.frame(2);
    ASSERT_EQ(view->_files.size(), 4u);
    // The names are read from the listing instead of assuming its order, and copied because the
    // deletion lists the folder anew.
    const std::string first = view->_files[0].name, third = view->_files[2].name, fourth = view->_files[3].name;
    imgui.click(imgui.itemCenter(cellId(first)));
    imgui.setModifiers(Harness::Shift);
    imgui.click(imgui.itemCenter(cellId(third)));
    imgui.setModifiers(0);
    // The bounds are half open: clicking position 0 and Shift-clicking position 2 gives {0, 3},
    // which covers 0, 1 and 2, hence the "3 files" in the question.
    EXPECT_EQ(view->_selection.fileBounds(), (std::pair<int, int>{0, 3}));

    KeyEvent del{261, 0, false};
    // The key goes straight to the view's handler and not through ImGui's input; the frames after
    // it draw the popup.
    view->keyPressEvent(del);
    imgui.frame(2);
    EXPECT_THAT(imgui.text(), testing::HasSubstr("Are you sure you want to delete 3 files?"));
    imgui.click(imgui.itemCenter(itemIn("Confirm Delete", label(Icons::Trash, "Delete"))));
    imgui.frame();
    std::vector<std::string> expected{"a.txt", "b.txt", "c.txt", "d.txt"};
    // Erasing the one survivor keeps the remaining names sorted, whichever file the listing had
    // put last.
    expected.erase(std::find(expected.begin(), expected.end(), fourth));
    EXPECT_EQ(trashed(), expected);
    EXPECT_EQ(entries(), std::vector<std::string>{fourth});
}

TEST_F(ProjectBrowserTest, DeletingOneEntryAsksWithItsNameAndEscapeCancels) {
    make({"only.txt"});
    imgui.frame(2);
    imgui.click(imgui.itemCenter(cellId("only.txt")));
    KeyEvent del{261, 0, false};
    view->keyPressEvent(del);
    imgui.frame(2);
    EXPECT_THAT(imgui.text(), testing::HasSubstr("Are you sure you want to delete\n\"only.txt\"?"));
    imgui.pressKey(ImGuiKey_Escape);
    imgui.frame();
    // An empty range, with both ends equal, means that no deletion is pending. Cancelling has to
    // reset it as well as close the popup.
    EXPECT_EQ(view->_deletingRange.first, view->_deletingRange.second);
    EXPECT_TRUE(exists("only.txt"));
    EXPECT_TRUE(trashed().empty());
}

TEST_F(ProjectBrowserTest, MarksByPositionLastOnlyWhileTheListingStaysTheSame) {
    make({"keep.txt"});
    view->_showDirectories = false;
    imgui.frame(2);
    imgui.click(imgui.itemCenter(cellId("keep.txt")));
    KeyEvent del{261, 0, false}, f2{291, 0, false};
    view->keyPressEvent(del);
    imgui.frame(2);
    ASSERT_THAT(imgui.text(), testing::HasSubstr("Are you sure you want to delete\n\"keep.txt\"?"));

    /* Listed again as it was: the dialog still names the file */
    view->refreshCurrentFolder();
    imgui.frame(2);
    EXPECT_THAT(imgui.text(), testing::HasSubstr("Are you sure you want to delete\n\"keep.txt\"?"));

    /* Another program replaces the file meanwhile: the watch lists the folder anew, and the place
       the dialog meant holds another file now */
    std::filesystem::remove(path("keep.txt"));
    make({"other.txt"});
    // Several frames pass so that the watch's report can arrive, the folder be listed again and
    // the popup close.
    imgui.frame(3);
    ASSERT_EQ(entries(), std::vector<std::string>{"other.txt"});
    EXPECT_THAT(imgui.text(), testing::Not(testing::HasSubstr("Are you sure")));
    // Called directly to show that the pending range itself is gone, not just its dialog. A range
    // still covering position 0 would now trash "other.txt", a file the user was not asked about.
    view->commitDeleting();
    EXPECT_TRUE(trashed().empty());
    EXPECT_TRUE(exists("other.txt"));
    EXPECT_FALSE(view->_hasSelection);

    /* A rename in progress goes the same way, its buffer with it */
    imgui.click(imgui.itemCenter(cellId("other.txt")));
    view->keyPressEvent(f2);
    ASSERT_EQ(view->_renamingIndex, 0);
    make({"third.txt"});
    imgui.frame(3);
    EXPECT_EQ(view->_renamingIndex, -1);
    // Committing after the cancellation must do nothing: an index kept from the old listing could
    // rename whichever file holds that position now.
    view->commitRenaming();
    EXPECT_EQ(entries(), (std::vector<std::string>{"other.txt", "third.txt"}));
}

TEST_F(ProjectBrowserTest, DeletingTheCurrentFolderMakesItsParentCurrent) {
    make({"a/b/"});
    imgui.frame();
    view->_currentFolder = view->findDirectory(path("a/b"));
    ASSERT_NE(view->_currentFolder, nullptr);
    // Starting and committing are called without a frame between them, so this covers the deletion
    // itself and not its dialog.
    view->startDeleting(*view->_currentFolder);
    view->commitDeleting();
    // `_currentFolder` points to a node of the tree, and the deleted folder's node goes away with
    // it. The pointer has to move to the parent "a", or later frames would draw from a node that
    // no longer exists.
    ASSERT_NE(view->_currentFolder, nullptr);
    EXPECT_EQ(view->_currentFolder->path, path("a"));
    EXPECT_EQ(trashed(), std::vector<std::string>{"b"});
    EXPECT_FALSE(exists("a/b"));
}

TEST_F(ProjectBrowserTest, ClickingATreeNodeMakesItCurrent) {
    make({"js/main.js"});
    imgui.frame(2);
    ImGuiWindow* tree = child("Directory Column");
    ASSERT_NE(tree, nullptr);
    // Tree nodes nest their IDs by name, so the path runs from the root's name to "js".
    const ImGuiID node = Harness::id({view->_root->name, "js"}, tree->ID);
    imgui.click(imgui.itemCenter(node));
    imgui.frame();
    EXPECT_EQ(view->_currentFolder->path, path("js"));
    EXPECT_EQ(entries(), std::vector<std::string>{"main.js"});
}

TEST_F(ProjectBrowserTest, DraggingAnEntryOntoAFolderCellMovesIt) {
    make({"target/", "moved.txt"});
    imgui.frame(2);
    imgui.dragAndDrop(imgui.itemCenter(cellId("moved.txt")), imgui.itemCenter(cellId("target")));
    imgui.frame();
    EXPECT_TRUE(exists("target/moved.txt"));
    EXPECT_FALSE(exists("moved.txt"));
}

TEST_F(ProjectBrowserTest, AnotherProjectRebuildsTheTreeAndForgetsThumbnails) {
    make({"a/"});
    imgui.frame();
    // Requests a thumbnail under the old project, so that the last check looks for something that
    // had been asked for before the switch.
    view->_thumbnails->thumbnailPos("some/image.png");
    TestSupport::TemporaryFolder other;
    std::filesystem::create_directories(other.path()/"b");
    // Nothing but the project's root changes here; the view has to notice it by itself while
    // drawing the next frame.
    editor->_editorData.projectData->setRoot(other.path().string());
    imgui.frame();
    EXPECT_EQ(view->_root->path, root());
    EXPECT_EQ(entries(), std::vector<std::string>{"b"});
    EXPECT_FALSE(view->_thumbnails->hasThumbnail("some/image.png"));
}

TEST_F(ProjectBrowserTest, KeysRenameAndCancel) {
    make({"entry.txt"});
    imgui.frame(2);
    imgui.click(imgui.itemCenter(cellId("entry.txt")));
    KeyEvent f2{291, 0, false}, escape{256, 0, false};
    view->keyPressEvent(f2);
    EXPECT_EQ(view->_renamingIndex, entryIndex("entry.txt"));
    EXPECT_STREQ(view->_renameBuffer, "entry.txt");
    view->keyPressEvent(escape);
    EXPECT_EQ(view->_renamingIndex, -1);

    /* A new listing cancels the thumbnail job that has not ended: with every worker busy, the
       listing's job stays queued until the next listing */
    JobSystem& jobs = *editor->_jobSystem;
    // Occupies the workers so that the job queued below cannot finish early; a job that had
    // already ended would leave nothing to cancel.
    BusyWorkers busy{jobs};
    ASSERT_TRUE(busy.started);
    view->updateFiles(*view->_currentFolder);
    // The number is saved because the next listing overwrites `_thumbnailJob` with that of its own
    // job.
    const int thumbnails = view->_thumbnailJob;
    ASSERT_FALSE(jobs.hasEnded(thumbnails));
    view->updateFiles(*view->_currentFolder);
    EXPECT_NE(view->_thumbnailJob, thumbnails);
    EXPECT_TRUE(jobs.isCancelRequested(thumbnails));
    EXPECT_FALSE(jobs.isCancelRequested(view->_thumbnailJob));
    // The workers must be freed before waiting, since the jobs still queued cannot run until then.
    busy.release();
    finishJobs();
}

TEST_F(ProjectBrowserTest, TreeMenuRefreshesRenamesDeletesAndShowsInTheFolder) {
    /* A stand-in opener records what "Show in Folder" gives it */
    SystemTest::FakePrograms programs;
    const std::filesystem::path openLog = userData.path()/"open.log";
    // The script writes each argument followed by a zero byte, so a path containing spaces still
    // reads back as one field. It has to be in place before the menu entry starts the program.
    programs.add("xdg-open", "printf '%s\\0' \"$@\" > '" + openLog.string() + "'");
    make({"a/inner.txt", "b/", "c/", "d/"});
    imgui.frame(2);
    ImGuiWindow* tree = child("Directory Column");
    ASSERT_NE(tree, nullptr);
    /* A right click makes the node current and opens the menu */
    const auto menuOn = [&](std::string_view folder) {
        imgui.click(imgui.itemCenter(Harness::id({view->_root->name, folder}, tree->ID)), ImGuiMouseButton_Right);
        imgui.frame();
        ASSERT_NE(view->_currentFolder, nullptr);
        EXPECT_EQ(view->_currentFolder->path, path(std::string{folder}));
    };
    const auto choose = [&](const char* icon, std::string_view text) {
        imgui.click(imgui.itemCenter(menuItem("Directory Column", "DirectoryMenu", label(icon, text))));
        imgui.frame();
    };

    /* Refresh shows an entry made while nothing watched the folder */
    menuOn("a");
    // With the watches removed, the file made next goes unnoticed. The listing checked below stays
    // old, which proves that the later change comes from the menu's Refresh.
    for(const int id: view->_watchIds) editor->_fileWatch->remove(id);
    make({"a/made.txt"});
    imgui.frame(2);
    EXPECT_EQ(entries(), std::vector<std::string>{"inner.txt"});
    choose(Icons::Refresh, "Refresh");
    EXPECT_EQ(entries(), (std::vector<std::string>{"inner.txt", "made.txt"}));

    /* Rename puts the node's name into its field; Enter renames the folder */
    menuOn("b");
    choose(Icons::Pen, "Rename");
    ASSERT_NE(view->_renamingFolder, nullptr);
    EXPECT_EQ(view->_renamingFolder->path, path("b"));
    EXPECT_STREQ(view->_renameBuffer, "b");
    // The name is a single character, so one Backspace empties the field before the new name is
    // typed.
    imgui.pressKey(ImGuiKey_Backspace);
    imgui.type("renamed");
    imgui.frame();
    imgui.pressKey(ImGuiKey_Enter);
    imgui.frame();
    EXPECT_TRUE(exists("renamed"));
    EXPECT_FALSE(exists("b"));

    /* Show in Folder opens the folder holding the node */
    menuOn("c");
    choose(Icons::Folder, "Show in Folder");
    // The opener receives exactly one argument, the parent of "c", and not the path of "c" itself.
    EXPECT_EQ(SystemTest::readFields(openLog), std::vector<std::string>{root()});

    /* Delete asks with the folder's path, then moves it to the trash */
    menuOn("d");
    choose(Icons::Trash, "Delete");
    imgui.frame();
    // A folder is named by its full path in the question, whereas an entry deleted from the grid
    // is named by its file name.
    EXPECT_THAT(imgui.text(), testing::HasSubstr("Are you sure you want to delete\n\"" + path("d") + "\"?"));
    imgui.click(imgui.itemCenter(itemIn("Confirm Delete", label(Icons::Trash, "Delete"))));
    imgui.frame();
    EXPECT_EQ(trashed(), std::vector<std::string>{"d"});
    EXPECT_FALSE(exists("d"));
    // The right click had made "d" current, so deleting it has to move the current folder up to
    // the root.
    EXPECT_EQ(view->_currentFolder, view->_root.get());
}

TEST_F(ProjectBrowserTest, ShowDirectoriesToggleListsOrHidesFolders) {
    make({"folder/", "file.txt"});
    imgui.frame(2);
    EXPECT_EQ(entries(), (std::vector<std::string>{"file.txt", "folder"}));
    ImGuiWindow* column = child("File Column");
    ASSERT_NE(column, nullptr);
    const ImGuiID toggle = Harness::id({"##menubar", "show directories"}, column->ID);
    imgui.click(imgui.itemCenter(toggle));
    imgui.frame();
    EXPECT_FALSE(view->_showDirectories);
    EXPECT_EQ(entries(), std::vector<std::string>{"file.txt"});
    imgui.click(imgui.itemCenter(toggle));
    imgui.frame();
    EXPECT_EQ(entries(), (std::vector<std::string>{"file.txt", "folder"}));
}

TEST_F(ProjectBrowserTest, SearchAndSwitchesNeverOverlapAndTheGridStartsBelowThem) {
    make({"entry.txt"});
    imgui.frame(2);
    ImGuiWindow* column = child("File Column");
    ASSERT_NE(column, nullptr);
    /* What the display holds beside the file column: the tree column and the table's padding */
    const float besideColumn = ImGui::GetIO().DisplaySize.x - column->Size.x;
    const std::pair<const char*, ImGuiID> items[]{
        {"search field", Harness::id({"##menubar", "##filesearch"}, column->ID)},
        {"show directories", Harness::id({"##menubar", "show directories"}, column->ID)},
        {"show hidden", Harness::id({"##menubar", "show hidden"}, column->ID)}};
    /* The file column from wide down to narrower than the field and the switches together */
    for(const float width: {1920.0f, 1080.0f, 600.0f, 400.0f, 300.0f, 240.0f, 180.0f}) {
        SCOPED_TRACE(width);
        ImGui::GetIO().DisplaySize = {width + besideColumn, 500.0f};
        imgui.frame(2);
        // Makes sure that the column really has the intended width; otherwise the checks below
        // would test some other layout.
        ASSERT_NEAR(column->Size.x, width, 0.5f);
        std::vector<ImRect> rects;
        for(const auto& [label, item]: items) {
            const std::optional<ImRect> rect = imgui.itemRect(item);
            ASSERT_TRUE(rect) << label;
            EXPECT_GE(rect->Min.x, column->Pos.x) << label << " leaves the column";
            EXPECT_LE(rect->Max.x, column->Pos.x + column->Size.x) << label << " leaves the column";
            // Each rectangle is compared with those collected before it, so the three items are
            // checked in three pairs. `rects` fills in the order of `items`, which lets the index
            // `i` name the other item.
            for(std::size_t i = 0; i != rects.size(); ++i)
                EXPECT_FALSE(rect->Overlaps(rects[i])) << label << " overlaps " << items[i].first;
            rects.push_back(*rect);
        }
        // Holds down to the narrowest column: at 180 pixels the field still keeps 100, so the
        // switches have to give way to it.
        EXPECT_GE(rects[0].GetWidth(), 100.0f) << "the search field is too narrow to use";
        const std::optional<ImRect> cell = imgui.itemRect(cellId("entry.txt"));
        ASSERT_TRUE(cell);
        for(std::size_t i = 0; i != rects.size(); ++i)
            EXPECT_GE(cell->Min.y, rects[i].Max.y) << "the grid starts over the " << items[i].first;
        /* The switch works on whichever row it sits */
        imgui.click(imgui.itemCenter(items[2].second));
        imgui.frame();
        EXPECT_TRUE(view->_showHidden);
        // The second click restores the switch, so that the next width starts with hidden entries
        // off again.
        imgui.click(imgui.itemCenter(items[2].second));
        imgui.frame();
        EXPECT_FALSE(view->_showHidden);
    }
}

TEST_F(ProjectBrowserTest, LosingTheFocusCancelsRenaming) {
    make({"entry.txt"});
    imgui.frame(2);
    imgui.click(imgui.itemCenter(cellId("entry.txt")));
    KeyEvent f2{291, 0, false};
    view->keyPressEvent(f2);
    // Draws the rename field once before the focus is taken away, so that a rename already on
    // screen is what gets cancelled.
    imgui.frame();
    ASSERT_EQ(view->_renamingIndex, entryIndex("entry.txt"));
    /* Another window takes the focus */
    ImGui::FocusWindow(nullptr);
    // The view learns of the lost focus when it is drawn again, so the checks need this frame.
    imgui.frame();
    EXPECT_FALSE(view->focused);
    EXPECT_EQ(view->_renamingIndex, -1);
    EXPECT_TRUE(exists("entry.txt"));
}
