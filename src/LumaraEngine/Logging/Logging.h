#pragma once
// The log of the process: one file in a folder (the application directory's `logs`) and one
// registered callback (the window application's console). Every line has the same form: a
// 25-character prefix (the local time, padded), the level tag "[info]", "[warn]" or "[error]",
// one space and the text. `LoggingScope` routes the debug, warning and error streams here.
// Safe to call from every thread; lines are never interleaved.

#include <string>
#include <string_view>

namespace LumaraEngine {

// The level of a log line. Callers pass 1 (informational) and 3 (errors).
enum class LogLevel : int {
    Info = 1,
    Warning = 2,
    Error = 3,
};

namespace Logging {

// Receives every log line (prefix and tag included, no trailing newline) with the user pointer
// given at registration. Runs on whatever thread logged, on several threads at once (the receiver
// serialises), with no log lock held. It may log: those lines reach the file and the console but
// are not handed back to the callback.
using LogCallback = void (*)(std::string_view line, void* userData);

// Length of the prefix before the level tag.
constexpr std::size_t PrefixLength = 25;

// Opens a new log file inside `folder` (which must exist), closing any open one. The file is
// named after the start time and the process id. Returns false and prints an error when it
// cannot be created.
bool openLogFile(std::string_view folder);

// Flushes and closes the log file; does nothing when none is open.
void closeLogFile();

// Path of the open log file, empty when none is open.
std::string logFilePath();

// Writes `text` as one line of `level` (one line per text line when it holds newlines) to the log
// file, the callback and standard output (informational lines) or standard error.
void log(LogLevel level, std::string_view text);

// Registers the one callback that receives every line; `nullptr` unregisters. After the call
// returns, the previous callback is not called any more and no call of it runs on another
// thread (it waits for those to end; called from inside the callback it cannot, and does not).
void setLogCallback(LogCallback callback, void* userData);

// Formats one line as it is written: the prefix, the level tag, a space and `text`.
std::string formatLogLine(LogLevel level, std::string_view text);

}

}
