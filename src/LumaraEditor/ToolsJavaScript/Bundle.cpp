#include "LumaraEditor/ToolsJavaScript/Bundle.h"

#include <vector>

#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/ToolsJavaScript/Npm.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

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
    command.environment.push_back(pathWithFolderFirst(editor._executablesPath));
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
