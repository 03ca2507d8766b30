#pragma once
// The version ladder of project loading: reading the version a project file was saved with,
// refusing versions that are too old, and running the migration steps that bring an older project
// to the current form, each row only for the versions older than its own, in a fixed order. Each
// row prints its announcement line before its step. Project loading calls these in its steps 10
// to 14 and in its after-load job.
//
// The rows test the version as read from the file: migrations never change it, so a later row
// sees the same version as the first.

#include <optional>
#include <string>
#include <string_view>

#include "Base/Function.h"
#include "Base/MathTypes.h"

namespace LumaraEngine {

class LumaraEditor;
class ProjectFile;

// The two rows of the ladder that are no migration step. Project loading passes the editor's
// (see `editorMigrationLadderActions()`); both must be set.
struct MigrationLadderActions {
    // Row 9, always: loads the shaders and pipelines into the project.
    Function<void()> loadShaders;
    // Row 31: gives the project the default npm files, with the project's name.
    Function<void(std::string_view projectName)> copyDefaultJsFiles;
};

// The version of "settings/project/version" (own value, original or default): an array of at
// least three integers, major, minor and patch, with the fourth, the release-candidate number,
// taken only from an array of exactly four (0 otherwise, so [1, 1, 0, 0, 7] is 1.1.0). A missing
// version, one that is no array, holds fewer than three elements or any element that is no
// integer (32 bits) counts as none: the error line "No version found in project file" and nothing.
// The line's text also goes to `error` when given.
std::optional<Vector4i> readProjectVersion(const ProjectFile& project, std::string* error = nullptr);

// False for a version older than 0.6.0, with the error line "Project file version not supported
// anymore:" and the version as four numbers, whose text also goes to `error` when given.
bool isProjectVersionSupported(const Vector4i& version, std::string* error = nullptr);

// Rows 1 to 38 of the ladder for a project saved with `version`, on `project` (whose folder is
// `projectRoot`, where the 1.0.0 AR step writes its note file): the steps from 0.7.3 to 1.0.0,
// the shader load of row 9 (after which the original of the built-in font material
// ("default", "DefaultFontMaterial") uses the pipeline record named "Text") and, for a project
// older than 1.0.0 that had no own "settings/scripting/bundlingType" before the 1.0.0 steps, the
// default npm files of row 31.
void runMigrationLadder(ProjectFile& project, const Vector4i& version, std::string_view projectRoot,
    const MigrationLadderActions& actions);

// The same on the editor's open project, with the editor's actions.
void runMigrationLadder(LumaraEditor& editor, const Vector4i& version);

// `loadShaders()` of the editor for row 9, and `copyDefaultJsFiles()` with the editor root, the
// project root and no node_modules for row 31. The editor must outlive the actions.
MigrationLadderActions editorMigrationLadderActions(LumaraEditor& editor);

// Rows 39 to 41, which project loading runs after its optional npm install: the "files" list
// gets importer names (older than 1.0.4) and becomes a section of records, and retargeting
// animation components get their object's skin (older than 1.1.0).
void runLateMigrations(ProjectFile& project, const Vector4i& version);

// The after-load job's migration: for a project older than 1.0.0 release candidate 2, the line
// "Migrating Phong material to new ambient and diffuse calculation (=> 1.0.0)" and the Phong
// colour step. Runs after the shaders were loaded again. Returns whether it ran.
bool runAfterLoadMigration(ProjectFile& project, const Vector4i& version);

}
