/*
 * Builds a shell script text in one growing buffer and runs it. Definitions are written at the
 * front and stay; a run appends its command behind them, executes the whole text and cuts the
 * buffer back to the length noted before the command. So definitions must be complete, closing
 * quote included, before a run starts.
 */
#include "LumaraEditor/Data/ShellCommand.h"

#include "LumaraEditor/Data/CommandCapture.h"

namespace LumaraEngine::Tools {

ShellCommand::ShellCommand(): _script{128} {}

ShellCommand::ShellCommand(std::initializer_list<std::pair<std::string, std::string>> definitions): ShellCommand{} {
    for(const auto& definition: definitions) set(definition.first, definition.second);
}

void ShellCommand::append(std::string_view text) {
    _script.growFor(text.size());
    _script.appendInto(text);
}

// Copies unescaped stretches whole: for a$b it appends a, then a backslash and $, and moves
// `start` to 2, so the last append adds b.
void ShellCommand::appendEscaped(std::string_view value) {
    std::size_t start = 0;
    for(std::size_t i = 0; i != value.size(); ++i) {
        const char c = value[i];
        if(c != '\\' && c != '"' && c != '$' && c != '`') continue;
        append(value.substr(start, i - start));
        const char escaped[2]{'\\', c};
        append({escaped, 2});
        start = i + 1;
    }
    append(value.substr(start));
}

void ShellCommand::startDefinition(std::string_view name) {
    if(_hasDefinitions) append(";");
    append(name);
    append("=\"");
    _hasDefinitions = true;
}

void ShellCommand::stopDefinition() {
    append("\"");
}

ShellCommand& ShellCommand::set(std::string_view name, std::string_view value) {
    startDefinition(name);
    appendEscaped(value);
    stopDefinition();
    return *this;
}

ShellCommand& ShellCommand::setPath(StringIterable folders) {
    if(folders.empty()) return *this;
    startDefinition("PATH");
    for(std::size_t i = 0; i != folders.size(); ++i) {
        if(i) append({&PathSeparator, 1});
        appendEscaped(folders[i]);
    }
    stopDefinition();
    return *this;
}

ShellCommand& ShellCommand::appendToPath(StringIterable folders) {
    if(folders.empty()) return *this;
    setPath(folders);
    // Written after the closing quote and unescaped, so the shell expands it: folder /a gives
    // PATH="/a":$PATH.
    append({&PathSeparator, 1});
    append("$PATH");
    return *this;
}

ShellCommand& ShellCommand::setWorkingDirectory(std::string_view directory) {
    _workingDirectory = directory;
    return *this;
}

ShellCommand& ShellCommand::setTimeLimit(std::chrono::milliseconds limit) {
    _timeLimit = limit;
    return *this;
}

std::string ShellCommand::joinPathList(StringIterable list) {
    Utils::StringWriter writer;
    // 64 characters per entry is only a first estimate; the two-argument form grows the writer for
    // longer entries.
    writer.reserve(64*list.size() + 1);
    joinPathList(list, writer);
    return writer.toString();
}

void ShellCommand::joinPathList(StringIterable list, Utils::StringWriter& writer) {
    for(std::size_t i = 0; i != list.size(); ++i) {
        const std::string_view entry = list[i];
        writer.growFor(entry.size() + 1);
        if(i) writer.appendInto({&PathSeparator, 1});
        writer.appendInto(entry);
    }
}

std::size_t ShellCommand::beginCommand() {
    // Taken before the " && ", so cutting back to it removes the joiner too: with A="1" written
    // the length is 5.
    const std::size_t length = _script.length();
    if(_hasDefinitions) append(" && ");
    return length;
}

ShellCommand::Result ShellCommand::run(std::string_view command) {
    const std::size_t length = beginCommand();
    append(command);
    return run(std::uint64_t(length));
}

ShellCommand::Result ShellCommand::run(std::uint64_t length) {
    std::string output;
    const int status = runShellCommandCapture(_script.view(), output, _workingDirectory, _timeLimit);
    // Done before the status is looked at, so a failed command is removed from the script as well.
    _script.setLength(length > _script.length() ? 0 : std::size_t(length));
    if(status == 0) return Result{std::move(output)};
    return Utils::resultError(CommandError{status, std::move(output)});
}

}
