/*
 * Tests the dialog functions at two levels. The first fixture installs a recording backend and
 * checks what the free functions pass on, above all how they shorten the default path. The second
 * calls ZenityDialogBackend directly while a small script plays zenity, so the exact arguments and
 * the reading of output and exit status can be checked. Environment variables carry the script's
 * answer and status, and a log file carries its arguments back.
 */
#include <filesystem>

#include "LumaraEditor/Data/SystemDialogs.h"
#include "SystemTestHelpers.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace LumaraEngine {
namespace {

using TestSupport::CapturedOutput;
using TestSupport::TemporaryFolder;

/* Records what the dialog functions hand to the backend and answers with a prepared choice. */
class RecordingBackend: public DialogBackend {
public:
    // An empty `answer` stands for a cancelled dialog. The single-choice functions return its
    // first entry, while chooseFiles() returns the whole list.
    std::string chooseFolder(std::string_view title, std::string_view defaultPath) override {
        calls.push_back({"folder", std::string{title}, std::string{defaultPath}, {}, false});
        return answer.empty() ? std::string{} : answer.front();
    }
    std::vector<std::string> chooseFiles(std::string_view title, std::string_view defaultPath, StringIterable filters, bool multiple) override {
        // The title, path and filters are copied into owned strings, so the record does not depend
        // on what the caller's views point to once the call is over.
        calls.push_back({"open", std::string{title}, std::string{defaultPath}, filters.toVector(), multiple});
        return answer;
    }
    std::string chooseSaveFile(std::string_view title, std::string_view defaultPath, StringIterable filters) override {
        calls.push_back({"save", std::string{title}, std::string{defaultPath}, filters.toVector(), false});
        return answer.empty() ? std::string{} : answer.front();
    }
    void notify(std::string_view title, std::string_view message, NotificationIcon icon) override {
        // A notification reuses the fields of a dialog call: the message goes into `path`, and
        // `flag` is true just for the Error icon.
        calls.push_back({"notify", std::string{title}, std::string{message}, {}, icon == NotificationIcon::Error});
    }

    // One record for the four kinds of call. `flag` means multiple selection for "open" and the
    // Error icon for "notify", and stays false for "folder" and "save".
    struct Call {
        std::string kind, title, path;
        std::vector<std::string> filters;
        bool flag;
    };
    std::vector<Call> calls;
    std::vector<std::string> answer;
};

class SystemDialogsTest: public testing::Test {
protected:
    // The backend is handed over as a plain pointer to a member. The destructor takes it out again
    // before the member is destroyed, so no later test reaches a dead object; null brings back the
    // default backend.
    SystemDialogsTest() { setDialogBackend(&backend); }
    ~SystemDialogsTest() override { setDialogBackend(nullptr); }

    RecordingBackend backend;
    TemporaryFolder folder;
};

TEST_F(SystemDialogsTest, OpenFileStartsInTheNearestExistingFolder) {
    // Only "projects" is created. The path given below ends in "missing/deeper", so two levels
    // have to be dropped before an existing folder is reached.
    fs::create_directories(folder.path()/"projects");
    backend.answer = {"/chosen/a.glb", "/chosen/b.png"};
    const std::vector<std::string> chosen = openFileDialog("Load Asset",
        (folder.path()/"projects/missing/deeper").string(),
        {"Scene Files", "*.gltf *.glb", "Image Files", "*.png"}, true);
    EXPECT_EQ(chosen, backend.answer);

    ASSERT_EQ(backend.calls.size(), 1);
    const RecordingBackend::Call& call = backend.calls[0];
    EXPECT_EQ(call.kind, "open");
    EXPECT_EQ(call.title, "Load Asset");
    EXPECT_EQ(call.path, (folder.path()/"projects").string());
    EXPECT_EQ(call.filters, (std::vector<std::string>{"Scene Files", "*.gltf *.glb", "Image Files", "*.png"}));
    EXPECT_TRUE(call.flag);
}

// An existing file is passed on whole, so the dialog can preselect it. A missing "dir/new.lmp" is
// cut to its existing folder "dir", and a relative path with nothing existing above it becomes
// empty.
TEST_F(SystemDialogsTest, DefaultPathShortening) {
    const fs::path file = folder.write("dir/existing.lmp", "");
    struct Case { std::string given, expected; };
    const Case cases[]{
        {file.string(), file.string()},
        {(folder.path()/"dir/new.lmp").string(), (folder.path()/"dir").string()},
        {"relative-missing", ""},
        {"", ""},
    };
    for(const Case& c: cases) {
        // Without this, calls[0] would still be the record of the first case and the size check
        // would fail from the second case on.
        backend.calls.clear();
        EXPECT_EQ(saveFileDialog("Save Project", c.given, {"Lumara Engine Project", "*.lmp"}), "");
        ASSERT_EQ(backend.calls.size(), 1);
        EXPECT_EQ(backend.calls[0].kind, "save");
        EXPECT_EQ(backend.calls[0].path, c.expected) << c.given;
    }
}

TEST_F(SystemDialogsTest, FolderDialogTakesThePathAsItIs) {
    backend.answer = {"/chosen"};
    // The missing folder has an existing parent, so shortening as in the file dialogs would show
    // up here as a different path.
    const std::string missing = (folder.path()/"missing").string();
    EXPECT_EQ(openFolderDialog("Choose Folder", missing), "/chosen");
    ASSERT_EQ(backend.calls.size(), 1);
    EXPECT_EQ(backend.calls[0].kind, "folder");
    EXPECT_EQ(backend.calls[0].path, missing);
}

TEST_F(SystemDialogsTest, CancelledDialogsGiveEmptyResults) {
    // `answer` is left empty in this test, which the recording backend returns as a cancelled
    // dialog.
    EXPECT_TRUE(openFileDialog("Load Project", "", {}, false).empty());
    EXPECT_EQ(saveFileDialog("Save Project", "", {}), "");
    EXPECT_EQ(openFolderDialog("Folder", ""), "");
}

TEST_F(SystemDialogsTest, NotificationReachesTheBackend) {
    notification("Packaging", "Packaging failed.", NotificationIcon::Error);
    ASSERT_EQ(backend.calls.size(), 1);
    EXPECT_EQ(backend.calls[0].kind, "notify");
    EXPECT_EQ(backend.calls[0].title, "Packaging");
    EXPECT_EQ(backend.calls[0].path, "Packaging failed.");
    EXPECT_TRUE(backend.calls[0].flag);
}

TEST(SystemDialogs, DefaultBackendIsZenity) {
    setDialogBackend(nullptr);
    // The pointer form of dynamic_cast gives null for any other backend type, so the check fails
    // instead of throwing.
    EXPECT_NE(dynamic_cast<ZenityDialogBackend*>(&dialogBackend()), nullptr);
}

/* A stand-in zenity: records its arguments NUL-separated, prints $ZENITY_ANSWER and exits with
   $ZENITY_STATUS. */
class ZenityTest: public testing::Test {
protected:
    ZenityTest() {
        // printf repeats its format for each argument, so the NULs keep apart arguments that
        // contain spaces or newlines. The '>' truncates the log, which therefore holds the
        // arguments of the latest call only.
        programs.add("zenity",
            "printf '%s\\0' \"$@\" > \"$LUMARA_TEST_ZENITY_LOG\"\n"
            "printf '%s' \"$ZENITY_ANSWER\"\n"
            "exit \"$ZENITY_STATUS\"");
    }

    std::vector<std::string> arguments() const { return SystemTest::readFields(log); }

    TemporaryFolder folder;
    // These members build on each other in declaration order: the log path needs the folder, and
    // the variable below needs the log path.
    fs::path log = folder.path()/"zenity.log";
    SystemTest::FakePrograms programs;
    SystemTest::ScopedEnvironment logVariable{"LUMARA_TEST_ZENITY_LOG", log.string()};
    // The defaults describe a dialog that exits with 0 and prints nothing. Tests override them
    // with scoped variables of their own.
    SystemTest::ScopedEnvironment answer{"ZENITY_ANSWER", ""s};
    SystemTest::ScopedEnvironment status{"ZENITY_STATUS", "0"s};
    ZenityDialogBackend zenity;
};

TEST_F(ZenityTest, OpenFilesWithFiltersAndMultipleSelection) {
    // The backend asks for a newline as the separator, so the space in "one file.glb" does not
    // split the path, and the final newline adds no empty entry.
    SystemTest::ScopedEnvironment chosen{"ZENITY_ANSWER", "/a/one file.glb\n/b/two.png\n"s};
    const std::vector<std::string> paths = zenity.chooseFiles("Load Asset", folder.path().string(),
        {"Scene Files", "*.gltf *.glb", "Image Files", "*.png"}, true);
    EXPECT_EQ(paths, (std::vector<std::string>{"/a/one file.glb", "/b/two.png"}));
    // The existing folder gets a trailing slash, so that zenity opens inside it instead of
    // treating the last component as a file name. The flat filter list is read in pairs: a label,
    // then its patterns.
    EXPECT_EQ(arguments(), (std::vector<std::string>{
        "--file-selection", "--title=Load Asset", "--multiple", "--separator=\n",
        "--filename=" + folder.path().string() + "/",
        "--file-filter=Scene Files | *.gltf *.glb", "--file-filter=Image Files | *.png"}));
}

TEST_F(ZenityTest, SaveAndFolderDialogs) {
    SystemTest::ScopedEnvironment chosen{"ZENITY_ANSWER", "/p/New Project.lmp\n"s};
    // A default path that begins with dashes has to stay part of the --filename argument; passed
    // on its own it would be read as an option.
    EXPECT_EQ(zenity.chooseSaveFile("Save Project", "--not-an-option", {"Lumara Engine Project", "*.lmp"}),
        "/p/New Project.lmp");
    EXPECT_EQ(arguments(), (std::vector<std::string>{
        "--file-selection", "--save", "--confirm-overwrite", "--title=Save Project",
        "--filename=--not-an-option", "--file-filter=Lumara Engine Project | *.lmp"}));

    SystemTest::ScopedEnvironment folderChosen{"ZENITY_ANSWER", "/p/folder\n"s};
    // An empty default path leaves out --filename altogether. The log was overwritten, so nothing
    // of the save dialog remains in it.
    EXPECT_EQ(zenity.chooseFolder("Choose", ""), "/p/folder");
    EXPECT_EQ(arguments(), (std::vector<std::string>{"--file-selection", "--directory", "--title=Choose"}));
}

TEST_F(ZenityTest, CancelIsQuietAndFailureIsReported) {
    CapturedOutput captured;
    {
        // Exit status 1 is how zenity reports a cancelled dialog, so it gives an empty result
        // without a message. The inner scope ends this override before the failure case starts.
        SystemTest::ScopedEnvironment cancelled{"ZENITY_STATUS", "1"s};
        EXPECT_TRUE(zenity.chooseFiles("Load", "", {}, false).empty());
        EXPECT_EQ(captured.errors(), "");
    }
    SystemTest::ScopedEnvironment failed{"ZENITY_STATUS", "5"s};
    EXPECT_EQ(zenity.chooseSaveFile("Save", "", {}), "");
    // The message shows the raw wait status, not the exit code: 5 * 256 = 1280.
    EXPECT_EQ(captured.errors(), "Unable to show the file dialog: zenity failed with status 1280\n");
}

TEST_F(ZenityTest, NotificationsWithoutDesktopGoToTheLog) {
    // Both variables have to be unset, since either one tells of a desktop session.
    SystemTest::ScopedEnvironment display{"DISPLAY", std::nullopt};
    SystemTest::ScopedEnvironment wayland{"WAYLAND_DISPLAY", std::nullopt};
    CapturedOutput captured;
    zenity.notify("Lumara", "Packaging successful!", NotificationIcon::Info);
    zenity.notify("Lumara", "Disk almost full", NotificationIcon::Warning);
    zenity.notify("Lumara", "Packaging failed.", NotificationIcon::Error);
    // Without a desktop the icon picks the log level: Info goes to debug, Warning to warnings and
    // Error to errors.
    EXPECT_EQ(captured.debug(), "Lumara: Packaging successful!\n");
    EXPECT_EQ(captured.warnings(), "Lumara: Disk almost full\n");
    EXPECT_EQ(captured.errors(), "Lumara: Packaging failed.\n");
    // The script creates the log whenever it runs, so a missing file shows that zenity was not
    // even started.
    EXPECT_FALSE(fs::exists(log));
}

TEST_F(ZenityTest, NotificationsWithDesktopGoToZenity) {
    SystemTest::ScopedEnvironment display{"DISPLAY", ":99"s};
    CapturedOutput captured;
    zenity.notify("Lumara", "Packaging failed.", NotificationIcon::Error);
    // Title and message share one --text argument, joined by a newline. The empty error log below
    // shows that a notification zenity accepts is not logged as well.
    EXPECT_EQ(arguments(), (std::vector<std::string>{"--notification", "--window-icon=error", "--text=Lumara\nPackaging failed."}));
    EXPECT_EQ(captured.errors(), "");

    /* zenity cannot notify: the log takes it */
    SystemTest::ScopedEnvironment failing{"ZENITY_STATUS", "1"s};
    zenity.notify("Lumara", "Saved", NotificationIcon::Question);
    EXPECT_EQ(captured.debug(), "Lumara: Saved\n");
}

}
TEST_F(ZenityTest, SaveChangesQuestionHasThreeAnswers) {
    // Zenity exits with 1 both for the cancel button and for an extra button, but prints the label
    // of the extra one. The last two cases therefore differ only in output: "Discard" against
    // nothing.
    const struct { const char* status; const char* answer; SaveChangesAnswer expected; } cases[]{
        {"0", "", SaveChangesAnswer::Save},
        {"1", "Discard\n", SaveChangesAnswer::Discard},
        {"1", "", SaveChangesAnswer::Cancel},
    };
    for(const auto& c: cases) {
        // Names the expected answer in failure messages, as the loop checks the cases on the same
        // lines.
        SCOPED_TRACE(int(c.expected));
        SystemTest::ScopedEnvironment status{"ZENITY_STATUS", std::string{c.status}};
        SystemTest::ScopedEnvironment chosen{"ZENITY_ANSWER", std::string{c.answer}};
        CapturedOutput captured;
        EXPECT_EQ(zenity.askSaveChanges("Unsaved Changes", "Save <b>$HOME</b>?"), c.expected);
        EXPECT_EQ(captured.errors(), "");
    }
    /* The texts are single arguments, shown without markup */
    EXPECT_EQ(arguments(), (std::vector<std::string>{"--question", "--no-markup", "--title=Unsaved Changes",
        "--text=Save <b>$HOME</b>?", "--ok-label=Save", "--cancel-label=Cancel", "--extra-button=Discard"}));

    /* A dialog that cannot be shown keeps the changes */
    SystemTest::ScopedEnvironment failed{"ZENITY_STATUS", "5"s};
    CapturedOutput captured;
    EXPECT_EQ(zenity.askSaveChanges("Unsaved Changes", "Save?"), SaveChangesAnswer::Cancel);
    EXPECT_EQ(captured.errors(), "Unable to show the question: zenity failed with status 1280\n");
}

TEST(SystemDialogs, BackendsWithoutTheQuestionCancel) {
    // Overrides the four dialog functions but not askSaveChanges(), so the call below runs the
    // version inherited from DialogBackend. Its answer is Cancel, which neither saves nor discards
    // anything on behalf of a backend that cannot ask.
    struct Minimal: DialogBackend {
        std::string chooseFolder(std::string_view, std::string_view) override { return {}; }
        std::vector<std::string> chooseFiles(std::string_view, std::string_view, StringIterable, bool) override { return {}; }
        std::string chooseSaveFile(std::string_view, std::string_view, StringIterable) override { return {}; }
        void notify(std::string_view, std::string_view, NotificationIcon) override {}
    } minimal;
    EXPECT_EQ(minimal.askSaveChanges("Unsaved Changes", "Save?"), SaveChangesAnswer::Cancel);
}

}
