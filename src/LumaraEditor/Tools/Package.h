#pragma once
// Packaging: turns the open project into a web application in a deploy folder. This header holds
// the library's exported steps: the scene file (every chunk the web runtime loads, from the
// editor's compiled scene data), the language files of the compiled languages, the regenerated
// index script and the JavaScript bundle. The main packaging job calls them on a worker thread,
// on a project and scene data that stay still while it runs.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "LumaraEngine/Array.h"

namespace LumaraEngine {

class ConfinedFolder;
class LumaraEditor;

// One entry of the language table: the language code and the name of its file in the deploy
// folder's "locale" folder.
using LanguageFile = std::pair<std::string, std::string>;

// The key handler a benchmark package adds (Enter clicks the VR button, Escape ends the XR
// session), so that the benchmark runner can drive a headset through key events.
inline constexpr std::string_view BenchmarkHandler =
    "\n"
    "window.addEventListener('keydown', function(e) {\n"
    "    if (e.keyCode === 13 /* enter */) {\n"
    "        document.getElementById('vr-button').click();\n"
    "    } else if (e.keyCode === 27 /* escape */) {\n"
    "        if(engine.xrSession) engine.xrSession.end();\n"
    "    }\n"
    "});\n";

/* Packaging */

// Starts packaging into `path` (absolute or relative to the working folder; empty: the project's
// "deploy" folder, which must lie inside the project root once links are followed, else the
// chain fails before writing anything with "The deploy folder <folder> leads out of the project
// root <root>"; a folder the user names may lie anywhere) unless it must not start now: while packaging runs ("Cannot package, editor is
// already packaging."), while images compress or fonts build (each with its error line). Then it
// records the scene data's revision as packaged and dispatches the packaging chain. Returns the
// chain's report job, whose success is the packaging's; nothing when refused. Main thread only.
// `benchmark` puts the benchmark key handler into the index page.
std::optional<int> package(LumaraEditor& editor, std::string_view path, bool benchmark);

// Dispatches the packaging chain without the checks of `package()`: a prepare job on the main
// thread (after job `dependency` unless it is -1, and after the chain dispatched before while that
// has not ended), the write job on a worker and the report job on the main thread, with one
// "Packaging" progress entry, and sets the editor's packaging flag, which the last chain's report
// job clears. Returns the report job's id. Main thread only.
int dispatchPackage(LumaraEditor& editor, std::string_view path, bool benchmark, int dependency);

/* Scene file */

// Appends the chunks of the scene file to `out` (whose size must be a multiple of 4): version,
// rendering settings, images, textures, fonts, collision shapes, the scene with its component
// managers, meshes, skins, shaders, pipelines, draws, materials, animations, the JavaScript
// parameters and, with a non-empty `languages` table, the locale table. Reads the editor's
// project settings, compiled scene data, asset compiler and JavaScript component types and
// writes none of them. False, with error lines and the chunks written so far left in `out`, when
// the XR eye or view objects are not set up, a material's pipeline was not packaged, a
// JavaScript component type has no metadata or the parameters exceed their 16-bit limits.
bool createSceneData(LumaraEditor& editor, Array<char>& out, std::span<const LanguageFile> languages);

// Builds the scene file with `createSceneData()` and writes it to `path`. False, writing nothing,
// when building failed; false with an error line when the file could not be written.
bool createSceneFile(LumaraEditor& editor, std::string_view path, std::span<const LanguageFile> languages);

/* Language files */

// Writes one file per compiled language of the editor's scene data next to `basePath` ("…/N.bin"
// gives "…/N-<code>.bin") and appends (code, file name) for each to `languages`, in compiled
// order; nothing for a project without languages. False, with an error line, when a language's
// code would leave the folder, its record is damaged or its file could not be written.
bool createLanguageFiles(LumaraEditor& editor, std::string_view basePath, std::vector<LanguageFile>& languages);

// One language file as packaging writes it: its path and its bytes.
struct LanguageFileData {
    std::string path;
    Array<char> bytes;
};

// What `createLanguageFiles()` writes, without writing it: the table entries as there, and each
// file's path and bytes appended to `files`. False, with an error line, as there.
bool collectLanguageFiles(LumaraEditor& editor, std::string_view basePath, std::vector<LanguageFile>& languages,
    std::vector<LanguageFileData>& files);

// Writes collected language files, in order, beneath `folder` when given (packaging's deploy
// folder) or where their paths say (the caller's own folder); false, with an error line naming
// the file, at the first that could not be written.
bool writeLanguageFiles(std::span<const LanguageFileData> files, const ConfinedFolder* folder = nullptr);

// Appends the bytes of one language file to `out`: a version chunk and the language chunk
// holding `language` (a compiled language record). Always true.
bool createLanguageData(std::span<const char> language, Array<char>& out);

/* Index script and bundle */

// The absolute path of the project's index script: "settings/scripting/entryPoint" in the project
// root. Nothing, with one error line naming the setting, when that path (links followed as far as
// it exists) leads out of the project root, since packaging writes the script.
std::optional<std::string> indexScriptPath(LumaraEditor& editor);

// Regenerates the project's index script ("settings/scripting/entryPoint"): the imports and
// registrations of the JavaScript component types the scene uses, the constants block from the
// project settings and the benchmark key handler (with `benchmark`, else an empty line), each
// between its pair of marker comments. A missing or empty script is made from the editor root's
// template "templates/package/js/index.js". An unchanged text is not written again; a script that
// is a symbolic link has its target written. False, with an error line, when the script's path
// leads out of the project root (see `indexScriptPath()`), a type has no metadata, the markers
// cannot be replaced, the template cannot be read or the script cannot be written.
bool packageJsIndex(LumaraEditor& editor, bool benchmark);

// Bundles the project's scripts as "settings/scripting/bundlingType" says: "none" does nothing,
// "npm" runs the project's build script (a trusted project only), anything else runs esbuild into
// `deployFolder`/"<project name>-bundle.js". False, with the bundler's error, when it failed or
// esbuild did not write the bundle, and with an error line when the project is not trusted for
// npm bundling or the project name cannot name the bundle.
bool bundleJs(LumaraEditor& editor, std::string_view deployFolder);

}
