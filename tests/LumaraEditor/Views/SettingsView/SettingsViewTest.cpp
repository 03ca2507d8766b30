/* The "Preferences" view in headless frames: what it saves where and when, the pass phrase kept
   out of the file, and the list of projects with plug-ins enabled. */

#include <algorithm>
#include <filesystem>
#include <memory>

#include <rapidjson/document.h>

#include "LogLines.h"
#include "LumaraEditor/Core/PreferencesFile.h"
#include "LumaraEditor/Views/ViewFixture.h"
#include "LumaraEditor/Views/SettingsView/SettingsView.h"
#include "LumaraEngine/JobSystem/JobSystem.h"

namespace fs = std::filesystem;
using namespace LumaraEngine;

namespace {

using Harness = TestSupport::ImGuiHarness;

// The values double as indices: OpeningCategoriesWritesNothing clicks the entries in this same
// order and expects the view's category to equal the position, from 0 for Startup to 5 for Editor.
// A category added to the view in between shifts the later ones here too.
enum Category { Startup, Packaging, Notifications, Paths, Server, Editor };

struct SettingsViewTest: ViewFixture<SettingsView> {
    SettingsViewTest(): ViewFixture{"SettingsView"} {
        // The folder must exist before anything is written into it. The preferences file itself
        // stays absent, so a test can tell from its existence whether something was saved.
        fs::create_directories(appFolder());
        view->bind(*editor, nullptr);
        // Without focus the view empties its list of plug-in projects, so the tests start with it
        // focused.
        view->focused = true;
        draw([this] { view->drawPreferences(); });
        imgui.frame();
    }

    fs::path appFolder() const { return root.path()/"app"; }
    fs::path preferencesFile() const { return appFolder()/"preferences.json"; }

    // The ID of `label` among the controls of the selected category.
    static ImGuiID control(std::initializer_list<std::string_view> path) {
        // ImGui hashes an ID on top of the enclosing scope, here the child window that holds the
        // controls. Further names are nested scopes: {"##adb-path", "..."} is the button "..."
        // inside "##adb-path".
        return Harness::id(path, Harness::windowId(Harness::childWindowName("Test", "Property Column")));
    }
    // Selects the category directly instead of by a click. The frame afterwards is needed because
    // the controls of the new category exist only once they have been drawn.
    void show(Category category) {
        view->category = category;
        imgui.frame();
    }
    // Waits for the save jobs; the file's JSON (which must parse).
    rapidjson::Document saved(const fs::path& file) {
        // Saving runs as a job, so a read before the wait could find no file or older values.
        editor->_jobSystem->waitForIdle();
        rapidjson::Document document;
        const std::string text = TestSupport::readFile(file);
        // An EXPECT, because the fatal ASSERT macros can't be used in a function that returns a
        // value.
        EXPECT_FALSE(document.Parse(text.c_str()).HasParseError()) << text;
        return document;
    }

};

}

TEST_F(SettingsViewTest, ToggleSavesOnceWithTheNewValue) {
    ASSERT_FALSE(editor->_preferences.startServer);
    imgui.click(imgui.itemCenter(control({"Start server"})));
    EXPECT_TRUE(editor->_preferences.startServer);
    // The job's number is kept to show that three more frames without input start no second save:
    // drawing alone must not count as a change.
    const int job = view->lastSaveJob;
    EXPECT_GT(job, 0);
    imgui.frame(3);
    EXPECT_EQ(view->lastSaveJob, job);

    const rapidjson::Document document = saved(preferencesFile());
    EXPECT_TRUE(document["startup"]["startServer"].GetBool());
    // Asked only after saved() has waited for the jobs, when the outcome is settled.
    EXPECT_TRUE(editor->_jobSystem->hasSucceeded(job));
}

/* In the editor's font, in the right column of a 1024 × 700 editor and in a wide window: every
   category's controls get a usable width, a line longer than that scrolls sideways (never cut
   without a scroll bar), and no label runs under its field */
TEST_F(SettingsViewTest, EveryCategoryFitsOrScrollsAtAnyWidth) {
    // Text widths decide the layout, so the test needs a real font: the one in the source tree, or
    // else the system's copy.
    ASSERT_TRUE(imgui.loadFont((TestSupport::sourceDirectory()/"data"/"fonts"/"DejaVuSans.ttf").string(), 14.0f) ||
        imgui.loadFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 14.0f));
    for(const float width: {220.0f, 900.0f}) {
        for(const Category shown: {Startup, Packaging, Notifications, Paths, Server, Editor}) {
            SCOPED_TRACE(width);
            SCOPED_TRACE(int(shown));
            ImGui::GetIO().DisplaySize = {width, 300.0f};
            show(shown);
            // ImGui sizes a window's contents and scroll bars from the frame before, so the new
            // width has to be drawn more than once before it is measured.
            imgui.frame(2);
            const ImGuiWindow* column = ImGui::FindWindowByName(Harness::childWindowName("Test", "Property Column").c_str());
            ASSERT_NE(column, nullptr);
            // The column may lose 20 pixels to the window around it but needs no more than 320:
            // the bound is 200 at a width of 220, and 320 at 900.
            EXPECT_GE(column->Size.x, std::min(width - 20.0f, 320.0f));
            /* What the lines need beyond the visible width comes with a horizontal scroll bar */
            if(column->ContentSize.x + 2.0f*column->WindowPadding.x > column->Size.x + 0.5f)
                EXPECT_TRUE(column->ScrollbarX) << column->ContentSize.x << " in " << column->Size.x;
        }
    }
    /* The narrow window chooses the category in a combo */
    ImGui::GetIO().DisplaySize = {220.0f, 300.0f};
    show(Startup);
    imgui.frame();
    EXPECT_TRUE(imgui.itemRect(Harness::id({"##category"})));
    // ImGui still finds windows drawn in earlier frames, and the wide passes drew this column.
    // Only Active tells whether it is part of the current frame.
    EXPECT_FALSE(ImGui::FindWindowByName(Harness::childWindowName("Test", "Category Column").c_str()) &&
        ImGui::FindWindowByName(Harness::childWindowName("Test", "Category Column").c_str())->Active);
}

TEST_F(SettingsViewTest, OpeningCategoriesWritesNothing) {
    const ImGuiID column = Harness::windowId(Harness::childWindowName("Test", "Category Column"));
    // The leading spaces belong to the labels and so to the hashed IDs; without them no entry
    // would be found.
    const char* labels[]{"    Startup", "    Packaging", "    Notifications", "    Paths", "    Server", "    Editor"};
    // Going down from 5 to 0 makes each click after the first a real change of category.
    for(int category = 5; category >= 0; --category) {
        SCOPED_TRACE(labels[category]);
        imgui.click(imgui.itemCenter(Harness::id({labels[category]}, column)));
        EXPECT_EQ(view->category, category);
        imgui.frame(2);
    }
    // lastSaveJob is -1 until a save job has been started.
    EXPECT_EQ(view->lastSaveJob, -1);
    EXPECT_FALSE(fs::exists(preferencesFile()));
}

TEST_F(SettingsViewTest, PassphraseGoesToTheSecretStoreOnly) {
    show(Server);
    imgui.click(imgui.itemCenter(control({"##ssl-key-pass"})));
    imgui.type("s3cret-phrase");
    imgui.frame(2);
    EXPECT_EQ(editor->_preferences.keyPassphrase, "s3cret-phrase");
    editor->_jobSystem->waitForIdle();
    // Fatal, since the next line dereferences the store.
    ASSERT_TRUE(secrets);
    EXPECT_EQ(secrets->lookup(KeyPassphraseSecretName).value_or(""), "s3cret-phrase");
    const std::string text = TestSupport::readFile(preferencesFile());
    // An absent file would not contain the phrase either, so the search below means something only
    // if the file was written.
    EXPECT_FALSE(text.empty());
    // Searching for the beginning alone also catches a phrase saved while it was only partly
    // typed.
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
}

// Each save is a job of its own, so an older one finishing last would leave an outdated value in
// the file.
TEST_F(SettingsViewTest, SavesInSuccessiveFramesLeaveTheLastValue) {
    /* A drag changes the sensitivity, and saves, in every frame */
    show(Editor);
    const ImVec2 start = imgui.itemCenter(control({"##mouse-look"}));
    imgui.mouseMove(start);
    imgui.mouseDown();
    for(int i = 1; i <= 40; ++i) {
        // Positions are counted from the fixed start, 3 pixels a frame, so the last of the 40
        // moves is 120 pixels to the right.
        imgui.mouseMove({start.x + 3.0f*float(i), start.y});
        imgui.frame();
    }
    imgui.mouseUp();
    imgui.frame();
    const float look = editor->_preferences.mouseLookSensitivity;
    EXPECT_GT(look, Preferences::DefaultMouseLookSensitivity);
    const rapidjson::Document document = saved(preferencesFile());
    EXPECT_FLOAT_EQ(document["editor"]["mouseLookSensitivity"].GetFloat(), look);
}

TEST_F(SettingsViewTest, TypedSensitivitiesStayInTheirRanges) {
    // The pointer to member lets one loop check both fields. Looking is limited to ±10, so 50
    // becomes 10 and -12.5 becomes -10; panning cuts 3 to 2, while -0.125 is within range and
    // keeps its sign.
    struct Case { const char* field; const char* typed; float expected; float Preferences::*member; } cases[]{
        {"##mouse-look", "50", 10.0f, &Preferences::mouseLookSensitivity},
        {"##mouse-look", "-12.5", -10.0f, &Preferences::mouseLookSensitivity},
        {"##mouse-pan", "3", 2.0f, &Preferences::mousePanSensitivity},
        {"##mouse-pan", "-0.125", -0.125f, &Preferences::mousePanSensitivity},
    };
    show(Editor);
    for(const Case& c: cases) {
        SCOPED_TRACE(std::string{c.field} + " " + c.typed);
        // Ctrl+click turns an ImGui drag field into a text field.
        imgui.setModifiers(Harness::Ctrl);
        imgui.click(imgui.itemCenter(control({c.field})));
        imgui.setModifiers(0);
        // A and Ctrl are both down in the next frame, which selects the old text, so that typing
        // replaces it instead of adding to it.
        imgui.keyDown(ImGuiKey_A);
        imgui.setModifiers(Harness::Ctrl);
        imgui.frame();
        // Ctrl has to be up again before typing, as ImGui's text fields take no characters while
        // it is held.
        imgui.setModifiers(0);
        imgui.keyUp(ImGuiKey_A);
        imgui.type(c.typed);
        imgui.frame();
        imgui.pressKey(ImGuiKey_Enter);
        imgui.frame();
        EXPECT_FLOAT_EQ(editor->_preferences.*c.member, c.expected);
    }
}

TEST_F(SettingsViewTest, SavesToTheFileThePreferencesCameFrom) {
    const fs::path other = root.path()/"other.json";
    // The file starts with false, so the true read at the end can only come from the click.
    TestSupport::writeFile(other, R"({"startup": {"startServer": false}})");
    init({"--preferences", other.string()});
    imgui.click(imgui.itemCenter(control({"Start server"})));
    EXPECT_TRUE(saved(other)["startup"]["startServer"].GetBool());
    EXPECT_FALSE(fs::exists(preferencesFile()));
}

TEST_F(SettingsViewTest, FailedWriteIsAFailedJobAndTheValuesStay) {
    /* A folder where the file should be */
    fs::create_directories(preferencesFile());
    // Captures the log from before the click, so the one error counted below is the failed
    // write's.
    TestSupport::LogLines log;
    imgui.click(imgui.itemCenter(control({"Start server"})));
    const int failed = view->lastSaveJob;
    editor->_jobSystem->waitForIdle();
    EXPECT_FALSE(editor->_jobSystem->hasSucceeded(failed));
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].find("Could not write"), std::string::npos) << log.errors()[0];
    EXPECT_TRUE(editor->_preferences.startServer);

    /* The next save does not depend on the failed one succeeding */
    fs::remove(preferencesFile());
    // With the folder gone a write can succeed. Another switch is clicked so that startServer,
    // whose own save failed, can reach the file only from the values in memory.
    imgui.click(imgui.itemCenter(control({"Start ADB"})));
    const rapidjson::Document document = saved(preferencesFile());
    EXPECT_TRUE(document["startup"]["startServer"].GetBool());
    EXPECT_TRUE(document["startup"]["startAdb"].GetBool());
}

TEST_F(SettingsViewTest, AdbPickerOffersEveryFile) {
    show(Paths);
    // The answer the file dialog will give. It has no .exe ending, so a user could pick it only
    // through the "All files" filter checked below.
    dialogs.files = {"/opt/android/platform-tools/adb"};
    imgui.click(imgui.itemCenter(control({"##adb-path", "..."})));
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0], "files 'Select the ADB executable' '' false 'Executable file (.exe)' '*.exe' 'All files' '*'");
    EXPECT_EQ(editor->_preferences.adbPath, "/opt/android/platform-tools/adb");
    EXPECT_TRUE(saved(preferencesFile()).IsObject());
}

TEST_F(SettingsViewTest, LongDefaultProjectFolderIsEditedTruncated) {
    // 300 characters, more than the text field takes.
    editor->_preferences.projectDefault = "/" + std::string(299, 'p');
    show(Paths);
    imgui.click(imgui.itemCenter(control({"##default-path", "##value"})));
    imgui.pressKey(ImGuiKey_End);
    imgui.pressKey(ImGuiKey_Backspace);
    imgui.frame();
    // The field holds 255 characters of the 300, and Backspace removes one more: the slash and 253
    // letters remain. Editing thus stores the shortened path.
    EXPECT_EQ(editor->_preferences.projectDefault, "/" + std::string(253, 'p'));
}

TEST_F(SettingsViewTest, RemovingAPluginProjectRewritesTheList) {
    const std::string first = projectRoot.write("first/first.lmp", "{}").string();
    const std::string second = projectRoot.write("second/second.lmp", "{}").string();
    TestSupport::writeFile(appFolder()/"plugin_enabled_projects.txt", first + "\n" + second + "\n");
    show(Editor);
    EXPECT_EQ(view->pluginProjects, (std::vector<std::string>{first, second}));

    /* The close button shows on the hovered entry */
    /* A list box is the child window "<parent>/<its ID in hex>" */
    const std::string column = Harness::childWindowName("Test", "Property Column");
    char name[256];
    ImFormatString(name, sizeof(name), "%s/%08X", column.c_str(),
        Harness::id({"##plugins-enabled-project-list"}, Harness::windowId(column)));
    const ImGuiID listWindow = Harness::windowId(name);
    // Every row has its index as an ID scope around its label, so the first project is looked up
    // under index 0.
    const std::optional<ImRect> entry = imgui.itemRect(Harness::id({first}, Harness::indexId(0, listWindow)));
    ASSERT_TRUE(entry);
    imgui.mouseMove(entry->GetCenter());
    imgui.frame(2);
    imgui.click(imgui.itemCenter(Harness::id({"##remove"}, Harness::indexId(0, listWindow))));

    // Read without waiting for jobs, so the list must be written during the click itself. The line
    // end after the last project, present in the original text, is gone.
    EXPECT_EQ(TestSupport::readFile(appFolder()/"plugin_enabled_projects.txt"), second);
    imgui.frame();
    EXPECT_EQ(view->pluginProjects, std::vector<std::string>{second});
    /* No preferences change */
    EXPECT_EQ(view->lastSaveJob, -1);
}

TEST_F(SettingsViewTest, PluginProjectsAreEmptyWithoutFocus) {
    const std::string project = projectRoot.write("p.lmp", "{}").string();
    TestSupport::writeFile(appFolder()/"plugin_enabled_projects.txt", project);
    show(Editor);
    EXPECT_EQ(view->pluginProjects, std::vector<std::string>{project});
    view->focused = false;
    imgui.frame();
    EXPECT_TRUE(view->pluginProjects.empty());
    // The flag falls together with the list; otherwise an empty list marked as loaded would look
    // like a file without projects.
    EXPECT_FALSE(view->pluginProjectsLoaded);
}

TEST_F(SettingsViewTest, PluginProjectsAreSavedALineEach) {
    view->pluginProjects = {"/a/a.lmp", "/b/b.lmp"};
    EXPECT_TRUE(view->savePluginEnabledProjects());
    // Line ends only separate the projects; none follows the last one.
    EXPECT_EQ(TestSupport::readFile(appFolder()/"plugin_enabled_projects.txt"), "/a/a.lmp\n/b/b.lmp");
}
