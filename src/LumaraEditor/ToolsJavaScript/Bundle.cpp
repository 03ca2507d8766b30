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
    const std::size_t flagsStart = command.arguments.size();
    appendWords(command.arguments, settings["scripting/esbuildFlags"].asString());
    /* Where the bundle goes is packaging's choice; a flag sending it elsewhere could write
       anywhere and leave the package without its bundle */
    for(std::size_t i = flagsStart; i != command.arguments.size(); ++i) {
        const std::string_view flag = command.arguments[i];
        for(const std::string_view output: {"--outfile", "--outdir"})
            if(flag == output || (flag.starts_with(output) && flag[output.size()] == '='))
                return Utils::resultError(Tools::CommandError{1, "The esbuild flag " + std::string{flag} +
                    " in the setting 'scripting/esbuildFlags' sets esbuild's output, which packaging chooses"});
    }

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
