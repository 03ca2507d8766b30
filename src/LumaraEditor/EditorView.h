#pragma once
// `EditorView`: the base of every view module (viewport, hierarchy, inspector, project browser,
// log and the other panels). The module host creates a view, the window application initialises
// it with `init` and then draws, updates and hands it every input event each frame; on a hot
// reload the old instance's `unload(false)` state is handed to the new instance's `load`.
// Main thread only. Between construction and `init`, `editor()`, `ui()`, `open()` and
// `beginWindow()` must not be called.

#include <cstdint>
#include <span>
#include <vector>

#include "LumaraEditor/ApplicationEvents.h"
#include "LumaraEditor/HotReload/AbstractModule.h"
#include "LumaraEditor/ViewLayout.h"

struct ImGuiContext;

namespace LumaraEngine {

class EditorData;
class LumaraEditor;
class LumaraEditorApplication;
class Ui;

// The hot-reload state of a view: three native pointers, 24 bytes.
struct ViewState {
    ImGuiContext* context;
    EditorData* editorData;
    LumaraEditorApplication* application;
};
static_assert(sizeof(ViewState) == 24, "ViewState is three 64-bit pointers");

class EditorView: public AbstractModule {
public:
    // Every member zero; a view module's constructor takes the same arguments.
    EditorView(HotReload& host, std::string_view plugin): AbstractModule{host, plugin} {}

    using AbstractModule::load;
    // With a `ViewState` of 24 bytes, runs `init` (virtually) with its three pointers; an empty
    // state does nothing; a state of another size logs an error and does nothing.
    void load(std::span<char> state) override;
    // `final`: an empty state and nothing else. Otherwise the 24-byte `ViewState` of the current
    // ImGui context, `editorData` and `application`, after `deinit()` ran.
    std::vector<char> unload(bool final) override;
    // 1, the type of view modules.
    int moduleType() override { return 1; }

    // The title of the view's window (also its key in the editor state's view list).
    virtual const char* title() const = 0;
    // Binds the view: logs "Initializing View: <plugin>", aborts on a null argument, makes the
    // context current and registers the view by title in the editor state. Overrides call it first.
    virtual void init(ImGuiContext* context, EditorData* data, LumaraEditorApplication* application);
    // Releases what the view built in `init`; called by `unload(false)` and on shutdown.
    virtual void deinit() {}
    // Draws the view's window; called each frame while `*open()` is true and a project is loaded.
    virtual void draw() = 0;
    // Called once per frame after the frame was drawn.
    virtual void update() {}
    // Input events of the window, whatever window has the focus (see ApplicationEvents.h).
    virtual void mouseMoveEvent(MouseMoveEvent&) {}
    virtual void mousePressEvent(MouseEvent&) {}
    virtual void mouseReleaseEvent(MouseEvent&) {}
    virtual void mouseScrollEvent(MouseScrollEvent&) {}
    virtual void keyPressEvent(KeyEvent&) {}
    virtual void keyReleaseEvent(KeyEvent&) {}
    // The user asks to quit with a project loaded; accepting the event lets the window close.
    virtual void exitEvent(ExitEvent&) {}

    // The view's open flag in the editor state (the window's close button clears it).
    bool& open();
    // The editor object and the widget kit of the application.
    LumaraEditor& editor();
    Ui& ui();
    // Begins the view's window under `title()` with the open flag and `flags`; sets `visible` and
    // `focused`. Pair with ImGui::End() whatever `visible` says. Windows are not docked here: the
    // window takes its tile of the views' layout (ViewLayout.h) on first use and follows it while
    // the user has not moved or resized it.
    void beginWindow(int flags);

    EditorData* editorData = nullptr;
    LumaraEditorApplication* application = nullptr;
    std::int32_t viewId = 0;
    bool focused = false;
    bool visible = false;

private:
    // The tile `beginWindow` placed the window in last (zero before the first placement).
    ViewTile _tile{};
};

}
