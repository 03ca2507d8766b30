#pragma once
// `LumaraEditorApplication`: the editor's windowed mode. Opens the GLFW window with its OpenGL
// context, sets up ImGui (fonts, logo, style), installs the signal handlers, the log callback and
// the notification listener (notifications join the editor's list, which the status line shows),
// creates the editor object, the thumbnail atlas and the widget kit, has the module host load the
// view modules and initialises them, then runs one frame per draw event (editor update, splash
// screen, project wizard or the open views, plug-in windows, automatic packaging, view updates,
// window title). Input events go to ImGui and, while no popup is open, to the views. `main`
// constructs one and runs `exec()`; views reach it through `EditorView::application`.
//
// The frame loop lives in LumaraEditorApplication.cpp, the interface set-up and splash screen in
// LumaraEditorApplicationUi.cpp, the project wizard in ProjectWizard.cpp.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Base/Function.h"
#include "Base/MathTypes.h"
#include "LumaraEditor/ApplicationEvents.h"
#include "LumaraEditor/EditorServices.h"
#include "LumaraEditor/Utils/CappedLog.h"
#include "LumaraEngine/StringArray.h"

struct GLFWcursor;
struct GLFWwindow;
struct ImFont;
struct ImGuiContext;
class HotReload;

namespace LumaraEngine {

class Arguments;
class ImGuiIntegration;
class LumaraEditor;
class ProjectWizard;
class ThumbnailManager;
namespace GL { class Context; }
class Ui;
namespace GL { class Texture2D; }

class LumaraEditorApplication {
public:
    // The view modules, in the order they are initialised, drawn, updated and given events.
    static constexpr std::array<std::string_view, 13> ModuleNames{
        "WorkspaceFrame", "StageView", "ProjectBrowser", "LogView", "HierarchyView", "InspectorView",
        "ProjectConfigView", "ResourceListView", "ProjectInfoView", "PerfTestView", "TimingView",
        "SettingsView", "TranslationView"};

    // What the program hands over beyond the command line: the editor's services, the folder of
    // the view modules (empty: the executables folder) and the wizard's project operations.
    struct Setup {
        EditorServices services;
        std::string moduleFolder;
        // Creates a project without a template in the project file's folder; true on success.
        Function<bool(LumaraEditor& editor, std::string_view name, std::string_view path)> newProject;
        // Creates a project from the template project file `templatePath`; true on success.
        Function<bool(LumaraEditor& editor, std::string_view name, std::string_view path, std::string_view templatePath)> newTemplateProject;
        // Saves the open project to its file; true on success.
        Function<bool(LumaraEditor& editor)> saveProject;
        // Draws the windows of the enabled JavaScript editor plug-ins.
        Function<void(LumaraEditor& editor)> drawPlugins;
    };

    // Opens the window (the primary monitor's work area, else 1080×720; resizable, maximised, 8
    // samples or none when that fails), sets up ImGui, draws two splash frames, creates the
    // editor and runs its start-up actions with `arguments`. When those request an exit,
    // `exec()` returns that code at once. Otherwise creates the thumbnail atlas, the widget kit
    // and the module host and initialises the views.
    // Without a display or GL context: an error and exit code 1 from `exec()`.
    LumaraEditorApplication(int argc, char** argv, const Arguments& arguments, Setup&& setup);
    // Releases the ImGui integration, the log callback, the dropped files, the logo, the widget
    // kit, the thumbnail atlas, the module host (the views' `deinit` runs while the editor still
    // exists), the editor, the log and the window, in this order.
    ~LumaraEditorApplication();

    LumaraEditorApplication(const LumaraEditorApplication&) = delete;
    LumaraEditorApplication& operator=(const LumaraEditorApplication&) = delete;

    // Frames ImGui takes to settle after an event (the hover under a still cursor, a popup that
    // measures itself in a hidden frame first, a click seen pressed in one frame and released in
    // the next).
    static constexpr int SettleFrames = 6;
    // How long the loop waits for events when nothing is to be drawn; the editor's and the views'
    // updates (file events, jobs' results, the preview server, JavaScript) run at least this often.
    static constexpr double IdleWait = 0.1;

    // Runs the event loop until `exit()` is called or the window closes; returns the exit code.
    // Frames are drawn, never faster than the displays refresh, only while something can change
    // what the window shows: input and the frames that settle it, queued input, a running job,
    // progress, packaging or npm install, physics play, the splash screen, a view's request
    // (`redraw()`), new log lines, notifications and whatever the updates change in the project or
    // its compiled scene, the blinking caret of a text field. Otherwise the loop waits for events
    // for at most `IdleWait` and runs the updates without drawing.
    int exec();
    // Ends the event loop after the current event with `code`.
    void exit(int code);
    // Asks for a frame and the `SettleFrames` after it; views call it in every frame in which what
    // they show moves on by itself (a camera in flight, a playing animation).
    void redraw() { _framesRequested = SettleFrames; }
    // Whether the loop draws its next turn instead of waiting (see `exec()`).
    bool wantsFrame() const;
    // Frames drawn so far, the constructor's splash frames included.
    std::uint64_t frameCount() const { return _frameCount; }

    // One frame (see the class comment).
    void drawEvent();
    // One turn of the loop without a frame: the steps of `drawEvent()` but the drawing, then a
    // frame requested when the updates changed what the window shows.
    void idleEvent();
    void viewportEvent(ViewportEvent& event);
    // Keys go to ImGui, and to the views while no popup is open and no text field has the
    // keyboard (ImGui's WantTextInput): typing never reaches a view's shortcuts. A view gets a
    // key's release exactly when it got its press.
    void keyPressEvent(KeyEvent& event);
    void keyReleaseEvent(KeyEvent& event);
    void mousePressEvent(MouseEvent& event);
    void mouseReleaseEvent(MouseEvent& event);
    void mouseMoveEvent(MouseMoveEvent& event);
    void mouseScrollEvent(MouseScrollEvent& event);
    void textInputEvent(TextInputEvent& event);
    // The window asks to close: accepted without a project; otherwise given to every view, and,
    // when none accepts it and the project has unsaved changes, Save / Discard / Cancel is asked.
    void exitEvent(ExitEvent& event);
    // Asks the window to close as its close button does; the event loop then sends the exit event.
    void requestClose();
    // With unsaved changes, asks Save / Discard / Cancel (saving on Save); true when the project
    // may be left: nothing unsaved, saved, or discarded.
    bool confirmClose();
    // Saves the open project with the program's save operation; false when that failed or there
    // is none (logged).
    bool saveProject();
    // Opens the project wizard on `page` (0 New, 1 Open) in the next frame, over the open project.
    void openProjectWizard(int page);

    // "Lumara Editor - <project name>", with "*" after it while there are unsaved changes.
    void updateWindowTitle();
    // The window's current title.
    const std::string& windowTitle() const { return _windowTitle; }

    // Creates the ImGui context, loads the interface fonts (aborting when one is missing), the logo
    // and the style. Once, from the constructor.
    void initImGui();
    // The splash screen, while its popup is open.
    void drawSplashScreen();
    // The project wizard, while its popup is open.
    void drawProjectWizard();

    // Framebuffer pixels per window unit in x and y.
    Vector2 framebufferScale() const;
    GLFWwindow* window() const { return _window; }
    // Whether an exit was requested and with which code.
    bool exitRequested() const { return _exitRequested; }
    int exitCode() const { return _exitCode; }

    /* Members, in declaration order; views use them directly */

    // Guards `_logLines`; views that read the log lock it too.
    std::mutex _logMutex;
    std::unique_ptr<ImGuiIntegration> _imgui;
    // The lines the log callback received, in arrival order, the oldest dropped past the
    // log's limits.
    CappedLog _logLines;
    // Set when a line arrives (any thread); the loop takes it and draws the log anew.
    std::atomic<bool> _logArrived{false};
    std::unique_ptr<HotReload> _moduleHost;
    std::unique_ptr<LumaraEditor> _editor;
    std::unique_ptr<ThumbnailManager> _thumbnails;
    std::unique_ptr<Ui> _ui;
    ImFont* _defaultFont = nullptr;
    ImFont* _mediumFont = nullptr;
    ImFont* _largeFont = nullptr;
    std::unique_ptr<GL::Texture2D> _logoTexture;
    bool _minimized = false;
    bool _focused = true;
    // Set by a module: minimise or restore the window at the end of the next frame.
    bool _iconifyRequested = false;
    bool _restoreRequested = false;
    // Paths dropped onto the window, not yet offered to the views.
    StringArray _droppedFiles{24};
    // The splash screen's reference time in seconds; negative until the first frame with an editor.
    float _animationStart = -1.0f;

private:
    // What the window shows of the editor's state, compared after each turn's updates.
    struct ShownState {
        const void* scene = nullptr;
        std::uint32_t revision = 0;
        bool projectOpen = false;
        std::size_t notifications = 0, changes = 0;
        std::int32_t lastChange = 0;
        /* Files that changed on disk (the project browser lists them), the preview server's
           state, clients and log, the JavaScript runtime's log */
        std::uint64_t fileChanges = 0;
        bool serverRunning = false;
        int clients = 0;
        std::uint64_t serverLogLines = 0, scriptLogLines = 0;
        bool operator==(const ShownState&) const = default;
    };

    // Steps 0 to 2 of a turn (interrupt, exit request, updates); false when the turn ends there.
    bool beginTurn();
    // Steps 3 and 4: the frame itself.
    void drawFrame();
    // Steps 5 to 9: requests the next frames, automatic packaging, the views' updates, title,
    // iconify and restore.
    void endTurn();
    // Whether work is under way that changes what the window shows from frame to frame.
    bool busy() const;
    ShownState shownState() const;
    // Whether the caret of the focused text field blinked since the last frame.
    bool caretBlinked() const;
    // Escape pressed in this frame closes the innermost popup unless it is modal or a widget holds
    // the keys.
    void closePopupOnEscape();
    // Whether a popup of the outer level (the wizard, a modal dialog, a context menu) is open.
    bool anyPopupOpen() const;
    // The views (modules of type 1), in module order, calling `function` on each.
    template<class F> void forEachView(F&& function);
    // Window set-up of step 3, the window filling the primary monitor's work area; false when no
    // window could be created.
    bool createWindow();
    void installCallbacks();
    // The refresh rate the frame loop keeps to, from the connected displays.
    void updateRefreshRate();
    void shutdown();

    Setup _setup;
    GLFWwindow* _window = nullptr;
    // The GL layer's view of the window's context (limits, extensions), which the renderer and the
    // programs of the views need
    std::unique_ptr<GL::Context> _glContext;
    // The window's cursor shapes by ImGui cursor, made on first use
    std::array<GLFWcursor*, 9> _cursors{};
    std::unique_ptr<ProjectWizard> _projectWizard;
    std::string _windowTitle;
    Vector2i _windowSize{};
    Vector2i _framebufferSize{};
    Vector2 _dpiScaling{1.0f, 1.0f};
    Vector2 _lastCursor{};
    bool _textInputOn = false;
    // The keys whose press went to the views and whose release has not yet
    std::vector<int> _viewKeysDown;
    // Frames still to draw for the last request
    int _framesRequested = SettleFrames;
    std::uint64_t _frameCount = 0;
    // When the last frame began, in seconds of the steady clock
    double _lastFrameTime = 0.0;
    bool _splashOpen = true;
    ShownState _shownState;
    bool _wizardRequested = false;
    bool _exitRequested = false;
    int _exitCode = 0;
    bool _lastUnsaved = false;
    bool _glfwInitialised = false;
    // The displays' highest refresh rate; 0 (the default rate) before they are asked
    int _refreshRate = 0;

    friend class ApplicationCallbacks;
};

}
