/* The project browser's file operations over a temporary project folder: renaming, templates,
   moving and exporting never replace an existing entry nor leave their folder; the project root
   stays; no pointer into discarded tree nodes survives a re-read or a folder rename. */

#include "ProjectBrowserFixture.h"

#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/SceneEditing.h"
#include "LumaraEditor/Views/ProjectBrowser/ProjectBrowserTemplates.h"
#include "LumaraEditor/Views/ProjectBrowser/SafeFiles.h"

using namespace LumaraEngine;

namespace {

using ProjectBrowserFileOperationsTest = ProjectBrowserFixture;
using TemplateType = ProjectBrowser::TemplateType;

// Puts `text` into one of the view's input buffers as if it had been typed. Clearing first removes
// the rest of a longer name and ends the new one with a NUL, so the text may have at most 127
// characters.
void setBuffer(char (&buffer)[128], std::string_view text) {
    std::fill(std::begin(buffer), std::end(buffer), '\0');
    std::copy(text.begin(), text.end(), buffer);
}

}

TEST(ProjectBrowserSafeFiles, NamesAreOnePathComponent) {
    // Three dots are an ordinary name, unlike one or two. A backslash counts as a separator on
    // this platform too. The explicit length keeps the NUL inside the last name, where a plain
    // literal would end at "a".
    const std::pair<std::string_view, bool> cases[]{
        {"name.js", true}, {".hidden", true}, {"with space", true}, {"...", true},
        {"", false}, {".", false}, {"..", false}, {"a/b", false}, {"/", false}, {"a\\b", false},
        {std::string_view{"a\0b", 3}, false}};
    for(const auto& [name, valid]: cases) {
        SCOPED_TRACE(std::string{name});
        EXPECT_EQ(isSinglePathComponent(name), valid);
    }
}

TEST(ProjectBrowserSafeFiles, ExportNamesStayInTheirFolder) {
    // Separators and NULs become underscores, so "../x" turns into ".._x". An empty name, "." or
    // ".." gives way to the object's key, which is cleaned the same way ("k/1" to "k_1"), and an
    // unusable key to "object".
    const std::tuple<std::string_view, std::string_view, std::string> cases[]{
        {"Player", "12", "Player"}, {"../x", "12", ".._x"}, {"/etc/passwd", "12", "_etc_passwd"},
        {"a\\b", "12", "a_b"}, {std::string_view{"a\0b", 3}, "12", "a_b"},
        {"", "12", "12"}, {".", "12", "12"}, {"..", "k/1", "k_1"}, {"", "..", "object"}};
    for(const auto& [name, key, fileName]: cases) {
        SCOPED_TRACE(std::string{name});
        EXPECT_EQ(exportFileName(name, key), fileName);
    }
}

TEST_F(ProjectBrowserFileOperationsTest, ComponentTemplateProposesAFreeNameAndFillsTheClass) {
    // "custom" and "custom-0" are both taken, so the first free proposal is "custom-1".
    make({"custom.js", "custom-0.js"});
    imgui.frame();
    view->startCreatingTemplate(TemplateType::JavaScript);
    EXPECT_STREQ(view->_templateNameBuffer, "custom-1");
    /* The popup is titled after the type */
    imgui.frame(2);
    EXPECT_TRUE(ImGui::FindWindowByName("Create Component"));

    setBuffer(view->_templateNameBuffer, "MyThing");
    view->commitCreatingTemplate();
    EXPECT_EQ(view->_creatingTemplate, TemplateType::None);
    const std::string text = read("MyThing.js");
    EXPECT_THAT(text, testing::HasSubstr("export class MyThing extends Component"));
    EXPECT_THAT(text, testing::HasSubstr("static TypeName = 'MyThing';"));
    // No placeholder of the template may be left in the file.
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("##")));
    EXPECT_GE(entryIndex("MyThing.js"), 0);

    /* A typed extension is kept; the class is named in camel case */
    view->startCreatingTemplate(TemplateType::TypeScript);
    setBuffer(view->_templateNameBuffer, "my-thing.ts");
    view->commitCreatingTemplate();
    EXPECT_THAT(read("my-thing.ts"), testing::HasSubstr("export class MyThing extends Component"));
    // A class name cannot contain a hyphen, so only the class is converted; the type name keeps
    // the typed spelling without the extension.
    EXPECT_THAT(read("my-thing.ts"), testing::HasSubstr("static TypeName = 'my-thing';"));
}

TEST_F(ProjectBrowserFileOperationsTest, ShaderTemplateIsWrittenUnchanged) {
    make({"shaders/CustomShader.frag"});
    imgui.frame();
    view->_currentFolder = view->findDirectory(path("shaders"));
    view->startCreatingTemplate(TemplateType::Shader);
    // The number follows the shader's name directly, without the hyphen that component names get.
    EXPECT_STREQ(view->_templateNameBuffer, "CustomShader0");
    view->commitCreatingTemplate();
    EXPECT_EQ(read("shaders/CustomShader0.frag"), projectBrowserTemplate("ExampleShader.frag"));
    // "{{decoder}}" belongs to the shader's own text and must survive, unlike the placeholders of
    // a component template.
    EXPECT_THAT(read("shaders/CustomShader0.frag"), testing::HasSubstr("{{decoder}}"));
}

TEST_F(ProjectBrowserFileOperationsTest, PluginTemplateAppendsItsPathAsOneStep) {
    // The project has no plugin settings yet, so the path list has to be created along with its
    // first entry, and both must still count as one change.
    load(R"({"settings": {"project": {"name": "Plugins"}}})");
    make({"plugins/"});
    imgui.frame();
    view->_currentFolder = view->findDirectory(path("plugins"));
    view->startCreatingTemplate(TemplateType::Plugin);
    EXPECT_STREQ(view->_templateNameBuffer, "CustomPlugin");
    view->commitCreatingTemplate();
    EXPECT_THAT(read("plugins/CustomPlugin.mjs"), testing::HasSubstr("export default class CustomPlugin"));
    EXPECT_EQ(json("/settings/plugins/paths"), R"(["plugins/CustomPlugin.mjs"])");
    EXPECT_EQ(changes().changes().size(), 1u);
}

TEST_F(ProjectBrowserFileOperationsTest, EmptyOrSeparatedTemplateNamesCreateNothing) {
    imgui.frame();
    // ".js" has nothing left once its extension is taken off; the last two contain a separator. A
    // refused name also ends the creation, which is why each pass starts a new one.
    for(const char* name: {"", ".js", "../outside", "a/b"}) {
        SCOPED_TRACE(name);
        view->startCreatingTemplate(TemplateType::JavaScript);
        setBuffer(view->_templateNameBuffer, name);
        TestSupport::CapturedOutput captured;
        view->commitCreatingTemplate();
        EXPECT_EQ(view->_creatingTemplate, TemplateType::None);
        EXPECT_FALSE(captured.warnings().empty());
    }
    EXPECT_TRUE(entries().empty());
    // Joined to the project root without a check, "../outside" would have ended up beside the
    // root.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path{root()}.parent_path()/"outside.js"));
}

TEST_F(ProjectBrowserFileOperationsTest, RenamingAnEntryMovesItInTheFolder) {
    make({"old.txt"});
    imgui.frame();
    view->startRenaming(entryIndex("old.txt"));
    EXPECT_STREQ(view->_renameBuffer, "old.txt");
    setBuffer(view->_renameBuffer, "new.txt");
    view->commitRenaming();
    EXPECT_EQ(entries(), std::vector<std::string>{"new.txt"});
    // -1 means that no entry is being renamed.
    EXPECT_EQ(view->_renamingIndex, -1);
}

TEST_F(ProjectBrowserFileOperationsTest, NothingReplacesAnExistingEntry) {
    /* Each operation aims at "taken", which exists with the content "kept" */
    struct Case {
        const char* name;
        std::function<void(ProjectBrowserFileOperationsTest&)> operation;
    };
    // Each operation reaches a taken name in its own way: the renames and the move hit "taken"
    // itself, the template adds ".js" and the export ".json" to it.
    const Case cases[]{
        {"entry rename", [](ProjectBrowserFileOperationsTest& t) {
            t.view->startRenaming(t.entryIndex("source.txt"));
            setBuffer(t.view->_renameBuffer, "taken");
            t.view->commitRenaming();
        }},
        {"folder rename", [](ProjectBrowserFileOperationsTest& t) {
            t.view->startRenaming(*t.view->findDirectory(t.path("folder")));
            setBuffer(t.view->_renameBuffer, "taken");
            t.view->commitRenaming();
        }},
        {"move", [](ProjectBrowserFileOperationsTest& t) {
            // The file has the same name as the one in the root, so moving it there collides.
            t.view->moveFile(t.path("elsewhere/taken"), t.root());
        }},
        {"template", [](ProjectBrowserFileOperationsTest& t) {
            t.view->startCreatingTemplate(TemplateType::JavaScript);
            setBuffer(t.view->_templateNameBuffer, "taken");
            t.view->commitCreatingTemplate();
        }},
        {"object export", [](ProjectBrowserFileOperationsTest& t) {
            t.view->exportObject("1", t.root());
        }},
    };
    load(R"({"objects": {"1": {"name": "taken"}}})");
    imgui.frame();
    for(const Case& testCase: cases) {
        SCOPED_TRACE(testCase.name);
        // Every case gets a fresh folder, so what one operation did cannot hide or cause the
        // failure of the next.
        std::filesystem::remove_all(root());
        std::filesystem::create_directories(root());
        make({"source.txt", "folder/", "elsewhere/taken"});
        TestSupport::writeFile(path("taken"), "kept");
        TestSupport::writeFile(path("taken.js"), "kept");
        TestSupport::writeFile(path("taken.json"), "kept");
        // The files were made behind the view's back; without reading the folder again,
        // entryIndex() and findDirectory() would work on the previous case's state.
        view->refreshCurrentFolder();
        TestSupport::CapturedOutput captured;
        testCase.operation(*this);
        EXPECT_EQ(read("taken"), "kept");
        EXPECT_EQ(read("taken.js"), "kept");
        EXPECT_EQ(read("taken.json"), "kept");
        // A refused operation must leave its source where it was, too.
        EXPECT_TRUE(exists("source.txt"));
        EXPECT_TRUE(exists("folder"));
        EXPECT_TRUE(exists("elsewhere/taken"));
        // The path of "taken" is also the beginning of "taken.js" and "taken.json", so one check
        // fits the warnings of all five operations.
        EXPECT_THAT(captured.warnings(), testing::HasSubstr(path("taken")));
    }
}

TEST_F(ProjectBrowserFileOperationsTest, TypedNamesNeverLeaveTheFolder) {
    make({"sub/file.txt"});
    imgui.frame();
    view->_currentFolder = view->findDirectory(path("sub"));
    // Setting `_currentFolder` directly does not fill the file list, so it is read here before an
    // entry is looked up in it.
    view->updateFiles(*view->_currentFolder);
    for(const char* name: {"../escaped.txt", "/tmp/escaped.txt", "..", ""}) {
        SCOPED_TRACE(name);
        // Committing ends the renaming even when the name is refused, so each name needs a new
        // start.
        view->startRenaming(entryIndex("file.txt"));
        setBuffer(view->_renameBuffer, name);
        TestSupport::CapturedOutput captured;
        view->commitRenaming();
        EXPECT_TRUE(exists("sub/file.txt"));
        EXPECT_THAT(captured.warnings(), testing::HasSubstr("one path component"));
    }
    // From "sub", the first name would lead to the project root.
    EXPECT_FALSE(exists("escaped.txt"));
}

TEST_F(ProjectBrowserFileOperationsTest, TheProjectRootAndDotEntriesStay) {
    make({"sub/"});
    imgui.frame();
    TestSupport::CapturedOutput captured;
    // The root is refused at the start already: the pointer stays null, so there is nothing that a
    // later commit could act on.
    view->startRenaming(*view->_root);
    EXPECT_EQ(view->_renamingFolder, nullptr);
    view->startDeleting(*view->_root);
    EXPECT_EQ(view->_deletingFolder, nullptr);
    EXPECT_THAT(captured.warnings(), testing::HasSubstr("cannot be renamed"));
    EXPECT_THAT(captured.warnings(), testing::HasSubstr("cannot be deleted"));

    /* Below the root, ".." is the parent folder: never renamed or trashed through the grid */
    view->_currentFolder = view->findDirectory(path("sub"));
    view->updateFiles(*view->_currentFolder);
    const int parent = entryIndex("..");
    ASSERT_GE(parent, 0);
    view->startRenaming(parent);
    EXPECT_EQ(view->_renamingIndex, -1);
    // Deleting takes entries by index, so the parent entry can be passed in like any file. The
    // commit that follows must still trash nothing.
    view->startDeleting({parent, parent + 1});
    view->commitDeleting();
    EXPECT_TRUE(std::filesystem::exists(root()));
    EXPECT_TRUE(exists("sub"));
    EXPECT_TRUE(trashed().empty());
}

TEST_F(ProjectBrowserFileOperationsTest, RereadingTheTreeFindsPointersAgainByPath) {
    make({"a/b/c/"});
    imgui.frame();
    view->_currentFolder = view->findDirectory(path("a/b"));
    // Three pointers into the tree are now set: the current folder and the folders being deleted
    // and renamed. Reading the tree again replaces the nodes they point to.
    view->startDeleting(*view->findDirectory(path("a/b/c")));
    view->startRenaming(*view->findDirectory(path("a/b/c")));
    ASSERT_NE(view->_currentFolder, nullptr);

    view->cacheSubdirs(*view->_root);
    ASSERT_NE(view->_currentFolder, nullptr);
    EXPECT_EQ(view->_currentFolder->path, path("a/b"));
    // A matching path alone would not prove that the pointer was renewed; this checks that the
    // node belongs to the tree as it is now.
    EXPECT_TRUE(ProjectBrowserFixture::isNodeOfTree(*view, view->_currentFolder));
    ASSERT_NE(view->_deletingFolder, nullptr);
    EXPECT_EQ(view->_deletingFolder->path, path("a/b/c"));
    EXPECT_TRUE(ProjectBrowserFixture::isNodeOfTree(*view, view->_deletingFolder));

    /* A folder that went away leaves the deepest folder that is still there current */
    std::filesystem::remove_all(path("a/b"));
    view->cacheSubdirs(*view->_root);
    EXPECT_EQ(view->_currentFolder->path, path("a"));
    // Only the current folder falls back to a parent, here from "a/b" to "a". A pending deletion
    // or renaming is dropped instead, since it would otherwise hit a folder that nobody chose.
    EXPECT_EQ(view->_deletingFolder, nullptr);
    EXPECT_EQ(view->_renamingFolder, nullptr);
}

TEST_F(ProjectBrowserFileOperationsTest, RenamingAFolderAboveTheCurrentOneFollowsIt) {
    make({"a/b/c/"});
    imgui.frame();
    view->_currentFolder = view->findDirectory(path("a/b/c"));
    // The renamed folder is two levels above the current one, so the paths of all nodes below it
    // change and "a/b/c" has to be found again as "z/b/c".
    view->startRenaming(*view->findDirectory(path("a")));
    setBuffer(view->_renameBuffer, "z");
    view->commitRenaming();
    ASSERT_NE(view->_currentFolder, nullptr);
    EXPECT_EQ(view->_currentFolder->path, path("z/b/c"));
    EXPECT_EQ(view->_currentFolder->relativePath, "z/b/c");
    EXPECT_TRUE(ProjectBrowserFixture::isNodeOfTree(*view, view->_currentFolder));
    EXPECT_TRUE(exists("z/b/c"));
}

TEST_F(ProjectBrowserFileOperationsTest, DraggedSelectionMovesEveryEntry) {
    make({"target/", "a.txt", "b.txt", "c.txt"});
    // Without folders the list holds just the three files, at indices 0 to 2. With them, "target"
    // would take an index as well and the selection below would mean other entries.
    view->_showDirectories = false;
    imgui.frame();
    view->_showDirectories = true;
    view->_hasSelection = true;
    // Both ends of the range belong to the selection: 0 to 2 are three files.
    view->_selection = {ProjectBrowser::Selection::Files, 0, 2, nullptr};
    view->moveSelection(path("target"));
    EXPECT_EQ(entries(), std::vector<std::string>{"target"});
    EXPECT_TRUE(exists("target/a.txt") && exists("target/b.txt") && exists("target/c.txt"));
}

TEST_F(ProjectBrowserFileOperationsTest, ObjectDroppedOnATreeNodeIsExportedInsideIt) {
    load(R"({"objects": {"12": {"name": "Player", "translation": [1, 2, 3]}, "13": {"name": "../x"}}})");
    make({"exports/"});
    imgui.frame(2);
    ImGuiWindow* tree = child("Directory Column");
    ASSERT_NE(tree, nullptr);
    // A tree node's ID is built from the names on its path, starting with the root's, and seeded
    // with the ID of the column's window.
    const ImVec2 node = imgui.itemCenter(Harness::id({view->_root->name, "exports"}, tree->ID));
    dragAndDrop("DND_OBJECT", "12", node);
    // The file is a small project of its own, with just the dropped object under "objects".
    EXPECT_EQ(read("exports/Player.json"), "{\"objects\":" + toString(*editor, "objects", {"12"}) + "}");
    EXPECT_THAT(read("exports/Player.json"), testing::HasSubstr("\"Player\""));

    /* A name with separators stays a name inside the folder */
    dragAndDrop("DND_OBJECT", "13", node);
    EXPECT_TRUE(exists("exports/.._x.json"));
    // This is where "../x" would have gone if it had been used as a path, one folder above
    // "exports".
    EXPECT_FALSE(exists("x.json"));
}

TEST_F(ProjectBrowserFileOperationsTest, EntryDroppedOnATreeNodeMovesThere) {
    make({"into/", "moved.txt"});
    imgui.frame(2);
    ImGuiWindow* tree = child("Directory Column");
    ASSERT_NE(tree, nullptr);
    const ImVec2 node = imgui.itemCenter(Harness::id({view->_root->name, "into"}, tree->ID));
    const std::string payload = path("moved.txt");
    // The payload is the path with its terminating NUL, which the extra byte of the length takes
    // in.
    dragAndDrop("DND_ASSET_CELL", std::string{payload.c_str(), payload.size() + 1}, node);
    EXPECT_TRUE(exists("into/moved.txt"));
    EXPECT_FALSE(exists("moved.txt"));
}

TEST_F(ProjectBrowserFileOperationsTest, FolderDroppedOnItsOwnNodeOrAChildsStays) {
    make({"a/b/inner.txt"});
    imgui.frame(2);
    ImGuiWindow* tree = child("Directory Column");
    ASSERT_NE(tree, nullptr);
    const ImGuiID nodeA = Harness::id({view->_root->name, "a"}, tree->ID);
    // Opens node "a"; a closed node does not draw its children, and "b" would then have no
    // rectangle to drop on.
    tree->StateStorage.SetInt(nodeA, 1);
    imgui.frame();
    const std::pair<const char*, ImGuiID> cases[]{
        {"its own node", nodeA},
        {"its child's node", Harness::id({view->_root->name, "a", "b"}, tree->ID)},
    };
    for(const auto& [name, node]: cases) {
        SCOPED_TRACE(name);
        TestSupport::CapturedOutput captured;
        const std::string payload = path("a");
        dragAndDrop("DND_ASSET_CELL", std::string{payload.c_str(), payload.size() + 1}, imgui.itemCenter(node));
        EXPECT_TRUE(exists("a/b/inner.txt"));
        // These are the places the folder would have moved to: into itself, and into its own
        // child.
        EXPECT_FALSE(exists("a/a"));
        EXPECT_FALSE(exists("a/b/a"));
        const std::string warnings = captured.warnings();
        EXPECT_THAT(warnings, testing::StartsWith("Moving " + path("a") + " failed: "));
        // Exactly one line: a single drop must be tried and reported once.
        EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << warnings;
    }
}

TEST_F(ProjectBrowserFileOperationsTest, FolderThatCannotBeTrashedStaysWithAnError) {
    make({"kept/inner.txt"});
    imgui.frame();
    /* No trash can be made below a data folder that is a file */
    TestSupport::writeFile(userData.path()/"not-a-folder", "");
    TestSupport::ScopedEnvironment noTrash{"XDG_DATA_HOME", (userData.path()/"not-a-folder").string()};
    view->startDeleting(*view->findDirectory(path("kept")));
    TestSupport::CapturedOutput captured;
    view->commitDeleting();
    EXPECT_TRUE(exists("kept/inner.txt"));
    // Only the end is compared, so messages about the trash itself may come before it.
    EXPECT_THAT(captured.errors(), testing::EndsWith("Unable to delete directory: " + path("kept") + "\n"));
    EXPECT_EQ(view->_deletingFolder, nullptr);
    // The folder is still on the disk, so its node has to stay in the tree as well.
    ASSERT_EQ(view->_root->subdirectories.size(), 1u);
    EXPECT_EQ(view->_root->subdirectories[0].name, "kept");
}
