/*
 * These tests run the frame without a real window: a project is loaded from a file, key events and
 * mouse clicks go in, and the results are read from the project document, the saved file, the
 * editor's flags and the text ImGui drew. The fixture binds the frame to a shell whose callbacks
 * count saves and record the other requests, so a test sees which requests came and in what order.
 * Saving runs the real saver, while closing, confirming and the project wizard are only recorded.
 * Clicks find their target by ImGui ID, so a test depends on window names and labels as well as on
 * behaviour.
 */
#include "LumaraEditor/Views/WorkspaceFrame/WorkspaceFrame.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "ImGuiHarness.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/HotReload/HotReload.h"
#include "LumaraEditor/Tools/ProjectFilesFixture.h"
#include "LumaraEditor/Tools/ProjectLoading.h"
#include "LumaraEditor/Tools/ProjectSaving.h"

namespace fs = std::filesystem;
using namespace LumaraEngine;
using LumaraEngine::TestSupport::ImGuiHarness;

namespace {

// The x of 1 is what an undo back to the start must restore. The text holds no 5 or 7, the digits
// the save test later looks for in the file.
constexpr const char* Project = R"({
    "settings": {"project": {"name": "Frame", "version": [1, 1, 0]}},
    "objects": {"a": {"name": "A", "translation": [1.0, 2.0, 3.0]}}
})";

struct WorkspaceFrameTest: ProjectFilesFixture {
    // Loads the project from its file and binds the frame to the editor with the real saver.
    void SetUp() override {
        // The path is kept because tests read the file back and, in the failure test, put a folder
        // in its place.
        projectFile = writeProject("frame.lmp", Project);
        finish(loadProject(projectFile, *editor));
        WorkspaceFrame::Shell shell;
        // The count goes up before the saver runs, so a failed save counts as well.
        shell.saveProject = [this] {
            ++saves;
            return saveProject(*editor, false);
        };
        // The answer is read at the time of the call, so a test can change it after the frame is
        // bound.
        shell.confirmClose = [this] {
            shellCalls.push_back("confirm");
            return confirmAnswer;
        };
        // The page number tells the two requests apart: newProject() gives "wizard 0",
        // openProject() gives "wizard 1".
        shell.openProjectWizard = [this](int page) { shellCalls.push_back(format("wizard {}", page)); };
        shell.requestClose = [this] { shellCalls.push_back("close"); };
        frame.bind(*editor, std::move(shell));
        harness.setDraw([this] { frame.draw(); });
        // One frame runs before each test body, so ImGui already knows the frame's windows when a
        // test looks for their items.
        harness.frame();
    }

    ChangeManager& changes() { return *editor->_changeManager; }
    // The x of the object's translation in the project document.
    double x() { return (*project()["objects/a/translation"].readValue())[0].GetDouble(); }
    // The whole vector is replaced, with y and z as in the project. The change's path, which the
    // undo label shows, is therefore the translation and not a single component.
    void move(float x) { changes().pushChange("/objects/a/translation", Vector3{x, 2.0f, 3.0f}, false); }

    // A key with modifiers as the window hands it to the views; whether the frame accepted it.
    bool press(int key, int modifiers) {
        KeyEvent event{key, modifiers, false};
        frame.keyPressEvent(event);
        return event.isAccepted();
    }

    // The ID of a menu of the main menu bar.
    static ImGuiID menu(std::string_view label) {
        // ImGui seeds an item's ID with the IDs around it: first the window, then "##menubar",
        // then the label. Leaving out a step gives another ID, and the click would find nothing.
        return ImGuiHarness::id({"##menubar", label}, ImGuiHarness::windowId("##MainMenuBar"));
    }

    std::string fileText() {
        // The file is opened anew on each call, so the text is what the disk holds at that moment.
        // A file that cannot be read gives an empty string.
        std::ifstream in{projectFile};
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The order of these members matters: the frame takes the host in its constructor, and the
    // harness draws through the frame. Destruction runs in reverse, so the harness goes first and
    // the host last.
    HotReload host{std::span<const std::string_view>{}, root.path().string()};
    WorkspaceFrame frame{host, "WorkspaceFrame"};
    ImGuiHarness harness;
    std::string projectFile;
    int saves = 0;
    bool confirmAnswer = true;
    std::vector<std::string> shellCalls;
};

TEST_F(WorkspaceFrameTest, CtrlSSavesOnceAndPackagesWhenThePreferenceAsks) {
    for(const bool onSave: {false, true}) {
        SCOPED_TRACE(onSave);
        editor->_preferences.onSave = onSave;
        // The flag and the counter start afresh, so each round shows the effect of its own key
        // press alone.
        editor->_packageRequested = false;
        saves = 0;
        // Each round moves to a new x, 5 and then 7. The document is unsaved again, and the value
        // written by the first round cannot satisfy the second.
        move(onSave ? 7.0f : 5.0f);
        ASSERT_TRUE(changes().hasUnsavedChanges());

        EXPECT_TRUE(press(GLFW_KEY_S, ModifierCtrl));
        EXPECT_EQ(saves, 1);
        EXPECT_FALSE(changes().hasUnsavedChanges());
        EXPECT_NE(fileText().find(onSave ? "7" : "5"), std::string::npos) << fileText();
        EXPECT_EQ(editor->_packageRequested, onSave);
    }
}

TEST_F(WorkspaceFrameTest, FailedSaveKeepsTheChangesAndNotifies) {
    // With packaging on save switched on, a missing package request below can only come from the
    // failed save, not from the preference.
    editor->_preferences.onSave = true;
    editor->_preferences.projectSaveFailure = true;
    move(9.0f);
    /* The project file's place is taken by a folder: the write fails, whoever runs the test */
    fs::remove(projectFile);
    fs::create_directory(projectFile);

    // The key counts as handled even though the save fails; the failure shows in the kept changes
    // and the notification.
    EXPECT_TRUE(press(GLFW_KEY_S, ModifierCtrl));
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(changes().hasUnsavedChanges());
    EXPECT_FALSE(editor->_packageRequested);
    EXPECT_NE(std::find(dialogs.calls.begin(), dialogs.calls.end(),
        "notify 'Lumara Engine' 'Saving project failed'"), dialogs.calls.end());
}

TEST_F(WorkspaceFrameTest, UndoAndRedoGoThroughTheHistoryAndRecompile) {
    /* Nothing to undo or redo: both disabled, their keys do nothing */
    EXPECT_FALSE(frame.canUndo());
    EXPECT_FALSE(frame.canRedo());
    EXPECT_EQ(frame.undoLabel(), "Undo");
    EXPECT_EQ(frame.redoLabel(), "Redo");
    press(GLFW_KEY_Z, ModifierCtrl);
    EXPECT_EQ(changes().changes().size(), 0u);
    EXPECT_EQ(x(), 1.0);

    move(4.0f);
    EXPECT_EQ(frame.undoLabel(), "Undo /objects/a/translation");
    EXPECT_FALSE(frame.canRedo());

    /* Each redo key re-applies what Ctrl+Z took back */
    const struct { const char* name; int key, modifiers; } redoKeys[]{
        {"Ctrl+Y", GLFW_KEY_Y, ModifierCtrl},
        {"Ctrl+Shift+Z", GLFW_KEY_Z, ModifierCtrl|ModifierShift},
    };
    // Both rounds begin with x at 4 and one step to undo: Ctrl+Z takes it to 1, the redo key back
    // to 4, which is the starting point for the next key.
    for(const auto& redoKey: redoKeys) {
        SCOPED_TRACE(redoKey.name);
        // Earlier edits and redos queue the object too; emptying the list makes the one entry
        // below the undo's own.
        editor->_transformsToCompile.clear();
        EXPECT_TRUE(press(GLFW_KEY_Z, ModifierCtrl));
        EXPECT_EQ(x(), 1.0);
        /* The change handlers queued the object's recompile, as for any edit */
        ASSERT_EQ(editor->_transformsToCompile.size(), 1u);
        EXPECT_EQ(std::string_view{editor->_transformsToCompile[0]}, "a");
        EXPECT_FALSE(frame.canUndo());
        EXPECT_EQ(frame.redoLabel(), "Redo /objects/a/translation");

        EXPECT_TRUE(press(redoKey.key, redoKey.modifiers));
        EXPECT_EQ(x(), 4.0);
        EXPECT_FALSE(frame.canRedo());
    }

    /* A group undoes as one step, and the label says so */
    changes().beginGroup();
    // The earlier move to 4 is still in the history, yet nothing can be undone while the group is
    // open. The commit turns both changes into one step, named after the first path with the one
    // other change counted.
    move(5.0f);
    changes().pushChange("/objects/a/name", "B", false);
    EXPECT_FALSE(frame.canUndo());
    changes().commit();
    EXPECT_EQ(frame.undoLabel(), "Undo /objects/a/name and 1 more");
    frame.undo();
    // Undoing the group returns x from 5 to 4, not to 1: the move before the group is a step of
    // its own.
    EXPECT_EQ(x(), 4.0);
    EXPECT_EQ(project()["objects/a/name"].asString(), "A");
}

TEST_F(WorkspaceFrameTest, ShortcutsLeaveAFocusedTextFieldAlone) {
    // This edit gives Ctrl+Z something to undo, so an x that stays at 4 shows that the key was
    // really ignored.
    move(4.0f);
    char text[32] = "typing";
    harness.setDraw([&] {
        frame.draw();
        ImGui::SetCursorPos({10.0f, 100.0f});
        ImGui::InputText("##field", text, sizeof(text));
    });
    harness.click(harness.itemCenter(ImGuiHarness::id({"##field"})));
    // ImGui sets this while a text field is being edited. Without it the refusals below would say
    // nothing about typing.
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);

    for(const int key: {GLFW_KEY_Z, GLFW_KEY_S, GLFW_KEY_Q}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(press(key, ModifierCtrl));
    }
    EXPECT_EQ(x(), 4.0);
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(shellCalls.empty());
}

TEST_F(WorkspaceFrameTest, ProjectChangesAskFirstAndCancelKeepsEverything) {
    move(4.0f);
    // The order matters: the last case leaves the answer at true, which newProject() below relies
    // on to get past the question.
    const struct { const char* name; bool answer; std::vector<std::string> calls; } cases[]{
        {"cancelled", false, {"confirm"}},
        {"saved or discarded", true, {"confirm", "wizard 1"}},
    };
    for(const auto& testCase: cases) {
        SCOPED_TRACE(testCase.name);
        shellCalls.clear();
        confirmAnswer = testCase.answer;
        frame.openProject();
        EXPECT_EQ(shellCalls, testCase.calls);
        // The recorded confirmation saves and discards nothing, so the edit must survive in both
        // cases; the frame itself must not drop it.
        EXPECT_TRUE(changes().hasUnsavedChanges());
        EXPECT_EQ(x(), 4.0);
    }
    shellCalls.clear();
    frame.newProject();
    EXPECT_EQ(shellCalls, (std::vector<std::string>{"confirm", "wizard 0"}));
}

TEST_F(WorkspaceFrameTest, QuitAndPackageFollowTheirKeys) {
    EXPECT_TRUE(press(GLFW_KEY_Q, ModifierCtrl));
    EXPECT_EQ(shellCalls, std::vector<std::string>{"close"});

    /* Packaging is requested once; while it runs the item is disabled with the reason */
    EXPECT_TRUE(press(GLFW_KEY_P, ModifierCtrl));
    EXPECT_TRUE(editor->_packageRequested);
    // The flag is lowered by hand, so a second request made while packaging runs would show.
    editor->_packageRequested = false;
    editor->_packaging = true;
    EXPECT_EQ(frame.packageBlocker(), "Packaging is running");
    press(GLFW_KEY_P, ModifierCtrl);
    EXPECT_FALSE(editor->_packageRequested);
    editor->_packaging = false;

    /* Other modifiers or keys are left to the views */
    EXPECT_FALSE(press(GLFW_KEY_S, ModifierCtrl|ModifierAlt));
    EXPECT_FALSE(press(GLFW_KEY_S, 0));
    EXPECT_FALSE(press(GLFW_KEY_A, ModifierCtrl));
    // Ctrl+Alt+S and a plain S are not Ctrl+S: the modifiers have to match exactly for a save.
    EXPECT_EQ(saves, 0);
}

TEST_F(WorkspaceFrameTest, ViewMenuClosesAndReopensAView) {
    const std::uint64_t testView = editor->_editorState.registerView("Test View");
    // The frame needs an entry of its own in the editor's state; otherwise there would be nothing
    // for the menu to leave out.
    frame.viewId = std::int32_t(editor->_editorState.registerView(frame.title()));
    ASSERT_TRUE(editor->_editorState.isViewOpen(testView));

    const ImGuiID viewMenu = menu("View");
    // ImGui names a menu's popup by its depth, not its label, so the File, Edit and View menus all
    // open as "##Menu_00".
    const ImGuiID item = ImGuiHarness::id({"Test View"}, ImGuiHarness::windowId("##Menu_00"));
    // The first click closes the open view, the second opens it again. Choosing an item also
    // closes the menu, so each round has to open it anew.
    for(const bool expected: {false, true}) {
        SCOPED_TRACE(expected);
        harness.click(harness.itemCenter(viewMenu));
        /* The frame's own entry is not offered */
        EXPECT_NE(harness.text().find("Test View"), std::string::npos) << harness.text();
        EXPECT_EQ(harness.text().find("Workspace"), std::string::npos) << harness.text();
        harness.click(harness.itemCenter(item));
        EXPECT_EQ(editor->_editorState.isViewOpen(testView), expected);
    }
}

TEST_F(WorkspaceFrameTest, FileMenuStartsAndStopsTheServerAndTheStatusLineShowsItsAddress) {
    const ImGuiID fileMenu = menu("File");
    const auto item = [](const char* label) { return ImGuiHarness::id({label}, ImGuiHarness::windowId("##Menu_00")); };
    ASSERT_NE(webServer, nullptr);
    ASSERT_FALSE(webServer->started());
    harness.frame();
    EXPECT_EQ(harness.text().find("Server:"), std::string::npos) << harness.text();

    harness.click(harness.itemCenter(fileMenu));
    harness.click(harness.itemCenter(item("Start Server")));
    EXPECT_TRUE(webServer->started());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "server.start"), 1);
    /* The status line alone: the text log ends with the first window that ends */
    harness.setDraw([this] { frame.drawStatusLine(); });
    harness.frame();
    EXPECT_NE(harness.text().find("Server: http://localhost:8000 |"), std::string::npos) << harness.text();
    // The flag changes on the running server, and the next frame alone must add the second
    // address.
    static_cast<FakeWebServer*>(webServer)->ssl = true;
    harness.frame();
    EXPECT_NE(harness.text().find("Server: http://localhost:8000 https://localhost:8443"), std::string::npos) << harness.text();

    // The menu bar is not part of the status line drawn alone, so the whole frame has to return
    // before the File menu can be clicked.
    harness.setDraw([this] { frame.draw(); });
    harness.frame();
    harness.click(harness.itemCenter(fileMenu));
    harness.click(harness.itemCenter(item("Stop Server")));
    EXPECT_FALSE(webServer->started());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "server.shutdown true"), 1);
    harness.setDraw([this] { frame.drawStatusLine(); });
    harness.frame();
    EXPECT_EQ(harness.text().find("Server:"), std::string::npos) << harness.text();
}

TEST_F(WorkspaceFrameTest, EditMenuNamesTheChange) {
    move(4.0f);
    // The item's label changes with the edit it names. ImGui takes the ID from "###" onwards, so
    // "###Undo" finds the item whatever path is shown before it.
    harness.click(harness.itemCenter(menu("Edit")));
    EXPECT_NE(harness.text().find("Undo /objects/a/translation"), std::string::npos) << harness.text();
    /* Clicking the item undoes */
    harness.click(harness.itemCenter(ImGuiHarness::id({"###Undo"}, ImGuiHarness::windowId("##Menu_00"))));
    EXPECT_EQ(x(), 1.0);
}

TEST_F(WorkspaceFrameTest, StatusLineShowsProgressAndNotificationsUntilTheyEnd) {
    // The entry lives behind a pointer, so this reference holds even if the list grows. It must
    // not be used after the update() below, which may remove the entry.
    Progress& packaging = *editor->_progresses.emplace_back(std::make_unique<Progress>("Packaging"));
    ProgressReference job{packaging};
    packaging.total = 7;
    packaging.done = 3;
    packaging.message = "Could not create deploy path.";
    // The line break matters: the status line shows the text before it, and "for you." must stay
    // out.
    editor->_notifications.push_back({"Package Upgrade", "We updated @lumaraengine/api\nfor you."});
    editor->_notifications.push_back({"Lumara Editor", "Packaging failed."});
    /* The status line alone, wide enough for all of it: the text log ends with the first window
       that ends */
    ImGui::GetIO().DisplaySize = {1600.0f, 768.0f};
    harness.setDraw([this] { frame.drawStatusLine(); });
    harness.frame();
    for(const char* shown: {"Packaging", "3/7", "Could not create deploy path.", "Package Upgrade",
        "We updated @lumaraengine/api", "Lumara Editor", "Packaging failed."})
        EXPECT_NE(harness.text().find(shown), std::string::npos) << shown << "\n" << harness.text();
    /* The rest of a message shows on hover */
    EXPECT_EQ(harness.text().find("for you."), std::string::npos) << harness.text();

    /* A progress entry stays until its jobs are done with it */
    job.release();
    editor->update();
    harness.frame();
    EXPECT_EQ(harness.text().find("3/7"), std::string::npos) << harness.text();

    /* A notification stays until it is dismissed */
    const ImGuiID bar = ImGuiHarness::id({"##menubar"}, ImGuiHarness::windowId("##StatusLine"));
    // Every dismiss button is labelled "x", so the notification's index is part of the ID. Index 0
    // is the first one added, "Package Upgrade", which leaves "Lumara Editor" as the only entry.
    harness.click(harness.itemCenter(ImGuiHarness::id({"x"}, ImGuiHarness::indexId(0, bar))));
    ASSERT_EQ(editor->_notifications.size(), 1u);
    EXPECT_EQ(editor->_notifications[0].title, "Lumara Editor");
    harness.frame();
    EXPECT_EQ(harness.text().find("Package Upgrade"), std::string::npos) << harness.text();
}

TEST_F(WorkspaceFrameTest, StatusLineShowsTheNewestNotificationsThatFit) {
    for(int i = 1; i <= 5; ++i)
        editor->_notifications.push_back({format("Outcome {}", i), format("The message of outcome {}\nand more", i)});
    ImGui::GetIO().DisplaySize = {640.0f, 768.0f};
    harness.setDraw([this] { frame.drawStatusLine(); });
    harness.frame();
    const std::string& shown = harness.text();
    EXPECT_NE(shown.find("Outcome 5"), std::string::npos) << shown;
    EXPECT_NE(shown.find("The message of outcome 5"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Outcome 1"), std::string::npos) << shown;
    /* What did not fit is counted */
    const std::size_t more = shown.find(" more");
    // The count is cut out between the plus sign and " more". With "+3 more" the number is 3, so
    // outcomes 4 and 5 must be on the line and the oldest three are the hidden ones.
    ASSERT_NE(more, std::string::npos) << shown;
    const std::size_t plus = shown.rfind('+', more);
    ASSERT_NE(plus, std::string::npos) << shown;
    const int hidden = std::stoi(shown.substr(plus + 1, more - plus - 1));
    EXPECT_GE(hidden, 1);
    for(int i = hidden + 1; i <= 5; ++i)
        EXPECT_NE(shown.find(format("Outcome {}", i)), std::string::npos) << i << "\n" << shown;

    /* All of them on a wide screen */
    ImGui::GetIO().DisplaySize = {3000.0f, 768.0f};
    harness.frame();
    for(int i = 1; i <= 5; ++i)
        EXPECT_NE(harness.text().find(format("Outcome {}", i)), std::string::npos) << i << "\n" << harness.text();
    // Each message has "and more" on its second line, so this also fails if more than the first
    // line is drawn.
    EXPECT_EQ(harness.text().find(" more"), std::string::npos) << harness.text();
}

TEST_F(WorkspaceFrameTest, StatusLineTakesTheBottomOfTheWorkArea) {
    /* The views begun after the frame tile the rest: the work area of this frame ends above it */
    ImRect work;
    // The rectangle is read inside the callback, after the frame has drawn: it is the work area
    // being built in this frame, whereas the viewport's public work area still has the previous
    // frame's size.
    harness.setDraw([&] {
        frame.draw();
        work = static_cast<ImGuiViewportP*>(ImGui::GetMainViewport())->GetBuildWorkRect();
    });
    harness.frame();
    const ImGuiWindow* menuBar = ImGui::FindWindowByName("##MainMenuBar");
    const ImGuiWindow* statusLine = ImGui::FindWindowByName("##StatusLine");
    ASSERT_NE(menuBar, nullptr);
    ASSERT_NE(statusLine, nullptr);
    // The three equalities leave no gap and no overlap: the work area starts where the menu bar
    // ends and stops where the status line begins, and that line reaches the bottom of the
    // display.
    EXPECT_EQ(work.Min.y, menuBar->Pos.y + menuBar->Size.y);
    EXPECT_EQ(work.Max.y, statusLine->Pos.y);
    EXPECT_EQ(statusLine->Pos.y + statusLine->Size.y, ImGui::GetIO().DisplaySize.y);
}

}
