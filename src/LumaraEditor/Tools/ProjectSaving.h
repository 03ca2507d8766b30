#pragma once
// Saving the open project and the two per-user lists in the application folder: the recent
// projects ("recent_projects.txt", most recent first) and the trust list of projects whose
// JavaScript editor plug-ins may run ("plugin_enabled_projects.txt"). Project reset, loading and
// the workspace's save action call these; every file is replaced whole with writeFileAtomically().

#include <string>
#include <string_view>
#include <vector>

#include "Base/StringIterable.h"

namespace LumaraEngine {

class LumaraEditor;

// Saves the project to `path` (".lmp" appended when missing; a relative path is taken from the
// working folder): creates the folder and its ".editor" folder, writes ".editor/state.json" (info
// "Saved editor state", or warning "Failed to save editor state" and goes on), makes the folder
// and file name the project's, gives an unnamed project the file's name without ".lmp", stamps
// "settings/project/version" [1, 1, 0] and writes the project document. On success marks the
// change history saved, puts the file first in the recent list, logs "Saved project to <file>"
// and calls the project-save callbacks in order; returns true. Otherwise logs "Failed saving
// project to <file>", shows the "Saving project failed" notification when the preference
// "notifications/projectSaveFailure" is on and returns false. A project whose file could not be
// parsed when it was opened is never written over that file while it still does not parse: that
// save fails before anything is written, with a second error line saying why.
bool saveProject(std::string_view path, LumaraEditor& editor);

// Saves to the project's own file (root joined with file name), or, with `saveAs` or when the
// project has no file name yet, to the path chosen in the "Save Project" dialog. False when the
// save failed or the dialog was cancelled.
bool saveProject(LumaraEditor& editor, bool saveAs);

// Puts the absolute form of `path` first in "recent_projects.txt" in the application folder
// (created when missing), followed by the earlier lines that differ from it. A list file that
// exists but cannot be read is left as it is ("Cannot read <file>"); a failed write is ignored. A
// path with a line break is never added (a warning).
void addToRecentProjects(std::string_view path);

// Appends to `list`, in file order, the lines of "plugin_enabled_projects.txt" that end in ".lmp"
// and name an existing path. True also when there is no list file; false, appending nothing,
// when it exists but cannot be read ("Cannot read <file>").
bool readPluginEnabledProjects(std::vector<std::string>& list);

// Rewrites the trust list with the absolute form of `path` first when `enabled`, and without it
// otherwise; the other valid entries keep their order, invalid ones are dropped. A list file that
// cannot be read is left as it is, and so is the list for a path with a line break (a warning).
void setPluginsEnabledForProject(std::string_view path, bool enabled);

namespace Utils {

// Whether one of `array` equals `string` byte for byte.
bool arrayContains(StringIterable array, std::string_view string);

}

}
