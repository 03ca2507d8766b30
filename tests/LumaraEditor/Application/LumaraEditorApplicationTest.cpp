/*
 * Drives the editor application one drawEvent at a time and checks what can be observed from
 * outside: popups, window title, forwarded input, packaging, closing and exit codes. A test starts
 * the application, opens a project where it needs one, sends events straight to the handlers and
 * then runs frames. The views keep a list of the calls they receive; frames add "update" and
 * "draw" to it, so tests clear or filter that list around the step they measure. Saves and
 * packagings are counted in a separate list, and the test sets the dialog's answer and the outcome
 * of saving.
 */
#include "LumaraEditor/LumaraEditorApplication.h"

#include <csignal>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <thread>
#include <unistd.h>

#include <imgui.h>
#include <imgui_internal.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "ApplicationFixture.h"
#include "LumaraEditor/ImGuiIntegration.h"
#include "Base/GL/OpenGL.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/EditorSceneData.h"
#include "LumaraEditor/Data/SystemDialogs.h"
#include "LumaraEditor/HotReload/HotReload.h"
#include "LumaraEditor/ThumbnailManager.h"
#include "LumaraEditor/Tools/ProjectLoading.h"
#include "LumaraEngine/Logging/Logging.h"
#include "LumaraEditor/Ui.h"

namespace fs = std::filesystem;
using namespace LumaraEngine;
using namespace LumaraEngine::TestSupport;

namespace {

TEST_F(ApplicationTest, StartsWithSplashScreenThenProjectWizard) {
    CapturedOutput captured;
    LumaraEditorApplication& app = make();
    ASSERT_FALSE(app.exitRequested());

    // The output is copied once here, so the search below covers what was printed while the
    // application was constructed.
    const std::string log = captured.debug();
    std::size_t position = 0;
    for(const char* line: {"Loading fonts\n", "Initializing user interface\n", "Loading plugins\n",
        "Initializing plugins\n", "Initializing View: StageView\n", "Initializing View: LogView\n"})
    {
        SCOPED_TRACE(line);
        // Searching from the previous match makes this a check of order as well as presence: a
        // line printed too early is not found again.
        const std::size_t found = log.find(line, position);
        ASSERT_NE(found, std::string::npos) << log;
        position = found;
    }

    /* The two frames before the editor existed opened the splash screen */
    EXPECT_EQ(openPopups(), std::vector<std::string>{"Splash Screen"});
    /* It glides away within 0.1 s of the first frame with an editor; the wizard follows */
    framesUntil([] { return openPopups() == std::vector<std::string>{"Project Wizard"}; });
    EXPECT_EQ(openPopups(), std::vector<std::string>{"Project Wizard"});

    /* Slots of absent modules stay empty; the views are in module order */
    const auto modules = app._moduleHost->modules();
    // The size must be asserted first, because the loop below indexes all 13 slots.
    ASSERT_EQ(modules.size(), 13u);
    for(std::size_t slot = 0; slot != 13; ++slot)
        EXPECT_EQ(modules[slot] != nullptr, slot == 1 || slot == 3) << slot;
    // Initialisation has to be the very first call a view sees, ahead of any update.
    EXPECT_EQ(stageView().calls.front(), "init");
    /* No project: the views are updated but not drawn */
    EXPECT_EQ(std::count(stageView().calls.begin(), stageView().calls.end(), "draw"), 0);
    EXPECT_GT(std::count(stageView().calls.begin(), stageView().calls.end(), "update"), 0);
    EXPECT_NE(app._logoTexture, nullptr);
    EXPECT_EQ(ImGui::GetIO().FontDefault, app._defaultFont);

    /* Log lines of any thread reach the application log */
    std::thread{[] { Logging::log(LogLevel::Error, "from a worker"); }}.join();
    {
        // The block releases the lock before this thread logs again further down. The mutex is not
        // recursive, so a log sink that takes it on this thread could not proceed while the test
        // held it.
        std::lock_guard<std::mutex> lock{app._logMutex};
        ASSERT_FALSE(app._logLines.empty());
        EXPECT_TRUE(std::string_view{app._logLines[app._logLines.size() - 1]}.ends_with("[error] from a worker"));
    }

    /* Only the newest lines, within the log's limits */
    std::string lines;
    // One message holds all the lines, numbered 0 to MaxLines + 99 and joined without a trailing
    // newline, so at least 100 of them have to go.
    for(std::size_t i = 0; i != CappedLog::MaxLines + 100; ++i) lines += (i ? "\nline " : "line ") + std::to_string(i);
    Logging::log(LogLevel::Info, lines);
    std::lock_guard<std::mutex> lock{app._logMutex};
    EXPECT_LE(app._logLines.size(), CappedLog::MaxLines);
    EXPECT_LE(app._logLines.byteSize(), CappedLog::MaxBytes);
    ASSERT_FALSE(app._logLines.empty());
    // The last stored line carries its own "[info]" prefix although it came from the middle of a
    // single message, so the message is split and each line kept is a separate entry.
    EXPECT_TRUE(std::string_view{app._logLines[app._logLines.size() - 1]}.ends_with(format("[info] line {}", CappedLog::MaxLines + 99)));
}

TEST_F(ApplicationTest, FailedStartUpLoadShowsTheProjectWizardWithTheReason) {
    /* A project of the command line that is not there: the wizard, not an empty window */
    const fs::path missing = projectRoot.path()/"missing.lmp";
    make({"--project", missing.string()}, true);
    framesUntil([] { return openPopups() == std::vector<std::string>{"Project Wizard"}; });
    EXPECT_EQ(openPopups(), std::vector<std::string>{"Project Wizard"});
    EXPECT_FALSE(appEditor()._editorData.projectOpen);
    // The reason is kept in the editor data, and it must name the path exactly as it was given on
    // the command line.
    EXPECT_EQ(appEditor()._editorData.projectError, "Failed loading project from " + missing.string());
    EXPECT_EQ(std::count(stageView().calls.begin(), stageView().calls.end(), "draw"), 0);
}

TEST_F(ApplicationTest, FailedLoadWithAProjectOpenBringsTheProjectWizardBack) {
    const fs::path broken = projectRoot.path()/"broken.lmp";
    // The JSON stops after the key, so reading succeeds and parsing fails. The temporary stream
    // closes at the end of this statement, which puts the text on disk before the load.
    std::ofstream{broken} << "{\"settings\": ";
    LumaraEditorApplication& app = make({}, true);
    openProject("Open");
    // No popup may be open at this point, otherwise the wizard seen later would not prove that the
    // failed load brought it back.
    ASSERT_TRUE(openPopups().empty());
    EXPECT_FALSE(loadProject(broken.string(), appEditor()));
    framesUntil([] { return openPopups() == std::vector<std::string>{"Project Wizard"}; });
    EXPECT_EQ(openPopups(), std::vector<std::string>{"Project Wizard"});
    // Only the start is compared, because the text after the path may vary.
    EXPECT_THAT(appEditor()._editorData.projectError, testing::StartsWith("Failed parsing project from " + broken.string()));
    // Frames drawn while the project was open have left "draw" entries, so the list is emptied
    // before the one frame that counts.
    stageView().calls.clear();
    app.drawEvent();
    EXPECT_EQ(std::count(stageView().calls.begin(), stageView().calls.end(), "draw"), 0);
}

TEST_F(ApplicationTest, TitleNamesTheProjectAndMarksUnsavedChanges) {
    LumaraEditorApplication& app = make();
    EXPECT_EQ(app.windowTitle(), "Lumara Editor");
    openProject("Space Game");
    EXPECT_EQ(app.windowTitle(), "Lumara Editor - Space Game");

    // The asterisk follows the change manager's state and is refreshed by a frame, hence the
    // drawEvent after both the edit and markSave.
    edit();
    app.drawEvent();
    EXPECT_EQ(app.windowTitle(), "Lumara Editor - Space Game*");
    appEditor()._changeManager->markSave();
    app.drawEvent();
    EXPECT_EQ(app.windowTitle(), "Lumara Editor - Space Game");
    /* With a project the open views draw */
    EXPECT_GT(std::count(stageView().calls.begin(), stageView().calls.end(), "draw"), 0);
}

TEST_F(ApplicationTest, FramesGoToTheWindowWhateverFramebufferTheUpdateLeftBound) {
    LumaraEditorApplication& app = make();
    openProject("Space Game");

    /* An offscreen target filled with one colour and left bound, as the editor's thumbnail and
       preview rendering may leave theirs */
    GLuint texture = 0, framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The null pointer allocates 16×16 texels without contents; the clear below gives them their
    // known colour.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    // Clearing or reading an incomplete framebuffer is a GL error, and the pixel check at the end
    // would then mean nothing.
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    // glClear ignores the viewport, so this one does not limit the fill. It is one more piece of
    // state that drawEvent finds changed.
    glViewport(0, 0, 16, 16);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);

    app.drawEvent();

    /* The frame went to the window (where a stale target would keep showing the last frame
       forever) and left the offscreen target as it was */
    GLint bound = -1;
    // The variable starts at -1 so that a query that writes nothing cannot pass for framebuffer 0,
    // the window.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    unsigned char pixel[4]{};
    // A texel from the middle of the target must still be pure green, 0, 255, 0. Anything the
    // frame had cleared or drawn there would have replaced it.
    glReadPixels(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[1], 255);
    EXPECT_EQ(pixel[2], 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
}

TEST_F(ApplicationTest, PopupsKeepInputFromTheViewsButNotFromImGui) {
    LumaraEditorApplication& app = make();
    openProject("Events");
    stageView().calls.clear();
    logView().calls.clear();

    KeyEvent key{GLFW_KEY_A, ModifierCtrl, false};
    app.keyPressEvent(key);
    // Key -1 is GLFW's unknown key. It has no entry in the expected list below, so the views must
    // not hear of it, and it is no valid index into ImGui's KeysDown.
    KeyEvent noKey{-1, 0, false};
    app.keyPressEvent(noKey);
    MouseEvent press{MouseEvent::Left, {10, 20}, 0};
    app.mousePressEvent(press);
    MouseMoveEvent move{{30, 40}, {20, 20}, 1, 0};
    app.mouseMoveEvent(move);
    MouseScrollEvent scroll{{0.0f, 2.0f}, {30, 40}, 0};
    app.mouseScrollEvent(scroll);
    // GLFW_KEY_A is 65. No frame runs between the events and this comparison, so the list also
    // shows that forwarding is immediate and in order.
    const std::vector<std::string> expected{"key 65", "press 0", "move 30 40", "scroll 2"};
    EXPECT_EQ(stageView().calls, expected);
    EXPECT_EQ(logView().calls, expected);
    /* ImGui takes keys with its next frame */
    app.drawEvent();
    EXPECT_TRUE(ImGui::GetIO().KeysDown[GLFW_KEY_A]);

    /* The wizard open: the views get nothing, ImGui everything */
    appEditor()._editorData.projectOpen = false;
    app.drawEvent();
    ASSERT_EQ(openPopups(), std::vector<std::string>{"Project Wizard"});
    // From here to the emptiness check no frame may run, as it would add "update" entries to the
    // list.
    stageView().calls.clear();
    KeyEvent other{GLFW_KEY_B, 0, false};
    app.keyPressEvent(other);
    MouseMoveEvent moveAgain{{50, 60}, {20, 20}, 0, 0};
    app.mouseMoveEvent(moveAgain);
    MouseEvent release{MouseEvent::Left, {50, 60}, 0};
    app.mouseReleaseEvent(release);
    EXPECT_TRUE(stageView().calls.empty());
    /* In the order they came, over as many frames as that takes */
    for(int i = 0; i != 100 && app._imgui->hasQueuedInput(); ++i) app.drawEvent();
    // B was never released, so it is still down once the queue has drained. The loop above stops
    // after 100 frames, so a queue that never empties fails here instead of hanging.
    EXPECT_TRUE(ImGui::GetIO().KeysDown[GLFW_KEY_B]);
    EXPECT_EQ(ImGui::GetIO().MousePos.x, 50.0f);
    EXPECT_EQ(ImGui::GetIO().MousePos.y, 60.0f);
}

TEST_F(ApplicationTest, KeysTypedIntoATextFieldReachNoView) {
    LumaraEditorApplication& app = make();
    openProject("Typing");
    /* A key held from before the field took the keyboard still gets its release */
    KeyEvent held{GLFW_KEY_W, 0, false};
    // This press reaches the views before the field exists, which is what entitles them to the
    // release sent after the cases.
    app.keyPressEvent(held);
    stageView().textField = true;
    // ImGui updates WantTextInput at the start of a frame from what a widget asked for in the
    // previous one, so a single frame is not enough.
    for(int i = 0; i != 3; ++i) app.drawEvent();
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    stageView().calls.clear();
    logView().calls.clear();

    // Delete, Up, F2 and the shortcuts produce no plain character, yet they must be withheld from
    // the views just like the letter.
    const struct { const char* name; int key; int modifiers; } cases[]{
        {"Delete", GLFW_KEY_DELETE, 0}, {"Up", GLFW_KEY_UP, 0}, {"F2", GLFW_KEY_F2, 0},
        {"Ctrl+V", GLFW_KEY_V, ModifierCtrl}, {"Super+V", GLFW_KEY_V, ModifierSuper}, {"a letter", GLFW_KEY_S, 0},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        KeyEvent press{c.key, c.modifiers, false}, release{c.key, c.modifiers, false};
        app.keyPressEvent(press);
        /* ImGui, which the field reads, gets it with a next frame, after what came before it */
        for(int i = 0; i != 10 && app._imgui->hasQueuedInput(); ++i) app.drawEvent();
        // This has to be checked before the release is sent, while the key is still held as far as
        // ImGui knows.
        EXPECT_TRUE(ImGui::GetIO().KeysDown[c.key]);
        app.keyReleaseEvent(release);
    }
    app.keyReleaseEvent(held);
    for(auto* calls: {&stageView().calls, &logView().calls})
        std::erase_if(*calls, [](const std::string& call) { return call == "draw" || call == "update"; });
    // W is the one key pressed before the field was active, so its release is the only key event
    // left. None of the six presses, nor their releases, may appear.
    const std::vector<std::string> expected{format("key up {}", GLFW_KEY_W)};
    EXPECT_EQ(stageView().calls, expected);
    EXPECT_EQ(logView().calls, expected);

    /* Without the field the views get keys again, and a release only after their press */
    stageView().textField = false;
    // Drops the field's hold on the keyboard; the frames that follow let WantTextInput fall back
    // to false.
    ImGui::ClearActiveID();
    for(int i = 0; i != 3; ++i) app.drawEvent();
    ASSERT_FALSE(ImGui::GetIO().WantTextInput);
    stageView().calls.clear();
    KeyEvent press{GLFW_KEY_DELETE, 0, false}, release{GLFW_KEY_DELETE, 0, false};
    app.keyPressEvent(press);
    app.keyReleaseEvent(release);
    std::erase_if(stageView().calls, [](const std::string& call) { return call == "draw" || call == "update"; });
    EXPECT_EQ(stageView().calls, (std::vector<std::string>{format("key {}", GLFW_KEY_DELETE), format("key up {}", GLFW_KEY_DELETE)}));
}

TEST_F(ApplicationTest, DroppedFilesAreOnePayloadOnTheNextFrame) {
    LumaraEditorApplication& app = make();
    openProject("Drop");
    app._droppedFiles.add("/a/b.png");
    app._droppedFiles.add("/c d/e.glb");
    app.drawEvent();
    EXPECT_EQ(stageView().payloadType, "DND_FILES");
    // The explicit length is needed because the constructor would otherwise stop at the first NUL.
    // The count is 8 + 1 for "/a/b.png" and 10 + 1 for "/c d/e.glb", which makes 20, so each path
    // ends in its own NUL.
    const std::string expected{"/a/b.png\0/c d/e.glb\0", 20};
    EXPECT_EQ(std::string(stageView().payload.begin(), stageView().payload.end()), expected);
    // The list is emptied by the frame that hands it over, so the same files are not delivered
    // twice.
    EXPECT_TRUE(app._droppedFiles.empty());
}

TEST_F(ApplicationTest, LosingTheFocusRequestsPackagingOncePerChange) {
    LumaraEditorApplication& app = make();
    openProject("Package");
    EditorSceneData& scene = *appEditor()._editorData.sceneData;
    appEditor()._preferences.onWindowSwitch = true;
    // A revision ahead of the packaged one is what makes the scene due for packaging.
    scene._revision = scene._packagedRevision + 1;

    /* Focused: nothing */
    for(int i = 0; i != 3; ++i) app.drawEvent();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "package"), 0);

    app._focused = false;
    for(int i = 0; i != 5; ++i) app.drawEvent();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "package"), 1);

    // The focus is still lost, so a new revision alone must trigger the second request. The count
    // is cumulative, hence 2 and not 1.
    ++scene._revision;
    for(int i = 0; i != 5; ++i) app.drawEvent();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "package"), 2);

    /* The preference off: nothing more */
    appEditor()._preferences.onWindowSwitch = false;
    ++scene._revision;
    for(int i = 0; i != 5; ++i) app.drawEvent();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "package"), 2);
}

TEST_F(ApplicationTest, ClosingAsksAboutUnsavedChanges) {
    const struct {
        // Cases that expect no question still answer Cancel, so asking by mistake would also keep
        // the window open. The last column counts an attempt to save, which is why it is true for
        // the failing save even though the window stays.
        const char* name;
        bool project, unsaved, viewAccepts;
        SaveChangesAnswer answer;
        bool saveSucceeds;
        bool closes, asked, saved;
    } cases[]{
        {"no project", false, false, false, SaveChangesAnswer::Cancel, true, true, false, false},
        {"clean", true, false, false, SaveChangesAnswer::Cancel, true, true, false, false},
        {"a view accepts", true, true, true, SaveChangesAnswer::Cancel, true, true, false, false},
        {"cancel", true, true, false, SaveChangesAnswer::Cancel, true, false, true, false},
        {"discard", true, true, false, SaveChangesAnswer::Discard, true, true, true, false},
        {"save", true, true, false, SaveChangesAnswer::Save, true, true, true, true},
        {"failing save", true, true, false, SaveChangesAnswer::Save, false, false, true, true},
    };
    LumaraEditorApplication& app = make();
    openProject("Close");
    const fs::path projectFile = projectRoot.path()/"Close.lmp";
    std::ofstream{projectFile} << "{\"on disk\": true}";
    for(const auto& c: cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        dialogs.asked.clear();
        appEditor()._editorData.projectOpen = c.project;
        // Clears the changes left by the previous case, since all cases share one application.
        appEditor()._changeManager->reset(appEditor()._editorData.projectFile);
        if(c.unsaved) edit();
        stageView().acceptExit = c.viewAccepts;
        dialogs.answer = c.answer;
        saveSucceeds = c.saveSucceeds;

        ExitEvent event;
        app.exitEvent(event);
        EXPECT_EQ(event.isAccepted(), c.closes);
        EXPECT_EQ(!dialogs.asked.empty(), c.asked);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "save"), c.saved ? 1 : 0);
        // Saving only records a call in this test, so the file must stay untouched whatever the
        // answer was.
        EXPECT_EQ(readFile(projectFile), "{\"on disk\": true}");
    }
}

TEST_F(ApplicationTest, ReloadedViewKeepsItsBindingAndOpenFlag) {
    LumaraEditorApplication& app = make();
    openProject("Reload");
    /* A mark on the old instance; the allocator may place the new one at the same address */
    stageView().calls.push_back("old instance");
    int jobs = 0;
    stageView().deinitJobs = &jobs;
    const std::int32_t viewId = stageView().viewId;
    // The flag is set to closed so that a new instance starting out open would be noticed.
    stageView().open() = false;

    const fs::path library = modules.path()/"StageView.so";
    fs::copy_file(LUMARA_TEST_VIEW_MODULE, library, fs::copy_options::overwrite_existing);
    // A time five seconds ahead differs from the one noted at loading, even where file times are
    // coarse or the test runs quickly.
    fs::last_write_time(library, fs::file_time_type::clock::now() + std::chrono::seconds{5});
    CapturedOutput captured;
    app.drawEvent();

    /* The old instance was deinitialised (its job ran), the new one bound through the view state */
    EXPECT_EQ(jobs, 1);
    ASSERT_NE(app._moduleHost->modules()[1], nullptr);
    // The mark is gone, which tells the two instances apart even when their addresses are equal.
    EXPECT_EQ(std::count(stageView().calls.begin(), stageView().calls.end(), "old instance"), 0);
    EXPECT_EQ(stageView().calls.front(), "init");
    EXPECT_EQ(stageView().application, &app);
    EXPECT_EQ(stageView().editorData, &appEditor()._editorData);
    EXPECT_EQ(stageView().viewId, viewId);
    EXPECT_FALSE(stageView().open());
    EXPECT_THAT(captured.debug(), testing::HasSubstr("Initializing View: StageView\n"));
}

TEST_F(ApplicationTest, ShutdownDeinitsTheViewsWhileTheEditorExists) {
    LumaraEditorApplication& app = make();
    // Each view's deinitialisation job adds to this counter. It is read after the application is
    // destroyed, so it must live in the test and not in a view.
    int jobs = 0;
    stageView().deinitJobs = &jobs;
    logView().deinitJobs = &jobs;
    app.drawEvent();
    application.reset();
    EXPECT_EQ(jobs, 2);
}

TEST_F(ApplicationTest, InterruptEndsTheLoopOnTheNextFrame) {
    LumaraEditorApplication& app = make();
    // The application must exist before this, as SIGINT would by default end the test program. The
    // handler has run by the time raise returns, and the check below shows that it leaves the exit
    // request to the next frame.
    std::raise(SIGINT);
    EXPECT_FALSE(app.exitRequested());
    CapturedOutput captured;
    app.drawEvent();
    EXPECT_TRUE(app.exitRequested());
    EXPECT_EQ(app.exitCode(), 2);
    EXPECT_THAT(captured.debug(), testing::HasSubstr("Interrupted - cleaning up & flushing log\n"));
    /* onExit released the remote devices */
    EXPECT_TRUE(devicesDestroyed);
    // With the exit already requested, the loop returns the stored code instead of waiting for
    // events.
    EXPECT_EQ(app.exec(), 2);
}

TEST_F(ApplicationTest, StartUpExitRequestEndsBeforeTheModules) {
    /* The fake benchmark loader requests exit code 1, as a broken configuration does */
    benchmarkLoads = false;
    Arguments arguments = LumaraEditor::setupArguments();
    ASSERT_TRUE(arguments.tryParse(std::vector<std::string>{"LumaraEditor", "--benchmark", "bench.json"}));
    LumaraEditorApplication::Setup setup;
    setup.services = services();
    setup.moduleFolder = modules.path().string();
    char program[] = "LumaraEditor";
    // argv holds just the program name, with the usual closing null pointer; the benchmark option
    // travels in the parsed arguments instead.
    char* argv[]{program, nullptr};
    application = std::make_unique<LumaraEditorApplication>(1, argv, arguments, std::move(setup));
    EXPECT_TRUE(application->exitRequested());
    // A null module host shows that the constructor stopped before loading any plugin.
    EXPECT_EQ(application->_moduleHost, nullptr);
    EXPECT_EQ(application->exec(), 1);
}

TEST_F(ApplicationTest, NoEditorRootEndsWithExitCode1) {
    // Set in the parent before EXPECT_EXIT, so the child process inherits it. The exit happens in
    // that child, which lets the test program go on.
    ScopedEnvironment noRoot{"LUMARA_EDITOR_ROOT", (root.path()/"missing").string()};
    /* The fixture captures the error stream; the child prints to standard error */
    EXPECT_EXIT({
        Error toStandardError{&std::cerr};
        make();
    }, testing::ExitedWithCode(1), "Could not find editor root");
}

}
