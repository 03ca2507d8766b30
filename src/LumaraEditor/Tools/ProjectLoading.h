#pragma once
// Opening and creating projects: loading a project file (".lmp") into the editor with the version
// ladder that brings older projects up to date, the runtime API package check, the re-import of
// the project's source files, the plug-in decision by the trust list and the after-load job that
// compiles the project and starts its services; and new projects, empty or copied from a template.
// The editor core, the project wizard and the benchmark runner call these on the main thread.

#include <optional>
#include <string_view>

namespace LumaraEngine {

class LumaraEditor;

// Loads the project file at `path`: resets the editor to an empty project (see `initProject()`,
// which stops a started preview server), logs "Loading project from <path>", reads and parses the
// file and ".editor/state.json" beside it, refuses a file without version or older than 0.6.0,
// reads the plug-in trust list, runs the migrations, the optional npm install (preference
// "autoNpmInstall"; "--ignore-scripts" for an untrusted project), brings an older
// @lumaraengine/api copy up to the editor's, provides the default image, re-imports every "files"
// entry (compile deferred; an entry that leads out of the project root once links are followed is
// not read, "The file link <entry> leads out of the project root <root>", and counts among the
// failed imports) and loads the editor plug-ins of a trusted project. Returns the id of
// the after-load job (a main-thread job) that loads the shaders again, runs the last migration and
// `afterLoad()`; empty when the file could not be read or parsed, has no version or one too old,
// each logged. After such a failure the editor holds an empty project with no file name, so that
// no later save writes over the file; no project counts as open and the editor data's
// `projectError` says why the load failed.
std::optional<int> loadProject(std::string_view path, LumaraEditor& editor);

// The "Load Project" dialog (filters "Lumara Engine Project" and "All Files"), opened in the
// executables folder; loads the chosen file as above. Empty also when the dialog was cancelled.
std::optional<int> loadProject(LumaraEditor& editor);

// Starts the loaded project's services: the script set from "settings/scripting" (entry point and
// source paths), script watching with `watchScripts` or the preference "watchJavaScript", the
// preview server with `startServer` or the preference "startServer", a device scan with the
// preference "startAdb"; then compiles the whole project, calls the project-load callbacks in
// order and, while the editor lets JavaScript run, updates the JavaScript service once.
void afterLoad(LumaraEditor& editor, bool watchScripts, bool startServer);

// A new empty project named `name`, saved to `path` when it is not empty (see `initProject()`),
// with the default npm files when `defaultJsFiles`, and its services started by `afterLoad()`.
// A project file already at `path` goes to the trash first; when it cannot, nothing changes.
// False when that or the save failed.
bool newProject(LumaraEditor& editor, std::string_view name, std::string_view path, bool defaultJsFiles);

// A new project at `path` copied from the template whose project file is `templatePath`: a project
// file already at `path` goes to the trash, the default npm files are added, the template's folder
// is copied beside `path` (files that were in that folder before are kept, not replaced), its
// project file becomes `path` ("Renaming project file from <a> to <b>"), and the project is loaded,
// given the default font and font material a new empty project has (see
// `addDefaultFontRecords()`), named `name` and saved. True when the copied project loaded. An unreadable template file is
// refused with an error before anything is written; when the copy does not load, the files and
// folders this call made are removed again (those that were there before stay).
bool newTemplateProject(LumaraEditor& editor, std::string_view name, std::string_view path, std::string_view templatePath);

}
