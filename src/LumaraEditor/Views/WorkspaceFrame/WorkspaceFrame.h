#pragma once
// `WorkspaceFrame`: the first view module of the window. It draws the main menu bar above the
// other views each frame (File, Edit, View, Help; File also starts and stops the preview server)
// and the status line below them (the server's address, the editor's progress entries and queued
// notifications), and answers the editor-wide shortcuts
// (Ctrl+S save, Ctrl+P package, Ctrl+Q quit, Ctrl+Z undo, Ctrl+Shift+Z and Ctrl+Y redo) while no
// text field has the keyboard focus. Saving, the unsaved-changes question, the project wizard and
// closing are the window application's; the frame reaches them through its `Shell`.

#include <string>

#include "Base/Function.h"
#include "LumaraEditor/EditorView.h"

namespace LumaraEngine {

class WorkspaceFrame: public EditorView {
public:
    // What the frame asks of the window application (filled from it by `init`).
    struct Shell {
        // Saves the open project; true on success.
        Function<bool()> saveProject;
        // Asks Save / Discard / Cancel when there are unsaved changes; true when the project may
        // be left.
        Function<bool()> confirmClose;
        // Opens the project wizard on a page (0 New, 1 Open).
        Function<void(int)> openProjectWizard;
        // Asks the window to close through the application's close path.
        Function<void()> requestClose;
    };

    WorkspaceFrame(HotReload& host, std::string_view plugin): EditorView{host, plugin} {}

    // "Workspace".
    const char* title() const override { return "Workspace"; }
    // Binds the view and takes the application's editor and operations as its shell.
    void init(ImGuiContext* context, EditorData* data, LumaraEditorApplication* application) override;
    // Binds the frame to `editor` and `shell` without an application (also called by `init`).
    void bind(LumaraEditor& editor, Shell&& shell);

    // The main menu bar, then the status line; both before the other views, which are tiled
    // in the area between them.
    void draw() override;
    // The status line along the bottom of the window: the preview server's address while it is
    // started (see `serverStatus()`), each progress entry with its title, a bar of done / total
    // and its failure text, then the notifications (see `drawNotifications()`).
    void drawStatusLine();
    // The queued notifications, newest first, as many as fit the rest of the line whole: each
    // with its title, its first line (all of it on hover) and a button that dismisses it; then
    // how many more there are, listed on hover.
    void drawNotifications();
    // Keeps the frame's own open flag on: the View menu that could reopen it is its own.
    void update() override;
    // The shortcuts; a shortcut that acts accepts the event. Nothing without a project, while a
    // text field has the keyboard focus, or for keys with Alt or Super held.
    void keyPressEvent(KeyEvent& event) override;

    // Saves with the shell; on success requests packaging when the preference "package"/"onSave"
    // is on. False when the save failed (the saver logged it and raised its notification).
    bool save();
    // Requests packaging unless `packageBlocker()` names a reason.
    void package();
    // Why packaging cannot be requested now ("" when it can).
    std::string packageBlocker() const;
    // The wizard's New or Open page, after the unsaved-changes question (Cancel opens nothing).
    void newProject();
    void openProject();
    // The application's close path (which asks about unsaved changes itself).
    void quit();
    // Starts the preview server for the open project, or stops it (waiting for its threads) while
    // it is started; nothing without a server or a project.
    void toggleServer();
    // What the status line says of the preview server: "Server: http://localhost:<port>" (and
    // the HTTPS address when it has one) while it listens, "Server: starting" before; empty while
    // it is stopped.
    std::string serverStatus() const;

    // Whether a change can be undone or redone now: one is applied (or waits in the redo tail)
    // and no change group is open.
    bool canUndo() const;
    bool canRedo() const;
    // Undoes or redoes one step of the history through the change manager, whose handlers
    // recompile what it touched; nothing when `canUndo()` / `canRedo()` is false.
    void undo();
    void redo();
    // The Edit menu's item labels: "Undo" or "Redo" followed by the path of the change that step
    // would touch and how many more its group holds ("Undo" alone when there is none).
    std::string undoLabel() const;
    std::string redoLabel() const;

private:
    void drawMenuBar();

    LumaraEditor* _editor = nullptr;
    Shell _shell;
};

}
