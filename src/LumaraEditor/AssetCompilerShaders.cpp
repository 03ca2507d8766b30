/*
 * Compiles shader records of the project file into two forms: a packed record holding the text
 * with its #include lines intact, and a source with the includes expanded. Both are kept at one
 * index, which the shaders map ties to the record key and compilePipelines() later looks up.
 * Included files get packed records of their own, in a separate array with a separate map, once a
 * shader first pulls them in. Records that are includes themselves are set aside during the main
 * loop and refreshed after it. A shader that fails a check is logged and skipped, leaving its
 * earlier data in place.
 */
#include "LumaraEditor/AssetCompiler.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Base/Assert.h"
#include "Base/Format.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/StringToEnum.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEngine/Data/AssetData.h"
#include "LumaraEngine/Utils/Includes.h"
#include "LumaraEngine/Utils/StaticMap.h"

namespace LumaraEngine {

namespace {

constexpr EnumNames<7> ShaderTypeNames{"screenspace quad", "forward", "depth", "tile feedback", "skinning", "text",
    "mesh visualizer"};

/* Engine indices are 16 bits wide and 0 means none */
constexpr std::size_t MaxShaders = 0xffff;

}

bool AssetCompiler::compileShaders() {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileShaders(_data->projectFile.sections().shaders.range());
}

// With the key of an include record this refreshes the packed include but does not rebuild the
// expanded sources of the shaders that use it.
bool AssetCompiler::compileShaders(std::string_view key) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileShaders(_data->projectFile.sections().shaders.rangeForKey(key));
}

// Returns true even if records were skipped, so callers learn of such failures from the log alone.
bool AssetCompiler::compileShaders(const ValueAccessRange& range) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    EditorSceneData& sceneData = *_data->sceneData;
    ResourceManager<std::string>& shaders = _data->resources->shaders;
    const ProjectSection& section = _data->projectFile.sections().shaders;

    /* Include path to the included file's text, shared by every record of this call */
    StaticMap<std::string_view> includeMap;
    /* Records of stage "include", refreshed after the shaders */
    std::vector<std::string> includeRecords;

    for(const RecordAccess record: range) {
        if(!record.value()) continue;
        const std::string_view key = record.key();

        const FileLink link = ValueAccess{record}.fileLink();
        const Resource<std::string> resource = shaders.resolveLink(link);
        const std::string* text = resource.valid() && resource.id() < shaders.size() ? resource.get() : nullptr;
        if(!text) {
            Warning{} << "AssetCompiler::compileShaders(): Missing shader" << link.name() << "from file" << link.file();
            continue;
        }

        const std::string_view stageName = record["stage"].asString();
        // Set aside because a shader later in the range may be the first to pull this include in,
        // and only then does it have a slot to refresh.
        if(stageName == "include") {
            includeRecords.emplace_back(key);
            continue;
        }
        // Any stage name other than "fragment", an empty one included, is compiled as a vertex
        // shader.
        const Data::ShaderStage stage = stageName == "fragment" ? Data::ShaderStage::Fragment : Data::ShaderStage::Vertex;

        /* An empty path (`#include ""`) is a parse error here, so the map never gets an empty key */
        Utils::Result<std::vector<std::string>, std::string> includes = Utils::getIncludesList(*text);
        if(!includes) {
            Error{} << "AssetCompiler::compileShaders(): Parsing #include failed for shader" << link.name() << "\nError:"
                << includes.error();
            continue;
        }
        const std::vector<std::string>& paths = *includes;

        // An upper bound, as paths already in the map are counted again. With 3 paths, 2 entries
        // and a capacity of 4, needed is 5 and the map grows by 1.
        const std::size_t needed = paths.size() + includeMap.count();
        if(needed > includeMap.capacity()) includeMap.grow(needed - includeMap.capacity());
        bool resolved = true;
        for(const std::string& path: paths) {
            // Skips files that an earlier shader of this call, or an earlier line of this one, has
            // already brought in.
            if(includeMap.find(path)) continue;
            // Include paths are looked up in the file "default", whichever file the shader itself
            // comes from.
            const Resource<std::string> included = shaders.resolveLink(FileLink{"default", path});
            const std::string* includedText = included.valid() && included.id() < shaders.size() ? included.get() : nullptr;
            if(!includedText) {
                Error{} << format("AssetCompiler::compileShaders(): #include '{}' not found.", path);
                Error{} << "AssetCompiler::compileShaders(): Skipping compilation for shader" << link.name()
                    << "containing missing #include that couldn't be resolved.";
                resolved = false;
                // One missing include drops the whole shader, but those already put into the map
                // stay there for the shaders that follow.
                break;
            }
            // The map holds views, not copies, so the text must stay unchanged in the resource
            // manager until the call is done with the map.
            includeMap.put(path, *includedText);
            // Done after each put, so that the map is compiled again before find() looks up the
            // next path and before inlineIncludes() reads it.
            includeMap.compile();
        }
        if(!resolved) continue;

        std::string inlined = Utils::inlineIncludes(*text, includeMap);
        const auto type = stringToEnum(record["type"].asString(), Shaders::ShaderType(0), ShaderTypeNames);

        /* The shader's own record first: a name or source too long for it leaves the record as it
           was compiled before, includes and all */
        std::uint16_t index = shaderInstance(key);
        // Only a shader without an index needs a new slot. At 65535 entries the last index, 65535,
        // is still free; at 65536 the cast to 16 bits would give 0.
        if(!index && sceneData._shaderDatas.size() > MaxShaders) {
            Error{} << "AssetCompiler::compileShaders(): shader" << link.name() << "exceeds the 65535 shader limit, skipping it";
            continue;
        }
        std::optional<Array<char>> shaderData = Data::createShaderData(link.name(), *text, {}, type, stage);
        if(!shaderData) {
            Error{} << "AssetCompiler::compileShaders(): Skipping shader" << link.name()
                << "- its name or source is too long for a shader record";
            continue;
        }

        for(const std::string& path: paths) {
            // Packaging needs a shader record linked to the file, since its key identifies the
            // include in the map. Without one the include is still expanded into the source, just
            // not packed separately.
            const std::vector<std::string_view> linked = section.resourcesWithLink(FileLink{"default", path});
            if(linked.empty()) {
                Warning{} << format("AssetCompiler::compileShaders(): #include '{}' of shader", path) << link.name()
                    << "has no shader record linked to it, not packaging it";
                continue;
            }
            // If several records link to the same file, the first one stands for it.
            const std::string_view includeKey = linked.front();
            // An include is packed once, however many shaders use it. Later changes to its text
            // reach the packed record through the loop over includeRecords below.
            if(_maps->shaderIncludes.find(includeKey) != _maps->shaderIncludes.end()) continue;
            if(sceneData._shaderIncludeDatas.size() > MaxShaders) {
                Error{} << "AssetCompiler::compileShaders(): include" << path << "exceeds the 65535 include limit, skipping it";
                continue;
            }
            // The lookup cannot fail here: a shader with an unresolved path was skipped before
            // this loop.
            std::optional<Array<char>> includeData = Data::createShaderData(path, *includeMap.find(path), {}, type,
                Data::ShaderStage::Include);
            if(!includeData) {
                Error{} << "AssetCompiler::compileShaders(): Skipping include" << path
                    << "- its name or source is too long for a shader record";
                continue;
            }
            // The size is read before the push_back below, so it is the slot the data will land
            // in. The other way round, the map would point one past it.
            _maps->shaderIncludes.emplace(std::string{includeKey}, std::uint16_t(sceneData._shaderIncludeDatas.size()));
            sceneData._shaderIncludeDatas.push_back(std::move(*includeData));
        }

        // The key gets its index only after the shader passed all checks. Both arrays are extended
        // together, which keeps the record and its expanded source at the same index.
        if(!index) {
            index = std::uint16_t(sceneData._shaderDatas.size());
            _maps->shaders[std::string{key}] = index;
            sceneData._shaderDatas.push_back(std::move(*shaderData));
            sceneData._shaderSources.push_back(std::move(inlined));
        } else {
            sceneData._shaderDatas[index] = std::move(*shaderData);
            sceneData._shaderSources[index] = std::move(inlined);
        }
    }

    /* Include records that some shader pulled in get the current text of their file */
    for(const std::string& key: includeRecords) {
        const auto found = _maps->shaderIncludes.find(key);
        // Includes that no shader uses have no slot and are left out; index 0 counts as none here
        // too.
        if(found == _maps->shaderIncludes.end() || !found->second) continue;
        const ValueAccess record{section[RapidJsonUtils::pointerToken(key)]};
        LUMARA_INTERNAL_ASSERT(record.value() != nullptr);
        const FileLink link = record.fileLink();
        const Resource<std::string> resource = shaders.resolveLink(link);
        // Holds because the main loop lists an include record only after resolving its link to a
        // text.
        LUMARA_INTERNAL_ASSERT(resource.valid() && resource.get() != nullptr);
        std::string name{link.name()};
        // A name such as lib\noise.glsl is stored as lib/noise.glsl.
        std::replace(name.begin(), name.end(), '\\', '/');
        std::optional<Array<char>> includeData = Data::createShaderData(name, *resource.get(), {},
            Shaders::ShaderType::Forward, Data::ShaderStage::Include);
        if(!includeData) {
            Error{} << "AssetCompiler::compileShaders(): Skipping include" << name
                << "- its name or source is too long for a shader record";
            continue;
        }
        // Replaced in place, so the index in the map remains valid.
        sceneData._shaderIncludeDatas[found->second] = std::move(*includeData);
    }

    sceneData._revision = ++sceneData._shadersRevision;
    return true;
}

}
