#pragma once
// npm for a project the user has not trusted: it reads none of the project's configuration, runs
// no program but Node.js and writes nothing outside the project's node_modules and the user's npm
// cache, and where the kernel can (Landlock) it is confined to that. The install runs in a
// staging folder of the editor's that holds only copies of package.json and package-lock.json,
// with npm's user and global configuration in a file of the editor's, and its node_modules is then
// moved into the project. Dependencies that are no registry packages (git, tarballs, local
// folders) are left out. The npm install job calls this.

#include <string>
#include <string_view>
#include <vector>

#include "LumaraEditor/ToolsJavaScript/Npm.h"

namespace LumaraEngine {

class LumaraEditor;

// Whether `spec`, a dependency's value in package.json, names a package of the npm registry: a
// version, a range or a dist-tag ("^1.2.0", "1.x", "*", "", "latest", ">=1 <2 || 3"), or an
// "npm:<name>@<such a spec>" alias. False for everything npm fetches or links from elsewhere: git
// ("git+https://…", "github:u/r", "u/r"), tarball URLs and paths ("https://…/x.tgz", "./x.tgz"),
// folders ("file:…", "link:…", "../x", "~/x") and aliases of those.
bool isRegistrySpec(std::string_view spec);

// What an untrusted install gets from the project's package files: the package.json and
// package-lock.json texts for the staging folder, and the refused entries as "<name> (<spec>)".
struct StagedPackageFiles {
    std::string packageJson;
    // Empty when the project has no lock file, or its lock file names a package that is no
    // registry package (the install then resolves package.json afresh).
    std::string packageLock;
    std::vector<std::string> refused;
};

// Reads the project's package.json and package-lock.json (each checked with `packageFileError()`
// first) in `projectRoot`: dependencies of every list ("dependencies", "devDependencies",
// "optionalDependencies", "peerDependencies", "overrides") whose spec `isRegistrySpec()` refuses
// are left out of the staged package.json, as are "workspaces" (folders of the project); lock file
// entries that are links or come from anywhere but the registry are refused too. An error line
// when a file is refused or cannot be read or parsed.
Utils::Result<StagedPackageFiles, std::string> stagePackageFiles(std::string_view projectRoot);

// Makes `command` (an `npmCommand()`) an untrusted one that runs in `stagingFolder`: npm's prefix
// is that folder (so no folder above it is searched for a project configuration), its user and
// global configuration are `userConfigFile` and `globalConfigFile` (two files: npm refuses to read
// one file twice), every inherited "npm_config_*" variable is emptied, and its cache is
// `userCache`. Nothing is written.
void confineNpmCommand(PreparedCommand& command, std::string_view stagingFolder, std::string_view userConfigFile,
    std::string_view globalConfigFile, std::string_view userCache);

// Confines `command` (an untrusted install) by the kernel where it can: npm reads beneath the
// project root `projectRoot`, the editor root and the folders of npm and Node.js (and the system's),
// writes beneath `stagingFolder` and the user's npm cache (made when missing), and does not start
// while the project holds a FIFO or a device (see `projectProgramRules()`).
void confineNpmByKernel(LumaraEditor& editor, PreparedCommand& command, std::string_view projectRoot,
    std::string_view stagingFolder);

// The user's npm cache: "$HOME/.npm", npm's own default.
std::string userNpmCache();

// Runs `npm()`'s install with `arguments` ("i --no-audit --ignore-scripts") for the untrusted open
// project as this header describes: a new staging folder ".npm-staging-XXXXXX" in the project
// root with the staged package files and the editor's npm configuration (no install scripts, no
// git; an empty global one), and after a successful run its node_modules replaces the project's (the one npm started
// from is not the project's, so a link in it cannot lead a write elsewhere) and, when nothing was
// refused, its package-lock.json replaces the project's. The staging folder is removed whatever
// happened. Returns npm's output; a `Tools::CommandError` with npm's status and output when it
// failed, or with status 1 and the line "[npm] Not installed for an untrusted project, since they
// are no registry packages: <name> (<spec>), …" once npm installed the rest, or with status 1 and
// the error line when a package file was refused or the staging folder could not be made.
NpmResult untrustedNpmInstall(LumaraEditor& editor, std::string_view arguments);

}
