#include "LumaraEditor/ToolsJavaScript/Bundle.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <vector>

#include "LumaraEditor/Data/FileText.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/ToolsJavaScript/BundleInputs.h"
#include "LumaraEditor/ToolsJavaScript/Npm.h"
#include "LumaraEngine/Path.h"

namespace LumaraEngine {

namespace {

/* The esbuild flags that only shape the bundle. A list of what may pass rather than of what may
   not, so that a flag a later esbuild adds is refused until someone looked at it. */
constexpr std::array<std::string_view, 47> AllowedEsbuildFlags{
    "minify", "minify-whitespace", "minify-identifiers", "minify-syntax", "target", "format", "platform",
    "define", "loader", "jsx", "jsx-factory", "jsx-fragment", "jsx-import-source", "jsx-dev", "jsx-side-effects",
    "sourcemap", "sources-content", "source-root", "external", "packages", "main-fields", "conditions",
    "resolve-extensions", "alias", "inject", "keep-names", "tree-shaking", "ignore-annotations", "charset",
    "legal-comments", "global-name", "banner", "footer", "pure", "drop", "drop-labels", "mangle-props",
    "reserve-props", "mangle-quoted", "supported", "public-path", "line-limit", "log-level", "log-limit",
    "log-override", "color", "tsconfig-raw"};

}

bool isEsbuildFlagAllowed(std::string_view flag) {
    if(!flag.starts_with("--")) return false;
    const std::string_view name = flag.substr(2, flag.find_first_of("=:") - 2);
    return std::find(AllowedEsbuildFlags.begin(), AllowedEsbuildFlags.end(), name) != AllowedEsbuildFlags.end();
}

PreparedCommandResult esbuildCommand(LumaraEditor& editor, std::string_view outputFile, std::string_view metafile) {
    const std::string& projectRoot = editor._editorData.projectData->root();
    if(projectRoot.empty())
        return Utils::resultError(Tools::CommandError{1, "esbuild: no project is open\n"});

    const RecordAccess& settings = editor._editorData.projectFile.sections().settings;
    const std::string entryPoint = Path::join(projectRoot, settings["scripting/entryPoint"].asString());

    PreparedCommand command;
    command.workingDirectory = projectRoot;
    command.timeLimit = EsbuildTimeLimit;
    command.arguments.push_back(editor._preferences.esbuildPath.empty() ?
        Path::join(editor._executablesPath, "esbuild") : editor._preferences.esbuildPath);
    command.arguments.push_back(entryPoint);
    command.arguments.emplace_back("--bundle");
    command.arguments.push_back("--outfile=" + std::string{outputFile});
    command.arguments.push_back("--metafile=" + std::string{metafile});
    const std::size_t flagsStart = command.arguments.size();
    appendWords(command.arguments, settings["scripting/esbuildFlags"].asString());
    for(std::size_t i = flagsStart; i != command.arguments.size(); ++i) {
        const std::string_view flag = command.arguments[i];
        /* Where the bundle goes is packaging's choice; a flag sending it elsewhere could write
           anywhere and leave the package without its bundle */
        for(const std::string_view output: {"--outfile", "--outdir"})
            if(flag == output || (flag.starts_with(output) && flag[output.size()] == '='))
                return Utils::resultError(Tools::CommandError{1, "The esbuild flag " + std::string{flag} +
                    " in the setting 'scripting/esbuildFlags' sets esbuild's output, which packaging chooses"});
        if(!isEsbuildFlagAllowed(flag))
            return Utils::resultError(Tools::CommandError{1, "The esbuild flag " + std::string{flag} +
                " in the setting 'scripting/esbuildFlags' is not allowed: only flags that shape the bundle may pass"});
    }

    /* The editor's node first, as for the editor's own bundle */
    command.environment.push_back(pathWithFolderFirst(editor._executablesPath));
    command.environment.push_back("NODE_PATH=" + Path::join(editor._editorRoot, "templates/package/node_modules"));
    return command;
}

BundleResult bundleEsbuild(LumaraEditor& editor, std::string_view outputFile) {
    /* Relative paths are esbuild's, which runs in the project root */
    const std::string& projectRoot = editor._editorData.projectData->root();
    const std::size_t slash = outputFile.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? std::string_view{} : outputFile.substr(0, slash + 1);
    const std::string metafile = Path::join(projectRoot, std::string{folder} + temporaryName(outputFile.substr(slash + 1)));
    PreparedCommandResult command = esbuildCommand(editor, outputFile, metafile);
    if(!command) return Utils::resultError(Tools::CommandError{command.error()});
    BundleResult result = runPreparedCommand(*command);
    std::error_code error;
    /* A bundle that was not written is the caller's error to report; there is nothing to publish */
    if(result && std::filesystem::exists(Path::join(projectRoot, outputFile), error)) {
        const std::optional<std::string> outside = bundleInputOutsideRoots(metafile, projectRoot,
            bundleInputRoots(projectRoot, editor._editorRoot), projectRoot);
        if(outside) {
            std::filesystem::remove(Path::join(projectRoot, outputFile), error);
            result = Utils::resultError(Tools::CommandError{1, *outside});
        }
    }
    std::filesystem::remove(metafile, error);
    return result;
}

BundleResult bundleNpm(LumaraEditor& editor) {
    return npm(editor, "run build");
}

}
