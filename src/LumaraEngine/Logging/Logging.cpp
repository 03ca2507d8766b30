#include "LumaraEngine/Logging/Logging.h"
#include "LumaraEngine/Logging/LoggingScope.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "Base/Debug.h"

namespace LumaraEngine {

namespace {

struct LogState {
    std::mutex mutex;
    std::FILE* file = nullptr;
    std::string path;
    Logging::LogCallback callback = nullptr;
    void* callbackUserData = nullptr;
    /* The callback runs without `mutex` held, so that it may log. Each registration starts a
       generation; the calls under way are counted per generation, so that setLogCallback() can
       wait until no call of an earlier registration runs any more. */
    std::uint64_t callbackGeneration = 0;
    std::map<std::uint64_t, int> callsUnderWay;
    std::condition_variable callFinished;
    /* Guards only the scope count. Kept apart from `mutex`, which is taken inside the stream
       hook while the streams hold their own lock: installing the hook under `mutex` could
       deadlock against a thread that is logging. */
    std::mutex scopeMutex;
    int scopes = 0;
};

LogState& state() {
    static LogState instance;
    return instance;
}

// How deep this thread is inside the log callback. Lines logged from there go to the file and
// the console but not back to the callback, which would never end.
thread_local int insideCallback = 0;

std::string_view tagOf(LogLevel level) {
    switch(level) {
        case LogLevel::Warning: return "[warn]";
        case LogLevel::Error: return "[error]";
        case LogLevel::Info: break;
    }
    return "[info]";
}

// "2024-05-01 12:34:56.789" in local time, padded with spaces to the prefix length.
void appendPrefix(std::string& out) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const long milliseconds = long(std::chrono::duration_cast<std::chrono::milliseconds>(
        now.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[64];
    const int length = std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02d %02d:%02d:%02d.%03ld",
        local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
        local.tm_sec, milliseconds);
    const std::size_t start = out.size();
    out.append(buffer, std::size_t(std::max(0, std::min(length, int(Logging::PrefixLength)))));
    out.resize(start + Logging::PrefixLength, ' ');
}

// Writes each line of `text` to the file and the callback; the lines of one call stay together.
void emit(LogLevel level, std::string_view text, bool toConsole) {
    std::vector<std::string> lines;
    for(;;) {
        const std::size_t end = text.find('\n');
        lines.push_back(Logging::formatLogLine(level, text.substr(0, end)));
        if(end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }

    LogState& log = state();
    Logging::LogCallback callback = nullptr;
    void* callbackUserData = nullptr;
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock{log.mutex};
        for(const std::string& line: lines) {
            if(log.file) {
                std::fwrite(line.data(), 1, line.size(), log.file);
                std::fputc('\n', log.file);
            }
            if(toConsole) {
                std::FILE* console = level == LogLevel::Info ? stdout : stderr;
                std::fwrite(line.data() + Logging::PrefixLength, 1, line.size() - Logging::PrefixLength, console);
                std::fputc('\n', console);
            }
        }
        /* Flushed at once: a line must survive a crash or abort that follows it */
        if(log.file) std::fflush(log.file);
        if(toConsole) std::fflush(level == LogLevel::Info ? stdout : stderr);

        if(log.callback && !insideCallback) {
            callback = log.callback;
            callbackUserData = log.callbackUserData;
            generation = log.callbackGeneration;
            ++log.callsUnderWay[generation];
        }
    }
    if(!callback) return;

    /* Outside the lock: the callback may log (through log() or the streams) and may register
       another callback. The call counts as under way until the guard ends, however it ends. */
    struct CallUnderWay {
        LogState& log;
        std::uint64_t generation;
        CallUnderWay(LogState& log, std::uint64_t generation): log{log}, generation{generation} { ++insideCallback; }
        ~CallUnderWay() {
            --insideCallback;
            {
                std::lock_guard<std::mutex> lock{log.mutex};
                const auto found = log.callsUnderWay.find(generation);
                if(--found->second == 0) log.callsUnderWay.erase(found);
            }
            log.callFinished.notify_all();
        }
    } call{log, generation};
    for(std::size_t i = 0; i != lines.size(); ++i) {
        /* The callback may have replaced itself in the meantime */
        if(i) {
            std::lock_guard<std::mutex> lock{log.mutex};
            if(log.callbackGeneration != generation) break;
        }
        callback(lines[i], callbackUserData);
    }
}

void streamHook(Debug::Level level, std::string_view line, void*) {
    LogLevel logLevel = LogLevel::Info;
    if(level == Debug::Level::Warning) logLevel = LogLevel::Warning;
    else if(level == Debug::Level::Error) logLevel = LogLevel::Error;
    emit(logLevel, line, false);
}

}

namespace Logging {

std::string formatLogLine(LogLevel level, std::string_view text) {
    std::string line;
    line.reserve(PrefixLength + 8 + text.size());
    appendPrefix(line);
    line += tagOf(level);
    line += ' ';
    line += text;
    return line;
}

bool openLogFile(std::string_view folder) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char name[96];
    std::snprintf(name, sizeof(name), "LumaraEditor-%04d-%02d-%02d_%02d-%02d-%02d-%ld.log",
        local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
        local.tm_sec, long(getpid()));
    const std::string path = (std::filesystem::path{folder}/name).string();

    std::FILE* file = std::fopen(path.c_str(), "ae");
    const int error = errno;
    {
        LogState& log = state();
        std::lock_guard<std::mutex> lock{log.mutex};
        if(log.file) std::fclose(log.file);
        log.file = file;
        log.path = file ? path : std::string{};
    }
    if(!file) {
        Error{} << "Logging::openLogFile(): cannot create" << path << Debug::nospace << ":" << std::strerror(error);
        return false;
    }
    return true;
}

void closeLogFile() {
    LogState& log = state();
    std::lock_guard<std::mutex> lock{log.mutex};
    if(!log.file) return;
    std::fflush(log.file);
    std::fclose(log.file);
    log.file = nullptr;
    log.path.clear();
}

std::string logFilePath() {
    LogState& log = state();
    std::lock_guard<std::mutex> lock{log.mutex};
    return log.path;
}

void log(LogLevel level, std::string_view text) { emit(level, text, true); }

void setLogCallback(LogCallback callback, void* userData) {
    LogState& log = state();
    std::unique_lock<std::mutex> lock{log.mutex};
    log.callback = callback;
    log.callbackUserData = callback ? userData : nullptr;
    const std::uint64_t generation = ++log.callbackGeneration;
    /* A callback changing the registration cannot wait for its own call to end */
    if(insideCallback) return;
    log.callFinished.wait(lock, [&log, generation] {
        return log.callsUnderWay.empty() || log.callsUnderWay.begin()->first >= generation;
    });
}

}

LoggingScope::LoggingScope() {
    LogState& log = state();
    std::lock_guard<std::mutex> lock{log.scopeMutex};
    if(log.scopes++ == 0) Debug::setOutputHook(streamHook, nullptr);
}

LoggingScope::~LoggingScope() {
    bool last;
    {
        LogState& log = state();
        std::lock_guard<std::mutex> lock{log.scopeMutex};
        last = --log.scopes == 0;
        if(last) Debug::setOutputHook(nullptr, nullptr);
    }
    if(last) Logging::closeLogFile();
}

}
