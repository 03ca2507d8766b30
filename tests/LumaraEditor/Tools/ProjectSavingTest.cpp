/*
 * Checks what saving a project leaves on disk and tells the user: the project JSON, the editor
 * state beside it, the recent and plugin-enabled lists in the application folder, the log lines
 * and the dialogs. The tests share a fixture that builds an editor, swaps in dialogs with a fixed
 * answer and counts save callbacks. They call the saving functions, then compare file contents,
 * folder listings and captured output exactly, so a leftover file or an additional message fails
 * too. Much of the code covers input that must not save or must not damage what is there:
 * unreadable lists, blocked folders, links, broken projects and a process killed while saving.
 */
#include <chrono>
#include <filesystem>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <rapidjson/document.h>

#include "Base/Format.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/FileOperations.h"
#include "LumaraEditor/Data/SystemDialogs.h"
#include "LumaraEditor/EditorFixture.h"
#include "LumaraEditor/Tools/ProjectSaving.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"

using namespace LumaraEngine;

namespace {

/* Answers the save dialog with `answer` and records what the dialogs were asked */
class RecordingDialogs: public DialogBackend {
public:
    // The folder and file choosers answer with nothing and leave no entry in calls, which holds
    // just the save dialogs and notifications.
    std::string chooseFolder(std::string_view, std::string_view) override { return {}; }
    std::vector<std::string> chooseFiles(std::string_view, std::string_view, StringIterable, bool) override { return {}; }
    // Flattens the title, the default path and the filters in their given order into one string,
    // so a test can compare a whole call at once. An empty answer is how a test plays a cancelled
    // dialog.
    std::string chooseSaveFile(std::string_view title, std::string_view defaultPath, StringIterable filters) override {
        std::string call = format("save '{}' '{}'", title, defaultPath);
        for(const std::string_view filter: filters) call += format(" '{}'", filter);
        calls.push_back(call);
        return answer;
    }
    // The icon goes in as its integer value, which is why the expected failure notification ends
    // in a bare 2.
    void notify(std::string_view title, std::string_view message, NotificationIcon icon) override {
        calls.push_back(format("notify '{}' '{}' {}", title, message, int(icon)));
    }

    std::vector<std::string> calls;
    std::string answer;
};

// Fixture for all tests here. It owns the dialogs that the backend pointer refers to, and its
// constructor and destructor keep that pointer valid for as long as the editor tests run.
struct ProjectSavingTest: EditorFixture {
    ProjectSavingTest() {
        setDialogBackend(&dialogs);
        // The editor has to exist before the next lines, which reach into it to reset the change
        // manager on its project file and to register the callback.
        makeEditor();
        editor->_changeManager->reset(editor->_editorData.projectFile);
        // Besides counting, the callback checks that it is handed this very editor. Tests of
        // failed saves expect the counter to stay at 0.
        editor->addOnProjectSaveCallback([this](LumaraEditor& saved) {
            EXPECT_EQ(&saved, editor.get());
            ++saveCallbacks;
        });
    }
    // The destructor body runs before the members are destroyed, so the backend stops pointing at
    // dialogs while that object still exists.
    ~ProjectSavingTest() override { setDialogBackend(nullptr); }

    // The application's list files live under root, apart from projectRoot, so listing the project
    // folder shows nothing but what a save put there.
    std::filesystem::path appFile(const char* name) const { return root.path()/"app"/name; }
    std::string project() const { return projectRoot.path().string(); }

    RecordingDialogs dialogs;
    int saveCallbacks = 0;
};

/* Makes `folder` the working folder while it lives */
class ScopedWorkingFolder {
public:
    // The working folder belongs to the whole process. The initializer list reads the old one
    // before the body changes it, and the destructor puts it back so that relative paths in later
    // tests don't depend on this one.
    explicit ScopedWorkingFolder(const std::filesystem::path& folder): _previous{std::filesystem::current_path()} {
        std::filesystem::current_path(folder);
    }
    ~ScopedWorkingFolder() { std::filesystem::current_path(_previous); }

private:
    std::filesystem::path _previous;
};

// Uses EXPECT because the ASSERT macros need a function returning void. Text that doesn't parse is
// reported with its path, and the caller goes on with a null document.
rapidjson::Document readJson(const std::filesystem::path& path) {
    std::optional<rapidjson::Document> document = RapidJsonUtils::parseJson(TestSupport::readFile(path));
    EXPECT_TRUE(document && document->IsObject()) << path;
    return document ? std::move(*document) : rapidjson::Document{};
}

// Returns the value as JSON text, so a string keeps its quotes: a project named scene gives
// "scene" with the quotes included. A missing value gives (none), which is not valid JSON and so
// can't be mistaken for a stored value.
std::string jsonAt(const rapidjson::Document& document, std::string_view pointer) {
    const rapidjson::Value* value = RapidJsonUtils::valueByPointer(document, pointer);
    return value ? RapidJsonUtils::jsonToString(*value).value_or("") : "(none)";
}

// Lists one level, hidden names such as .editor included. The iterator's order is unspecified, so
// the names are sorted before tests compare them with fixed lists.
std::vector<std::string> folderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for(const auto& entry: std::filesystem::directory_iterator{folder}) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}

TEST_F(ProjectSavingTest, SavesProjectStateAndRecentList) {
    // Makes the relative path dir/scene resolve below the project root. The save has to create
    // dir, add the .lmp extension and report the absolute path.
    ScopedWorkingFolder working{projectRoot.path()};
    // A version of another value and form, so that finding [1,1,0] afterwards shows that saving
    // wrote the version itself.
    editor->_editorData.projectFile["settings/project/version"].setString("0.9.5");
    ASSERT_TRUE(editor->_changeManager->pushChange("/settings/project/description", "edited", false));
    ASSERT_TRUE(editor->_changeManager->hasUnsavedChanges());

    const std::string file = project() + "/dir/scene.lmp";
    {
        TestSupport::CapturedOutput saving;
        ASSERT_TRUE(saveProject("dir/scene", *editor));
        // The order of the lines matters: the editor state is written before the project file.
        EXPECT_EQ(saving.debug(), "Saved editor state\nSaved project to " + file + "\n");
        EXPECT_EQ(saving.warnings() + saving.errors(), "");
    }

    const rapidjson::Document saved = readJson(file);
    EXPECT_EQ(jsonAt(saved, "/settings/project/version"), "[1,1,0]");
    // The name comes from the file name without its extension, scene.lmp giving scene. The second
    // save below shows that a name set by the user is not replaced this way.
    EXPECT_EQ(jsonAt(saved, "/settings/project/name"), "\"scene\"");
    EXPECT_EQ(jsonAt(saved, "/settings/project/description"), "\"edited\"");
    EXPECT_EQ(TestSupport::readFile(projectRoot.path()/"dir/.editor/state.json"), editor->_editorState.serialize());
    // After the save the project data points at the new place, split into folder and file name,
    // with the extension that was added.
    EXPECT_EQ(editor->_editorData.projectData->root(), project() + "/dir");
    EXPECT_EQ(editor->_editorData.projectData->filename(), "scene.lmp");
    EXPECT_FALSE(editor->_changeManager->hasUnsavedChanges());
    EXPECT_EQ(saveCallbacks, 1);
    EXPECT_EQ(TestSupport::readFile(appFile("recent_projects.txt")), file);
    /* Nothing but the two files beside the project */
    EXPECT_EQ(folderEntries(projectRoot.path()/"dir"), (std::vector<std::string>{".editor", "scene.lmp"}));
    EXPECT_EQ(folderEntries(projectRoot.path()/"dir/.editor"), std::vector<std::string>{"state.json"});

    /* Again, with the absolute path and a name of its own: one entry, the name kept */
    editor->_editorData.projectFile["settings/project/name"].setString("My Game");
    TestSupport::CapturedOutput quiet;
    ASSERT_TRUE(saveProject(file, *editor));
    EXPECT_EQ(jsonAt(readJson(file), "/settings/project/name"), "\"My Game\"");
    EXPECT_EQ(TestSupport::readFile(appFile("recent_projects.txt")), file);
    EXPECT_EQ(saveCallbacks, 2);
}

TEST_F(ProjectSavingTest, RecentListPutsTheProjectFirstOnce) {
    ScopedWorkingFolder working{projectRoot.path()};
    // Entries match by full normalized path, not by file name. In the third case /x/c.lmp stays,
    // as it lies in another folder than the added c.lmp. In the fourth, ./a.lmp resolves to the
    // absolute entry in second place, which moves to the front, while the blank line between the
    // other two survives.
    const struct {
        const char* name;
        std::optional<std::string> before; /* no list file when empty */
        std::string path;
        std::string after;
    } cases[]{
        {"no list yet", std::nullopt, "a.lmp", project() + "/a.lmp"},
        {"empty list", "", "a.lmp", project() + "/a.lmp"},
        {"moved to the front", "/x/b.lmp\n/x/c.lmp", "../" + projectRoot.path().filename().string() + "/c.lmp",
            project() + "/c.lmp\n/x/b.lmp\n/x/c.lmp"},
        {"relative and absolute are one entry", "/x/b.lmp\n" + project() + "/a.lmp\n\n/x/c.lmp", "./a.lmp",
            project() + "/a.lmp\n/x/b.lmp\n\n/x/c.lmp"},
    };
    for(const auto& data: cases) {
        SCOPED_TRACE(data.name);
        // Drops the list the previous case wrote, so that the first case and any other without a
        // list start with no file at all. Removing a missing file is not an error.
        std::filesystem::remove(appFile("recent_projects.txt"));
        if(data.before) root.write("app/recent_projects.txt", *data.before);
        addToRecentProjects(data.path);
        EXPECT_EQ(TestSupport::readFile(appFile("recent_projects.txt")), data.after);
    }
}

TEST_F(ProjectSavingTest, NewApplicationFolderIsCreated) {
    // With the whole folder gone, adding an entry has to create the folder as well as the file.
    // The added path itself doesn't exist on disk, and the recent list takes it all the same.
    std::filesystem::remove_all(root.path()/"app");
    addToRecentProjects("/p/a.lmp");
    EXPECT_EQ(TestSupport::readFile(appFile("recent_projects.txt")), "/p/a.lmp");
}

TEST_F(ProjectSavingTest, TrustListAddsFirstAndRemovesWithInvalidLines) {
    const std::string a = projectRoot.write("a/a.lmp", "{}").string();
    const std::string b = projectRoot.write("b/b.lmp", "{}").string();
    const std::string notProject = projectRoot.write("c/c.txt", "").string();
    const std::string deleted = project() + "/d/d.lmp";

    /* No list file reads as empty */
    std::vector<std::string> list{"kept"};
    // A missing list counts as success and leaves the caller's vector as it was, unlike an
    // unreadable one, which returns false.
    EXPECT_TRUE(readPluginEnabledProjects(list));
    EXPECT_EQ(list, std::vector<std::string>{"kept"});

    // Five lines of which two count: the .txt file exists but isn't a project, d.lmp has the right
    // extension but doesn't exist, and one line is blank. Reading keeps b and a in file order.
    root.write("app/plugin_enabled_projects.txt", b + "\n" + notProject + "\n" + deleted + "\n\n" + a);
    list.clear();
    EXPECT_TRUE(readPluginEnabledProjects(list));
    EXPECT_EQ(list, (std::vector<std::string>{b, a}));
    EXPECT_TRUE(Utils::arrayContains(list, a));

    // Project a is already listed, behind b. Enabling it again moves it to the front instead of
    // adding it twice, and rewriting the file drops the invalid lines, leaving a and then b.
    setPluginsEnabledForProject(a, true);
    EXPECT_EQ(TestSupport::readFile(appFile("plugin_enabled_projects.txt")), a + "\n" + b);

    {
        /* A relative path means the same file */
        ScopedWorkingFolder working{projectRoot.path()/"b"};
        // From inside folder b this resolves to b/b.lmp below the project root, so it removes the
        // entry stored as an absolute path.
        setPluginsEnabledForProject("../b/./b.lmp", false);
    }
    EXPECT_EQ(TestSupport::readFile(appFile("plugin_enabled_projects.txt")), a);
    setPluginsEnabledForProject(a, false);
    EXPECT_EQ(TestSupport::readFile(appFile("plugin_enabled_projects.txt")), "");
}

TEST_F(ProjectSavingTest, UnreadableListFilesAreLeftAsTheyAre) {
    /* A link to a folder: present but unreadable, even for root */
    std::filesystem::create_directories(root.path()/"elsewhere");
    std::filesystem::create_directories(root.path()/"app");
    for(const char* name: {"recent_projects.txt", "plugin_enabled_projects.txt"})
        std::filesystem::create_directory_symlink(root.path()/"elsewhere", appFile(name));

    // The lambdas capture nothing, so they convert to plain function pointers and the table can
    // hold calls to different functions.
    const struct {
        const char* name;
        const char* file;
        void(*call)();
    } cases[]{
        {"recent", "recent_projects.txt", [] { addToRecentProjects("/p/a.lmp"); }},
        {"trust on", "plugin_enabled_projects.txt", [] { setPluginsEnabledForProject("/p/a.lmp", true); }},
        {"trust off", "plugin_enabled_projects.txt", [] { setPluginsEnabledForProject("/p/a.lmp", false); }},
    };
    for(const auto& data: cases) {
        SCOPED_TRACE(data.name);
        TestSupport::CapturedOutput output;
        data.call();
        EXPECT_EQ(output.errors(), "Cannot read " + appFile(data.file).string() + "\n");
        // Had the list been written as a new file over the old name, the link would be gone. An
        // unreadable list must not be replaced by one holding just the new entry.
        EXPECT_TRUE(std::filesystem::is_symlink(appFile(data.file)));
    }

    std::vector<std::string> list;
    TestSupport::CapturedOutput output;
    EXPECT_FALSE(readPluginEnabledProjects(list));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(output.errors(), "Cannot read " + appFile("plugin_enabled_projects.txt").string() + "\n");
    // The two links are all there is, so the refused calls left no temporary file either.
    EXPECT_EQ(folderEntries(root.path()/"app"), (std::vector<std::string>{"plugin_enabled_projects.txt", "recent_projects.txt"}));
}

TEST_F(ProjectSavingTest, ArrayContainsComparesBytes) {
    const std::vector<std::string> array{"/p/a.lmp", "/p/B.lmp"};
    // The near misses differ from an entry in letter case, by a missing last character and by a
    // trailing space. None may match, and an empty string isn't found even though it is a prefix
    // of every entry.
    const struct {
        const char* string;
        bool contained;
    } cases[]{
        {"/p/a.lmp", true}, {"/p/B.lmp", true}, {"/p/b.lmp", false}, {"/p/a.lm", false}, {"/p/a.lmp ", false}, {"", false},
    };
    for(const auto& data: cases) {
        SCOPED_TRACE(data.string);
        EXPECT_EQ(Utils::arrayContains(array, data.string), data.contained);
    }
    EXPECT_FALSE(Utils::arrayContains(std::vector<std::string>{}, ""));
}

TEST_F(ProjectSavingTest, UnwritableFolderFailsWithoutWritingAnything) {
    // A regular file stands where the save path needs a folder, so nothing can be created below
    // it, whatever the permissions.
    projectRoot.write("file", "regular");
    root.write("app/recent_projects.txt", "/p/old.lmp");
    ASSERT_TRUE(editor->_changeManager->pushChange("/settings/project/description", "edited", false));

    // The first path lacks its extension and the error must name the completed target. The second
    // has it already and must not get it twice.
    const struct {
        const char* name;
        bool notify;
        std::string path, target;
    } cases[]{
        {"below a regular file", true, project() + "/file/scene", project() + "/file/scene.lmp"},
        {"notification off", false, project() + "/file/scene.lmp", project() + "/file/scene.lmp"},
    };
    for(const auto& data: cases) {
        SCOPED_TRACE(data.name);
        dialogs.calls.clear();
        // The preference governs just the dialog. The warning about the editor state and the error
        // about the project are logged in both cases.
        editor->_preferences.projectSaveFailure = data.notify;
        TestSupport::CapturedOutput output;
        EXPECT_FALSE(saveProject(data.path, *editor));
        EXPECT_EQ(output.debug(), "");
        EXPECT_EQ(output.warnings(), "Failed to save editor state: cannot open the folder " + project() + "/file\n");
        EXPECT_EQ(output.errors(), "Failed saving project to " + data.target + "\n");
        EXPECT_EQ(dialogs.calls, data.notify ?
            std::vector<std::string>{"notify 'Lumara Engine' 'Saving project failed' 2"} : std::vector<std::string>{});
    }
    // A failed save must look as if it hadn't happened: the edit still counts as unsaved, no
    // callback ran and the recent list keeps its old entry.
    EXPECT_TRUE(editor->_changeManager->hasUnsavedChanges());
    EXPECT_EQ(saveCallbacks, 0);
    EXPECT_EQ(TestSupport::readFile(appFile("recent_projects.txt")), "/p/old.lmp");
    EXPECT_EQ(folderEntries(projectRoot.path()), std::vector<std::string>{"file"});
}

TEST_F(ProjectSavingTest, FailedWriteOverAFolderLeavesNoPartialFile) {
    // A folder with something in it occupies the target's name, so a finished file can't be moved
    // over it.
    std::filesystem::create_directories(projectRoot.path()/"scene.lmp"/"kept");
    TestSupport::CapturedOutput output;
    EXPECT_FALSE(saveProject(project() + "/scene", *editor));
    EXPECT_EQ(output.errors(), "Failed saving project to " + project() + "/scene.lmp\n");
    // The state folder is there because the editor state is saved first. No temporary project file
    // may remain beside it, and the folder in the way keeps its content.
    EXPECT_EQ(folderEntries(projectRoot.path()), (std::vector<std::string>{".editor", "scene.lmp"}));
    EXPECT_EQ(folderEntries(projectRoot.path()/"scene.lmp"), std::vector<std::string>{"kept"});
}

TEST_F(ProjectSavingTest, ProjectThatFailedToParseIsNotSavedOverItsFile) {
    // The text ends in the middle of an object, so parsing fails and the editor holds less than
    // the file does. Saving that over the file would lose the rest of it.
    const std::string broken = "{\"settings\": {\"project\": {\"name\": \"Mine\"}}, \"objects\": {\"1\": ";
    const std::string file = projectRoot.write("game.lmp", broken).string();
    {
        TestSupport::CapturedOutput quiet;
        ASSERT_FALSE(editor->_editorData.projectFile.parse(broken));
    }
    editor->_editorData.projectData->setRoot(file);
    editor->_editorData.projectData->setFilename(file);

    // With saveAs the dialog answers with the same file, so picking it by hand is refused just
    // like a plain save.
    for(const bool saveAs: {false, true}) {
        SCOPED_TRACE(saveAs);
        dialogs.answer = file;
        TestSupport::CapturedOutput output;
        EXPECT_FALSE(saveProject(*editor, saveAs));
        EXPECT_EQ(output.debug(), "");
        EXPECT_EQ(output.errors(), "Failed saving project to " + file + "\nThe project file " + file +
            " could not be read when it was opened and is left as it is\n");
        EXPECT_EQ(TestSupport::readFile(file), broken);
        // Not even the .editor folder appears, so the refusal comes before the editor state is
        // written.
        EXPECT_EQ(folderEntries(projectRoot.path()), std::vector<std::string>{"game.lmp"});
    }
    EXPECT_FALSE(std::filesystem::exists(appFile("recent_projects.txt")));
    EXPECT_EQ(saveCallbacks, 0);

    /* Saved under another name it is a file of its own, which later saves replace */
    const std::string copy = project() + "/copy.lmp";
    TestSupport::CapturedOutput quiet;
    ASSERT_TRUE(saveProject(copy, *editor));
    // The save before made copy.lmp the project's own file, so this one goes there without a
    // dialog. The broken file still has its old bytes at the end.
    ASSERT_TRUE(saveProject(*editor, false));
    EXPECT_EQ(jsonAt(readJson(copy), "/settings/project/name"), "\"copy\"");
    EXPECT_EQ(TestSupport::readFile(file), broken);
}

TEST_F(ProjectSavingTest, EditorFormUsesTheProjectFileOrTheDialog) {
    const std::string dialogCall = format("save 'Save Project' '{}' 'Lumara Engine Project' '*.lmp' 'All Files' '*'",
        editor->_executablesPath);
    const std::string own = project() + "/own.lmp";
    const std::string chosen = project() + "/chosen";
    // The dialog appears when saveAs is set or the project has no file name. A project with the
    // file name own saves straight to own.lmp, while the answer chosen becomes chosen.lmp. An
    // empty answer means cancelled: the save returns false and writes nothing.
    const struct {
        const char* name;
        bool hasFile, saveAs;
        std::string answer;
        bool result;
        bool dialog;
        std::string written;
    } cases[]{
        {"own file", true, false, {}, true, false, own},
        {"save as", true, true, chosen, true, true, chosen + ".lmp"},
        {"no file name yet", false, false, chosen, true, true, chosen + ".lmp"},
        {"no file name, save as", false, true, chosen, true, true, chosen + ".lmp"},
        {"cancelled", false, false, {}, false, true, {}},
    };
    for(const auto& data: cases) {
        SCOPED_TRACE(data.name);
        // Both possible targets are removed first, so a file found afterwards was written by the
        // current case.
        std::filesystem::remove(own);
        std::filesystem::remove(chosen + ".lmp");
        // Fresh project data forgets the file name that the previous case's save stored.
        editor->_editorData.projectData = std::make_unique<ProjectData>();
        if(data.hasFile) {
            editor->_editorData.projectData->setRoot(project());
            editor->_editorData.projectData->setFilename("own");
        }
        dialogs.calls.clear();
        dialogs.answer = data.answer;
        TestSupport::CapturedOutput quiet;
        EXPECT_EQ(saveProject(*editor, data.saveAs), data.result);
        EXPECT_EQ(dialogs.calls, data.dialog ? std::vector<std::string>{dialogCall} : std::vector<std::string>{});
        if(!data.written.empty()) {
            EXPECT_TRUE(std::filesystem::is_regular_file(data.written));
        }
        // Tests both directions: own.lmp must exist exactly in the case that writes it, so a save
        // through the dialog must not touch it as well.
        EXPECT_EQ(std::filesystem::exists(own), data.written == own);
    }
}

/* A child process saves a large project over and over, alternating between a few versions, and is
   killed at random moments; whatever the moment, the file holds one version whole */
TEST_F(ProjectSavingTest, KilledSaveLeavesTheOldOrTheNewFileWhole) {
    constexpr int Variants = 3;
    constexpr int Kills = 25;

    /* Most of a megabyte of project */
    std::string text = "{\"objects\": {";
    // Keys start at 1 while names start at 0, so objects/1 begins as Object 0. The separator is
    // left out before the first object, and doubled braces stand for literal ones in the format
    // string.
    for(int i = 0; i != 3000; ++i)
        text += format("{}\"{}\": {{\"name\": \"Object {}\", \"translation\": [{}, 0.5, -2.25], \"components\": [{{\"type\": \"mesh\", \"mesh\": \"{}\"}}]}}",
            i ? ", " : "", i + 1, i, i, i % 17);
    text += "}}";
    ASSERT_TRUE(editor->_editorData.projectFile.parse(text));
    // The versions differ in the name of one object near the start, so just a comparison of the
    // whole text tells them apart.
    const auto setVariant = [this](int variant) {
        editor->_editorData.projectFile["objects/1/name"].setString(format("Variant {}", variant));
    };

    const std::string file = project() + "/big.lmp";
    std::set<std::string> versions;
    const auto start = std::chrono::steady_clock::now();
    {
        TestSupport::CapturedOutput quiet;
        for(int variant = 0; variant != Variants; ++variant) {
            setVariant(variant);
            ASSERT_TRUE(saveProject(file, *editor));
            // The bytes on disk after an undisturbed save are the reference that the killed saves
            // are compared with.
            versions.insert(TestSupport::readFile(file));
        }
    }
    // If two versions came out alike, the comparison below would prove less than it claims.
    ASSERT_EQ(versions.size(), std::size_t(Variants));
    // Average time per version in microseconds, with the read back included. It scales the random
    // wait before each kill to the speed of the machine.
    const auto saveTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)/Variants;

    // The fixed seed yields the same random numbers in each run, though the waits still follow the
    // measured save time.
    std::mt19937 random{20240611};
    for(int kill = 0; kill != Kills; ++kill) {
        SCOPED_TRACE(kill);
        // Through this pipe the child tells that it is about to save, so that the wait isn't spent
        // on starting the process.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if(child == 0) {
            /* Only this thread exists here; saving needs none of the editor's workers */
            ::close(ready[0]);
            // These objects keep the child's endless saves from filling the test output.
            Debug silenceDebug{nullptr};
            Warning silenceWarnings{nullptr};
            Error silenceErrors{nullptr};
            // The child leaves through _exit, which skips the destructors and exit handlers it
            // inherited, so it can't tear down the fixture that the parent still uses.
            if(::write(ready[1], "r", 1) != 1) ::_exit(1);
            // Has no end of its own: the child stops by the kill, or by exiting with 1 when a save
            // fails.
            for(int round = 0;; ++round) {
                setVariant(round % Variants);
                if(!saveProject(file, *editor)) ::_exit(1);
            }
        }
        ::close(ready[1]);
        char byte;
        // The parent closed its writing end above, so if the child dies before writing, read
        // returns 0 and the test fails instead of hanging.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        // Waits up to twice the average save. With an average of 20000 microseconds that is 0 to
        // 40000, so the kill may hit the first save or a later one, at any stage.
        std::this_thread::sleep_for(std::chrono::microseconds{
            std::uniform_int_distribution<std::int64_t>{0, 2*saveTime.count()}(random)});
        ::kill(child, SIGKILL);
        int status = 0;
        // Collects the child and makes sure it has ended before the file is read, so that nothing
        // is still writing to it.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // An ordinary exit means that a save failed or the child never got going, in which case
        // the round says nothing about kills.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself";

        const std::string saved = TestSupport::readFile(file);
        EXPECT_TRUE(RapidJsonUtils::parseJson(saved));
        // Parsing alone wouldn't be enough, since a mix of two versions could still be valid JSON.
        // The bytes must equal one of the three references.
        ASSERT_EQ(versions.count(saved), 1u) << "the file holds " << saved.size() << " bytes of no saved version";
    }
}

TEST_F(ProjectSavingTest, NumberThatIsNotFiniteFailsTheSaveNamingItsPlace) {
    const std::string file = project() + "/game.lmp";
    // JSON has no notation for infinity. It sits in the second component, so the reported path
    // ends in index 1.
    ASSERT_TRUE(editor->_changeManager->pushChange("/objects/a/translation",
        Vector3{0.0f, std::numeric_limits<float>::infinity(), 0.0f}, false));
    {
        TestSupport::CapturedOutput output;
        EXPECT_FALSE(saveProject(file, *editor));
        EXPECT_EQ(output.errors(), "Failed saving project to " + file +
            "\nThe project holds a number that is not finite at /objects/a/translation/1\n");
    }
    // The save is refused before the target appears, and the edit stays unsaved so that it can be
    // corrected.
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(editor->_changeManager->hasUnsavedChanges());
}

TEST_F(ProjectSavingTest, SavingThroughALinkWritesItsTarget) {
    const std::filesystem::path shared = projectRoot.write("shared/game.lmp", "{}");
    std::filesystem::create_directories(projectRoot.path()/"work");
    const std::filesystem::path link = projectRoot.path()/"work"/"game.lmp";
    // A relative link resolves from the folder that holds it, so from work this leads to
    // shared/game.lmp.
    std::filesystem::create_symlink("../shared/game.lmp", link);
    editor->_editorData.projectFile["settings/project/name"].setString("Linked");
    TestSupport::CapturedOutput quiet;
    ASSERT_TRUE(saveProject(link.string(), *editor));
    // Moving a finished file over the link itself would turn it into a regular file and leave the
    // shared project with its old content.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(jsonAt(readJson(shared), "/settings/project/name"), "\"Linked\"");
    EXPECT_EQ(folderEntries(projectRoot.path()/"shared"), std::vector<std::string>{"game.lmp"});
}

/* The editor state goes beneath the project's folder: a link the project planted at ".editor" or
   at its file leads no write elsewhere */
TEST_F(ProjectSavingTest, EditorStateIsNeverWrittenThroughALink) {
    TestSupport::TemporaryFolder outside;
    const std::filesystem::path secret = outside.write("bashrc", "mine");
    // The two cases end differently: a link at the state file is replaced by a real file, while a
    // link at the folder makes the state fail to save. The braces in each warning are filled with
    // the project folder below.
    const struct {
        const char* name;
        std::filesystem::path target;
        std::filesystem::path link;
        const char* warning;
    } cases[]{
        {"the file", secret, ".editor/state.json", "Replaced the link {}/.editor/state.json with a file instead of writing where it leads\n"},
        {"the folder", outside.path(), ".editor", "Failed to save editor state: {}/.editor is a link\n"},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        // Removes a link left by the previous case without following it, so the folder outside
        // keeps its file.
        std::filesystem::remove_all(projectRoot.path()/".editor");
        // For the first case this creates a real .editor folder to hold the link. For the second
        // the parent is the project folder, which exists already.
        std::filesystem::create_directories((projectRoot.path()/c.link).parent_path());
        std::filesystem::create_symlink(c.target, projectRoot.path()/c.link);
        TestSupport::CapturedOutput output;
        // Trouble with the editor state gives a warning and doesn't fail the save of the project
        // itself.
        ASSERT_TRUE(saveProject(project() + "/game.lmp", *editor));
        EXPECT_EQ(output.warnings(), format(c.warning, project()));
        EXPECT_EQ(TestSupport::readFile(secret), "mine");
        // In the folder case a followed link would show up here as an additional state.json.
        EXPECT_EQ(folderEntries(outside.path()), std::vector<std::string>{"bashrc"});
    }
}

TEST_F(ProjectSavingTest, PathsWithLineBreaksStayOffTheLists) {
    // This project exists and has the right extension, so if its path ended up on a line of its
    // own, reading the plugin list would accept it.
    const std::string trusted = projectRoot.write("a/a.lmp", "{}").string();
    root.write("app/recent_projects.txt", trusted);
    root.write("app/plugin_enabled_projects.txt", trusted);
    for(const char* lineBreak: {"\n", "\r"}) {
        SCOPED_TRACE(lineBreak[0] == '\n' ? "line feed" : "carriage return");
        /* A folder whose name smuggles a second path onto the list */
        const std::string path = project() + "/x" + lineBreak + trusted;
        // Both functions must refuse the path, each naming its own list in the warning.
        for(const bool recent: {true, false}) {
            TestSupport::CapturedOutput output;
            if(recent) addToRecentProjects(path);
            else setPluginsEnabledForProject(path, true);
            EXPECT_EQ(output.warnings(), std::string{"Not adding a path with a line break to "} +
                (recent ? "the recent projects" : "the projects with plugins enabled") + ": " + path + "\n");
        }
        // Refusing means that the lists keep their bytes, not that the path is added in a
        // shortened or escaped form.
        EXPECT_EQ(TestSupport::readFile(appFile("recent_projects.txt")), trusted);
        EXPECT_EQ(TestSupport::readFile(appFile("plugin_enabled_projects.txt")), trusted);
    }
}
