#include "LumaraEditor/Tools/ProjectMigrations.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Base/Format.h"
#include "LumaraEditor/Data/ProjectFile.h"
#include "LumaraEditor/GfxEnums.h"
#include "LumaraEditor/Tools/MigrationRecords.h"

/* The steps of version 0.9.0 */

namespace LumaraEngine::Migration {

using Records::hasOwn;
using Records::text;

namespace {

// Whether the own value exists and is an object (a place whose members can be written).
bool isOwnObject(const RecordAccess& place) { return hasOwn(place) && place.value()->IsObject(); }

// Whether the place has no own value or an object one, so that members can be written below it.
bool takesMembers(const RecordAccess& place) { return !hasOwn(place) || place.value()->IsObject(); }

// Writes a deep copy of the own value of `from` to `to`, made before `to` is created (creating it
// may move `from`'s storage).
void copyOwnValue(const RecordAccess& from, RecordAccess to) {
    rapidjson::Value copy;
    copy.CopyFrom(*from.value(), to.allocator());
    if(rapidjson::Value* target = to.writeValue()) *target = std::move(copy);
}

}

void migration_0_9_0_defaultShaderLinks(ProjectFile& project) {
    for(RecordAccess shader: project.sections().shaders) {
        const std::string name = text(shader["link/name"]);
        if(name.empty() || name.ends_with(".vert") || name.ends_with(".frag")) continue;
        shader["link/name"].setString(name + (name == "Dynamic" || name == "Skinning" ? ".vert" : ".frag"));
    }
}

void migration_0_9_0_unsupportedBlendFunctions(ProjectFile& project) {
    /* No blend function has this value, so it tells the names of the pipeline compile's table
       from all others */
    constexpr auto Unnamed = Gfx::BlendFunction(~std::uint32_t{});
    for(RecordAccess pipeline: project.sections().pipelines) {
        for(const char* key: {"blendSrc", "blendDest"}) {
            const RecordAccess function = pipeline[key];
            if(function.exists() && stringToEnum(function.asString(), Unnamed) == Unnamed)
                function.remove();
        }
    }
}

void migration_0_9_0_separateBlendFunctions(ProjectFile& project) {
    for(RecordAccess pipeline: project.sections().pipelines) {
        for(const std::string key: {"blendSrc", "blendDest"}) {
            /* A value that is no name is skipped like a missing one, rather than copied as an
               empty name that would read as "zero" */
            if(!Records::isString(pipeline[key])) continue;
            const std::string function = text(pipeline[key]);
            pipeline[key + "Rgb"].setString(function);
            pipeline[key + "Alpha"].setString(function);
            pipeline[key].remove();
        }
    }
}

void migration_0_9_0_textMaterialToSlug(ProjectFile& project) {
    ProjectFile::Sections& sections = project.sections();
    const std::string textPipeline{sections.pipelines.resourceByName("Text")};
    bool outlineUsed = false;

    for(RecordAccess object: sections.objects) {
        const RecordAccess components = object["components"];
        if(!hasOwn(components) || !components.value()->IsArray()) continue;
        for(unsigned i = 0; i < components.size(); ++i) {
            RecordAccess component = components[i];
            if(component["type"].asString() != "text") continue;
            const std::string materialId = text(component["text/material"]);
            if(materialId.empty()) continue;
            RecordAccess material = Records::record(sections.materials, materialId);
            /* Only a material whose old members can move to the new ones, and a component that
               can take the effect, change: nothing is half-written */
            if(!isOwnObject(material["DistanceFieldVector"]) || !takesMembers(material["Text"]) ||
               !isOwnObject(component) || !takesMembers(component["text"]))
                continue;

            if(hasOwn(material["pipeline"])) material["pipeline"].setString(textPipeline);
            for(const auto& [from, to]: {std::pair{"color", "color"}, std::pair{"outlineColor", "effectColor"}}) {
                const RecordAccess old = material["DistanceFieldVector"][from];
                if(hasOwn(old)) copyOwnValue(old, material["Text"][to]);
            }
            const std::vector<float> range = material["DistanceFieldVector/outlineRange"].asFloatArray();
            if(range.size() >= 2 && range[0] > range[1] + 0.02f) {
                component["text/effect"].setString("outline");
                outlineUsed = true;
            }
            material["DistanceFieldVector"].remove();
        }
    }

    if(outlineUsed) project["settings/rendering/fontOutline"].setBool(true);
    project["settings/rendering/fontSize"].remove();
}

void migration_0_9_0_defaultImage(ProjectFile& project) {
    ProjectFile::Sections& sections = project.sections();
    for(RecordAccess image: sections.images)
        if(image["link/name"].asString() == "DefaultFontImage" && image["link/file"].asString() == "default")
            image["link/name"].setString("DefaultImage");
    for(RecordAccess texture: sections.textures)
        if(hasOwn(texture["link"]) && texture["link/name"].asString() == "DefaultFont" &&
           texture["link/file"].asString() == "default")
            texture["link/name"].setString("DefaultTexture");
}

void migration_0_9_0_deletedObjects(ProjectFile& project) {
    /* The walk of isObjectDeleted() for every object at once: each object is looked up once and
       its answer remembered for the objects below it, instead of a search through the section for
       every step of every object's chain */
    ProjectSection& objects = project.sections().objects;
    const std::vector<std::string> ids = Records::recordKeys(objects);
    std::unordered_map<std::string_view, std::size_t> positions;
    for(std::size_t i = 0; i != ids.size(); ++i) positions.emplace(ids[i], i);

    enum class State: std::uint8_t { Unknown, OnChain, Deleted, Kept };
    std::vector<State> states(ids.size(), State::Unknown);
    std::vector<std::size_t> chain;
    for(std::size_t start = 0; start != ids.size(); ++start) {
        chain.clear();
        State answer = State::Kept;
        for(std::size_t current = start;;) {
            if(states[current] == State::Deleted || states[current] == State::Kept) {
                answer = states[current];
                break;
            }
            /* Back at an object of this chain: a cycle without a deleted object */
            if(states[current] == State::OnChain) break;
            states[current] = State::OnChain;
            chain.push_back(current);

            const RecordAccess object = objects[unsigned(current)];
            const RecordAccess deleted = object["deleted"];
            if(hasOwn(deleted) && deleted.value()->IsBool() && deleted.value()->GetBool()) {
                answer = State::Deleted;
                break;
            }
            const RecordAccess parent = object["parent"];
            if(!hasOwn(parent)) break;
            const auto found = positions.find(parent.asString());
            if(found == positions.end()) break;
            current = found->second;
        }
        for(const std::size_t position: chain) states[position] = answer;
    }

    std::vector<std::string_view> deletedIds;
    for(std::size_t i = 0; i != ids.size(); ++i)
        if(states[i] == State::Deleted) deletedIds.push_back(ids[i]);
    for(const std::string_view id: deletedIds) Records::removeRecord(objects, id);
}

bool isObjectDeleted(const ProjectFile& project, std::string_view id) {
    const ProjectSection& objects = project.sections().objects;
    /* Walked as a loop with the ids seen so far: a "parent" cycle ends the walk instead of
       recursing without end, and a cycle holding no deleted object is not deleted */
    std::unordered_set<std::string> visited;
    std::string current{id};
    while(visited.insert(current).second) {
        const RecordAccess object = Records::record(objects, current);
        const RecordAccess deleted = object["deleted"];
        if(hasOwn(deleted) && deleted.value()->IsBool() && deleted.value()->GetBool()) return true;
        const RecordAccess parent = object["parent"];
        if(!hasOwn(parent)) return false;
        current = text(parent);
    }
    return false;
}

void migration_0_9_0_perFileUnnamedResourceIndices(ProjectFile& project) {
    const RecordAccess files = project["files"];
    if(!files.exists() || !files.readValue()->IsArray()) return;
    std::vector<std::string> paths;
    for(const rapidjson::Value& element: files.readValue()->GetArray()) {
        /* An element that is no path names no file */
        if(!element.IsString()) continue;
        std::string path{element.GetString(), element.GetStringLength()};
        std::replace(path.begin(), path.end(), '/', '\\');
        paths.push_back(std::move(path));
    }

    ProjectFile::Sections& sections = project.sections();
    for(const auto& [section, prefix]: {std::pair{&sections.skins, std::string_view{"skin_"}},
                                        std::pair{&sections.textures, std::string_view{"texture_"}}})
    {
        std::uint64_t base = 0;
        for(const std::string& path: paths) {
            std::vector<std::pair<std::string, std::string>> records; // id, name
            for(RecordAccess record: *section)
                if(hasOwn(record["link"]) && record["link/file"].asString() == path)
                    records.emplace_back(std::string{record.key()}, text(record["link/name"]));
            std::stable_sort(records.begin(), records.end(),
                [](const auto& a, const auto& b) { return a.second < b.second; });
            std::uint64_t count = 0;
            std::string_view previous;
            for(const auto& [id, name]: records) {
                if(name != previous) ++count;
                previous = name;
            }

            for(const auto& [id, name]: records) {
                if(!name.starts_with(prefix)) continue;
                const std::string_view rest = std::string_view{name}.substr(prefix.size());
                std::uint64_t n;
                /* Digits only: no sign, and a number too large for 64 bits is out of any range */
                if(rest.empty() || !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
                    continue;
                const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
                if(error != std::errc{} || end != rest.data() + rest.size()) continue;
                if(n >= base && n - base < count)
                    Records::record(*section, id)["link/name"].setString(format("{}{}", prefix, n - base));
            }
            base += count;
        }
    }
}

void migration_0_9_0_renameSkyToFullScreenTriangle(ProjectFile& project) {
    for(RecordAccess shader: project.sections().shaders)
        if(shader["link/name"].asString() == "Sky.vert") shader["link/name"].setString("FullScreenTriangle.vert");
}

}
