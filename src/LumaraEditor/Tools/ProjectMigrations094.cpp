#include "LumaraEditor/Tools/ProjectMigrations.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/Debug.h"
#include "LumaraEditor/Data/FileLink.h"
#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Tools/MigrationRecords.h"
#include "LumaraEngine/Tools/Decompose.h"

/* The steps of versions 0.9.4 and 0.9.5 */

namespace LumaraEngine::Migration {

using Records::hasOwn;
using Records::text;

namespace {

constexpr std::string_view BuiltInFontPath = "/fonts/DejaVuSans.ttf";

const FileLink& builtInFontLink() {
    static const FileLink link{"default", "DejaVuSans.ttf"};
    return link;
}

// Appends `path` to the project's list of imported files unless it is there. An empty own object
// (the section a project without "files" gets) starts the list; a "files" holding records is no
// list and is left alone.
void addToFiles(ProjectFile& project, std::string_view path) {
    RecordAccess files = project["files"];
    const rapidjson::Value* own = files.value();
    if(own && !own->IsArray() && !(own->IsObject() && own->MemberCount() == 0)) return;
    files.pushBackStringUnique(path);
}

// The joints of a skin as strings; nothing when "joints" is no array of strings, which then
// equals no other skin's joints.
std::optional<std::vector<std::string>> jointsOf(const RecordAccess& skin) {
    const RecordAccess joints = skin["joints"];
    std::vector<std::string> names;
    if(!joints.exists()) return names;
    const rapidjson::Value* value = joints.readValue();
    if(!value->IsArray()) return {};
    for(const rapidjson::Value& joint: value->GetArray()) {
        if(!joint.IsString()) return {};
        names.emplace_back(joint.GetString(), joint.GetStringLength());
    }
    return names;
}

}

void migration_0_9_4_removeAlphaFeature(ProjectFile& project) {
    for(RecordAccess pipeline: project.sections().pipelines) pipeline["features/ALPHA"].remove();
}

void migration_0_9_4_moveFontToResource(ProjectFile& project) {
    ProjectSection& fonts = project.sections().fonts;
    const RecordAccess rendering = project["settings/rendering"];
    const std::string fontPath = rendering["font"].exists() ? text(rendering["font"]) : std::string{};

    std::string fontId;
    if(!fontPath.empty() && fontPath != BuiltInFontPath) {
        const FileLink link{fontPath, "font_0"};
        fonts.addOriginal(link);
        fontId = fonts.addResource(link).key();
        addToFiles(project, fontPath);
    } else {
        fontId = fonts.firstResourceWithLink(builtInFontLink());
        if(fontId.empty()) fontId = fonts.addResource(builtInFontLink()).key();
    }
    RecordAccess font = Records::record(fonts, fontId);

    rendering["font"].remove();
    /* A setting of another type than the font member takes is skipped like a missing one */
    if(const RecordAccess characters = rendering["fontCharacters"]; Records::isString(characters)) {
        font["characters"].setString(text(characters));
        rendering["fontCharacters"].remove();
    }
    if(const RecordAccess outline = rendering["fontOutline"]; outline.exists() && outline.readValue()->IsBool()) {
        font["outline"].setBool(outline.asBool());
        rendering["fontOutline"].remove();
    }
    if(const RecordAccess size = rendering["fontOutlineSize"]; size.exists() && Records::fitsFloat(*size.readValue())) {
        font["outlineSize"].setFloat(size.asFloat());
        rendering["fontOutlineSize"].remove();
    }
}

void migration_0_9_4_textMaterialAddFont(ProjectFile& project) {
    ProjectFile::Sections& sections = project.sections();
    std::string fontId{sections.fonts.firstResourceWithLink(builtInFontLink())};
    if(fontId.empty()) {
        const std::vector<std::string> fontIds = Records::recordKeys(sections.fonts);
        if(fontIds.empty()) return;
        fontId = fontIds.front();
    }

    for(RecordAccess material: sections.materials) {
        const std::string pipelineId = text(material["pipeline"]);
        if(pipelineId.empty()) continue;
        const std::string shaderId = text(Records::record(sections.pipelines, pipelineId)["shader"]);
        if(shaderId.empty()) continue;
        if(Records::record(sections.shaders, shaderId)["link/name"].asString() == "Text.frag" &&
           !hasOwn(material["Text/font"]))
            material["Text/font"].setString(fontId);
    }
}

void migration_0_9_4_mergeDuplicateSkins(ProjectFile& project) {
    ProjectFile::Sections& sections = project.sections();

    std::vector<std::string> referenced;
    for(RecordAccess object: sections.objects) {
        const std::string skin = text(object["skin"]);
        if(!skin.empty() && std::find(referenced.begin(), referenced.end(), skin) == referenced.end())
            referenced.push_back(skin);
    }
    std::vector<std::optional<std::vector<std::string>>> referencedJoints;
    for(const std::string& id: referenced) referencedJoints.push_back(jointsOf(Records::record(sections.skins, id)));

    /* The ids are taken first: a removal moves the section's last record into the freed place,
       and every skin is still examined once */
    std::unordered_map<std::string, std::string> remap;
    for(const std::string& id: Records::recordKeys(sections.skins)) {
        if(std::find(referenced.begin(), referenced.end(), id) != referenced.end()) continue;
        const std::optional<std::vector<std::string>> joints = jointsOf(Records::record(sections.skins, id));
        if(!joints) continue;
        for(std::size_t c = 0; c != referenced.size(); ++c) {
            if(referencedJoints[c] != joints) continue;
            remap.emplace(id, referenced[c]);
            Debug{} << "Removing duplicate skin" << id << "- remapping to" << referenced[c];
            Records::removeRecord(sections.skins, id);
            break;
        }
    }
    if(remap.empty()) return;

    for(RecordAccess object: sections.objects) {
        const RecordAccess components = object["components"];
        if(!components.exists() || !components.readValue()->IsArray()) continue;
        for(unsigned i = 0; i < object["components"].size(); ++i) {
            const std::string skin = text(object["components"][i]["mesh/skin"]);
            const auto found = skin.empty() ? remap.end() : remap.find(skin);
            if(found == remap.end()) continue;
            /* A list read from an imported file becomes the object's own first, whole */
            if(!Records::makeOwn(object["components"])) break;
            object["components"][i]["mesh/skin"].setString(found->second);
        }
    }
}

void migration_0_9_4_addAlphaMaskedFeature(ProjectFile& project) {
    for(RecordAccess pipeline: project.sections().pipelines) {
        if(!ValueAccess{pipeline}.fileLink().name().ends_with(" Opaque Textured")) continue;
        if(!hasOwn(pipeline["features/ALPHA_MASKED"])) pipeline["features/ALPHA_MASKED"].setBool(true);
    }
}

void migration_0_9_5_transformationToTRS(ProjectFile& project) {
    for(RecordAccess object: project.sections().objects) {
        const RecordAccess transformation = object["transformation"];
        /* Only a matrix of 16 numbers is one: anything else would read as the identity and lose
           the object's placement. A number beyond single precision would be written back as
           infinity, and the project could not be saved any more. */
        const rapidjson::Value* own = transformation.value();
        if(!own || !own->IsArray() || own->Size() != 16 || !std::all_of(own->Begin(), own->End(), Records::fitsFloat))
            continue;

        const auto warnFailed = [&object] {
            Warning{} << "Transform migration failed for object '" + text(object["name"]) + "' (" +
                std::string{object.key()} + "). Re-composed and original matrices aren't equal. "
                "Please manually correct the object's transformation if needed";
        };

        /* A matrix with a zero axis, or whose axes overflow, has no rotation: its parts would be
           written as NaN, which no project file can hold. The object keeps its matrix. */
        const Matrix4 matrix = transformation.asMatrix4();
        Vector3 translation, scaling;
        Quaternion rotation;
        Math::decompose(matrix, translation, rotation, scaling);
        const float parts[]{translation.x, translation.y, translation.z, scaling.x, scaling.y, scaling.z,
            rotation.x, rotation.y, rotation.z, rotation.w};
        if(!std::all_of(std::begin(parts), std::end(parts), [](float part) { return std::isfinite(part); })) {
            warnFailed();
            continue;
        }

        if(!object.setTransform(matrix)) continue;
        object["transformation"].remove();

        /* The squared difference of the two matrices, in single precision */
        const Matrix4 difference = object.asTransform() - matrix;
        const Matrix4 squares = difference*glm::transpose(difference);
        const float error = squares[0][0] + squares[1][1] + squares[2][2] + squares[3][3];
        if(error > 0.01f) warnFailed();
    }
}

}
