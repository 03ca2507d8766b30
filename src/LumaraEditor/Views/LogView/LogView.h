#pragma once
// `LogView`: the "Console" window. It shows the editor's three logs in tabs (the application log
// that the window application collects, the preview server's log and the JavaScript runtime's
// output), filtered by level with the per-project editor state's flags, keeps the newest line in
// sight while auto-scroll is on and clears the shown log with its trash button. Each frame it
// copies the lines it shows under the lock of the log's writers and draws the copy after
// releasing it, so that a line logged while the view draws never waits for the view. The module
// library LogView.so holds it; its tests draw it headless after `bind()`.

#include <mutex>
#include <string_view>

#include "LumaraEditor/EditorView.h"
#include "LumaraEngine/StringArray.h"

namespace LumaraEngine {

class LogView: public EditorView {
public:
    // The logs, in the order of their tabs.
    enum class Log: int {
        Console = 0,
        Server = 1,
        JavaScript = 2,
    };

    LogView(HotReload& host, std::string_view plugin): EditorView{host, plugin} {}

    // "Console".
    const char* title() const override { return "Console"; }
    // The base initialisation, then bind() with the application's editor and log.
    void init(ImGuiContext* context, EditorData* data, LumaraEditorApplication* application) override;
    // The window (in the layout's bottom strip), then drawLogs().
    void draw() override;

    // Binds the view to an editor and an application log guarded by `logMutex` without an
    // application, so that drawLogs() can run inside any ImGui window (headless frames).
    void bind(LumaraEditor& editor, std::mutex& logMutex, StringArray& logLines);
    // The window's content: the tabs, the filters, "Auto-scroll", the trash button and the text.
    void drawLogs();

    // The log of the open tab.
    Log shownLog = Log::Console;
    // Keep the newest line in sight; scroll to the end in this frame; the shown log's line count
    // in the previous frame.
    bool autoScroll = true;
    bool scrollRequest = true;
    std::size_t lineCount = 0;

private:
    // Calls `function` with the log `log` while holding the lock of its writers; nothing for a log
    // that is not there (no server, no JavaScript runtime).
    template<class F> void withLog(Log log, F&& function);

    LumaraEditor* _editor = nullptr;
    std::mutex* _logMutex = nullptr;
    StringArray* _logLines = nullptr;
};

}
