/*
 * Draws the window's main menu bar and status line and answers the editor-wide shortcuts. Menu
 * items and keys end in the same action methods, which change flags and objects owned by the
 * editor or call the functions in `_shell`, so both routes share their checks. Packaging is only
 * requested here, by setting a flag on the editor. The frame has to be bound to an editor before
 * use: `draw()` and `keyPressEvent()` test for one, while many helpers below them dereference
 * `_editor` directly.
 */
#include "LumaraEditor/Views/WorkspaceFrame/WorkspaceFrame.h"

#include <filesystem>

#include <imgui.h>
#include <imgui_internal.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "Base/Format.h"
#include "LumaraEditor/Core/ChangeManager.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/LumaraEditorApplication.h"
#include "LumaraEditor/Version.h"
#include "LumaraEditor/WebServer.h"
#include "LumaraEngine/Logging/Logging.h"

namespace LumaraEngine {

namespace {

/* The path of the change at `index` and, for a group, how many more changes it holds */
std::string describeStep(const std::deque<Change>& changes, std::int32_t index) {
    // `index` must be a valid position in `changes`; the label methods ensure this by testing
    // `canUndo()` or `canRedo()` first.
    const Change& change = changes[std::size_t(index)];
    std::size_t others = 0;
    // The whole history is scanned and the change counts itself, hence the `- 1` below. With a
    // group at indices 2 to 4 and paths a, b, c, undo (index 4) reads "c and 2 more" and redo
    // (index 2) reads "a and 2 more". A negative group means the change stands alone.
    if(change.group >= 0)
        for(const Change& other: changes)
            if(other.group == change.group) ++others;
    return others > 1 ? format("{} and {} more", change.path, others - 1) : change.path;
}

}

void WorkspaceFrame::init(ImGuiContext* context, EditorData* data, LumaraEditorApplication* app) {
    EditorView::init(context, data, app);
    // The functions keep the raw `app` pointer, so the application must outlive this frame's use
    // of them.
    Shell shell;
    shell.saveProject = [app] { return app->saveProject(); };
    shell.confirmClose = [app] { return app->confirmClose(); };
    shell.openProjectWizard = [app](int page) { app->openProjectWizard(page); };
    shell.requestClose = [app] { app->requestClose(); };
    bind(editor(), std::move(shell));
}

// Any function in `shell` may be left empty, as its callers test it first: without `saveProject` a
// save reports failure, and without `confirmClose` the project is left with no question asked.
void WorkspaceFrame::bind(LumaraEditor& editor, Shell&& shell) {
    _editor = &editor;
    _shell = std::move(shell);
}

void WorkspaceFrame::update() {
    if(_editor) _editor->_editorState.isViewOpen(std::uint64_t(viewId)) = true;
}

void WorkspaceFrame::draw() {
    if(!_editor) return;
    drawMenuBar();
    drawStatusLine();
}

void WorkspaceFrame::drawMenuBar() {
    // `EndMainMenuBar()` and `EndMenu()` may be called only when their begin call returned true.
    if(!ImGui::BeginMainMenuBar()) return;

    if(ImGui::BeginMenu("File")) {
        if(ImGui::MenuItem("New Project...")) newProject();
        if(ImGui::MenuItem("Open Project...")) openProject();
        ImGui::Separator();
        if(ImGui::MenuItem("Save", "Ctrl+S")) save();
        // Asked after the Save item has run, so a save that requests packaging greys out Package
        // in the same frame.
        const std::string blocker = packageBlocker();
        if(ImGui::MenuItem("Package", "Ctrl+P", false, blocker.empty())) package();
        // ImGui reports a disabled item as not hovered unless this flag is given, and the reason
        // is needed exactly when the item is disabled.
        if(!blocker.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", blocker.c_str());
        const WebServer* server = _editor->_webServer.get();
        if(ImGui::MenuItem(server && server->started() ? "Stop Server" : "Start Server", nullptr, false,
            server && _editor->_editorData.projectOpen))
            toggleServer();
        ImGui::Separator();
        if(ImGui::MenuItem("Quit", "Ctrl+Q")) quit();
        ImGui::EndMenu();
    }

    if(ImGui::BeginMenu("Edit")) {
        /* The labels change with the history; the IDs stay */
        const std::string undoItem = undoLabel() + "###Undo";
        const std::string redoItem = redoLabel() + "###Redo";
        if(ImGui::MenuItem(undoItem.c_str(), "Ctrl+Z", false, canUndo())) undo();
        if(ImGui::MenuItem(redoItem.c_str(), "Ctrl+Shift+Z", false, canRedo())) redo();
        ImGui::EndMenu();
    }

    if(ImGui::BeginMenu("View")) {
        // `open` refers to the stored flag, so clicking an item toggles the view in place. The
        // frame leaves itself out, since `update()` would turn its flag back on.
        for(auto& [viewTitle, open]: _editor->_editorState.openViews)
            if(viewTitle != title()) ImGui::MenuItem(viewTitle.c_str(), nullptr, &open);
        ImGui::EndMenu();
    }

    if(ImGui::BeginMenu("Help")) {
        // The version is passed with its length, so it needs no terminating NUL.
        ImGui::Text("Lumara Editor version %.*s", int(EditorVersion.size()), EditorVersion.data());
        const std::string logFile = Logging::logFilePath();
        const std::string folder = logFile.empty() ? std::string{"(no log file)"} :
            std::filesystem::path{logFile}.parent_path().string();
        ImGui::Text("Log files: %s", folder.c_str());
        ImGui::EndMenu();
    }

    ImGui::EndMainMenuBar();
}

void WorkspaceFrame::drawStatusLine() {
    /* A side bar of the viewport: the views' work area ends above it from this frame on */
    const bool open = ImGui::BeginViewportSideBar("##StatusLine", ImGui::GetMainViewport(), ImGuiDir_Down,
        ImGui::GetFrameHeight(), ImGuiWindowFlags_NoScrollbar|ImGuiWindowFlags_NoSavedSettings|ImGuiWindowFlags_MenuBar);
    if(open && ImGui::BeginMenuBar()) {
        if(const std::string server = serverStatus(); !server.empty()) {
            ImGui::TextUnformatted(server.c_str());
            ImGui::Separator();
        }
        for(const std::unique_ptr<Progress>& progress: _editor->_progresses) {
            // The entry's address serves as its ID, which keeps entries with equal titles apart.
            ImGui::PushID(progress.get());
            // Two independent relaxed loads: the pair may mix two moments, which affects nothing
            // but the text shown.
            const int done = progress->done.load(std::memory_order_relaxed);
            const int total = progress->total.load(std::memory_order_relaxed);
            ImGui::TextUnformatted(progress->title.data(), progress->title.data() + progress->title.size());
            const std::string counts = format("{}/{}", done, total);
            ImGui::ProgressBar(progress->fraction(), {120.0f, 0.0f}, counts.c_str());
            /* Failure texts are written by main-thread jobs */
            if(!progress->message.empty())
                ImGui::TextColored({1.0f, 0.4f, 0.4f, 1.0f}, "%s", progress->message.c_str());
            ImGui::Separator();
            ImGui::PopID();
        }
        drawNotifications();
        ImGui::EndMenuBar();
    }
    // Unlike the menu calls, a window's `End()` is due even when its begin call returned false.
    ImGui::End();
}

void WorkspaceFrame::drawNotifications() {
    std::vector<Notification>& notifications = _editor->_notifications;
    const ImGuiStyle& style = ImGui::GetStyle();
    // Without a newline `find()` gives `npos` and the whole message is the line. The result is a
    // view into the message, so it must not outlive the notification.
    const auto firstLine = [](std::string_view message) { return message.substr(0, message.find('\n')); };
    const auto textWidth = [](std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x; };
    /* Title, first line, dismiss button and separator, each followed by the item spacing */
    const auto widthOf = [&](const Notification& notification) {
        // With texts 80, 100 and 7 wide, padding 4 and spacing 8, this gives 187 + 8 + 32 = 227.
        return textWidth(notification.title) + textWidth(firstLine(notification.message)) + textWidth("x") +
            2.0f*style.FramePadding.x + 4.0f*style.ItemSpacing.x;
    };
    // Measured with the total count, which the number finally shown can't exceed, so enough digits
    // are reserved.
    const float moreWidth = textWidth(format("+{} more", notifications.size())) + style.ItemSpacing.x;

    /* Newest first, as many as fit whole; the line names how many more there are and lists them
       on hover */
    float room = ImGui::GetContentRegionAvail().x;
    // `dismissed` equal to the size means that no button was pressed.
    std::size_t dismissed = notifications.size(), hidden = 0;
    for(std::size_t i = notifications.size(); i-- != 0; ) {
        const Notification& notification = notifications[i];
        const float width = widthOf(notification);
        // Room for the "+N more" text is kept free except at index 0, after which nothing is left
        // to hide. With 500 of room, three entries of 227 and 58 for the text, index 2 fits (285)
        // and leaves 273; index 1 doesn't, so `hidden` becomes 2. If even the newest is too wide,
        // only the count is drawn.
        if(width + (i ? moreWidth : 0.0f) > room) {
            hidden = i + 1;
            break;
        }
        room -= width;
        // Each dismiss button has the label "x"; the index makes their IDs differ.
        ImGui::PushID(int(i));
        ImGui::TextUnformatted(notification.title.c_str());
        const std::string_view line = firstLine(notification.message);
        ImGui::TextDisabled("%.*s", int(line.size()), line.data());
        if(ImGui::IsItemHovered() && line.size() != notification.message.size())
            ImGui::SetTooltip("%s", notification.message.c_str());
        // Only noted here: erasing inside the loop would invalidate `notification` and `line`.
        if(ImGui::SmallButton("x")) dismissed = i;
        if(ImGui::IsItemHovered()) ImGui::SetTooltip("Dismiss");
        ImGui::Separator();
        ImGui::PopID();
    }
    if(hidden) {
        ImGui::TextDisabled("+%zu more", hidden);
        if(ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            // Indices below `hidden` are the ones not drawn, so counting down continues newest
            // first.
            for(std::size_t i = hidden; i-- != 0; ) {
                const std::string_view line = firstLine(notifications[i].message);
                ImGui::Text("%s: %.*s", notifications[i].title.c_str(), int(line.size()), line.data());
            }
            ImGui::EndTooltip();
        }
    }
    if(dismissed < notifications.size()) notifications.erase(notifications.begin() + std::ptrdiff_t(dismissed));
}

void WorkspaceFrame::keyPressEvent(KeyEvent& event) {
    if(!_editor || !_editor->_editorData.projectOpen) return;
    /* A text field with the keyboard focus keeps its own Ctrl+Z and friends */
    if(ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput) return;
    const int modifiers = event.modifiers();
    if(!(modifiers & ModifierCtrl) || (modifiers & (ModifierAlt|ModifierSuper))) return;
    const bool shift = modifiers & ModifierShift;
    /* Only undo and redo repeat while their key is held */
    const int key = event.key();
    // Without this, holding Ctrl+S or Ctrl+P would save or request packaging over and over.
    if(event.isRepeated() && key != GLFW_KEY_Z && key != GLFW_KEY_Y) return;

    // Ctrl+Shift+Z must come first, because the next test drops all other Shift combinations;
    // Ctrl+Shift+S, for instance, does nothing.
    if(key == GLFW_KEY_Z && shift) redo();
    else if(shift) return;
    else if(key == GLFW_KEY_Z) undo();
    else if(key == GLFW_KEY_Y) redo();
    else if(key == GLFW_KEY_S) save();
    else if(key == GLFW_KEY_P) package();
    else if(key == GLFW_KEY_Q) quit();
    else return;
    // Reached for each recognized shortcut, even when `undo()` or `package()` found nothing to do;
    // the returns above leave the event unaccepted.
    event.setAccepted();
}

bool WorkspaceFrame::save() {
    if(!_shell.saveProject || !_shell.saveProject()) return false;
    // Set directly instead of through `package()`, so the request is made even while packaging is
    // running.
    if(_editor->_preferences.onSave) _editor->_packageRequested = true;
    return true;
}

std::string WorkspaceFrame::packageBlocker() const {
    // Tested first, so a running packaging is the reason given when another request is already set
    // as well.
    if(_editor->_packaging) return "Packaging is running";
    if(_editor->_packageRequested) return "Packaging starts shortly";
    return {};
}

void WorkspaceFrame::package() {
    if(packageBlocker().empty()) _editor->_packageRequested = true;
}

void WorkspaceFrame::newProject() {
    if(_shell.confirmClose && !_shell.confirmClose()) return;
    if(_shell.openProjectWizard) _shell.openProjectWizard(0);
}

void WorkspaceFrame::openProject() {
    if(_shell.confirmClose && !_shell.confirmClose()) return;
    if(_shell.openProjectWizard) _shell.openProjectWizard(1);
}

void WorkspaceFrame::toggleServer() {
    WebServer* server = _editor->_webServer.get();
    if(!server || !_editor->_editorData.projectOpen) return;
    // `started()` also covers a server that is still starting, so toggling then stops it. The
    // shutdown waits, holding up the calling thread until the server threads have ended.
    if(server->started()) server->shutdown(true);
    else server->start();
}

std::string WorkspaceFrame::serverStatus() const {
    const WebServer* server = _editor->_webServer.get();
    if(!server || !server->started()) return {};
    // Started but not yet listening, so there is no port to show.
    if(!server->running()) return "Server: starting";
    std::string status = format("Server: http://localhost:{}", server->port());
    if(server->hasSSL() && server->portSSL() >= 0) status += format(" https://localhost:{}", server->portSSL());
    return status;
}

void WorkspaceFrame::quit() {
    if(_shell.requestClose) _shell.requestClose();
}

bool WorkspaceFrame::canUndo() const {
    const ChangeManager* changes = _editor ? _editor->_changeManager.get() : nullptr;
    // An index of -1 means that no change is applied. An open group blocks undo, as it does redo.
    return changes && changes->_group < 0 && changes->lastChangeIndex() >= 0;
}

bool WorkspaceFrame::canRedo() const {
    const ChangeManager* changes = _editor ? _editor->_changeManager.get() : nullptr;
    // The change after the last applied one is the next to redo. With five changes and last index
    // 2, 3 < 5 allows it; at index 4, 5 < 5 doesn't. Adding 1 before the cast turns -1 into 0, so
    // a fully undone history can still be redone.
    return changes && changes->_group < 0 &&
        std::size_t(changes->lastChangeIndex() + 1) < changes->changes().size();
}

void WorkspaceFrame::undo() {
    // Checked here too, because the shortcuts call this without the menu's enabled state.
    if(canUndo()) _editor->_changeManager->undoLast();
}

void WorkspaceFrame::redo() {
    if(canRedo()) _editor->_changeManager->redoLastUndo();
}

std::string WorkspaceFrame::undoLabel() const {
    if(!canUndo()) return "Undo";
    const ChangeManager& changes = *_editor->_changeManager;
    return "Undo " + describeStep(changes.changes(), changes.lastChangeIndex());
}

std::string WorkspaceFrame::redoLabel() const {
    if(!canRedo()) return "Redo";
    const ChangeManager& changes = *_editor->_changeManager;
    // `canRedo()` has established that this next index exists.
    return "Redo " + describeStep(changes.changes(), changes.lastChangeIndex() + 1);
}

}
