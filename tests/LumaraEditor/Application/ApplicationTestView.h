#pragma once
// The view module the window application's tests load (as "StageView" and "LogView"): it records
// the calls it gets, accepts the exit event when told, and in `deinit` runs a job on the editor's
// job system and waits for it. The test reads and sets the fields through this declaration; the
// module library holds the code.

#include <functional>
#include <string>
#include <vector>

#include "LumaraEditor/EditorView.h"

class ApplicationTestView: public LumaraEngine::EditorView {
public:
    ApplicationTestView(HotReload& host, std::string_view plugin);
    const char* title() const override;
    void init(ImGuiContext* context, LumaraEngine::EditorData* data, LumaraEngine::LumaraEditorApplication* application) override;
    void deinit() override;
    void draw() override;
    void update() override;
    void mouseMoveEvent(LumaraEngine::MouseMoveEvent& event) override;
    void mousePressEvent(LumaraEngine::MouseEvent& event) override;
    void mouseReleaseEvent(LumaraEngine::MouseEvent& event) override;
    void mouseScrollEvent(LumaraEngine::MouseScrollEvent& event) override;
    void keyPressEvent(LumaraEngine::KeyEvent& event) override;
    void keyReleaseEvent(LumaraEngine::KeyEvent& event) override;
    void exitEvent(LumaraEngine::ExitEvent& event) override;

    std::string viewTitle;
    std::vector<std::string> calls;
    bool acceptExit = false;
    // Whether `draw` shows a text field that takes the keyboard focus.
    bool textField = false;
    char text[32]{};
    // The payload type of the drag in progress when `draw` last ran, empty when none.
    std::string payloadType;
    std::vector<char> payload;
    // Counts the jobs `deinit` ran; shared with the test through a pointer it sets.
    int* deinitJobs = nullptr;
    // The modifiers of the last key event.
    int keyModifiers = -1;
    // Called inside the view's window in `draw`, and in `update`, when set.
    std::function<void()> drawHook, updateHook;
};
