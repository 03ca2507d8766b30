#include "LumaraEditor/ToolsJavaScript/Bundle.h"

#include <cstdlib>
#include <vector>

#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/ToolsJavaScript/Npm.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

namespace {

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

}

PreparedCommandResult esbuildCommand(LumaraEditor& editor, std::string_view outputFile) {
    const std::string& projectRoot = editor._editorData.projectData->root();
    if(projectRoot.empty())
        return Utils::resultError(Tools::CommandError{1, "esbuild: no project is open\n"});

    const RecordAccess& settings = editor._editorData.projectFile.sections().settings;
    const std::string entryPoint = Path::join(projectRoot, settings["scripting/entryPoint"].asString());

    PreparedCommand command;
    command.workingDirectory = projectRoot;
    command.arguments.push_back(editor._preferences.esbuildPath.empty() ?
        Path::join(editor._executablesPath, "esbuild") : editor._preferences.esbuildPath);
    command.arguments.push_back(entryPoint);
    command.arguments.emplace_back("--bundle");
    command.arguments.push_back("--outfile=" + std::string{outputFile});
    appendWords(command.arguments, settings["scripting/esbuildFlags"].asString());

    /* The editor's node first, as for the editor's own bundle */
    std::string path = "PATH=" + editor._executablesPath;
    if(const char* inherited = std::getenv("PATH"); inherited && *inherited) {
        path += ':';
        path += inherited;
    }
    command.environment.push_back(std::move(path));
    command.environment.push_back("NODE_PATH=" + Path::join(editor._editorRoot, "templates/package/node_modules"));
    return command;
}

BundleResult bundleEsbuild(LumaraEditor& editor, std::string_view outputFile) {
    PreparedCommandResult command = esbuildCommand(editor, outputFile);
    if(!command) return Utils::resultError(Tools::CommandError{command.error()});
    return runPreparedCommand(*command);
}

BundleResult bundleNpm(LumaraEditor& editor) {
    return npm(editor, "run build");
}

}
