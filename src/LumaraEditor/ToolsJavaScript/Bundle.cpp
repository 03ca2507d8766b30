#include "LumaraEditor/ToolsJavaScript/Bundle.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <iterator>
#include <unistd.h>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Base/Format.h"
#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEditor/Data/FileText.h"
#include "LumaraEditor/Data/ResolvedPaths.h"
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

PreparedCommand esbuildRunnerCommand(std::string_view executablesPath, std::string_view esbuildPath,
    std::string_view projectRoot, std::string_view editorRoot, std::vector<std::string> esbuildArguments)
{
    PreparedCommand command;
    command.workingDirectory = std::string{projectRoot};
    command.projectRoot = std::string{projectRoot};
    command.timeLimit = EsbuildTimeLimit;
    command.memoryLimit = ProgramMemoryLimit;
    command.arguments = {Path::join(executablesPath, "node"), Path::join(executablesPath, EsbuildRunner),
        std::string{esbuildPath}};
    command.arguments.insert(command.arguments.end(), std::make_move_iterator(esbuildArguments.begin()),
        std::make_move_iterator(esbuildArguments.end()));

    rapidjson::StringBuffer roots;
    rapidjson::Writer<rapidjson::StringBuffer> writer{roots};
    writer.StartArray();
    for(const std::string& root: bundleInputRoots(projectRoot, editorRoot))
        writer.String(root.data(), rapidjson::SizeType(root.size()));
    writer.EndArray();
    /* The editor's node first; the editor's own @lumaraengine/api resolves even where the project
       lacks its copy */
    command.environment = {pathWithFolderFirst(executablesPath),
        "NODE_PATH=" + Path::join(editorRoot, "templates/package/node_modules"),
        "LUMARA_PROJECT_ROOT=" + std::string{projectRoot}, "LUMARA_BUNDLE_ROOTS=" + std::string{roots.GetString()}};
    return command;
}

namespace {

/* The folders an esbuild run writes to: those of its --outfile and --metafile, relative to the
   project root where it runs */
std::vector<std::string> esbuildOutputFolders(std::string_view projectRoot, const std::vector<std::string>& arguments) {
    std::vector<std::string> folders;
    for(const std::string_view argument: arguments)
        for(const std::string_view flag: {"--outfile=", "--metafile="})
            if(argument.starts_with(flag))
                folders.push_back(std::filesystem::path{Path::join(projectRoot, argument.substr(flag.size()))}
                    .parent_path().string());
    return folders;
}

}

PreparedCommandResult confinedEsbuildCommand(std::string_view executablesPath, std::string_view esbuildPath,
    std::string_view projectRoot, std::string_view editorRoot, std::vector<std::string> esbuildArguments)
{
    /* esbuild reads the project's package.json while it resolves, before any plug-in is asked */
    if(const std::optional<std::string> refused = packageFileError(projectRoot, "package.json"))
        return Utils::resultError(Tools::CommandError{1, *refused});
    if(access(std::string{esbuildPath}.c_str(), X_OK) != 0)
        return Utils::resultError(Tools::CommandError{127 << 8, format("esbuild: cannot run {}\n", esbuildPath)});

    PreparedCommand runner = esbuildRunnerCommand(executablesPath, esbuildPath, projectRoot, editorRoot, esbuildArguments);
    if(!kernelConfinesPrograms()) return runner;

    /* The kernel keeps esbuild inside: its own program runs, with no Node.js before it. It reads
       the project, the editor root and its installation; the runner, which explains a failed run
       by the import that led out, also Node.js's and its own folder */
    const auto folderOf = [](const std::string& path) {
        const std::string real = resolvedPath(path);
        return real.empty() ? real : std::filesystem::path{real}.parent_path().string();
    };
    std::vector<std::string> programs{installationFolder(Path::join(executablesPath, "node")),
        folderOf(Path::join(executablesPath, EsbuildRunner))};
    /* esbuild's folder, and its JavaScript API beside it that the runner loads */
    for(const std::string& esbuild: {std::string{esbuildPath}, Path::join(executablesPath, "esbuild")}) {
        const std::string folder = folderOf(esbuild);
        if(folder.empty()) continue;
        programs.push_back(folder);
        programs.push_back(Path::join(folder, "../lib"));
    }
    const LandlockRules rules = projectProgramRules(projectRoot, editorRoot, std::move(programs),
        esbuildOutputFolders(projectRoot, esbuildArguments), false);
    runner.confinement = rules;
    /* Node.js reads its OpenSSL configuration and extra certificates from /etc as it starts, which
       the runner needs neither of and may not read: /etc is no place a bundle reads from */
    runner.environment.push_back("OPENSSL_CONF=/dev/null");
    runner.environment.push_back("NODE_EXTRA_CA_CERTS=");

    PreparedCommand command;
    command.workingDirectory = std::string{projectRoot};
    command.projectRoot = std::string{projectRoot};
    command.timeLimit = EsbuildTimeLimit;
    command.memoryLimit = ProgramMemoryLimit;
    command.arguments = {std::string{esbuildPath}};
    command.arguments.insert(command.arguments.end(), std::make_move_iterator(esbuildArguments.begin()),
        std::make_move_iterator(esbuildArguments.end()));
    /* esbuild's command line reads NODE_PATH itself */
    command.environment = {pathWithFolderFirst(executablesPath),
        "NODE_PATH=" + Path::join(editorRoot, "templates/package/node_modules")};
    command.confinement = rules;
    command.failureExplanation.push_back(std::move(runner));
    return command;
}

PreparedCommandResult esbuildCommand(LumaraEditor& editor, std::string_view outputFile, std::string_view metafile) {
    const std::string& projectRoot = editor._editorData.projectData->root();
    if(projectRoot.empty())
        return Utils::resultError(Tools::CommandError{1, "esbuild: no project is open\n"});

    const RecordAccess& settings = editor._editorData.projectFile.sections().settings;
    std::vector<std::string> arguments{Path::join(projectRoot, settings["scripting/entryPoint"].asString()), "--bundle",
        "--outfile=" + std::string{outputFile}, "--metafile=" + std::string{metafile}};
    const std::size_t flagsStart = arguments.size();
    appendWords(arguments, settings["scripting/esbuildFlags"].asString());
    for(std::size_t i = flagsStart; i != arguments.size(); ++i) {
        const std::string_view flag = arguments[i];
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

    return confinedEsbuildCommand(editor._executablesPath, editor._preferences.esbuildPath.empty() ?
        Path::join(editor._executablesPath, "esbuild") : editor._preferences.esbuildPath, projectRoot,
        editor._editorRoot, std::move(arguments));
}

BundleResult bundleEsbuild(LumaraEditor& editor, std::string_view outputFile) {
    /* Relative paths are esbuild's, which runs in the project root */
    const std::string& projectRoot = editor._editorData.projectData->root();
    const std::size_t slash = outputFile.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? std::string_view{} : outputFile.substr(0, slash + 1);
    const std::string metafile = Path::join(projectRoot, std::string{folder} + temporaryName(outputFile.substr(slash + 1)));
    PreparedCommandResult command = esbuildCommand(editor, outputFile, metafile);
    if(!command) return Utils::resultError(Tools::CommandError{command.error()});
    /* The folder the bundle goes to is there before esbuild runs, which may write nowhere else */
    {
        const std::string outputFolder = std::filesystem::path{metafile}.parent_path().string();
        const ConfinedFolder project{projectRoot};
        std::string failure;
        std::error_code error;
        if(project.contains(outputFolder) ? !project.createFolders(outputFolder, &failure) :
            !std::filesystem::create_directories(outputFolder, error) && error)
            return Utils::resultError(Tools::CommandError{1, format("Cannot make the folder {}: {}", outputFolder,
                failure.empty() ? error.message() : failure)});
    }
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
