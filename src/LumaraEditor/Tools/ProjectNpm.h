#pragma once
// The npm side of a project: installing its dependencies in a background job (skipped at load
// when nothing changed since the last install), and giving a new or loaded project the default npm
// files of the editor's "templates/package" folder (package.json with the project's name, the
// script entry js/index.js and a ready node_modules folder). Project creation and loading and the
// editor's per-frame update call these.

#include <optional>
#include <string_view>

namespace LumaraEngine {

class LumaraEditor;

// Starts an "Npm install" job (no job flags) when the project has a package.json: sets the
// editor's `_npmInstalling`, appends a progress entry of 2 steps and returns the job's id; empty,
// doing nothing, without package.json. The job logs "[npm] Installing dependencies...", runs
// `npm()` with "i --no-audit" (plus " --prefer-offline" with `preferOffline`, plus
// " --ignore-scripts" unless the project is on the plug-in trust list, so a downloaded project's
// packages run no install scripts; such a project installs through `untrustedNpmInstall()`,
// which reads none of its npm configuration and leaves out dependencies that are no registry
// packages), copies the editor's @lumaraengine/api package back into the
// project's node_modules (npm removes what package.json does not list), clears `_npmInstalling`
// and then logs "[npm] Dependencies installed successfully!" and sets `_dependenciesChanged`, or
// logs "\n[npm] Failed to install dependencies!" and the command error. The job succeeds exactly
// when npm did. It removes the install stamp ("npm-install.stamp" in the project's cache folder)
// before npm runs and, after a successful run, writes it anew: digests of package.json and
// package-lock.json as npm left them, and whether install scripts were allowed.
std::optional<int> npmInstall(LumaraEditor& editor, bool preferOffline);

// Project loading's install: `npmInstall(editor, preferOffline)` with preferOffline true exactly
// when node_modules exists, unless the install stamp matches the project's package.json and
// package-lock.json now, node_modules exists and, for a trusted project, the stamped install was
// allowed its install scripts; then it logs "[npm] package.json and package-lock.json unchanged
// since the last install, skipping npm install" to the debug stream and returns empty. Nor does
// it install a project that needs nothing installed: a package.json that lists no packages of any
// kind ("dependencies", "devDependencies", "optionalDependencies", "peerDependencies", the bundled
// ones, "workspaces" absent or empty) and no script an install runs, no package-lock.json, and a
// node_modules that is missing or holds only the editor's API package; then it writes the install
// stamp as an install would, logs "[npm] package.json lists no dependencies, skipping npm install"
// to the debug stream and returns empty (npm would only have written a package-lock.json).
std::optional<int> npmInstallUnlessUnchanged(LumaraEditor& editor);

// Gives the project in `projectRoot` the editor's template files from `editorRoot`
// "/templates/package": package.json and js/index.js unless the project has them, and with
// `copyNodeModules` everything in the template's node_modules (replacing files of the same name).
// Copy failures are logged ("Failed to copy package.json from <file>." and the like) and do not
// stop the function. Then every "{{ name }}" in the project's package.json becomes `name` (written
// as JSON string text where the placeholder stands inside a JSON string) and the file is written
// back. False, with "Failed to read package.json from the project's root." or "Failed to write
// package.json content in project's root.", only when that read or write failed.
bool copyDefaultJsFiles(std::string_view name, std::string_view editorRoot, std::string_view projectRoot,
    bool copyNodeModules);

}
