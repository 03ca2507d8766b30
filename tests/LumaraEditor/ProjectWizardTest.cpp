/*
 * Drives the project wizard through real ImGui frames and direct calls, without creating a real
 * project. The fixture hands the wizard two stub creation functions that log their arguments in
 * `calls` and report success or failure as told, so a test compares that log with what the user
 * chose. The wizard itself still works on real temporary folders: it looks for existing files,
 * makes the project's folder and gathers templates and recent projects. Tests first set the
 * wizard's fields, then draw frames so that it reacts, and only then click or call `create()`.
 * Text, item positions and popup state are read back from the frames drawn.
 */
#include "LumaraEditor/ProjectWizard.h"

#include <filesystem>
#include <functional>
#include <fstream>

#include "EditorFixture.h"
#include "ImGuiHarness.h"

namespace fs = std::filesystem;
using namespace LumaraEngine;
using namespace LumaraEngine::TestSupport;

namespace {

// Derived from by the tests that need an editor. The wizard's fields are set directly, so a test
// can start from any page, name or path without typing it into the UI.
struct ProjectWizardTest: EditorFixture {
    ProjectWizardTest() {
        makeEditor();
        // Default project paths are built below this temporary folder, so the folders the wizard
        // makes for them stay inside it. The editor has to exist before its preferences can be
        // set.
        editor->_preferences.projectDefault = projects.path().string();
        // Both stubs read `creationSucceeds` when they are called, so a test can change it after
        // construction. They write no project file; a file at the target path is there only if the
        // test put it there.
        newProject = [this](LumaraEditor& editor, std::string_view name, std::string_view path) {
            calls.push_back(format("newProject '{}' {}", name, path));
            editor._editorData.projectOpen = creationSucceeds;
            return creationSucceeds;
        };
        newTemplateProject = [this](LumaraEditor& editor, std::string_view name, std::string_view path, std::string_view templatePath) {
            calls.push_back(format("newTemplateProject '{}' {} {}", name, path, templatePath));
            editor._editorData.projectOpen = creationSucceeds;
            return creationSucceeds;
        };
    }

    ProjectWizard::Context context() {
        return {*editor, nullptr, nullptr, ImTextureID{}, newProject, newTemplateProject};
    }

    // Draws the open wizard for `frames` frames.
    void draw(int frames = 1) {
        // The draw callback refers to this local context, so it is good only for the frames drawn
        // in this call. Tests that draw frames through `imgui` themselves install a callback over
        // a context that lives as long as they do.
        ProjectWizard::Context wizardContext = context();
        imgui.setDraw([&] {
            // Opened only when it isn't open already, so a wizard that closed itself is shown
            // again in the next frame.
            if(!ImGui::IsPopupOpen(ProjectWizard::PopupName)) ImGui::OpenPopup(ProjectWizard::PopupName);
            wizard.draw(wizardContext);
        });
        imgui.frame(frames);
    }

    // Whether the last frame showed the question before replacing a project file.
    static bool confirmationShown() {
        // ImGui keeps a window's record after it stops being drawn, so finding it by name isn't
        // enough; `Active` tells whether it was submitted in the latest frame.
        const ImGuiWindow* window = ImGui::FindWindowByName(ProjectWizard::ReplacePopupName);
        return window && window->Active;
    }

    TemporaryFolder projects;
    ImGuiHarness imgui{{1280.0f, 800.0f}};
    ProjectWizard wizard;
    Function<bool(LumaraEditor&, std::string_view, std::string_view)> newProject;
    Function<bool(LumaraEditor&, std::string_view, std::string_view, std::string_view)> newTemplateProject;
    bool creationSucceeds = true;
};

// The folder name is lower case with a dash between words, where a capital inside a word also
// starts a new one (MyLumara gives my-lumara), but a space before a capital gives one dash, not
// two. The file name keeps its capitals and loses its spaces. A trailing slash of the parent
// folder isn't doubled.
TEST(ProjectWizardPaths, MakeDefaultPath) {
    const struct { const char* folder; const char* name; const char* path; } cases[]{
        {"/home/me/LumaraEngine", "MyLumara", "/home/me/LumaraEngine/my-lumara/MyLumara.lmp"},
        {"/p", "My Game", "/p/my-game/MyGame.lmp"},
        {"/p/", "a b c", "/p/a-b-c/abc.lmp"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        char buffer[256];
        EXPECT_TRUE(makeDefaultPath(c.folder, c.name, buffer));
        EXPECT_STREQ(buffer, c.path);
    }

    /* 255 characters fit, 256 are refused and leave nothing */
    char buffer[256] = "old";
    // What is appended for the name "Ab" takes 10 characters, so the folder gets 245 to reach 255;
    // the buffer's last byte is for the terminator. One more x gives 256, and the old content is
    // cleared instead of a cut-off path being left.
    const std::string fits(255 - std::string_view{"/ab/Ab.lmp"}.size(), 'x');
    EXPECT_TRUE(makeDefaultPath(fits, "Ab", buffer));
    EXPECT_EQ(std::string_view{buffer}.size(), 255u);
    EXPECT_FALSE(makeDefaultPath(fits + "x", "Ab", buffer));
    EXPECT_STREQ(buffer, "");
}

TEST_F(ProjectWizardTest, NewPageFollowsTheNameAndWarnsOfAnExistingFile) {
    wizard.page = 0;
    std::strcpy(wizard.name, "My Game");
    draw();
    const fs::path expected = projects.path()/"my-game"/"MyGame.lmp";
    EXPECT_EQ(std::string{wizard.path}, expected.string());
    EXPECT_FALSE(wizard.exists);
    EXPECT_THAT(imgui.text(), testing::HasSubstr("New Project\nStart a new project.\n"));
    EXPECT_THAT(imgui.text(), testing::Not(testing::HasSubstr("Existing project file will be overwritten.")));

    fs::create_directories(expected.parent_path());
    std::ofstream{expected} << "{}";
    // Emptying the path makes the page fill in the default again and look for the file that was
    // just written there.
    wizard.path[0] = '\0';
    draw(2);
    EXPECT_TRUE(wizard.exists);
    EXPECT_THAT(imgui.text(), testing::HasSubstr("Existing project file will be overwritten."));
}

TEST_F(ProjectWizardTest, ExistingFileIsLookedForWhenThePageShowsAndOnCreate) {
    ProjectWizard::Context wizardContext = context();
    // While this is false the callback doesn't reopen the popup. Otherwise a wizard that closed
    // itself would be back in the next frame and `open` could not show that it had closed.
    bool opens = true;
    bool open = false;
    imgui.setDraw([&] {
        if(opens && !ImGui::IsPopupOpen(ProjectWizard::PopupName)) ImGui::OpenPopup(ProjectWizard::PopupName);
        wizard.draw(wizardContext);
        // Asked inside the frame because ImGui resolves a popup's name against the ID stack of the
        // current window.
        open = ImGui::IsPopupOpen(ProjectWizard::PopupName);
    });
    wizard.page = 0;
    wizard.selectedTemplate = 0;
    std::strcpy(wizard.name, "My Game");
    imgui.frame(2);
    calls.clear();
    const fs::path file = projects.path()/"my-game"/"MyGame.lmp";
    ASSERT_EQ(std::string{wizard.path}, file.string());
    ASSERT_FALSE(wizard.exists);

    /* Created with the button, which closes the wizard; the project is saved afterwards */
    opens = false;
    // ImGui hashes an item's label with the ID of the window it is in, so the button is found
    // through the child window that holds it.
    const ImGuiID column = ImGuiHarness::windowId(ImGuiHarness::childWindowName(ProjectWizard::PopupName, "Property Column"));
    imgui.click(imgui.itemCenter(ImGuiHarness::id({"Create"}, column)));
    imgui.frame();
    EXPECT_EQ(calls, std::vector<std::string>{"newProject 'My Game' " + file.string()});
    EXPECT_FALSE(open);
    // An output stream makes no folders: this write relies on `create()` having made my-game, as
    // the stub makes nothing.
    std::ofstream{file} << "{\"objects\": {}}";

    /* Opened again with the same name and folder: the warning shows */
    calls.clear();
    opens = true;
    imgui.frame(2);
    EXPECT_TRUE(wizard.exists);
    EXPECT_THAT(imgui.text(), testing::HasSubstr("Existing project file will be overwritten."));

    /* A file that comes while the page shows: Create asks first, also when asked again */
    fs::remove(file);
    // Leaving the New page and coming back makes it look for the file afresh, which resets
    // `exists` now that the file is gone.
    wizard.page = 1;
    imgui.frame();
    wizard.page = 0;
    imgui.frame();
    ASSERT_FALSE(wizard.exists);
    std::ofstream{file} << "{\"objects\": {}}";
    for(int i = 0; i != 2; ++i) {
        // `create()` looks at the disk itself instead of relying on `exists`, which was false when
        // the page was shown. It notes the file in `replacing` and returns without creating; a
        // second call while the question is pending changes nothing.
        wizard.create(wizardContext);
        EXPECT_TRUE(calls.empty());
        EXPECT_FALSE(wizard.closeRequested);
        EXPECT_EQ(wizard.replacing, file.string());
        imgui.frame();
        EXPECT_THAT(imgui.text(), testing::HasSubstr("Existing project file will be overwritten."));
    }
    // Gives the answer Replace directly. Although `create()` ran twice, exactly one creation
    // follows.
    wizard.confirmReplace(wizardContext, true);
    EXPECT_EQ(calls, std::vector<std::string>{"newProject 'My Game' " + file.string()});
}

TEST_F(ProjectWizardTest, CreatingOverAnExistingProjectAsksFirstWithCancelAsTheDefault) {
    const fs::path file = projects.path()/"my-game"/"MyGame.lmp";
    fs::create_directories(file.parent_path());
    std::ofstream{file} << "{\"objects\": {}}";
    ProjectWizard::Context wizardContext = context();
    imgui.setDraw([&] {
        if(!ImGui::IsPopupOpen(ProjectWizard::PopupName)) ImGui::OpenPopup(ProjectWizard::PopupName);
        wizard.draw(wizardContext);
    });
    const std::string column = ImGuiHarness::childWindowName(ProjectWizard::PopupName, "Property Column");
    const std::string cells = ImGuiHarness::childWindowName(column, "TemplateSelection");
    const ImGuiID confirmation = ImGuiHarness::windowId(ProjectWizard::ReplacePopupName);
    const std::string templates = (root.path()/"templates").string();

    /* Each template, created by the button or at once by a double-click on its cell; answered
       with the default (Enter, Escape), Cancel or Replace */
    const struct {
        const char* name;
        int selected;
        bool doubleClick;
        std::function<void()> answer;
        // The one creation expected after the answer; empty when nothing may be created.
        std::string call;
    } cases[]{
        {"Empty, Enter", 0, true, [&] { imgui.pressKey(ImGuiKey_Enter); }, {}},
        {"Empty, Escape", 0, false, [&] { imgui.pressKey(ImGuiKey_Escape); }, {}},
        {"Empty, Cancel", 0, true, [&] { imgui.click(imgui.itemCenter(ImGuiHarness::id({"Cancel"}, confirmation))); }, {}},
        {"Empty, Replace", 0, true, [&] { imgui.click(imgui.itemCenter(ImGuiHarness::id({"Replace"}, confirmation))); },
            "newProject 'My Game' " + file.string()},
        /* The answer was for the file asked about: a path changed meanwhile gets nothing created,
           not the project at the new path without a question */
        {"Empty, path changed, Replace", 0, false, [&] {
            // `replacing` still holds the path the question named, while the field now names
            // another. Since the two differ, Replace creates nothing and the pending question is
            // dropped.
            std::strcpy(wizard.path, (projects.path()/"elsewhere"/"Elsewhere.lmp").c_str());
            imgui.click(imgui.itemCenter(ImGuiHarness::id({"Replace"}, confirmation)));
        }, {}},
        {"VR, Enter", 2, true, [&] { imgui.pressKey(ImGuiKey_Enter); }, {}},
        {"VR, Replace", 2, false, [&] { imgui.click(imgui.itemCenter(ImGuiHarness::id({"Replace"}, confirmation))); },
            "newTemplateProject 'My Game' " + file.string() + " " + templates + "/vr/Vr.lmp"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        std::strcpy(wizard.name, "My Game");
        // The earlier case may have changed the path, created a project or closed the wizard, so
        // each case starts from an empty path, which the frames below fill with the default again.
        wizard.path[0] = '\0';
        wizard.page = 0;
        editor->_editorData.projectOpen = false;
        imgui.frame(2);
        ASSERT_EQ(std::string{wizard.path}, file.string());
        calls.clear();
        if(c.doubleClick) {
            // Each cell's item has the same hidden label, so its ID is told apart by the
            // template's index, pushed on top of the grid window's ID. The double-click has to
            // select the cell as well as create.
            imgui.doubleClick(imgui.itemCenter(ImGuiHarness::id({"##"}, ImGuiHarness::indexId(c.selected, ImGuiHarness::windowId(cells)))));
        } else {
            wizard.selectedTemplate = c.selected;
            imgui.click(imgui.itemCenter(ImGuiHarness::id({"Create"}, ImGuiHarness::windowId(column))));
        }
        EXPECT_EQ(wizard.selectedTemplate, c.selected);
        /* Nothing is created yet: the question names the file */
        imgui.frame();
        EXPECT_TRUE(calls.empty());
        EXPECT_TRUE(confirmationShown());
        EXPECT_THAT(imgui.text(), testing::HasSubstr(file.string()));

        c.answer();
        imgui.frame();
        EXPECT_FALSE(confirmationShown());
        EXPECT_TRUE(wizard.replacing.empty());
        EXPECT_EQ(calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
        // The wizard never touches the old file itself, even after Replace: writing over it is
        // left to the creation function, here a stub.
        EXPECT_EQ(readFile(file), "{\"objects\": {}}");
    }
}

TEST_F(ProjectWizardTest, PathRowFitsFieldAndButton) {
    /* The window the editor opens: the wizard is 960 wide inside it */
    ImGuiHarness window{{1080.0f, 720.0f}};
    ProjectWizard::Context wizardContext = context();
    window.setDraw([&] {
        if(!ImGui::IsPopupOpen(ProjectWizard::PopupName)) ImGui::OpenPopup(ProjectWizard::PopupName);
        wizard.draw(wizardContext);
    });
    wizard.page = 0;
    const struct { const char* name; bool useDefaultPath; } cases[]{{"default path", true}, {"own path", false}};
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        // Both modes are measured, since the row has to fit whether the path follows the name or
        // is the user's own.
        wizard.useDefaultPath = c.useDefaultPath;
        window.frame(2);

        const std::string column = ImGuiHarness::childWindowName(ProjectWizard::PopupName, "Property Column");
        const ImGuiWindow* const columnWindow = ImGui::FindWindowByName(column.c_str());
        ASSERT_NE(columnWindow, nullptr);
        const ImGuiID columnId = ImGuiHarness::windowId(column);
        const std::optional<ImRect> button = window.itemRect(ImGuiHarness::id({"..."}, columnId));
        const std::optional<ImRect> field = window.itemRect(ImGuiHarness::id({"##path"}, columnId));
        ASSERT_TRUE(button);
        ASSERT_TRUE(field);
        /* The whole button is visible, wide enough for its label, right of the field */
        EXPECT_LE(button->Max.x, columnWindow->InnerClipRect.Max.x);
        // The width ImGui needs for a button's label: the text plus the frame padding on both
        // sides.
        EXPECT_GE(button->GetWidth(), ImGui::CalcTextSize("...").x + 2.0f*ImGui::GetStyle().FramePadding.x);
        EXPECT_LE(field->Max.x, button->Min.x);
        EXPECT_GT(field->GetWidth(), 100.0f);
    }
}

TEST_F(ProjectWizardTest, CreatesFromTheSelectedTemplate) {
    fs::create_directories(root.path()/"app"/"templates"/"mine");
    std::ofstream{root.path()/"app"/"templates"/"mine"/"Mine.lmp"} << "{}";
    // User templates are kept relative to the templates folder in the application folder. They are
    // numbered after the four built-in ones (0 to 3), so this one is selected with 4.
    wizard.gatherUserTemplates();
    ASSERT_EQ(wizard.userTemplates, std::vector<std::string>{"mine/Mine.lmp"});

    const std::string path = (projects.path()/"my-game"/"MyGame.lmp").string();
    std::strcpy(wizard.name, "My Game");
    // No frame is drawn here, so nothing derives the path from the name. As the stubs write no
    // file, the path stays free and no case runs into the question about replacing.
    std::strcpy(wizard.path, path.c_str());
    const struct { int selected; std::string call; } cases[]{
        {0, "newProject 'My Game' " + path},
        {1, "newTemplateProject 'My Game' " + path + " " + (root.path()/"templates"/"default-scene"/"DefaultScene.lmp").string()},
        {3, "newTemplateProject 'My Game' " + path + " " + (root.path()/"templates"/"mobile-ar"/"MobileAr.lmp").string()},
        {4, "newTemplateProject 'My Game' " + path + " " + (root.path()/"app"/"templates"/"mine/Mine.lmp").string()},
    };
    ProjectWizard::Context wizardContext = context();
    for(const auto& c: cases) {
        SCOPED_TRACE(c.selected);
        calls.clear();
        editor->_editorData.projectOpen = false;
        wizard.closeRequested = false;
        wizard.selectedTemplate = c.selected;
        wizard.create(wizardContext);
        EXPECT_EQ(calls, std::vector<std::string>{c.call});
        EXPECT_TRUE(wizard.closeRequested);
        EXPECT_TRUE(fs::is_directory(projects.path()/"my-game"));
    }
}

TEST_F(ProjectWizardTest, FailedCreationIsLoggedShownAndLeavesNoFolderBehind) {
    creationSucceeds = false;
    fs::create_directories(projects.path()/"existing");
    std::ofstream{projects.path()/"existing"/"notes.txt"} << "mine";
    const struct {
        const char* name;
        fs::path path;
        // A project stays open, as one that was open before a creation that failed early does.
        bool projectStaysOpen;
        // The outermost folder the wizard made (empty: none), and a folder that must stay.
        fs::path made, kept;
    } cases[]{
        {"new folders", projects.path()/"a"/"b"/"X.lmp", false, projects.path()/"a", {}},
        {"an existing folder", projects.path()/"existing"/"X.lmp", false, {}, projects.path()/"existing"},
        {"another project stays open", projects.path()/"c"/"X.lmp", true, projects.path()/"c", {}},
    };
    ProjectWizard::Context wizardContext = context();
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        newTemplateProject = [&](LumaraEditor& editor, std::string_view, std::string_view path, std::string_view) {
            /* The folder exists when the creation starts */
            EXPECT_TRUE(fs::is_directory(fs::path{path}.parent_path()));
            // In the third case a project is open although the creation returned false. The wizard
            // has to go by the returned value; going by the open project would take this failure
            // for a success.
            editor._editorData.projectOpen = c.projectStaysOpen;
            return false;
        };
        std::strcpy(wizard.path, c.path.c_str());
        wizard.selectedTemplate = 1;
        wizard.closeRequested = false;
        {
            CapturedOutput captured;
            wizard.create(wizardContext);
            EXPECT_FALSE(wizard.closeRequested);
            EXPECT_EQ(captured.errors(), "Failed creating project.\n"
                "This might be due to trying to overwrite an existing folder with a file. See log for details.\n");
        }
        if(!c.made.empty()) EXPECT_FALSE(fs::exists(c.made));
        if(!c.kept.empty()) EXPECT_EQ(readFile(c.kept/"notes.txt"), "mine");
        // The clean-up ends at the folders the wizard made; the projects folder was there before
        // and stays.
        EXPECT_TRUE(fs::is_directory(projects.path()));

        /* The wizard says so */
        draw();
        EXPECT_THAT(imgui.text(), testing::HasSubstr("Failed creating project."));
    }
}

TEST_F(ProjectWizardTest, ShowsWhyTheLastLoadFailed) {
    for(const int page: {0, 1}) {
        SCOPED_TRACE(page);
        wizard.page = page;
        editor->_editorData.projectError = "Failed loading project from /missing.lmp";
        draw();
        EXPECT_THAT(imgui.text(), testing::HasSubstr("Failed loading project from /missing.lmp"));
        // The message is taken from the editor's data for each frame, so clearing it there is
        // enough to make it disappear from either page.
        editor->_editorData.projectError.clear();
        draw();
        EXPECT_THAT(imgui.text(), testing::Not(testing::HasSubstr("Failed loading")));
    }
}

TEST_F(ProjectWizardTest, PathsTooLongForTheirFieldsAreRefused) {
    /* A default path that does not fit: nothing is created */
    editor->_preferences.projectDefault = "/" + std::string(250, 'p');
    wizard.page = 0;
    draw();
    EXPECT_STREQ(wizard.path, "");
    calls.clear();
    ProjectWizard::Context wizardContext = context();
    {
        CapturedOutput captured;
        wizard.create(wizardContext);
        EXPECT_THAT(captured.errors(), testing::StartsWith("The project path is too long (at most 255 characters)"));
    }
    EXPECT_TRUE(calls.empty());

    /* A chosen path or file name that does not fit changes nothing */
    std::strcpy(wizard.path, "/kept/Kept.lmp");
    std::strcpy(wizard.name, "Kept");
    {
        CapturedOutput captured;
        // 307 characters in all, so the path itself is too long.
        EXPECT_FALSE(wizard.setChosenPath("/" + std::string(300, 'q') + "/A.lmp"));
        // Only 71 characters, which fits as a path, but the name taken from it has 64 where 63 are
        // allowed. The path must then stay as it was too, so that path and name never disagree.
        EXPECT_FALSE(wizard.setChosenPath("/q/" + std::string(64, 'n') + ".lmp"));
        EXPECT_THAT(captured.errors(), testing::HasSubstr("The project path is too long (at most 255 characters)"));
        EXPECT_THAT(captured.errors(), testing::HasSubstr("The project name is too long (at most 63 characters)"));
    }
    EXPECT_STREQ(wizard.path, "/kept/Kept.lmp");
    EXPECT_STREQ(wizard.name, "Kept");

    /* One that fits also names the project */
    EXPECT_TRUE(wizard.setChosenPath("/q/Space Game.lmp"));
    EXPECT_STREQ(wizard.path, "/q/Space Game.lmp");
    // The name is the file name without its extension, with the space kept.
    EXPECT_STREQ(wizard.name, "Space Game");
}

TEST_F(ProjectWizardTest, ProjectListHasRecentProjectsFirstAndEachOnce) {
    for(const char* project: {"a/A.lmp", "b/B.lmp", "c/C.lmp"}) {
        fs::create_directories((projects.path()/project).parent_path());
        std::ofstream{projects.path()/project} << "{}";
    }
    fs::create_directories(root.path()/"projects"/"example");
    std::ofstream{root.path()/"projects"/"example"/"Example.lmp"} << "{}";
    fs::create_directories(root.path()/"app");
    // Of these four entries two count: Gone.lmp doesn't exist and notes.txt is no project file.
    // The order of the lines is the order of the list, so B comes before A.
    std::ofstream{root.path()/"app"/"recent_projects.txt"}
        << (projects.path()/"b"/"B.lmp").string() << "\n"
        << "/nonexistent/Gone.lmp\n"
        << (projects.path()/"c"/"notes.txt").string() << "\n"
        << (projects.path()/"a"/"A.lmp").string() << "\n";

    wizard.gatherProjects(*editor);
    std::vector<std::string> names, paths;
    for(std::size_t i = 0; i != wizard.projectNames.size(); ++i) {
        names.emplace_back(wizard.projectNames[i]);
        paths.emplace_back(wizard.projectPaths[i]);
    }
    // B and A come from the recent list, then Example from the application's projects folder and C
    // from the default project folder. That last folder also holds A and B, which aren't listed
    // again.
    EXPECT_EQ(names, (std::vector<std::string>{"B", "A", "Example", "C"}));
    EXPECT_EQ(paths[0], (projects.path()/"b"/"B.lmp").string());
    EXPECT_EQ(paths[3], (projects.path()/"c"/"C.lmp").string());
    EXPECT_EQ(wizard.selectedProject, 0);

    /* Gathered once per process */
    std::ofstream{projects.path()/"c"/"D.lmp"} << "{}";
    // D.lmp would make five entries if the folders were searched again.
    wizard.gatherProjects(*editor);
    EXPECT_EQ(wizard.projectNames.size(), 4u);

    /* The wizard starts on the Open page when the recent list exists */
    draw();
    EXPECT_EQ(wizard.page, 1);
    EXPECT_THAT(imgui.text(), testing::HasSubstr("Open Project\nRevisit an existing project.\n"));
}

}
