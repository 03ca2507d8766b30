#include "LumaraEditor/Tools/ProjectMigrations.h"

#include <string>
#include <utility>

#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Tools/MigrationRecords.h"

/* The steps of versions 1.0.4 and 1.1.0 */

namespace LumaraEngine::Migration {

using Records::hasOwn;
using Records::ownOf;
using Records::text;

namespace {

// The extension of the path's file name, from its last "." on: none when the name has no "."
// or only dots before it (".fbx" is a hidden file without one).
std::string_view extension(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if(dot == std::string_view::npos || name.find_first_not_of('.') >= dot) return {};
    return name.substr(dot);
}

}

void migration_1_0_4_addImporterToFiles(ProjectFile& project) {
    const RecordAccess files = project["files"];
    if(!hasOwn(files)) return;
    for(unsigned i = 0; i < files.size(); ++i) {
        const RecordAccess entry = files[i];
        if(hasOwn(entry["fileName"])) continue;
        /* Only a path turns into an entry: a number, null or an object without "fileName" would
           read as an empty path and lose what it holds */
        rapidjson::Value* own = entry.value();
        if(!own || !own->IsString()) continue;
        const std::string path{own->GetString(), own->GetStringLength()};
        own->SetObject();
        const std::string_view found = extension(path);
        entry["fileName"].setString(path);
        entry["importerName"].setString(found == ".fbx" || found == ".obj" ? "AssimpImporter" : "");
    }
}

void migration_1_1_0_convertFilesToResourceSection(ProjectFile& project) {
    ProjectSection& files = project.sections().files;
    /* The section always has its own value (an empty object when the file had none) */
    rapidjson::Value* own = files.sectionValue();
    if(!own || !own->IsArray()) return;

    /* The entries leave the section whole, in the project document's allocator, and are moved
       into their records one by one */
    rapidjson::Value entries;
    entries.Swap(*own);
    own->SetObject();
    files.recordIndex().clear();
    for(rapidjson::Value& entry: entries.GetArray()) {
        const RecordAccess record = files.addResource();
        if(rapidjson::Value* value = record.value()) *value = std::move(entry);
    }
}

void migration_1_1_0_addSkinPropertyToAnimationComponents(ProjectFile& project) {
    for(RecordAccess object: project.sections().objects) {
        const std::string skin = text(object["skin"]);
        if(skin.empty() || !ownOf(object["components"], &rapidjson::Value::IsArray)) continue;
        for(unsigned i = 0; i < object["components"].size(); ++i) {
            const RecordAccess component = object["components"][i];
            /* An element of its own that is no object (null, a number) is no component */
            if(!ownOf(component, &rapidjson::Value::IsObject)) continue;
            if(component["type"].asString() != "animation" || !component["animation/retarget"].asBool()) continue;
            if(!Records::holdsMembers(component["animation"])) continue;
            component["animation/skin"].setString(skin);
        }
    }
}

}
