#include "LumaraEditor/Tools/ProjectMigrations.h"

#include <cmath>
#include <optional>
#include <span>
#include <string>

#include "Base/MathTypes.h"
#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/Tools/MigrationRecords.h"

/* The steps of version 1.0.0 for lights and Phong materials */

namespace LumaraEngine::Migration {

using Records::fitsFloat;
using Records::hasOwn;
using Records::holdsMembers;
using Records::ownOf;
using Records::text;

namespace {

// Calls `visit` with the values ("light") of every light component in the own "components"
// arrays of the objects, element by element up to the array's current length.
template<class Visit> void forEachLight(ProjectFile& project, const Visit& visit) {
    for(RecordAccess object: project.sections().objects) {
        if(!ownOf(object["components"], &rapidjson::Value::IsArray)) continue;
        for(unsigned i = 0; i < object["components"].size(); ++i) {
            const RecordAccess component = object["components"][i];
            if(component["type"].asString() == "light") visit(component["light"]);
        }
    }
}

// The colour of an array (missing components and elements of other types read as 0, as the
// value readers do); nothing for any other value and for numbers beyond single precision.
std::optional<Vector4> colorOf(const rapidjson::Value* value) {
    if(!value || !value->IsArray()) return {};
    Vector4 color{0.0f};
    for(rapidjson::SizeType i = 0; i != 4 && i < value->Size(); ++i) {
        const rapidjson::Value& component = (*value)[i];
        if(!component.IsNumber()) continue;
        if(!fitsFloat(component)) return {};
        color[int(i)] = float(component.GetDouble());
    }
    return color;
}

// The effective value of the place as a colour, or (0, 0, 0, 0) where `colorOf()` gives none.
Vector4 effectiveColor(const RecordAccess& place) {
    return colorOf(place.exists() ? place.readValue() : nullptr).value_or(Vector4{0.0f});
}

// A colour component counts as zero when it is 0 or its magnitude is below 1e-5.
bool isZero(float value) { return value == 0.0f || std::abs(value) < 1.0e-5f; }

void writeColor(const RecordAccess& place, const Vector4& color) {
    RecordAccess{place}.setArray(std::span<const float>{&color.x, 4});
}

// Feature names are single keys, never paths.
void setFeature(const RecordAccess& pipeline, std::string_view feature, bool value) {
    const RecordAccess features = pipeline["features"];
    features.subValue(feature).setBool(value);
}

}

void migration_1_0_0_renameRangeToShadowRange(ProjectFile& project) {
    forEachLight(project, [](const RecordAccess& light) {
        const rapidjson::Value* range = ownOf(light["range"], &rapidjson::Value::IsNumber);
        if(!range || !fitsFloat(*range)) return;
        light["shadowRange"].setFloat(float(range->GetDouble()));
        light["range"].remove();
    });
}

void migration_1_0_0_convertAttenuationToIntensity(ProjectFile& project) {
    forEachLight(project, [](const RecordAccess& light) {
        if(hasOwn(light["intensity"]) || !holdsMembers(light)) return;
        const rapidjson::Value* own = ownOf(light["attenuation"], &rapidjson::Value::IsNumber);
        const rapidjson::Value* attenuation = own && fitsFloat(*own) ? own : nullptr;
        /* Single precision throughout, with the float constants nearest to 0.01 and 0.3333 */
        float intensity;
        if(light["type"].asString() == "sun") {
            intensity = 1.0f;
        } else if(attenuation) {
            const float a = float(attenuation->GetDouble());
            intensity = (1.0f/(a >= 0.01f ? a : 0.01f))*0.3333f;
        } else {
            intensity = 100.0f*0.3333f;
        }
        light["intensity"].setFloat(intensity);
        if(attenuation) light["attenuation"].remove();
    });
}

void migration_1_0_0_addPhongFeatureDeprecatedAttenuation(ProjectFile& project) {
    ProjectFile::Sections& sections = project.sections();
    for(RecordAccess pipeline: sections.pipelines) {
        const std::string shaderId = text(pipeline["shader"]);
        if(shaderId.empty()) continue;
        const RecordAccess shader = Records::record(sections.shaders, shaderId);
        if(!hasOwn(shader["link"]) || shader["link/name"].asString() != "Phong.frag") continue;
        if(!holdsMembers(pipeline["features"])) continue;
        setFeature(pipeline, "DEPRECATED_LIGHT_ATTENUATION", true);
    }
}

void migration_1_0_0_phongColorChanges(ProjectFile& project) {
    ProjectFile::Sections& sections = project.sections();
    for(RecordAccess material: sections.materials) {
        const std::string pipelineId = text(material["pipeline"]);
        if(pipelineId.empty()) continue;
        const RecordAccess pipeline = Records::record(sections.pipelines, pipelineId);
        const std::string shaderId = text(pipeline["shader"]);
        if(shaderId.empty()) continue;
        if(Records::record(sections.shaders, shaderId)["link/name"].asString() != "Phong.frag") continue;
        /* Only a record can take the writes below (a pipeline id that names none reads the
           section's defaults), and neither may stop half-way */
        if(!hasOwn(pipeline) || !holdsMembers(material["Phong"]) || !holdsMembers(pipeline["features"])) continue;

        /* The old ambient colour: an imported material had none of its own */
        const Vector4 ambient = colorOf(material["Phong/ambientColor"].value()).value_or(
            hasOwn(material["link"]) ? Vector4{0.0f, 0.0f, 0.0f, 1.0f} : Vector4{0.2f, 0.2f, 0.2f, 1.0f});
        const bool textured = pipeline["features/TEXTURED"].asBool();
        const bool emissiveTexture = textured && !material["Phong/emissiveTexture"].asString().empty();
        if(!emissiveTexture && !(isZero(ambient.r) && isZero(ambient.g) && isZero(ambient.b))) {
            Vector4 emissive;
            if(pipeline["features/WITH_EMISSIVE"].asBool()) {
                emissive = glm::clamp(effectiveColor(material["Phong/emissiveColor"]) + ambient, 0.0f, 1.0f);
            } else {
                /* Materials visited later on this pipeline see the feature on */
                setFeature(pipeline, "WITH_EMISSIVE", true);
                emissive = ambient;
            }
            writeColor(material["Phong/emissiveColor"], emissive);
        }

        const RecordAccess factor = material["Phong/ambientFactor"];
        const bool factorUsable = factor.exists() && fitsFloat(*factor.readValue());
        const float f = factorUsable ? factor.asFloat() : 0.05f;
        const bool ownFactor = factorUsable && hasOwn(factor);
        writeColor(material["Phong/ambientColor"], Vector4{f, f, f, 1.0f});
        /* Looked up again: the write may have moved the members of "Phong" */
        if(ownFactor) material["Phong/ambientFactor"].remove();

        if(textured)
            writeColor(material["Phong/diffuseColor"], Vector4{1.0f});
        else if(!material["Phong/diffuseColor"].exists())
            writeColor(material["Phong/diffuseColor"], Vector4{0.5f, 0.5f, 0.5f, 1.0f});
    }
}

}
