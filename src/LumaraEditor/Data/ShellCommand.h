#pragma once
// `Tools::ShellCommand`: runs shell command texts through a login shell after a small script of
// variable definitions (typically a longer `PATH`), in an optional working directory, and returns
// the captured output or a `Tools::CommandError`. The ADB device control, the JavaScript bundling
// and new-project set-up run their external programs through it.
//
// A command text is shell code. Any path or other outside text placed into it must be one
// `shellQuote`d word (CommandCapture.h); the format form of run() quotes nothing by itself:
//   command.run("{} install {}", shellQuote(npmPath), shellQuote(packageName));

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "Base/StringIterable.h"
#include "LumaraEditor/Data/CommandError.h"
#include "LumaraEngine/Utils/Result.h"
#include "LumaraEngine/Utils/StringWriter.h"

namespace LumaraEngine::Tools {

class ShellCommand {
public:
    // Separates the entries of a search-path list.
    static constexpr char PathSeparator = ':';

    using Result = Utils::Result<std::string, CommandError>;

    // No definitions, no working directory (commands run in the editor's current one).
    ShellCommand();
    // set() of each pair, in list order.
    ShellCommand(std::initializer_list<std::pair<std::string, std::string>> definitions);

    ShellCommand(ShellCommand&&) noexcept = default;
    ShellCommand& operator=(ShellCommand&&) noexcept = default;

    // Defines variable `name` as `value` for every later command: `name="value"` with every
    // backslash, double quote, dollar sign and backquote of the value escaped, so that it arrives
    // literally. Definitions are separated by ";". `name` is code: pass a fixed identifier.
    ShellCommand& set(std::string_view name, std::string_view value);

    // Writes `name="` (after ";" when there are definitions already); the value written after it
    // is closed by stopDefinition().
    void startDefinition(std::string_view name);
    // Writes the closing double quote of a definition begun with startDefinition().
    void stopDefinition();

    // Defines PATH as the folders joined by ":" (each escaped as a value); nothing for no folders.
    ShellCommand& setPath(StringIterable folders);
    template<class T, std::enable_if_t<std::is_convertible_v<const T&, std::string_view>, int> = 0>
    ShellCommand& setPath(const T& folder) { return setPath(StringIterable{std::string_view{folder}}); }
    // As setPath(), followed after the closing quote by ":$PATH": the folders come before the
    // inherited search path. Nothing for no folders.
    ShellCommand& appendToPath(StringIterable folders);
    template<class T, std::enable_if_t<std::is_convertible_v<const T&, std::string_view>, int> = 0>
    ShellCommand& appendToPath(const T& folder) { return appendToPath(StringIterable{std::string_view{folder}}); }

    // The directory commands run in; empty means the editor's current directory.
    ShellCommand& setWorkingDirectory(std::string_view directory);
    const std::string& workingDirectory() const { return _workingDirectory; }

    // Limits how long each later run may take (zero, the default, means no limit). A run that
    // exceeds it is killed with everything it started and fails with status CommandTimedOutStatus
    // and "Command timed out after <N> ms" at the end of its output.
    ShellCommand& setTimeLimit(std::chrono::milliseconds limit);
    std::chrono::milliseconds timeLimit() const { return _timeLimit; }

    // The entries joined by ":"; empty for no entries.
    static std::string joinPathList(StringIterable list);
    // Appends the entries joined by ":" to `writer`; nothing for no entries.
    static void joinPathList(StringIterable list, Utils::StringWriter& writer);

    // Runs the definitions followed by " && " and `command` (the command alone without
    // definitions) in a login shell. Valid with the output (standard output and error together)
    // when the status is 0, else a CommandError with the status and the output. The definitions
    // stay for later runs.
    Result run(std::string_view command);
    // As run(command), with the command formatted from `format` ("{}" placeholders) and `args`.
    // Arguments are inserted as they are: quote outside text with shellQuote().
    template<class Arg, class... Args> Result run(const char* format, const Arg& arg, const Args&... args) {
        const std::size_t length = beginCommand();
        Utils::formatWrite(_script, format, arg, args...);
        return run(length);
    }
    // Runs the whole current script text as the command, then cuts the script back to `length`
    // characters (to 0 when `length` exceeds the script).
    Result run(std::uint64_t length);

    // The definitions written so far (what precedes every command).
    std::string_view script() const { return _script.view(); }
    bool hasDefinitions() const { return _hasDefinitions; }

private:
    void append(std::string_view text);
    void appendEscaped(std::string_view value);
    std::size_t beginCommand();

    Utils::StringWriter _script;
    std::string _workingDirectory;
    std::chrono::milliseconds _timeLimit{};
    bool _hasDefinitions = false;
};

}
