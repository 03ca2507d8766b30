#pragma once
// Collects the lines the debug, warning and error streams print to their default outputs, from
// any thread, for tests whose messages come from worker threads where a per-thread redirection
// (TestSupport::CapturedOutput) does not reach.

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Base/Debug.h"

namespace LumaraEngine::TestSupport {

// Collects every finished line that reaches the default outputs, from any thread, while it lives
// (lines a thread redirects elsewhere do not arrive). They are still printed, so that the message
// of an abort shows.
class LogLines {
public:
    LogLines() { Debug::setOutputHook(&LogLines::hook, this); }
    ~LogLines() { Debug::setOutputHook(nullptr, nullptr); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // The lines of `level`, in the order printed.
    std::vector<std::string> lines(Debug::Level level) const {
        std::lock_guard lock{_mutex};
        std::vector<std::string> out;
        for(const auto& [lineLevel, text]: _lines) if(lineLevel == level) out.push_back(text);
        return out;
    }
    std::vector<std::string> errors() const { return lines(Debug::Level::Error); }
    std::vector<std::string> warnings() const { return lines(Debug::Level::Warning); }
    std::vector<std::string> infos() const { return lines(Debug::Level::Debug); }
    // Lines of any level containing `text`.
    std::size_t count(std::string_view text) const {
        std::lock_guard lock{_mutex};
        std::size_t n = 0;
        for(const auto& entry: _lines) if(entry.second.find(text) != std::string::npos) ++n;
        return n;
    }
    // The lines of every level collected so far, in the order printed; they are forgotten.
    std::vector<std::string> take() {
        std::lock_guard lock{_mutex};
        std::vector<std::string> out;
        out.reserve(_lines.size());
        for(auto& entry: _lines) out.push_back(std::move(entry.second));
        _lines.clear();
        return out;
    }
    void clear() {
        std::lock_guard lock{_mutex};
        _lines.clear();
    }

private:
    static void hook(Debug::Level level, std::string_view line, void* self) {
        LogLines& log = *static_cast<LogLines*>(self);
        std::lock_guard lock{log._mutex};
        log._lines.emplace_back(level, std::string{line});
    }

    mutable std::mutex _mutex;
    std::vector<std::pair<Debug::Level, std::string>> _lines;
};

}
