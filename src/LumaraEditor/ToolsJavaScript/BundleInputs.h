#pragma once
// What a bundle of the open project may be built from: files inside the project root (its
// node_modules folder with them) or the editor root, links followed. The editor's component bundle refuses
// scripts that lead elsewhere before esbuild reads them; packaging and the component bundle check
// every input esbuild reports in its metafile before the bundle is used.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace LumaraEngine {

// The folders a bundle may read from: the project root `projectRoot` and the editor root
// `editorRoot`, each with its links followed. The project's "node_modules" counts only as a part
// of the project root: one that links out of it is no root of its own. Empty entries are left out.
std::vector<std::string> bundleInputRoots(std::string_view projectRoot, std::string_view editorRoot);

// The first of `scripts` (absolute paths) whose real path lies in none of `roots`, with the error
// line that refuses it: "The script <path> leads out of the project root <projectRoot>". Nothing
// when every one stays inside.
std::optional<std::string> scriptOutsideRoots(std::span<const std::string> scripts,
    std::span<const std::string> roots, std::string_view projectRoot);

// Checks the inputs that esbuild's metafile `metafile` lists (paths relative to
// `workingDirectory`): each must resolve inside one of `roots`. Nothing when all do; else the
// error line naming the first that does not and the import that reached it: "The import
// '<as written>' in <importer> leads out of the project root <projectRoot>: <input>". A metafile
// that cannot be read or parsed is an error too, since the inputs are then unknown. Modules esbuild
// did not read (disabled ones, other namespaces) are not files and pass.
std::optional<std::string> bundleInputOutsideRoots(std::string_view metafile, std::string_view workingDirectory,
    std::span<const std::string> roots, std::string_view projectRoot);

}
