#include "LumaraEditor/Tools/ProjectMigrations.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/Debug.h"
#include "Base/StringIterable.h"
#include "LumaraEditor/Data/ConfinedFolder.h"
#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Tools/MigrationRecords.h"
#include "LumaraEngine/Path.h"

/* The steps of version 1.0.0 for renames, scripting, image and AR settings */

namespace LumaraEngine::Migration {

using Records::fitsFloat;
using Records::hasOwn;
using Records::holdsMembers;
using Records::ownOf;

namespace {

constexpr std::string_view EditorComponentsBundle = "/js/editor-components-bundle.js";
constexpr std::string_view EsmFormatFlag = "--format=esm";
constexpr std::string_view EighthWallNoteName = "8thwall_migrate_to_1.0.0.txt";

std::string textOf(const rapidjson::Value& value) { return {value.GetString(), value.GetStringLength()}; }

// The note of a removed 8th Wall API token, five lines each ended by a line feed.
std::string eighthWallNote(std::string_view token) {
    std::string note =
        "In 1.0.0, we removed the setting to specify 8thwall API tokens\n"
        "in the editor. Please go ahead and specify your token in your\n"
        "`src/index.js` file instead:\n"
        "\n"
        "const XR8_API_TOKEN = '";
    note += token;
    note += "';\n";
    return note;
}

}

void migration_1_0_0_renameShaderTypeToStage(ProjectFile& project) {
    for(RecordAccess shader: project.sections().shaders) {
        const rapidjson::Value* type = ownOf(shader["type"], &rapidjson::Value::IsString);
        if(!type) continue;
        shader["stage"].setString(textOf(*type));
        shader["type"].remove();
    }
}

void migration_1_0_0_renameScaleToScaling(ProjectFile& project) {
    for(RecordAccess object: project.sections().objects) {
        /* Only three numbers are a scale: anything else would read as zeros and collapse the
           object */
        const rapidjson::Value* scale = ownOf(object["scale"], &rapidjson::Value::IsArray);
        if(!scale || scale->Size() != 3) continue;
        bool numbers = true;
        for(const rapidjson::Value& component: scale->GetArray()) numbers = numbers && fitsFloat(component);
        if(!numbers) continue;
        const Vector3 scaling = object["scale"].asVector3();
        object["scaling"].setArray(std::span<const float>{&scaling.x, 3});
        object["scale"].remove();
    }
}

void migration_1_0_0_automaticEntryPointJs(ProjectFile& project) {
    if(!holdsMembers(project["settings/scripting"])) return;
    project["settings/scripting/libraryPaths"].setArray(StringIterable{"/js/lib/"});
    const rapidjson::Value* internalBundler =
        ownOf(project["settings/scripting/useInternalBundler"], &rapidjson::Value::IsBool);
    if(internalBundler && !internalBundler->GetBool() && !hasOwn(project["settings/scripting/autoManageEntryPoint"]))
        project["settings/scripting/autoManageEntryPoint"].setBool(false);
}

void migration_1_0_0_deprecateUseInternalBundler(ProjectFile& project) {
    if(!holdsMembers(project["settings/scripting"])) return;
    std::string_view bundlingType = "esbuild";
    if(const rapidjson::Value* internalBundler =
           ownOf(project["settings/scripting/useInternalBundler"], &rapidjson::Value::IsBool)) {
        bundlingType = internalBundler->GetBool() ? "esbuild" : "npm";
        project["settings/scripting/useInternalBundler"].remove();
    }
    if(!hasOwn(project["settings/scripting/bundlingType"]))
        project["settings/scripting/bundlingType"].setString(bundlingType);

    /* Only the first one: a second entry of the bundle stays */
    const RecordAccess sourcePaths = project["settings/scripting/sourcePaths"];
    if(!sourcePaths.exists() || !sourcePaths.readValue()->IsArray()) return;
    for(std::size_t i = 0, count = sourcePaths.size(); i != count; ++i) {
        if(sourcePaths.elementAsString(i) != EditorComponentsBundle) continue;
        project["settings/scripting/sourcePaths"].eraseElement(i);
        break;
    }
}

void migration_1_0_0_updateEsbuildFlags(ProjectFile& project) {
    const rapidjson::Value* flags = ownOf(project["settings/scripting/esbuildFlags"], &rapidjson::Value::IsString);
    if(!flags) return;
    std::string updated = textOf(*flags);
    if(updated.find(EsmFormatFlag) != std::string::npos) return;
    updated += " ";
    updated += EsmFormatFlag;
    project["settings/scripting/esbuildFlags"].setString(updated);
}

void migration_1_0_0_removeAutomaticEntryPointJsFlag(ProjectFile& project) {
    project["settings/scripting/autoManageEntryPoint"].remove();
}

void migration_1_0_0_imageCompressToCompression(ProjectFile& project) {
    for(RecordAccess image: project.sections().images) {
        const rapidjson::Value* compress = ownOf(image["compress"], &rapidjson::Value::IsBool);
        if(!compress) continue;
        image["compression"].setString(compress->GetBool() ? "etc1s" : "none");
        image["compress"].remove();
    }
}

void migration_1_0_0_arFramework(ProjectFile& project, std::string_view projectRoot) {
    if(const rapidjson::Value* framework = ownOf(project["settings/ar/framework"], &rapidjson::Value::IsString)) {
        if(std::string_view{framework->GetString(), framework->GetStringLength()} != "none")
            project["settings/ar/enable"].setBool(true);
        project["settings/ar/framework"].remove();
    }

    /* The token is a secret of the user's 8th Wall account: it leaves the project whatever the
       group holds, reaches the user only through the owner-only note file, and is never printed */
    if(!hasOwn(project["settings/ar/8thwall"])) return;
    const std::string token{project["settings/ar/8thwall/apiToken"].asString()};
    if(!token.empty()) {
        const std::string notePath = Path::join(projectRoot, EighthWallNoteName);
        std::string error;
        /* Beneath the project root, readable by its owner only from its creation on; a file or
           link of its name is replaced, never written through */
        const bool written = ConfinedFolder{projectRoot}.writeFile(notePath, eighthWallNote(token), &error,
            AtomicWriteFlag::OwnerOnly);
        if(!written)
            Error{} << "Migration::migration_1_0_0_arFramework(): cannot write" << notePath << Debug::nospace << ":"
                << error;
        Warning{} << "We removed the setting to specify 8thwall API tokens in the editor.";
        /* Pointing at a note that is not there would report the failure as success */
        if(written) Warning{} << "Please see" << notePath << "for more information.";
    }
    project["settings/ar/8thwall"].remove();
}

}
