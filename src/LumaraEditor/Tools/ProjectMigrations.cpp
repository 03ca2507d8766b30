/*
 * Rewrites the records of an already parsed project in place, so that data written by an older
 * editor takes the shape later code reads. Each migration is a free function that takes the
 * `ProjectFile`, walks the sections or settings it concerns and returns nothing; a record that
 * does not fit the expected old shape is mostly skipped, not reported. The functions share no
 * state and do not call one another, so their order is up to the caller. Link names run from the
 * item outwards, parts separated by '<', and the helpers at the top cut, join and match them.
 */
#include "LumaraEditor/Tools/ProjectMigrations.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Base/Debug.h"
#include "Base/Format.h"
#include "LumaraEditor/Data/FileLink.h"
#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/GfxEnums.h"
#include "LumaraEditor/Tools/MigrationRecords.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"

/* The steps of the versions 0.7.2 to 0.8.10 */

namespace LumaraEngine::Migration {

using Records::hasOwn;
using Records::isString;
using Records::text;

namespace {

// `value` cut at every `separator`, empty parts kept.
std::vector<std::string> split(std::string_view value, char separator) {
    std::vector<std::string> parts;
    for(std::size_t at; (at = value.find(separator)) != std::string_view::npos; value.remove_prefix(at + 1))
        parts.emplace_back(value.substr(0, at));
    // The tail is added even when it is empty, so the result has at least one part and callers may
    // use `front()` and `back()` unchecked: "" gives one empty part, "a<<b" gives "a", "" and "b".
    parts.emplace_back(value);
    return parts;
}

// Reverses `split()` for the same separator; the separator goes before each part except the first,
// so an empty list gives an empty string.
std::string join(const std::vector<std::string>& parts, char separator) {
    std::string joined;
    for(std::size_t i = 0; i != parts.size(); ++i) {
        if(i) joined += separator;
        joined += parts[i];
    }
    return joined;
}

// The string elements of the "files" list, in order; an empty list when "files" is no array.
std::vector<std::string> filePaths(const ProjectFile& project) {
    std::vector<std::string> paths;
    const RecordAccess files = project["files"];
    if(!files.exists() || !files.readValue()->IsArray()) return paths;
    for(const rapidjson::Value& element: files.readValue()->GetArray())
        if(element.IsString()) paths.emplace_back(element.GetString(), element.GetStringLength());
    return paths;
}

// The first path that ends with `suffix`. An empty suffix names no file, so it matches nothing.
std::optional<std::string> pathEndingWith(const std::vector<std::string>& paths, std::string_view suffix) {
    if(suffix.empty()) return {};
    // The order of the "files" list decides when several paths fit: with "a/tree.gltf" before
    // "b/tree.gltf", the suffix "tree.gltf" gives the former.
    for(const std::string& path: paths)
        if(std::string_view{path}.ends_with(suffix)) return path;
    return {};
}

// The collision group mask of an old "groups" list (see the header).
int collisionGroupMask(const rapidjson::Value& groups) {
    int mask = 0;
    // Elements after the eighth are ignored, which keeps the mask within 0 to 255.
    const unsigned count = std::min(groups.Size(), 8u);
    for(unsigned i = 0; i != count; ++i) {
        const rapidjson::Value& element = groups[i];
        // Two old forms can even mix in one list: a boolean sets the bit of its own position, a
        // number sets the bit it names. So [true, false, true] gives 1 + 4 = 5, and [0, 3] gives 1
        // + 8 = 9. Fractions and numbers outside 0 to 7 set nothing.
        if(element.IsBool()) {
            if(element.GetBool()) mask |= 1 << i;
        } else if(element.IsNumber()) {
            const double group = element.GetDouble();
            if(group >= 0.0 && group <= 7.0 && group == std::floor(group)) mask |= 1 << int(group);
        }
    }
    return mask;
}

// Adds the record `id` linked to `link`; when a record of that id exists already (a project that
// used it for something else), under a generated id instead of a second member of the same name.
void addRecord(ProjectSection& section, std::string_view id, const FileLink& link) {
    if(hasOwn(Records::record(section, id))) section.addResource(link);
    else section.addResource(id, link);
}

constexpr std::string_view SourcePathsPath = "settings/scripting/sourcePaths";

}

// Turns the integer "link/file" of a record into a path from the "files" list and takes the file
// part out of "link/name". With "assets/tree.gltf" in the list, a mesh link named "Wood<tree.gltf"
// ends up with the file "assets\tree.gltf" and the name "Wood". When no path fits, the file
// becomes "default" and the name keeps all its parts.
void migration_0_7_3_updateResourceLinksFile(ProjectFile& project) {
    const std::vector<std::string> paths = filePaths(project);
    for(const char* sectionName: {"animations", "objects", "meshes", "textures", "images", "materials", "shaders", "skins"}) {
        Debug{} << "Migrating" << sectionName;
        const ProjectSection* section = project.section(sectionName);
        if(!section) continue;
        const bool nameHoldsFileFirst = std::string_view{sectionName} == "images" || std::string_view{sectionName} == "textures";

        for(RecordAccess record: *section) {
            if(!hasOwn(record["link"])) continue;
            const RecordAccess fileMember = record["link/file"];
            // An integer marks a link that still has the old form. The step writes a string there,
            // so running it again passes over links already converted.
            if(!fileMember.exists() || !fileMember.readValue()->IsInt()) continue;
            /* A link without a name says nothing about its file: leave it as it is */
            const std::string name = text(record["link/name"]);
            if(name.empty()) continue;

            std::string file = "default";
            std::vector<std::string> parts;
            // Images and textures may name their file first, before a '>'; the other sections have
            // it last, after a '<'. An image or texture whose first part matches no path falls
            // through to the second form below.
            if(nameHoldsFileFirst) {
                parts = split(name, '>');
                if(const std::optional<std::string> found = pathEndingWith(paths, parts.front())) {
                    file = *found;
                    parts.erase(parts.begin());
                    // A name that held nothing but the file, such as "wood.png" or "wood.png>",
                    // would be left empty, so the file's base name takes its place. This must
                    // happen before the slashes are replaced below, since it searches for '/'.
                    if(parts.empty() || parts.front().empty()) {
                        const std::size_t slash = file.rfind('/');
                        parts = {slash == std::string::npos ? file : file.substr(slash + 1)};
                    }
                }
            }
            if(file == "default") {
                parts = split(name, '<');
                if(const std::optional<std::string> found = pathEndingWith(paths, parts.back())) {
                    file = *found;
                    parts.pop_back();
                }
            }
            std::replace(file.begin(), file.end(), '/', '\\');

            record["link/file"].setString(file);
            record["link/name"].setString(join(parts, '<'));
        }
    }
}

// Replaces the group list of each "collision" component with one integer mask. An integer is no
// array, so components already converted are skipped on another run.
void migration_0_7_2_updateCollisionGroup(ProjectFile& project) {
    for(RecordAccess object: project.sections().objects) {
        const RecordAccess components = object["components"];
        if(!components.exists() || !components.readValue()->IsArray()) continue;
        for(unsigned j = 0; j < object["components"].size(); ++j) {
            const RecordAccess component = object["components"][j];
            const RecordAccess type = component["type"];
            if(!type.exists() || type.asString() != "collision") continue;
            const RecordAccess groups = component["collision/groups"];
            if(!groups.exists() || !groups.readValue()->IsArray()) continue;
            const int mask = collisionGroupMask(*groups.readValue());
            /* A list read from an imported file becomes the object's own first, whole */
            if(!Records::makeOwn(object["components"])) continue;
            // Looked up again from `object`, not through `component`, because the list may just
            // have been replaced by the object's own copy. The mask was computed before that,
            // while `groups` was still good to read.
            object["components"][j]["collision/groups"].setInt(mask);
        }
    }
}

// Gives a project without source paths of its own the folder "js/"; one that has them keeps them
// as they are.
void migration_0_7_5_updateScriptingSourcePaths(ProjectFile& project) {
    RecordAccess sourcePaths = project[SourcePathsPath];
    if(!hasOwn(sourcePaths)) sourcePaths.pushBackString("js/");
}

// Registers the default font image as an original with compression off, then adds the image and
// texture records that link to it. Each record is looked up by name separately, so a project that
// has just one of them gets the other, and an existing one is not doubled.
void migration_0_8_2_updateFontTextures(ProjectFile& project) {
    ProjectFile::Sections& sections = project.sections();
    OriginalAccess original = sections.images.addOriginal(FileLink{"default", "DefaultFontImage"});
    original["name"].setString("DefaultFontImage");
    original["compress"].setBool(false);

    if(sections.images.resourceByName("DefaultFontImage").empty())
        addRecord(sections.images, "f0", FileLink{"default", "DefaultFontImage"});
    if(sections.textures.resourceByName("DefaultFont").empty())
        addRecord(sections.textures, "t0", FileLink{"default", "DefaultFont"});
}

void migration_0_8_5_updateScriptingSourcePaths(ProjectFile& project) {
    const RecordAccess sourcePaths = project[SourcePathsPath];
    if(!hasOwn(sourcePaths) || !sourcePaths.value()->IsArray()) return;
    // Only an exact match is rewritten, in its place, so the number and order of the paths stay
    // the same.
    for(unsigned i = 0; i != sourcePaths.value()->Size(); ++i)
        if(sourcePaths.elementAsString(i) == "/js/components/")
            sourcePaths[i].setString("/js/editor-components-bundle.js");
}

void migration_0_8_5_removeShaders(ProjectFile& project) {
    ProjectSection& shaders = project.sections().shaders;
    // Walks the ids from `recordKeys()` instead of the section itself, because each pass takes a
    // record out of that section.
    for(const std::string& id: Records::recordKeys(shaders)) Records::removeRecord(shaders, id);
}

// Moves materials from a shader name to a pipeline id. The pipelines must exist before this runs,
// as their ids are looked up by name. It is meant for one pass: "shader" is removed afterwards,
// and a material without it counts as "Phong" whatever it used before.
void migration_0_8_5_updateShadersToPipelines(ProjectFile& project) {
    struct Row { std::string_view shader, pipeline; };
    constexpr Row Table[]{
        {"Phong", "Phong Opaque"},
        {"Phong Textured", "Phong Opaque Textured"},
        {"Flat", "Flat Opaque"},
        {"Flat Textured", "Flat Opaque Textured"},
        {"DistanceFieldVector Textured", "DistanceFieldVector"},
        {"MeshVisualizer", "MeshVisualizer"},
        {"Particle Textured", "Particle"},
    };

    ProjectFile::Sections& sections = project.sections();
    /* Shader loading made the built-in pipelines just before; one that is missing leaves its
       materials without a pipeline, as unknown shader names are, and loading goes on */
    std::unordered_map<std::string_view, std::string> pipelineIds;
    for(const Row& row: Table) {
        const std::string_view id = sections.pipelines.resourceByName(row.pipeline);
        if(id.empty())
            Error{} << format("Migration::migration_0_8_5_updateShadersToPipelines(): the built-in pipeline \"{}\" "
                "is missing, materials of the shader \"{}\" get no pipeline", row.pipeline, row.shader);
        // A missing pipeline is stored with an empty id, so its materials get the same empty
        // "pipeline" as those with a shader name not in the table.
        pipelineIds.emplace(row.shader, std::string{id});
    }

    for(RecordAccess material: sections.materials) {
        std::string shader = "Phong";
        if(hasOwn(material["shader"])) {
            shader = text(material["shader"]);
            const auto found = pipelineIds.find(shader);
            material["pipeline"].setString(found != pipelineIds.end() ? found->second : std::string{});
            material["shader"].remove();
        }
        // Plain "Phong" materials, including those that named no shader, get an opaque diffuse
        // colour: [0.2, 0.4, 0.6, 0] becomes [0.2, 0.4, 0.6, 1]. "Phong Textured" does not count,
        // and a colour with fewer than four elements is left alone.
        if(shader != "Phong") continue;
        const RecordAccess diffuse = material["Phong/diffuseColor"];
        if(hasOwn(diffuse) && diffuse.value()->IsArray() && diffuse.value()->Size() >= 4)
            diffuse[3u].setFloat(1.0f);
    }
}

// Turns a component list stored as an object with number keys back into an array: {"1": b, "0": a}
// becomes [a, b]. Elements are looked up by key, so the order of the members does not matter.
void migration_0_8_5_fixComponentArrays(ProjectFile& project) {
    for(RecordAccess object: project.sections().objects) {
        rapidjson::Value* components = object["components"].value();
        /* Only the object form is repaired; any other value is no list of components */
        if(!components || !components->IsObject()) continue;
        rapidjson::Document::AllocatorType& allocator = project.allocator();
        const unsigned count = components->MemberCount();
        rapidjson::Value array{rapidjson::kArrayType};
        // The array and the copied elements use the project's allocator, because the final move
        // hands their memory to the document, where it must outlive this function.
        array.Reserve(count, allocator);
        for(unsigned i = 0; i != count; ++i) {
            const std::string name = std::to_string(i);
            const auto found = components->FindMember(rapidjson::Value{RapidJsonUtils::stringRef(name)});
            rapidjson::Value element;
            if(found != components->MemberEnd()) element.CopyFrom(found->value, allocator);
            array.PushBack(std::move(element), allocator);
        }
        /* Assigned in place, so "components" keeps its position among the object's members */
        *components = std::move(array);
    }
}

// Gives nameless objects in link names a generated name, numbered per parent. Two links
// "<Root<a.gltf" become "object_0<Root<a.gltf" and "object_1<Root<a.gltf". A parent has to come
// before its children in the section, since a child finds the new name of its parent only among
// the links already handled.
void migration_0_8_6_updateLinksObjectsEmptyNames(ProjectFile& project) {
    std::unordered_map<std::string, std::string> renames;
    std::unordered_map<std::string, unsigned> counters;
    for(RecordAccess object: project.sections().objects) {
        if(!hasOwn(object["link"])) continue;
        const std::string full = text(object["link/name"]);
        const std::size_t first = full.find('<');
        if(first == std::string::npos) continue;

        std::string prefix = full.substr(0, first);
        std::string rest = full.substr(first + 1);
        // An empty part further out means an ancestor was nameless too, so the parent's full old
        // name is swapped for its new one: after "<Root<a.gltf" was renamed, "Hand<<Root<a.gltf"
        // becomes "Hand<object_0<Root<a.gltf".
        if(rest.starts_with('<') || rest.find("<<") != std::string::npos) {
            if(const auto renamed = renames.find(rest); renamed != renames.end()) rest = renamed->second;
        }
        // Counted under the already renamed parent, so children of different parents are numbered
        // independently.
        if(prefix.empty()) prefix = format("object_{}", counters[rest]++);

        std::string newName = prefix + '<' + rest;
        // Recorded for named objects as well, because a named object below a nameless one also
        // changes its full name and its own children must find it. When an old name occurs twice,
        // later children follow the latest one.
        renames[full] = newName;
        counters[full] = 0;
        object["link/name"].setString(newName);
    }
}

void migration_0_8_9_updatePipelineBlendEquations(ProjectFile& project) {
    const auto& supported = Gfx::BlendEquationNames;
    for(RecordAccess pipeline: project.sections().pipelines) {
        for(const char* key: {"blendEqRgb", "blendEqAlpha"}) {
            const RecordAccess equation = pipeline[key];
            // A name outside the supported list is removed rather than replaced by another
            // equation; the colour and alpha members are judged separately, so one can stay while
            // the other goes.
            if(std::find(supported.begin(), supported.end(), equation.asString()) == supported.end())
                equation.remove();
        }
    }
}

void migration_0_8_10_removeObsoleteMeshDataSettings(ProjectFile& project) {
    // Removed without looking at the value first, so whatever the member holds is dropped.
    project["settings/rendering/meshData"].remove();
}

}
