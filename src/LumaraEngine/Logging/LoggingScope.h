#pragma once
// Connects the debug, warning and error streams to the log: while a `LoggingScope` exists, every
// line those streams write to their default output (not to a redirection) also goes to the log
// file and the log callback (see Logging.h). `main` creates one at start.

namespace LumaraEngine {

class LoggingScope {
public:
    // Installs the stream hook. Scopes may nest; the hook stays until the last one ends.
    LoggingScope();
    // Removes the hook when it is the last scope, and then also closes the log file.
    ~LoggingScope();

    LoggingScope(const LoggingScope&) = delete;
    LoggingScope& operator=(const LoggingScope&) = delete;
};

}
