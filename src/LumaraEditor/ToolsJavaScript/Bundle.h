#pragma once
// Building the open project's JavaScript bundle for packaging: with esbuild into a given file, or
// with the project's own npm build script. Packaging's `bundleJs()` calls one of them. Both start
// their program with an argument vector, never through a shell, in the project root.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "LumaraEditor/Data/CommandError.h"
#include "LumaraEditor/ToolsJavaScript/Npm.h"
#include "LumaraEngine/Utils/Result.h"

namespace LumaraEngine {

class LumaraEditor;

// What a bundler run gives: its output, or the failure with status and output.
using BundleResult = Utils::Result<std::string, Tools::CommandError>;

// The most an esbuild run may take before it is ended and counts as failed.
inline constexpr std::chrono::milliseconds EsbuildTimeLimit{60000};

// The file next to the editor's node that runs esbuild through its JavaScript API with a plug-in
// that checks every file before esbuild reads it (see `esbuildRunnerCommand()`).
inline constexpr std::string_view EsbuildRunner = "esbuild-confined.cjs";

// esbuild's runner for the project in `projectRoot`, prepared: `EsbuildRunner` on the node in
// `executablesPath` with the esbuild executable `esbuildPath` and `esbuildArguments` (entry point
// and command-line flags, as esbuild's command line takes them), in the project root, with that
// folder first on the PATH, the editor root's "templates/package/node_modules" as NODE_PATH (so
// that the runtime API package resolves even where the project lacks its copy), `EsbuildTimeLimit`
// and `ProgramMemoryLimit`. Every file esbuild resolves or loads must lead into one of
// `bundleInputRoots()` (whole path components compared) and be a regular file, else the build
// fails before esbuild reads it, with the error "The import '<as written>' in <importer> leads out
// of the project root <projectRoot>: <path>" or "... is not a regular file: <path>". Not confined
// by the kernel (the caller may add that).
PreparedCommand esbuildRunnerCommand(std::string_view executablesPath, std::string_view esbuildPath,
    std::string_view projectRoot, std::string_view editorRoot, std::vector<std::string> esbuildArguments);

// An esbuild run for the project in `projectRoot`, prepared. Where the kernel confines programs
// (`kernelConfinesPrograms()`), esbuild's own program runs directly, confined to reading the
// project root, the editor root and its installation and to writing the folders of its --outfile
// and --metafile (they must exist when it runs), with NODE_PATH as above, and a failed run is
// explained by `esbuildRunnerCommand()` under the same confinement (`failureExplanation`), whose
// errors name the import that led out; elsewhere it is `esbuildRunnerCommand()` alone. Either
// run is refused while the project holds a FIFO or a device (`projectSpecialFileError()`). Status
// 1 without a run when the project's package.json is refused (`packageFileError()`), 127 × 256
// when `esbuildPath` cannot be run.
PreparedCommandResult confinedEsbuildCommand(std::string_view executablesPath, std::string_view esbuildPath,
    std::string_view projectRoot, std::string_view editorRoot, std::vector<std::string> esbuildArguments);

// Runs esbuild on the project's entry point ("settings/scripting/entryPoint", relative to the
// project root) with "--bundle", "--outfile=" `outputFile`, "--metafile=" a new temporary file
// beside it and the words of "settings/scripting/esbuildFlags" (split at blanks), as
// `confinedEsbuildCommand()` runs it, and blocks until it ends, at most `EsbuildTimeLimit`. Which
// esbuild: the preference "esbuildPath" when set, else the one placed next to the editor in its
// executables folder. Once it wrote the bundle, every input the metafile lists must
// lie inside the project root, its node_modules or the editor root (see
// `bundleInputOutsideRoots()`); the metafile is removed. Returns esbuild's output (standard
// output and error joined) when it exited with 0, else a `Tools::CommandError` with the wait
// status and that output; status 1 with the error line for an input outside (the bundle is
// removed then, so that nobody publishes it); status 1 without a run for no open project (an
// empty project root) or a flag that is not allowed (see `esbuildCommand()`), and the errors of
// `confinedEsbuildCommand()`.
BundleResult bundleEsbuild(LumaraEditor& editor, std::string_view outputFile);

// Whether a project may hand `flag` to esbuild: "--<name>", "--<name>=<value>" or
// "--<name>:<value>" for a name that only shapes the bundle (minify, target, format, platform,
// define, loader, jsx, sourcemap, external, banner and the like). Every flag that writes a file
// of its own (metafile, outfile, outdir, outbase, the output names), reads a file that is no
// bundle input (tsconfig), lets esbuild overwrite its inputs or keeps it running (watch, serve,
// servedir) is refused, as is any word that is no such flag (an extra entry point).
bool isEsbuildFlagAllowed(std::string_view flag);

// The run `bundleEsbuild()` makes, prepared from the editor's state, so that packaging can start
// it later on a worker thread (with `EsbuildTimeLimit`; checking the metafile is the caller's
// part). Status 1 without a run when no project is open, and with one error line naming the flag
// and the setting for a flag that `isEsbuildFlagAllowed()` refuses.
PreparedCommandResult esbuildCommand(LumaraEditor& editor, std::string_view outputFile, std::string_view metafile);

// Runs the project's build script ("npm run build") through `npm()`; where it writes is the
// script's own business. Returns what `npm()` returns.
BundleResult bundleNpm(LumaraEditor& editor);

}
