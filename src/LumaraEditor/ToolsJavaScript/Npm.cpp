#include "LumaraEditor/ToolsJavaScript/Npm.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "Base/Format.h"
#include "LumaraEditor/Data/CommandCapture.h"
#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEditor/Data/ShellEnvironment.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

std::optional<std::string> packageFileError(std::string_view projectRoot, std::string_view name) {
    const std::string path = Path::join(projectRoot, name);
    switch(ConfinedFolder{projectRoot}.kind(path)) {
        case ConfinedFolder::Kind::Missing: return std::nullopt;
        case ConfinedFolder::Kind::Outside: return format("{} leads out of the project root {}", path, projectRoot);
        case ConfinedFolder::Kind::Folder:
        case ConfinedFolder::Kind::Special: return format("{} is not a regular file", path);
        case ConfinedFolder::Kind::File: break;
    }
    std::error_code error;
    if(std::filesystem::file_size(path, error) > PackageFileSizeLimit)
        return format("{} is larger than {} MiB", path, PackageFileSizeLimit >> 20);
    return std::nullopt;
}

void appendWords(std::vector<std::string>& words, std::string_view text) {
    std::size_t position = 0;
    while(position < text.size()) {
        const std::size_t start = text.find_first_not_of(" \t\n", position);
        if(start == std::string_view::npos) break;
        std::size_t end = text.find_first_of(" \t\n", start);
        if(end == std::string_view::npos) end = text.size();
        words.emplace_back(text.substr(start, end - start));
        position = end;
    }
}

std::string pathWithFolderFirst(std::string_view folder) {
    std::string path = "PATH=" + std::string{folder};
    if(const char* inherited = std::getenv("PATH"); inherited && *inherited) {
        path += ':';
        path += inherited;
    }
    return path;
}

NpmResult runPreparedCommand(const PreparedCommand& command) {
    std::string output;
    const int status = runProgramCapture(command.arguments, output, command.workingDirectory, command.timeLimit,
        command.environment, true, command.memoryLimit);
    if(status != 0) return Utils::resultError(Tools::CommandError{status, std::move(output)});
    return output;
}

PreparedCommandResult npmCommand(LumaraEditor& editor, std::string_view arguments) {
    const std::string& projectRoot = editor._editorData.projectData->root();
    /* An empty folder would mean the editor's working folder, where npm has no business */
    if(projectRoot.empty())
        return Utils::resultError(Tools::CommandError{1, "npm: no project is open\n"});
    if(const std::optional<std::string> refused = packageFileError(projectRoot, "package.json"))
        return Utils::resultError(Tools::CommandError{1, *refused});

    PreparedCommand command;
    command.workingDirectory = projectRoot;
    command.memoryLimit = ProgramMemoryLimit;
    command.timeLimit = NpmTimeLimit;
    if(editor._preferences.useSystemNode) {
        command.arguments.emplace_back("npm");
    } else {
        command.arguments.push_back(Path::join(editor._executablesPath, "npm"));
        command.environment.push_back(pathWithFolderFirst(editor._executablesPath));
    }
    appendWords(command.arguments, arguments);
    /* npm is the user's program: it runs with what the login shell adds, except where the command
       sets a variable itself (the PATH above) */
    const std::size_t own = command.environment.size();
    for(const std::string& entry: shellEnvironmentForPrograms()) {
        const std::string_view name = std::string_view{entry}.substr(0, entry.find('=') + 1);
        if(std::none_of(command.environment.begin(), command.environment.begin() + own,
            [&](const std::string& set) { return set.starts_with(name); }))
            command.environment.push_back(entry);
    }
    return command;
}

NpmResult npm(LumaraEditor& editor, std::string_view arguments) {
    PreparedCommandResult command = npmCommand(editor, arguments);
    if(!command) return Utils::resultError(Tools::CommandError{command.error()});
    return runPreparedCommand(*command);
}

}
