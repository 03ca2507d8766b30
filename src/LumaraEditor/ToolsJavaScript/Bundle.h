#pragma once
// Building the open project's JavaScript bundle for packaging: with esbuild into a given file, or
// with the project's own npm build script. Packaging's `bundleJs()` calls one of them. Both start
// their program with an argument vector, never through a shell, in the project root.

#include <string>
#include <string_view>

#include "LumaraEditor/Data/CommandError.h"
#include "LumaraEditor/ToolsJavaScript/Npm.h"
#include "LumaraEngine/Utils/Result.h"

namespace LumaraEngine {

class LumaraEditor;

// What a bundler run gives: its output, or the failure with status and output.
using BundleResult = Utils::Result<std::string, Tools::CommandError>;

// Runs esbuild on the project's entry point ("settings/scripting/entryPoint", relative to the
// project root) with "--bundle", "--outfile=" `outputFile` and the words of
// "settings/scripting/esbuildFlags" (split at blanks), in the project root, and blocks until it
// ends. Which esbuild: the preference "esbuildPath" when set, else the one placed next to the
// editor in its executables folder; it runs with that folder first on the PATH (the editor's
// node) and with the editor root's "templates/package/node_modules" as NODE_PATH, so that the
// runtime API package resolves even where the project lacks its copy. Returns esbuild's output
// (standard output and error joined) when it exited with 0, else a `Tools::CommandError` with the
// wait status and that output; no open project (an empty project root) or an "--outfile" or
// "--outdir" among the flags (the bundle would go elsewhere) gives status 1 without a run.
BundleResult bundleEsbuild(LumaraEditor& editor, std::string_view outputFile);

// The run `bundleEsbuild()` makes, prepared from the editor's state, so that packaging can start
// it later on a worker thread; the same error without a run when no project is open.
PreparedCommandResult esbuildCommand(LumaraEditor& editor, std::string_view outputFile);

// Runs the project's build script ("npm run build") through `npm()`; where it writes is the
// script's own business. Returns what `npm()` returns.
BundleResult bundleNpm(LumaraEditor& editor);

}
