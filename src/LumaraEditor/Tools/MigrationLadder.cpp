/*
 * Brings a project file saved with an earlier version up to the present layout by running a fixed
 * sequence of steps on it, in place. The version is read from the file's own settings as four
 * numbers, those below 0.6.0 are refused, and each step is then chosen by comparing these numbers
 * with the step's bound. The steps come in three groups with separate entry points: the main
 * ladder, the late rows and one step for after loading. Nothing here writes the version back, so
 * each group depends on being handed the version the file was saved with.
 */
#include "LumaraEditor/Tools/MigrationLadder.h"

#include <sstream>
#include <string>

#include "Base/Debug.h"
#include "LumaraEditor/Data/FileLink.h"
#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/LumaraEditor.h"
#include "LumaraEditor/Tools/ProjectFiles.h"
#include "LumaraEditor/Tools/ProjectMigrations.h"
#include "LumaraEditor/Tools/ProjectNpm.h"
#include "LumaraEditor/Version.h"

namespace LumaraEngine {

namespace {

using Step = void(*)(ProjectFile&);

// Prints the row's announcement line (none when empty) and runs its step.
void runRow(ProjectFile& project, std::string_view announcement, Step step) {
    // The line is printed before the step runs, so any messages of the step itself follow it in
    // the log.
    if(!announcement.empty()) Debug{} << announcement;
    step(project);
}

}

// Gives the version as four numbers: [1, 0, 4] becomes {1, 0, 4, 0} and [1, 0, 0, 2] stays as it
// is. A missing value, a non-array, fewer than three entries or any entry that is no int gives
// nothing, with the message logged and, when `error` is not null, stored there too. On success
// `error` is left untouched.
std::optional<Vector4i> readProjectVersion(const ProjectFile& project, std::string* error) {
    const RecordAccess place = project["settings/project/version"];
    const rapidjson::Value* version = place.exists() ? place.readValue() : nullptr;
    bool valid = version && version->IsArray() && version->Size() >= 3;
    // `valid` is tested first, so a null `version` is never dereferenced. Entries past the fourth
    // are checked as well, although their values are not used.
    for(rapidjson::SizeType i = 0; valid && i != version->Size(); ++i) valid = (*version)[i].IsInt();
    if(!valid) {
        constexpr const char* Message = "No version found in project file";
        Error{} << Message;
        if(error) *error = Message;
        return {};
    }
    /* Only an array of four carries a release-candidate number */
    const rapidjson::Value& numbers = *version;
    // The size test also keeps index 3 from being read in an array of three. With five or more
    // entries the fourth is ignored and counts as 0.
    return Vector4i{numbers[0].GetInt(), numbers[1].GetInt(), numbers[2].GetInt(),
        numbers.Size() == 4 ? numbers[3].GetInt() : 0};
}

// The bound is exclusive: 0.5.9 is refused, 0.6.0 passes. `error` may be null and is written only
// on refusal.
bool isProjectVersionSupported(const Vector4i& version, std::string* error) {
    if(!versionLess(version, Vector3i{0, 6, 0})) return true;
    std::ostringstream text;
    // The text is composed in a stream first so that the log and the caller get the same words.
    // The newline is left out because `Error` ends the line itself.
    Debug{&text, Debug::NoNewlineAtTheEnd} << "Project file version not supported anymore:" << version;
    Error{} << text.str();
    if(error) *error = text.str();
    return false;
}

// Runs the rows from top to bottom, each seeing what the earlier ones left in the project.
// `loadShaders` is called for every version and `copyDefaultJsFiles` for some below 1.0.0, so the
// caller has to supply both.
void runMigrationLadder(ProjectFile& project, const Vector4i& version, std::string_view projectRoot,
    const MigrationLadderActions& actions)
{
    using namespace Migration;
    // A row's bound is the first version that no longer needs it. A 0.8.5 project skips the 0.8.5
    // rows but still runs those for 0.8.6 and later.
    const auto olderThan = [&version](int major, int minor, int patch) {
        return versionLess(version, Vector3i{major, minor, patch});
    };

    // Rows are not sorted by version: this one for 0.7.3 runs before the one for 0.7.2. The
    // position in the sequence decides what a step finds, so a new row needs a place chosen by
    // what it depends on.
    if(olderThan(0, 7, 3))
        runRow(project, "Updating resource links file property (=> 0.7.3)", migration_0_7_3_updateResourceLinksFile);
    if(olderThan(0, 7, 2))
        runRow(project, "Updating collision group property (=> 0.7.2)", migration_0_7_2_updateCollisionGroup);
    if(olderThan(0, 7, 5))
        runRow(project, "Updating scripting sourcePaths (=> 0.7.5)", migration_0_7_5_updateScriptingSourcePaths);
    if(olderThan(0, 8, 2))
        runRow(project, "Updating font textures (=> 0.8.2)", migration_0_8_2_updateFontTextures);
    if(olderThan(0, 8, 5))
        runRow(project, "Updating scripting sourcePaths (=> 0.8.5)", migration_0_8_5_updateScriptingSourcePaths);
    if(olderThan(0, 8, 5))
        runRow(project, "Removing old shader resources (=> 0.8.5)", migration_0_8_5_removeShaders);
    if(olderThan(0, 8, 10))
        runRow(project, "Removing obsolete meshData settings (=> 0.8.10)",
            migration_0_8_10_removeObsoleteMeshDataSettings);
    if(olderThan(0, 9, 0))
        runRow(project, "Updating shader name in link (=> 0.9.0)", migration_0_9_0_defaultShaderLinks);

    /* Row 9, for every version: the built-in pipelines the later rows map materials to */
    actions.loadShaders();
    {
        ProjectFile::Sections& sections = project.sections();
        const std::string textPipeline{sections.pipelines.resourceByName("Text")};
        // The default font material is added when the project lacks it, and its pipeline is set on
        // every run, whatever it held before. The pipeline is looked up by name, hence only after
        // the shaders are loaded.
        const OriginalAccess fontMaterial =
            sections.materials.getOrAddOriginal(FileLink{"default", "DefaultFontMaterial"});
        fontMaterial["pipeline"].setString(textPipeline);
    }

    if(olderThan(0, 8, 5))
        runRow(project, "Updating shaders to pipelines (=> 0.8.5)", migration_0_8_5_updateShadersToPipelines);
    // The fourth number must be non-zero here: {0, 8, 5, 0} skips this row and goes on to the next
    // one, which has the same bound without that condition.
    if(olderThan(0, 8, 6) && version[3] != 0)
        runRow(project, "Fixing components arrays that were converted to objects (=> 0.8.6 from 0.8.6 RC)",
            migration_0_8_5_fixComponentArrays);
    if(olderThan(0, 8, 6))
        runRow(project, "Updating links for objects with empty names (=> 0.8.6)",
            migration_0_8_6_updateLinksObjectsEmptyNames);
    if(olderThan(0, 8, 9))
        runRow(project, "Updating pipeline blend equations, removing values not supported in WebGL (=> 0.8.9)",
            migration_0_8_9_updatePipelineBlendEquations);
    if(olderThan(0, 9, 0))
        runRow(project, "Updating pipeline blend functions, removing values requiring a blend constant (=> 0.9.0)",
            migration_0_9_0_unsupportedBlendFunctions);
    if(olderThan(0, 9, 0))
        runRow(project, "Separating RGB and Alpha blend functions (=> 0.9.0)", migration_0_9_0_separateBlendFunctions);
    if(olderThan(0, 9, 0))
        runRow(project, "Updating text components to use Text pipeline (=> 0.9.0)", migration_0_9_0_textMaterialToSlug);
    // The empty announcement makes this row run without a log line.
    if(olderThan(0, 9, 0))
        runRow(project, {}, migration_0_9_0_defaultImage);
    if(olderThan(0, 9, 0))
        runRow(project, "Deleting objects marked as deleted from project (=> 0.9.0)", migration_0_9_0_deletedObjects);
    if(olderThan(0, 9, 0))
        runRow(project, "Updating automatic skin and texture naming scheme (=> 0.9.0)",
            migration_0_9_0_perFileUnnamedResourceIndices);
    if(olderThan(0, 9, 0))
        runRow(project, "Updating Sky.vert to FullScreenTriangle.vert (=> 0.9.0)",
            migration_0_9_0_renameSkyToFullScreenTriangle);
    if(olderThan(0, 9, 4))
        runRow(project, "Removing ALPHA pipeline feature (=> 0.9.4)", migration_0_9_4_removeAlphaFeature);
    if(olderThan(0, 9, 4))
        runRow(project, "Moving font settings to a resource (=> 0.9.4)", migration_0_9_4_moveFontToResource);
    if(olderThan(0, 9, 4))
        runRow(project, "Adding font to Text material (=> 0.9.4)", migration_0_9_4_textMaterialAddFont);
    if(olderThan(0, 9, 4))
        runRow(project, "Merging duplicate skins (=> 0.9.4)", migration_0_9_4_mergeDuplicateSkins);
    if(olderThan(0, 9, 4))
        runRow(project, "Adding ALPHA_MASKED feature to existing pipelines (=> 0.9.4)",
            migration_0_9_4_addAlphaMaskedFeature);
    if(olderThan(0, 9, 5))
        runRow(project, "Migrating 'transformation' to 'translation', 'rotation', and 'scale' (=> 0.9.5)",
            migration_0_9_5_transformationToTRS);

    /* Row 30 writes "bundlingType": whether the project chose one itself is decided before */
    const bool ownBundlingType = project["settings/scripting/bundlingType"].value() != nullptr;
    if(olderThan(1, 0, 0))
        runRow(project, "Migrating shader 'type' to 'stage' (=> 1.0.0)", migration_1_0_0_renameShaderTypeToStage);
    // Has to follow the 0.9.5 row, which produces 'scale'. A 0.9.4 project goes from
    // 'transformation' to 'scale' there and from 'scale' to 'scaling' here; in the reverse order
    // it would be left with 'scale'.
    if(olderThan(1, 0, 0))
        runRow(project, "Migrating 'scale' to 'scaling' (=> 1.0.0)", migration_1_0_0_renameScaleToScaling);
    if(olderThan(1, 0, 0))
        runRow(project, "Disabling 'settings/scripting/autoManageEntryPoint' for npm project (=> 1.0.0)",
            migration_1_0_0_automaticEntryPointJs);
    if(olderThan(1, 0, 0))
        runRow(project, "Migrating 'useInternalBundler' to 'bundlingType' (=> 1.0.0)",
            migration_1_0_0_deprecateUseInternalBundler);
    // Uses the answer taken before the rows above ran. Asking the project at this point could find
    // the value written by the migration instead of one the project chose, and the files would
    // then not be copied.
    if(olderThan(1, 0, 0) && !ownBundlingType) {
        Debug{} << "Copy npm setup files (=> 1.0.0)";
        actions.copyDefaultJsFiles(project["settings/project/name"].asString());
    }
    if(olderThan(1, 0, 0))
        runRow(project, "Updating 'esbuildFlags' with '--format=esm' (=> 1.0.0)", migration_1_0_0_updateEsbuildFlags);
    // Comes after the row that disables the same setting for npm projects, which would otherwise
    // run once the setting was already gone.
    if(olderThan(1, 0, 0))
        runRow(project, "Removing 'settings/scripting/autoManageEntryPoint' replaced by inlined tags (=> 1.0.0)",
            migration_1_0_0_removeAutomaticEntryPointJsFlag);
    if(olderThan(1, 0, 0))
        runRow(project, "Migrating image 'compress' to 'compression' (=> 1.0.0)",
            migration_1_0_0_imageCompressToCompression);
    // Written out instead of using `runRow` because this step also needs the project root, which
    // the `Step` signature has no room for.
    if(olderThan(1, 0, 0)) {
        Debug{} << "Migrating setting 'ar/framework' to 'ar/enable' (=> 1.0.0)";
        migration_1_0_0_arFramework(project, projectRoot);
    }
    if(olderThan(1, 0, 0))
        runRow(project, "Migrating light 'range' to 'shadowRange' (=> 1.0.0)",
            migration_1_0_0_renameRangeToShadowRange);
    if(olderThan(1, 0, 0))
        runRow(project, "Migrating light 'attenuation' to 'intensity' (=> 1.0.0)",
            migration_1_0_0_convertAttenuationToIntensity);
    if(olderThan(1, 0, 0))
        runRow(project, "Adding 'DEPRECATED_LIGHT_ATTENUATION' feature to Phong pipeline (=> 1.0.0)",
            migration_1_0_0_addPhongFeatureDeprecatedAttenuation);
}

// Takes the project file, its root folder and the actions from the editor, so `projectData` has to
// be set before this is called.
void runMigrationLadder(LumaraEditor& editor, const Vector4i& version) {
    runMigrationLadder(editor._editorData.projectFile, version, editor._editorData.projectData->root(),
        editorMigrationLadderActions(editor));
}

// The actions capture the editor by reference, so they must not outlive it.
MigrationLadderActions editorMigrationLadderActions(LumaraEditor& editor) {
    MigrationLadderActions actions;
    actions.loadShaders = [&editor] { loadShaders(editor); };
    /* Failures are logged by the copy itself, and the load goes on */
    actions.copyDefaultJsFiles = [&editor](std::string_view projectName) {
        // Both roots are read when the action runs, not when it is made.
        copyDefaultJsFiles(projectName, editor._editorRoot, editor._editorData.projectData->root(), false);
    };
    return actions;
}

// The importer row goes first because the next one turns the files array into a section, after
// which there is no array left to extend. A 1.0.4 project skips the first row and runs the other
// two.
void runLateMigrations(ProjectFile& project, const Vector4i& version) {
    using namespace Migration;
    if(versionLess(version, Vector3i{1, 0, 4}))
        runRow(project, "Migrating files array to include importer (=> 1.0.4)", migration_1_0_4_addImporterToFiles);
    if(versionLess(version, Vector3i{1, 1, 0}))
        runRow(project, "Converting files array to resource section (=> 1.1.0)",
            migration_1_1_0_convertFilesToResourceSection);
    if(versionLess(version, Vector3i{1, 1, 0}))
        runRow(project, "Adding 'skin' property to animation components (=> 1.1.0)",
            migration_1_1_0_addSkinPropertyToAnimationComponents);
}

// Tells the caller whether the step ran, not whether it found anything to change. The bound has
// four numbers, so release candidates are told apart: {1, 0, 0, 1} is migrated, {1, 0, 0, 2} is
// not.
bool runAfterLoadMigration(ProjectFile& project, const Vector4i& version) {
    if(!versionLess(version, Vector4i{1, 0, 0, 2})) return false;
    runRow(project, "Migrating Phong material to new ambient and diffuse calculation (=> 1.0.0)",
        Migration::migration_1_0_0_phongColorChanges);
    return true;
}

}
