/*
 * Runs the editor's window and main loop. The constructor sets up crash handling, the window,
 * ImGui, the editor and its plugin views in that order, and shutdown() takes them down in an order
 * of its own. In exec(), GLFW callbacks turn input into events that go to the views first and then
 * to ImGui, while each turn updates the editor and draws if a frame is wanted. Frames are drawn on
 * demand: redraw() requests, running work or a blinking caret cause them, and otherwise the loop
 * waits for events and runs turns without drawing.
 */
#include "LumaraEditor/LumaraEditorApplication.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "Base/GL/OpenGL.h"
#include <imgui.h>
#include <imgui_internal.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "Base/GL/Texture2D.h"
#include "LumaraEditor/AbstractJavaScripting.h"
#include "LumaraEditor/Arguments.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/Data/EditorSceneData.h"
#include "LumaraEditor/Data/SystemDialogs.h"
#include "LumaraEditor/EditorView.h"
#include "LumaraEditor/FramePacing.h"
#include "LumaraEditor/HotReload/HotReload.h"
#include "LumaraEditor/ImGuiIntegration.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/ProjectWizard.h"
#include "LumaraEditor/SignalHandlers.h"
#include "LumaraEditor/ThumbnailManager.h"
#include "LumaraEditor/Ui.h"
#include "LumaraEditor/UiStateJobs.h"
#include "LumaraEditor/Utils/FileWatch.h"
#include "LumaraEditor/WebServer.h"
#include "LumaraEngine/JobSystem/JobSystem.h"
#include "LumaraEngine/Logging/Logging.h"
#include "Base/GL/Context.h"
#include "LumaraEngine/Tools/GLTools.h"
#include "TextKit/Utf8.h"

namespace LumaraEngine {

namespace {

/* The one application, for the signal handler */
LumaraEditorApplication* currentApplication = nullptr;

// Reaches the editor through the file-wide pointer and takes nothing from its argument. Both
// checks matter: the handler is installed before the window and the editor exist, so a crash early
// in the start finds no editor to clean up.
void cleanUpAfterCrash(void*) {
    if(currentApplication && currentApplication->_editor) currentApplication->_editor->onExit();
}

/* Notifications also go to the editor's list, which the workspace frame's status line shows */
void queueNotification(std::string_view title, std::string_view message, NotificationIcon, std::string_view kind, void* userData) {
    auto& application = *static_cast<LumaraEditorApplication*>(userData);
    // A notification that comes before the editor exists is not stored; it just asks for a frame.
    if(application._editor)
        addNotification(application._editor->_notifications, Notification{std::string{title}, std::string{message}, std::string{kind}});
    application.redraw();
}

// Does not call redraw() itself. It adds the line under the log's mutex and raises an atomic flag,
// which endTurn() turns into a frame request on the main loop's side.
void appendLogLine(std::string_view line, void* userData) {
    auto& application = *static_cast<LumaraEditorApplication*>(userData);
    {
        std::lock_guard<std::mutex> lock{application._logMutex};
        application._logLines.add(line);
    }
    // Set after the line is in the list, with release order that pairs with the acquire in
    // endTurn(): a turn that sees the flag also sees the line.
    application._logArrived.store(true, std::memory_order_release);
}


}

/* GLFW's callbacks, turned into the application's events */
class ApplicationCallbacks {
public:
    // Relies on createWindow() having stored the application as the window's user pointer, which
    // it does before it registers any callback.
    static LumaraEditorApplication& of(GLFWwindow* window) {
        return *static_cast<LumaraEditorApplication*>(glfwGetWindowUserPointer(window));
    }
    static Vector2i cursor(GLFWwindow* window) {
        double x, y;
        glfwGetCursorPos(window, &x, &y);
        return {int(x), int(y)};
    }
    /* The modifier keys held as the window's key state has them, which GLFW updates before it
       calls back: after the event. The modifier bits of a key event are X11's state before it,
       so Ctrl's own press would come without Ctrl and its release with it */
    static int heldModifiers(GLFWwindow* window) {
        const auto held = [window](int left, int right) {
            return glfwGetKey(window, left) == GLFW_PRESS || glfwGetKey(window, right) == GLFW_PRESS;
        };
        return (held(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT) ? ModifierShift : 0) |
            (held(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL) ? ModifierCtrl : 0) |
            (held(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT) ? ModifierAlt : 0) |
            (held(GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER) ? ModifierSuper : 0);
    }
    static void key(GLFWwindow* window, int key, int, int action, int) {
        // A held key's repeats also arrive as presses, told apart by the event's last value; only
        // GLFW_RELEASE takes the other path.
        KeyEvent event{key, heldModifiers(window), action == GLFW_REPEAT};
        if(action == GLFW_RELEASE) of(window).keyReleaseEvent(event);
        else of(window).keyPressEvent(event);
    }
    static void mouseButton(GLFWwindow* window, int button, int action, int modifiers) {
        // The mask keeps GLFW's Shift, Control, Alt and Super bits (1, 2, 4, 8) and drops the lock
        // keys. Ctrl with Num Lock on comes as 2 + 32 = 34, and 34 & 15 leaves 2.
        MouseEvent event{button, cursor(window), modifiers & 15};
        if(action == GLFW_PRESS) of(window).mousePressEvent(event);
        else of(window).mouseReleaseEvent(event);
    }
    static void cursorPosition(GLFWwindow* window, double x, double y) {
        LumaraEditorApplication& application = of(window);
        const Vector2 position{float(x), float(y)};
        // One bit per button, by GLFW's numbers: left (0) and middle (2) held together give 1 | 4
        // = 5.
        int buttons = 0;
        for(int i = 0; i != 3; ++i)
            if(glfwGetMouseButton(window, i) == GLFW_PRESS) buttons |= 1 << i;
        MouseMoveEvent event{Vector2i(position), Vector2i(position - application._lastCursor), buttons, heldModifiers(window)};
        // Moved on only after the event has taken its difference; updated earlier, every move
        // would come out as zero.
        application._lastCursor = position;
        application.mouseMoveEvent(event);
    }
    static void scroll(GLFWwindow* window, double x, double y) {
        MouseScrollEvent event{{float(x), float(y)}, cursor(window), 0};
        of(window).mouseScrollEvent(event);
    }
    static void character(GLFWwindow* window, unsigned codepoint) {
        LumaraEditorApplication& application = of(window);
        /* Text goes to ImGui while a field has the keys, or while input that came before it
           waits, such as a click that may give a field the keys: ImGui drops what reaches none */
        if(!application._textInputOn && !(application._imgui && application._imgui->hasQueuedInput())) return;
        // Kept in a local so that the bytes last until the handler returns. One code point may
        // need up to four bytes.
        const std::string text = TextKit::encodeUtf8(codepoint);
        TextInputEvent event{text};
        application.textInputEvent(event);
    }
    static void resize(GLFWwindow* window, int, int) {
        LumaraEditorApplication& application = of(window);
        // Registered for both window size and framebuffer size changes, whose arguments are in
        // different units. So the arguments are ignored and both sizes are asked for anew, which
        // keeps the pair consistent whichever callback came.
        glfwGetWindowSize(window, &application._windowSize.x, &application._windowSize.y);
        glfwGetFramebufferSize(window, &application._framebufferSize.x, &application._framebufferSize.y);
        ViewportEvent event{application._windowSize, application._framebufferSize, application._dpiScaling};
        application.viewportEvent(event);
    }
    static void drop(GLFWwindow* window, int count, const char** paths) {
        LumaraEditorApplication& application = of(window);
        // Only collected here: the drop arrives during event handling, outside an ImGui frame, and
        // drawFrame() hands the list on as a drag and drop payload.
        for(int i = 0; i != count; ++i) application._droppedFiles.add(paths[i]);
        application.redraw();
    }
    static void iconify(GLFWwindow* window, int iconified) {
        LumaraEditorApplication& application = of(window);
        // While this is set, wantsFrame() refuses every frame, whatever else is pending. The
        // redraw on restoring brings the content back.
        application._minimized = iconified;
        if(!iconified) application.redraw();
    }
    static void focus(GLFWwindow* window, int focused) {
        LumaraEditorApplication& application = of(window);
        // endTurn() reads this to decide whether leaving the window should request packaging.
        application._focused = focused;
        if(application._imgui) application._imgui->handleFocus(focused);
        application.redraw();
    }
    /* The window's content was lost (uncovered without a compositor) */
    static void refresh(GLFWwindow* window) {
        of(window).redraw();
    }
};

LumaraEditorApplication::LumaraEditorApplication(int, char**, const Arguments& arguments, Setup&& setup):
    _setup{std::move(setup)}, _projectWizard{std::make_unique<ProjectWizard>()}
{
    /* 2. */
    currentApplication = this;
    // The pointer above has to be set first, since the handler finds the editor through it.
    SignalHandlers::install(cleanUpAfterCrash, nullptr);
    Logging::setLogCallback(appendLogLine, this);
    setNotificationListener(queueNotification, this);

    /* 3. */
    if(!createWindow()) {
        // This is the member exit(), which only records the code. The constructor returns with a
        // half-built object, and exec() then skips its loop and returns 1.
        exit(1);
        return;
    }
    /* 4. */
    glViewport(0, 0, _framebufferSize.x, _framebufferSize.y);
    /* 5. */
    if(epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_KHR_debug")) {
        const GLuint ignored = 131185;
        // OpenGL accepts a list of ids only together with a definite source and type. The two
        // calls below pass no ids and so switch off their whole message type.
        glDebugMessageControl(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_OTHER, GL_DONT_CARE, 1, &ignored, GL_FALSE);
        glDebugMessageControl(GL_DONT_CARE, GL_DEBUG_TYPE_PUSH_GROUP, GL_DONT_CARE, 0, nullptr, GL_FALSE);
        glDebugMessageControl(GL_DONT_CARE, GL_DEBUG_TYPE_POP_GROUP, GL_DONT_CARE, 0, nullptr, GL_FALSE);
    }
    /* 6. */
    initImGui();
    /* 7. */
    drawEvent();
    // There is no editor yet, so these two turns draw just the splash screen, which stays on the
    // display while the editor and the plugins load below. The first turn opens the popup.
    drawEvent();
    // Set after the splash frames; from here on a buffer swap is asked to wait for the display's
    // refresh.
    glfwSwapInterval(1);

    /* 8. */
    _editor = std::make_unique<LumaraEditor>(std::string_view{}, std::move(_setup.services));
    // Asks the driver, so it needs the current GL context, and it is stored before init() runs.
    _editor->_compressedTextureFormat = int(GLTools::findSupportedCompressedFormat());
    _editor->init(arguments);
    /* The embedded JavaScript runtime sets handlers of its own for SIGINT and SIGTERM when it
       starts (with the editor); ours take SIGINT and the crash signals back */
    SignalHandlers::install(cleanUpAfterCrash, nullptr);
    /* 9. */
    if(_editor->_exitRequested) {
        // Leaves before the plugins, the thumbnails and the Ui are created. Their pointers stay
        // null, which shutdown() copes with, and exec() returns the editor's code at once.
        exit(_editor->_exitCode);
        return;
    }
    /* 10. */
    _editor->addOnProjectLoadCallback([this](LumaraEditor& editor) {
        updateWindowTitle();
        scheduleUIStateLoad(editor);
    });
    // The title is refreshed here as well, so that the mark for unsaved changes can go as soon as
    // the project is saved.
    _editor->addOnProjectSaveCallback([this](LumaraEditor& editor) {
        scheduleUIStateSave(editor);
        updateWindowTitle();
    });
    /* 11. */
    installCallbacks();
    /* 12. */
    _thumbnails = std::make_unique<ThumbnailManager>();
    // Receives references to the editor, its change manager and the thumbnails, so shutdown() has
    // to destroy it before any of these.
    _ui = std::make_unique<Ui>(_editor->_editorData.projectFile, *_editor->_changeManager, *_thumbnails, *_editor);
    /* 13. */
    Debug{} << "Loading plugins";
    _moduleHost = std::make_unique<HotReload>(std::span<const std::string_view>{ModuleNames}, _setup.moduleFolder);
    Debug{} << "Initializing plugins";
    forEachView([this](EditorView& view) {
        // ImGui keeps its current context in a global variable, and a plugin that links its own
        // copy of ImGui has its own such variable. Passing the context lets the view draw into
        // this window's frame.
        view.init(ImGui::GetCurrentContext(), &_editor->_editorData, this);
    });
}

LumaraEditorApplication::~LumaraEditorApplication() {
    shutdown();
}

// The order is the point here: callbacks that lead back into this object are cut off first, users
// go before what they use, and GLFW ends last. Pointers and flags are cleared along the way, so
// the destructor's call after an explicit shutdown() does not destroy the same window or cursors
// twice.
void LumaraEditorApplication::shutdown() {
    // Textures and other GL objects are deleted below, and that works only with their context
    // current.
    if(_window) glfwMakeContextCurrent(_window);
    _imgui.reset();
    // Both callbacks carry a pointer to this object and the notification one also uses the editor,
    // so they are removed before either goes.
    Logging::setLogCallback(nullptr, nullptr);
    setNotificationListener(nullptr, nullptr);
    _droppedFiles.clear();
    _logoTexture.reset();
    _ui.reset();
    _thumbnails.reset();
    /* The views' deinit may use the editor (its job system, its data): the host goes first */
    _moduleHost.reset();
    _editor.reset();
    // Comes after the module host, since the views were given this context and may still use it in
    // their deinit.
    if(ImGui::GetCurrentContext()) ImGui::DestroyContext();
    SignalHandlers::uninstall();
    if(currentApplication == this) currentApplication = nullptr;
    for(GLFWcursor*& cursor: _cursors) {
        if(cursor) glfwDestroyCursor(cursor);
        cursor = nullptr;
    }
    // Released while the window, and with it the underlying GL context, still exists.
    _glContext.reset();
    if(_window) {
        glfwDestroyWindow(_window);
        _window = nullptr;
    }
    // The flag is separate from the window because glfwInit() may have succeeded and the window
    // creation failed; GLFW still has to be terminated then.
    if(_glfwInitialised) {
        glfwSetMonitorCallback(nullptr);
        glfwTerminate();
        _glfwInitialised = false;
    }
}

// On failure it returns false and cleans nothing up itself: what was started is remembered in the
// members, and shutdown() ends it.
bool LumaraEditorApplication::createWindow() {
    if(!glfwInit()) {
        Error{} << "Could not initialize GLFW";
        return false;
    }
    _glfwInitialised = true;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
    glfwWindowHint(GLFW_MAXIMIZED, GLFW_TRUE);
    glfwWindowHint(GLFW_FOCUSED, GLFW_FALSE);
    glfwWindowHint(GLFW_SAMPLES, 8);
    /* No window size is kept between runs: the window fills the primary monitor's work area, so
       that the views' first-use tiling fills the screen also where the desktop does not maximise
       it; 1080×720 without a monitor that tells its work area */
    int x = 0, y = 0, width = 0, height = 0;
    // Without a monitor, or when its work area cannot be read, the sizes stay 0 and the fallback
    // below applies.
    if(GLFWmonitor* monitor = glfwGetPrimaryMonitor()) glfwGetMonitorWorkarea(monitor, &x, &y, &width, &height);
    const bool fitsWorkArea = width > 0 && height > 0;
    if(!fitsWorkArea) {
        width = 1080;
        height = 720;
    }
    _window = glfwCreateWindow(width, height, "Lumara Editor", nullptr, nullptr);
    if(!_window) {
        Debug{} << "Could not create GL context with anti-aliasing enabled";
        // GLFW keeps its hints between calls, so the second attempt differs from the first in
        // nothing but the sample count.
        glfwWindowHint(GLFW_SAMPLES, 0);
        _window = glfwCreateWindow(width, height, "Lumara Editor", nullptr, nullptr);
    }
    if(!_window) {
        Error{} << "Could not create the window and its GL context";
        return false;
    }
    /* A desktop that maximised the window places it itself */
    if(fitsWorkArea && !glfwGetWindowAttrib(_window, GLFW_MAXIMIZED)) glfwSetWindowPos(_window, x, y);
    _windowTitle = "Lumara Editor";
    // Needed once here, because the monitor callback, which keeps the rate current later on, is
    // not registered until installCallbacks().
    updateRefreshRate();
    glfwSetWindowUserPointer(_window, this);
    glfwMakeContextCurrent(_window);
    _glContext = std::make_unique<GL::Context>();
    // Window size and framebuffer size are kept apart: on a display scaled by 2, a window of
    // 1080×720 can have a framebuffer of 2160×1440. The first values must be read here, as the
    // resize callback reports only later changes.
    glfwGetWindowSize(_window, &_windowSize.x, &_windowSize.y);
    glfwGetFramebufferSize(_window, &_framebufferSize.x, &_framebufferSize.y);
    glfwGetWindowContentScale(_window, &_dpiScaling.x, &_dpiScaling.y);
    // viewportEvent() divides by this scale, so a zero or negative value may not remain.
    if(_dpiScaling.x <= 0.0f || _dpiScaling.y <= 0.0f) _dpiScaling = {1.0f, 1.0f};

    /* The input and window events; drop, iconify and focus join in installCallbacks() */
    glfwSetKeyCallback(_window, ApplicationCallbacks::key);
    glfwSetMouseButtonCallback(_window, ApplicationCallbacks::mouseButton);
    glfwSetCursorPosCallback(_window, ApplicationCallbacks::cursorPosition);
    glfwSetScrollCallback(_window, ApplicationCallbacks::scroll);
    glfwSetCharCallback(_window, ApplicationCallbacks::character);
    glfwSetFramebufferSizeCallback(_window, ApplicationCallbacks::resize);
    // The same function serves both size callbacks. One resize can therefore reach viewportEvent()
    // twice, which does no harm as it sets the same values again.
    glfwSetWindowSizeCallback(_window, ApplicationCallbacks::resize);
    return true;
}

void LumaraEditorApplication::installCallbacks() {
    glfwSetDropCallback(_window, ApplicationCallbacks::drop);
    glfwSetWindowIconifyCallback(_window, ApplicationCallbacks::iconify);
    glfwSetWindowFocusCallback(_window, ApplicationCallbacks::focus);
    glfwSetWindowRefreshCallback(_window, ApplicationCallbacks::refresh);
    // GLFW's monitor callback belongs to no window and so has no user pointer; the file-wide
    // pointer stands in for it.
    glfwSetMonitorCallback([](GLFWmonitor*, int) {
        if(currentApplication) currentApplication->updateRefreshRate();
    });
}

void LumaraEditorApplication::updateRefreshRate() {
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    // A monitor without a current video mode adds nothing, so the list can be shorter than the
    // count, or empty.
    std::vector<int> rates;
    for(int i = 0; i != count; ++i)
        if(const GLFWvidmode* mode = glfwGetVideoMode(monitors[i])) rates.push_back(mode->refreshRate);
    _refreshRate = displayRefreshRate(rates);
}

// Framebuffer pixels per window unit on each axis: 2160 over 1080 gives 2. A window size of 0
// gives 1 instead of a division by zero.
Vector2 LumaraEditorApplication::framebufferScale() const {
    return {_windowSize.x ? float(_framebufferSize.x)/float(_windowSize.x) : 1.0f,
            _windowSize.y ? float(_framebufferSize.y)/float(_windowSize.y) : 1.0f};
}

// Ends nothing by itself: the loop in exec() sees the flag once the current turn is over. It asks
// no question about unsaved changes, unlike requestClose().
void LumaraEditorApplication::exit(int code) {
    _exitRequested = true;
    _exitCode = code;
}

// Each pass takes in events, answers a close request, then runs either a full turn or one without
// drawing. It returns at once if the constructor failed or already asked to exit.
int LumaraEditorApplication::exec() {
    while(!_exitRequested && _window) {
        // With a frame wanted, events are taken without waiting. Otherwise the loop sleeps until
        // an event comes or IdleWait runs out, so updates still run now and then without input.
        if(wantsFrame()) glfwPollEvents();
        else glfwWaitEventsTimeout(IdleWait);
        if(glfwWindowShouldClose(_window)) {
            ExitEvent event;
            exitEvent(event);
            if(event.isAccepted()) break;
            // The close was refused. The flag would otherwise stay set and the question would come
            // back on the next pass.
            glfwSetWindowShouldClose(_window, GLFW_FALSE);
        }
        // Asked a second time because the events just handled may have requested frames, or
        // minimised the window.
        if(!wantsFrame()) {
            idleEvent();
            continue;
        }
        // Counted down before the turn, so that frames requested during the turn are not reduced
        // by this one.
        if(_framesRequested > 0) --_framesRequested;
        // Taken after the event handling, so time spent waiting for input does not count as part
        // of the frame.
        const auto frameStart = std::chrono::steady_clock::now();
        drawEvent();
        /* Where the swap interval does not hold the loop to the display, the rest of the refresh
           interval is slept away */
        if(!_exitRequested)
            std::this_thread::sleep_for(framePause(std::chrono::steady_clock::now() - frameStart, _refreshRate));
    }
    return _exitCode;
}

bool LumaraEditorApplication::wantsFrame() const {
    if(_minimized) return false;
    return _framesRequested > 0 || busy() || caretBlinked();
}

// True while something may change the picture without new input. exec() then keeps drawing, and
// endTurn() requests frames that outlast the work.
bool LumaraEditorApplication::busy() const {
    if(_imgui && _imgui->hasQueuedInput()) return true;
    // This also guards the reference below: past this line the editor exists.
    if(!_editor || _splashOpen) return true;
    const LumaraEditor& editor = *_editor;
    return (editor._jobSystem && !editor._jobSystem->idle()) || !editor._progresses.empty() || editor._packaging ||
        editor._npmInstalling.load() || editor._editorState.simulatePhysics;
}

// Gathers cheap counts and revisions instead of the content itself. endTurn() compares them with
// the previous turn's, and any difference asks for a redraw; new state that the window shows but
// nothing here reflects would appear only with the next frame drawn for another reason.
LumaraEditorApplication::ShownState LumaraEditorApplication::shownState() const {
    ShownState state;
    if(!_editor) return state;
    const EditorSceneData* scene = _editor->_editorData.sceneData.get();
    state.scene = scene;
    state.revision = scene ? scene->_revision : 0;
    state.projectOpen = _editor->_editorData.projectOpen;
    state.notifications = _editor->_notifications.size();
    if(const ChangeManager* changes = _editor->_changeManager.get()) {
        state.changes = changes->changes().size();
        state.lastChange = changes->lastChangeIndex();
    }
    if(_editor->_fileWatch) state.fileChanges = _editor->_fileWatch->deliveredCount();
    if(WebServer* server = _editor->_webServer.get()) {
        state.serverRunning = server->running();
        state.clients = server->clientCount();
        const auto log = server->log();
        state.serverLogLines = (*log).removedCount() + (*log).size();
    }
    if(_editor->_javaScripting) state.scriptLogLines = _editor->_javaScripting->logLineCount();
    return state;
}

bool LumaraEditorApplication::caretBlinked() const {
    const ImGuiContext* context = ImGui::GetCurrentContext();
    if(!context || !context->IO.WantTextInput || !context->IO.ConfigInputTextCursorBlink) return false;
    const ImGuiInputTextState& field = context->InputTextState;
    // ImGui keeps the state of the last edited field after it loses the keyboard, so the state
    // counts only while its field is the active widget.
    if(field.ID == 0 || field.ID != context->ActiveId) return false;
    // The namespace is spelled out because the member function of the same name hides the free
    // one. It gets the caret's animation time at the last frame and the seconds passed since.
    return LumaraEngine::caretBlinked(field.CursorAnim, float(steadySeconds() - _lastFrameTime));
}

// Calls the function for each loaded module that is a view. The cast is unchecked and rests on
// moduleType(): a module that returns 1 must derive from EditorView. Before the module host exists
// this does nothing, so events during the start may pass through.
template<class F> void LumaraEditorApplication::forEachView(F&& function) {
    if(!_moduleHost) return;
    for(AbstractModule* module: _moduleHost->modules())
        if(module && module->moduleType() == 1) function(static_cast<EditorView&>(*module));
}

/* ImGui 1.86 closes popups on Escape only with keyboard navigation on, which would hand the
   arrows and Space to the widgets: here the innermost menu, context menu or other popup closes,
   not a modal dialog, and not while a widget (a text field) holds the keys and takes Escape itself */
void LumaraEditorApplication::closePopupOnEscape() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // The false turns key repeat off, so holding Escape closes one popup and not the whole stack.
    if(g.OpenPopupStack.empty() || g.ActiveId != 0 || !ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) return;
    const ImGuiWindow* top = g.OpenPopupStack.back().Window;
    // A popup that was opened but has not been drawn yet has no window, so its flags cannot be
    // read.
    if(!top || (top->Flags & ImGuiWindowFlags_Modal)) return;
    // The level is the number of popups that remain: with three open, 2 is passed and just the
    // innermost closes. The true gives the focus back to the window beneath.
    ImGui::ClosePopupToLevel(g.OpenPopupStack.Size - 1, true);
}

bool LumaraEditorApplication::anyPopupOpen() const {
    ImGuiContext* context = ImGui::GetCurrentContext();
    return context && context->OpenPopupStack.Size > 0;
}

// If beginTurn() returns false the application is about to exit, and both the drawing and the end
// of the turn are skipped.
void LumaraEditorApplication::drawEvent() {
    if(!beginTurn()) return;
    drawFrame();
    endTurn();
}

// Keeps plugin reloading, the editor's update and the views' update running while nothing is
// drawn, also when the window is minimised.
void LumaraEditorApplication::idleEvent() {
    if(!beginTurn()) return;
    endTurn();
}

bool LumaraEditorApplication::beginTurn() {
    /* An interrupt is answered here, on the main thread, not in the signal handler */
    if(SignalHandlers::takeInterrupt()) {
        Debug{} << SignalHandlers::signalText(2) << "cleaning up & flushing log";
        // Runs the editor's cleanup as the crash handler does, but from ordinary code in the loop.
        if(_editor) _editor->onExit();
        exit(2);
        return false;
    }
    /* 1. */
    if(_editor && _editor->_exitRequested) {
        exit(_editor->_exitCode);
        return false;
    }
    /* 2. */
    if(_moduleHost) _moduleHost->update();
    if(_editor) _editor->update();
    return true;
}

void LumaraEditorApplication::drawFrame() {
    /* 3. */
    if(_minimized) return;
    /* 4.1: the editor's update and the views may leave their own framebuffer bound */
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Set again for every frame, since a view that rendered into its own framebuffer may have
    // changed the viewport.
    glViewport(0, 0, _framebufferSize.x, _framebufferSize.y);
    glClear(GL_COLOR_BUFFER_BIT);
    ++_frameCount;
    // caretBlinked() measures from here how long the shown caret has stood still.
    _lastFrameTime = steadySeconds();
    _imgui->newFrame();
    closePopupOnEscape();
    /* 4.2 */
    if(!_droppedFiles.empty()) {
        // SourceExtern starts a drag that belongs to no ImGui item, which is what files from
        // another program need.
        if(ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceExtern)) {
            // The paths lie packed in one block, and the last offset is its length in bytes.
            const std::size_t size = std::size_t(_droppedFiles.offsets().back());
            ImGui::SetDragDropPayload("DND_FILES", _droppedFiles.data().data(), size);
            ImGui::EndDragDropSource();
        }
        // ImGui has copied the payload by now. The list is emptied even if no drag could start, so
        // a drop is offered in a single frame.
        _droppedFiles.clear();
    }
    /* 4.3 */
    const bool splashOpen = ImGui::IsPopupOpen("Splash Screen");
    const bool wizardOpen = ImGui::IsPopupOpen(ProjectWizard::PopupName);
    // busy() reads this, so frames keep coming for as long as the splash screen is up.
    _splashOpen = !_editor || splashOpen;
    if(!_editor) {
        if(!splashOpen && !wizardOpen) ImGui::OpenPopup("Splash Screen");
    } else if((_wizardRequested || !_editor->_editorData.projectOpen) && !splashOpen && !wizardOpen)
        ImGui::OpenPopup(ProjectWizard::PopupName);
    _wizardRequested = false;
    /* 4.4 */
    const bool wantsText = ImGui::GetIO().WantTextInput;
    // character() checks this flag between frames. It can lag behind a click that has just reached
    // a field, which is why queued input is checked there as well.
    if(wantsText != _textInputOn) _textInputOn = wantsText;
    /* 4.5 */
    if(_editor) {
        if(_editor->_editorData.projectOpen)
            forEachView([](EditorView& view) { if(view.open()) view.draw(); });
        drawProjectWizard();
    }
    /* 4.6 */
    drawSplashScreen();
    /* 4.7 */
    if(_editor && _editor->_editorData.projectOpen && _setup.drawPlugins) _setup.drawPlugins(*_editor);
    /* 4.8: cursor 9 is a view's own cursor, left as the view set it */
    const ImGuiMouseCursor cursor = ImGui::GetMouseCursor();
    if(cursor != ImGuiMouseCursor_COUNT) {
        if(cursor == ImGuiMouseCursor_None) glfwSetInputMode(_window, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
        else {
            // Indexed by ImGui's cursor numbers. The move, diagonal resize and not-allowed shapes
            // fall back to the arrow.
            constexpr int Shapes[ImGuiMouseCursor_COUNT]{GLFW_ARROW_CURSOR, GLFW_IBEAM_CURSOR, GLFW_ARROW_CURSOR,
                GLFW_VRESIZE_CURSOR, GLFW_HRESIZE_CURSOR, GLFW_ARROW_CURSOR, GLFW_ARROW_CURSOR, GLFW_HAND_CURSOR, GLFW_ARROW_CURSOR};
            if(cursor >= 0 && cursor < ImGuiMouseCursor_COUNT) {
                // Created on first use and kept until shutdown(). If GLFW cannot create the shape
                // the entry stays null, and setting a null cursor shows the default arrow.
                if(!_cursors[cursor]) _cursors[cursor] = glfwCreateStandardCursor(Shapes[cursor]);
                glfwSetCursor(_window, _cursors[cursor]);
            }
            glfwSetInputMode(_window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
        }
    }
    /* 4.9 */
    glClearColor(0.105882354f, 0.105882354f, 0.105882354f, 1.0f);
    // The state ImGui's triangles need: blended by alpha, clipped to each widget's rectangle, with
    // no culling or depth test that could drop some of them.
    glEnable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_SCISSOR_TEST);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquation(GL_FUNC_ADD);
    glDepthFunc(GL_LESS);
    _imgui->drawFrame();
    // Has to be off before the next frame, because glClear() obeys the scissor and would clear
    // just the last rectangle.
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glfwSwapBuffers(_window);
}

void LumaraEditorApplication::endTurn() {
    /* 5. What moves by itself gets the frames that settle it once it stops; a change of what the
       window shows gets its frames too */
    if(busy()) redraw();
    // The exchange reads and clears the flag in one step, so many lines since the last turn make
    // one request and a line that arrives meanwhile sets it anew.
    if(_logArrived.exchange(false, std::memory_order_acquire)) redraw();
    const ShownState shown = shownState();
    if(shown != _shownState) {
        _shownState = shown;
        redraw();
    }
    if(!_editor) return;

    /* 6. */
    const Preferences& preferences = _editor->_preferences;
    const bool headsetActivated = _editor->_webServer && _editor->_webServer->headsetActivated.load();
    const EditorSceneData* sceneData = _editor->_editorData.sceneData.get();
    // Packages only when no jobs are running and the scene differs from what was last packaged:
    // revision 7 against packaged revision 5 sets the request, while 7 against 7 does not.
    if(((preferences.onWindowSwitch && !_focused) || (preferences.onXRHeadsetActivated && headsetActivated)) &&
       _editor->_jobSystem->idle() && sceneData && sceneData->_revision != sceneData->_packagedRevision)
        _editor->_packageRequested = true;
    /* 7. */
    forEachView([](EditorView& view) { view.update(); });
    /* 8. */
    if(_editor->_changeManager) {
        const bool unsaved = _editor->_changeManager->hasUnsavedChanges();
        // The title is set only when the state flips, not on every turn.
        if(unsaved != _lastUnsaved) {
            _lastUnsaved = unsaved;
            updateWindowTitle();
        }
    }
    /* 9. */
    if(_iconifyRequested) {
        glfwIconifyWindow(_window);
        _iconifyRequested = false;
    }
    // Handled after the iconify request, so if both were made in one turn the window ends up
    // restored.
    if(_restoreRequested) {
        glfwRestoreWindow(_window);
        _restoreRequested = false;
    }
}

void LumaraEditorApplication::updateWindowTitle() {
    if(!_editor) return;
    const RecordAccess name = _editor->_editorData.projectFile["settings/project/name"];
    const bool unsaved = _editor->_changeManager && _editor->_changeManager->hasUnsavedChanges();
    // A project named Demo with unsaved changes gives "Lumara Editor - Demo*".
    _windowTitle = format("Lumara Editor - {}{}", name.asString(), unsaved ? "*" : "");
    if(_window) glfwSetWindowTitle(_window, _windowTitle.c_str());
}

void LumaraEditorApplication::viewportEvent(ViewportEvent& event) {
    redraw();
    _windowSize = event.windowSize();
    _framebufferSize = event.framebufferSize();
    glViewport(0, 0, _framebufferSize.x, _framebufferSize.y);
    // The layout size is the window size divided by the display scale: 1600 units at a scale of 2
    // lay out as 800.
    if(_imgui) _imgui->relayout(Vector2(event.windowSize())/event.dpiScaling(), event.windowSize(), event.framebufferSize());
}

void LumaraEditorApplication::keyPressEvent(KeyEvent& event) {
    redraw();
    // GLFW reports keys it does not know as -1; they would all look like the same key.
    if(event.key() == -1) return;
    /* While a text field has the keyboard, keys are typing: Delete, the arrows, Ctrl+V and F2
       belong to the field, never to a view's shortcuts */
    const bool typing = _imgui && ImGui::GetIO().WantTextInput;
    if(!anyPopupOpen() && !typing) {
        // Repeats of a held key arrive here too. Listing the key once lets the single erase on
        // release remove it completely, while the views still receive every repeat.
        if(std::find(_viewKeysDown.begin(), _viewKeysDown.end(), event.key()) == _viewKeysDown.end())
            _viewKeysDown.push_back(event.key());
        forEachView([&](EditorView& view) { view.keyPressEvent(event); });
    }
    // ImGui gets the key also while a popup is open or a field is typing; closePopupOnEscape()
    // depends on that.
    if(_imgui) _imgui->handleKeyPress(event);
}

void LumaraEditorApplication::keyReleaseEvent(KeyEvent& event) {
    redraw();
    /* Only what the views saw pressed: a release of a key typed into a field would leave, say,
       the viewport flying */
    const auto down = std::find(_viewKeysDown.begin(), _viewKeysDown.end(), event.key());
    if(down != _viewKeysDown.end()) {
        // Neither popups nor typing are checked here: if a popup opened while the key was held,
        // the view that saw the press still gets its release.
        _viewKeysDown.erase(down);
        forEachView([&](EditorView& view) { view.keyReleaseEvent(event); });
    }
    if(_imgui) _imgui->handleKeyRelease(event);
}

void LumaraEditorApplication::mousePressEvent(MouseEvent& event) {
    redraw();
    // An open popup takes the click alone, so that choosing a menu entry does not also act on a
    // view behind it. ImGui receives it in either case.
    if(!anyPopupOpen()) forEachView([&](EditorView& view) { view.mousePressEvent(event); });
    if(_imgui) _imgui->handleMousePress(event);
}

void LumaraEditorApplication::mouseReleaseEvent(MouseEvent& event) {
    redraw();
    if(!anyPopupOpen()) forEachView([&](EditorView& view) { view.mouseReleaseEvent(event); });
    if(_imgui) _imgui->handleMouseRelease(event);
}

void LumaraEditorApplication::mouseMoveEvent(MouseMoveEvent& event) {
    redraw();
    if(!anyPopupOpen()) forEachView([&](EditorView& view) { view.mouseMoveEvent(event); });
    if(_imgui) _imgui->handleMouseMove(event);
}

void LumaraEditorApplication::mouseScrollEvent(MouseScrollEvent& event) {
    redraw();
    if(!anyPopupOpen()) forEachView([&](EditorView& view) { view.mouseScrollEvent(event); });
    if(_imgui) _imgui->handleMouseScroll(event);
}

// The views are not told about text; character() has already dropped what no field would take.
void LumaraEditorApplication::textInputEvent(TextInputEvent& event) {
    redraw();
    if(_imgui) _imgui->handleTextInput(event);
}

// Called by exec() when the window is asked to close; the window stays open unless the event ends
// up accepted. Without an open project there is nothing to ask about.
void LumaraEditorApplication::exitEvent(ExitEvent& event) {
    if(!_editor || !_editor->_editorData.projectOpen) {
        event.setAccepted();
        return;
    }
    forEachView([&](EditorView& view) { view.exitEvent(event); });
    // A view that has accepted the event settles the matter, and the question about unsaved
    // changes is skipped.
    if(!event.isAccepted() && confirmClose()) event.setAccepted();
}

// Takes the same way as the window's close button, so exec() finds the flag and exitEvent() can
// still refuse.
void LumaraEditorApplication::requestClose() {
    if(_window) glfwSetWindowShouldClose(_window, GLFW_TRUE);
}

// False means the project was not saved, also when the setup brought no save function.
// confirmClose() passes it on, which keeps the window open.
bool LumaraEditorApplication::saveProject() {
    if(!_editor || !_setup.saveProject) {
        Error{} << "Saving the project is not available";
        return false;
    }
    return _setup.saveProject(*_editor);
}

void LumaraEditorApplication::openProjectWizard(int page) {
    _projectWizard->page = page;
    // Only a request: an ImGui popup has to be opened within a frame, so drawFrame() opens it when
    // it next runs.
    _wizardRequested = true;
}

// True means closing may go on: nothing is unsaved, the changes were saved, or the user discarded
// them.
bool LumaraEditorApplication::confirmClose() {
    if(!_editor || !_editor->_changeManager || !_editor->_changeManager->hasUnsavedChanges()) return true;
    switch(dialogBackend().askSaveChanges("Unsaved Changes",
        "The project has unsaved changes. Save them before closing?"))
    {
        case SaveChangesAnswer::Save:
            // A failed save counts as a refusal, so the changes are still there in the open
            // editor.
            return saveProject();
        case SaveChangesAnswer::Discard:
            return true;
        case SaveChangesAnswer::Cancel:
            break;
    }
    return false;
}

void LumaraEditorApplication::drawProjectWizard() {
    if(!_editor) return;
    // Built anew for each frame, so the wizard sees the current fonts and logo. Without a logo
    // texture it gets an empty id.
    ProjectWizard::Context context{*_editor, _mediumFont, _largeFont,
        _logoTexture ? ImTextureID(std::intptr_t(_logoTexture->id())) : ImTextureID{},
        _setup.newProject, _setup.newTemplateProject};
    _projectWizard->draw(context);
}

}
