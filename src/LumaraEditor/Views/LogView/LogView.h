#pragma once
// `LogView`: the "Console" window. It shows the editor's three logs in tabs (the application log
// that the window application collects, the preview server's log and the JavaScript runtime's
// output), filtered by level with the per-project editor state's flags, keeps the newest line in
// sight while auto-scroll is on and clears the shown log with its trash button. Each frame it
// filters only the lines added since the last frame and copies only the lines in sight, each
// under the lock of the log's writers, and draws the copy after releasing it, so that a line
// logged while the view draws never waits for the view and a long log costs no more per frame
// than a short one. The module library LogView.so holds it; its tests draw it headless after
// `bind()`.

#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "LumaraEditor/EditorView.h"
#include "LumaraEditor/Utils/CappedLog.h"
#include "LumaraEditor/Views/LogView/ConsoleTextEx.h"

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
    void bind(LumaraEditor& editor, std::mutex& logMutex, CappedLog& logLines);
    // The window's content: the tabs, the filters, "Auto-scroll", the trash button and the text.
    void drawLogs();

    // The log of the open tab.
    Log shownLog = Log::Console;
    // Keep the newest line in sight; scroll to the end in this frame; how many lines had been
    // added to the shown log by the previous frame (removed ones included).
    bool autoScroll = true;
    bool scrollRequest = true;
    std::uint64_t lineCount = 0;
    // The selected lines, as positions among the shown lines.
    ConsoleSelection selection;

private:
    // Calls `function` with the log `log` while holding the lock of its writers; nothing for a log
    // that is not there (no server, no JavaScript runtime).
    template<class F> void withLog(Log log, F&& function);
    // Brings the numbers of the lines of `log` that these filters show up to date: the numbers of
    // lines that left the log go (the selection moves with the rest), the lines added since the
    // last call are filtered. Another log or other filters than in the last call start afresh.
    void updateShownLines(const CappedLog& log, bool info, bool warnings, bool errors);

    LumaraEditor* _editor = nullptr;
    std::mutex* _logMutex = nullptr;
    CappedLog* _logLines = nullptr;
    /* The numbers (CappedLog::removedCount() + index) of the shown lines, ascending; the log and
       the filters they were chosen from; the number of the first line not looked at yet */
    std::vector<std::uint64_t> _shownLines;
    const CappedLog* _shownLog = nullptr;
    bool _shownInfo = false, _shownWarnings = false, _shownErrors = false;
    std::uint64_t _shownEnd = 0;
};

}
