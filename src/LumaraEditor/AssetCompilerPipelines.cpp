/*
 * Turns pipeline records of the project file into packed pipeline data, each with a material
 * definition and a vertex layout stored at the same index. A record is compiled only if its shader
 * resolves and something uses it, and a record skipped on the way leaves whatever was stored for
 * it before. The shader source is preprocessed with the enabled features, and the result decides
 * the vertex attributes and, for some shaders, the material parameters. After the loop the changes
 * ripple outwards: dependent materials first, then meshes if the combined layout changed, then
 * draws. Shader indices are read from the map that compileShaders() fills, so shaders have to be
 * compiled earlier.
 */
#include "LumaraEditor/AssetCompiler.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/pointer.h>

#include "Base/Assert.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEditor/GfxEnums.h"
#include "LumaraEditor/Utils/RapidJsonUtils.h"
#include "LumaraEngine/Data/AssetData.h"
#include "LumaraEngine/Shaders/MaterialParser.h"
#include "LumaraEngine/Shaders/ShaderFeatures.h"
#include "LumaraEngine/StringArray.h"
#include "LumaraEngine/Tools/MeshLayout.h"

namespace LumaraEngine {

namespace {

/* The pipelines the web runtime creates for imported glTF scenes */
constexpr std::string_view RuntimeDefaultPipelines[]{"Flat Opaque", "Flat Opaque Textured", "Phong Opaque",
    "Phong Opaque Textured", "Physical Opaque", "Physical Opaque Textured"};

/* Defined symbols of the preprocessed fragment shader and the vertex attributes they ask for */
constexpr std::pair<std::string_view, MeshDataFlag> AttributeSymbols[]{
    {"USE_TEXTURE_COORDS", MeshDataFlag::TextureCoordinates},
    {"USE_TEXTURE_COORDS_1", MeshDataFlag::TextureCoordinates1},
    {"USE_NORMAL", MeshDataFlag::Normals},
    {"USE_TANGENT", MeshDataFlag::Tangents},
    {"USE_COLOR", MeshDataFlag::Colors},
};

// The highest index 16 bits can hold. An array of 65535 entries still takes one more, at index
// 65535, while at 65536 entries the next index would wrap to 0, the value that stands for no
// pipeline.
constexpr std::size_t MaxPipelines = 0xffff;

/* The default value of a material parameter that has none: numbers 0, textures and fonts null,
   vectors and matrices zeros with an opaque fourth component for colours */
rapidjson::Value parameterDefault(const Shaders::MaterialDefinition::MaterialParamType& type,
    rapidjson::Document::AllocatorType& allocator)
{
    using DataType = Shaders::MaterialDefinition::DataType;
    // Counts of 0 and 1 both give a plain value instead of an array.
    if(type.count < 2) {
        if(type.type == DataType::Sampler || type.type == DataType::Font) return rapidjson::Value{rapidjson::kNullType};
        return rapidjson::Value{0};
    }
    rapidjson::Value array{rapidjson::kArrayType};
    // A colour of four components becomes [0, 0, 0, 1], any other four-component type [0, 0, 0,
    // 0], and a colour of three components [0, 0, 0], as there is no index 3 to make opaque.
    for(std::uint8_t i = 0; i != type.count; ++i)
        array.PushBack(rapidjson::Value{type.count == 4 && type.isColor() && i == 3 ? 1 : 0}, allocator);
    return array;
}

}

bool AssetCompiler::compilePipelines() {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compilePipelines(_data->projectFile.sections().pipelines.range());
}

// Narrows only the pipelines that are visited. The work after the loop, such as the layout union
// and the draws, still covers the whole scene.
bool AssetCompiler::compilePipelines(std::string_view key) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compilePipelines(_data->projectFile.sections().pipelines.rangeForKey(key));
}

// Returns true even when records were skipped; problems with single records are only logged.
// Nothing is stored for a record until all its checks have passed, so a failed recompile keeps the
// previous pipeline at its index.
bool AssetCompiler::compilePipelines(const ValueAccessRange& range) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    EditorSceneData& sceneData = *_data->sceneData;
    ResourceManager<std::string>& shaders = _data->resources->shaders;
    ProjectFile::Sections& sections = _data->projectFile.sections();
    const bool runtimeGltf = sections.settings["runtime/enableRuntimeGltf"].asBool();

    /* The material defaults live in the project defaults document, which the project file keeps
       for exactly such editor-made defaults */
    auto& defaults = const_cast<rapidjson::Document&>(_data->projectFile.defaults());

    /* The "pipeline" of every material record, by position in the section */
    std::vector<std::string_view> materialPipelines;
    // Materials without a pipeline are added too, as an empty string. Leaving them out would shift
    // the positions that are later handed to the material range.
    for(const RecordAccess material: sections.materials.range())
        materialPipelines.push_back(material["pipeline"].asString());

    // Positions in the materials section, gathered over the whole loop so that the materials are
    // compiled in one call at the end.
    std::vector<unsigned> materialsToCompile;

    for(const RecordAccess record: range) {
        if(!record.value()) continue;
        const std::string_view key = record.key();
        const std::string_view name = record["name"].asString();
        const std::string_view shaderKey = record["shader"].asString();
        if(shaderKey.empty()) continue;

        const ValueAccess shaderRecord{std::as_const(sections.shaders).subValue(shaderKey)};
        const FileLink link = shaderRecord.fileLink();
        const Resource<std::string> resource = shaders.resolveLink(link);
        const std::string* source = resource.valid() && resource.id() < shaders.size() ? resource.get() : nullptr;
        if(!source) {
            Warning{} << "AssetCompiler::compilePipelines(): Missing shader" << link.name() << "from file" << link.file()
                << "for pipeline" << name;
            continue;
        }

        /* Only what something uses is compiled */
        const bool used = name == "MeshVisualizer" ||
            (runtimeGltf && std::find(std::begin(RuntimeDefaultPipelines), std::end(RuntimeDefaultPipelines), name) !=
                std::end(RuntimeDefaultPipelines)) ||
            std::find(materialPipelines.begin(), materialPipelines.end(), key) != materialPipelines.end();
        // The built-in and runtime pipelines are matched by name, those of materials by record
        // key. A pipeline that has fallen out of use is not touched here, so data compiled for it
        // earlier stays in place.
        if(!used) continue;

        if(name.size() > Data::MaxPipelineNameLength) {
            Error{} << "AssetCompiler::compilePipelines(): Skipping pipeline" << name << "- its name is longer than"
                << Data::MaxPipelineNameLength << "characters";
            continue;
        }
        // An index of 0 means the key has not been compiled yet. Slot 0 of the arrays therefore
        // has to be occupied before the first pipeline is added, or that pipeline would look new
        // on each later compile.
        std::uint16_t index = pipelineInstance(key);
        // The limit concerns new pipelines only; one that already has an index can be recompiled
        // when the arrays are full.
        if(!index && sceneData._pipelineDatas.size() > MaxPipelines) {
            Error{} << "AssetCompiler::compilePipelines(): pipeline" << name << "exceeds the 65535 pipeline limit, skipping it";
            continue;
        }
        const bool isNew = !index;
        // The index is taken before anything is appended, because it is also written into the
        // pipeline data itself. It must equal the slot the push_back calls below will fill.
        if(isNew) index = std::uint16_t(sceneData._pipelineDatas.size());

        const std::string_view viewVertexShader = record["viewVertexShader"].asString();
        const std::int32_t viewVertexShaderIndex = viewVertexShader.empty() ? 0 : _maps->shaders[std::string{viewVertexShader}];

        Data::Pipeline state;
        // The stencil state is fixed and not read from the record: the test is off and its compare
        // function is Always.
        state.stencilTest = 0;
        state.stencilFunction = std::uint32_t(Gfx::CompareFunction::Always);
        state.stencilReference = 0;
        state.stencilMask = 0xff;
        state.stencilFail = state.stencilDepthFail = state.stencilPass = 0;
        state.shader = _maps->shaders[std::string{shaderKey}];
        state.doubleSided = record["doubleSided"].asBool();
        state.castShadows = record["castShadows"].asBool();
        state.depthTest = record["depthTest"].asBool();
        state.depthWrite = record["depthWrite"].asBool();
        state.depthFunction = std::uint32_t(stringToEnum(record["depthFunction"].asString(), Gfx::CompareFunction::Never));
        state.blending = record["blending"].asBool();
        state.sampleAlphaToCoverage = record["sampleAlphaToCoverage"].asBool();
        state.blendSrcRgb = std::uint32_t(stringToEnum(record["blendSrcRgb"].asString(), Gfx::BlendFunction::Zero));
        state.blendSrcAlpha = std::uint32_t(stringToEnum(record["blendSrcAlpha"].asString(), Gfx::BlendFunction::Zero));
        state.blendDestRgb = std::uint32_t(stringToEnum(record["blendDestRgb"].asString(), Gfx::BlendFunction::Zero));
        state.blendDestAlpha = std::uint32_t(stringToEnum(record["blendDestAlpha"].asString(), Gfx::BlendFunction::Zero));
        state.blendEqRgb = std::uint32_t(stringToEnum(record["blendEqRgb"].asString(), Gfx::BlendEquation::Add));
        state.blendEqAlpha = std::uint32_t(stringToEnum(record["blendEqAlpha"].asString(), Gfx::BlendEquation::Add));

        /* The features the shader offers and the pipeline switches on */
        const RecordAccess pipelineFeatures = record["features"];
        std::vector<std::string_view> features;
        StringArray featureArray;
        bool alphaMasked = false;
        // The loop runs over the features the shader offers, not those the record lists. A feature
        // still switched on in the record but no longer offered by the shader is thus ignored.
        for(const std::string_view feature: shaderRecord["features"].asStringViewArray()) {
            if(feature.empty() || !std::as_const(pipelineFeatures).subValue(feature).asBool()) continue;
            features.push_back(feature);
            featureArray.add(feature);
            if(feature == "ALPHA_MASKED") alphaMasked = true;
        }

        std::optional<Array<char>> pipelineData = Data::createPipelineData(name, state, index, alphaMasked, featureArray,
            viewVertexShaderIndex);
        if(!pipelineData) continue;

        // The enabled features take part in preprocessing, so code behind a disabled feature adds
        // neither attributes nor parameters to this pipeline. Two pipelines with the same shader
        // can therefore end up with different layouts.
        const Utils::Preprocessor preprocessed = Shaders::processFragmentSource(*source, 1, 1, 1,
            StringIterable{features}, Shaders::ShaderProgramFlags{});
        if(!preprocessed.isValid()) {
            Error{} << "AssetCompiler::compilePipelines(): Syntax error in shader" << link.name();
            continue;
        }

        // Position is part of every layout. A shader that ends up defining USE_NORMAL and
        // USE_TEXTURE_COORDS gets Position, Normals and TextureCoordinates.
        MeshDataFlags layout = MeshDataFlag::Position;
        for(const auto& symbol: AttributeSymbols)
            if(preprocessed.isDefined(symbol.first)) layout |= symbol.second;

        // Without the {{decoder}} marker in the source the definition carries just the name. The
        // marker is looked for in the raw source, but the parameters are parsed from the
        // preprocessed output.
        Shaders::MaterialDefinition definition{name};
        if(source->find("{{decoder}}") != std::string::npos)
            definition = Shaders::parseMaterial(name, preprocessed.output());

        /* Every parameter, and the alpha mask every material has, gets a default to fall back to */
        const std::string_view shaderName = shaderRecord["name"].asString();
        const auto ensureDefault = [&](std::string_view parameter, const Shaders::MaterialDefinition::MaterialParamType& type) {
            const rapidjson::Pointer pointer = RapidJsonUtils::appendToken(
                RapidJsonUtils::appendToken(rapidjson::Pointer{}.Append("materials", 9, nullptr), shaderName), parameter);
            // A stored null counts as present, since Get() returns a pointer to it. Texture
            // defaults are therefore not written again on each compile.
            if(pointer.Get(defaults)) return;
            // Array values take their memory from the allocator, so it has to be the one of the
            // document that receives them.
            rapidjson::Value value = parameterDefault(type, defaults.GetAllocator());
            pointer.Set(defaults, value, defaults.GetAllocator());
        };
        for(std::size_t i = 0; i != definition.paramCount(); ++i)
            ensureDefault(definition.paramName(i), definition.paramType(i));
        // These two come after the parsed parameters, so a shader that declares them itself keeps
        // its own type for the default. Otherwise the texture gets null and the threshold 0.
        ensureDefault("alphaMaskTexture", {Shaders::MaterialDefinition::DataType::Sampler, 1, 0});
        ensureDefault("alphaMaskThreshold", {Shaders::MaterialDefinition::DataType::Float, 1, 0});

        // The three arrays are parallel and have to grow together. The key enters the map only
        // now, so a new pipeline that failed above leaves no index behind.
        if(isNew) {
            _maps->pipelines[std::string{key}] = index;
            sceneData._pipelineDatas.push_back(std::move(*pipelineData));
            sceneData._materialDefinitions.push_back(std::move(definition));
            sceneData._pipelineLayouts.push_back(layout);
        } else {
            sceneData._pipelineDatas[index] = std::move(*pipelineData);
            sceneData._materialDefinitions[index] = std::move(definition);
            sceneData._pipelineLayouts[index] = layout;
        }

        // With material pipelines a, b, a and the key a, positions 0 and 2 are added. The search
        // keeps a position from being listed twice if a key comes up again in the range.
        for(unsigned position = 0; position != materialPipelines.size(); ++position)
            if(materialPipelines[position] == key &&
               std::find(materialsToCompile.begin(), materialsToCompile.end(), position) == materialsToCompile.end())
                materialsToCompile.push_back(position);
    }

    sceneData._revision = ++sceneData._pipelinesRevision;

    if(!materialsToCompile.empty()) compileMaterials(sections.materials.range(std::span<const unsigned>{materialsToCompile}));

    MeshDataFlags layoutFlags;
    // The union is rebuilt from all stored pipelines, not just the compiled range, so an attribute
    // can also disappear from it when the last pipeline asking for it changes.
    for(const MeshDataFlags flags: sceneData._pipelineLayouts) layoutFlags |= flags;
    if(layoutFlags != sceneData._layoutFlags) {
        sceneData._layoutFlags = layoutFlags;
        // With _meshCompileFollows set, the new flags are stored but the meshes are not compiled
        // here.
        if(!_meshCompileFollows) compileMeshes();
    }

    compileDraws();
    return true;
}

}
