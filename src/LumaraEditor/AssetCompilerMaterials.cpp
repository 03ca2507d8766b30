/*
 * Builds the scene's materials from the project's material records, each based on the parameter
 * definition of its pipeline. A record is first tied to its compiled pipeline, then gets or keeps
 * an index shared by the material array and the alpha-mask array, and at last has its parameters
 * filled in by type. A pipeline that is not compiled yet is compiled first, which leads back into
 * this code for the materials using it. Index 0 stands for "none" for pipelines, materials and
 * textures alike.
 */
#include "LumaraEditor/AssetCompiler.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "Base/Assert.h"
#include "LumaraEditor/Data/EditorData.h"

namespace LumaraEngine {

namespace {

// The highest index 16 bits can hold. At a size of 65535 one more material fits; at 65536 the
// index would wrap to 0, which means no material.
constexpr std::size_t MaxMaterials = 0xffff;

/* The record's array for a parameter of `count` components: a shorter array is padded with zeros,
   as the setters copy exactly `count` values */
template<class T> std::vector<T> padded(std::vector<T> values, std::size_t count) {
    // With a count of 4, the values 1 and 2 become 1, 2, 0, 0. A longer array is kept whole, and
    // the caller passes on just its first `count` values.
    if(values.size() < count) values.resize(count, T{});
    return values;
}

/* Sets a number parameter of `count` components: `one()` for a single component, else `many()`
   padded with zeros; a parameter of more than four components is left as it is */
template<class T, class One, class Many> void setNumberParam(SceneMaterial& material,
    const Shaders::MaterialDefinition& definition, int param, std::size_t count, One one, Many many)
{
    // Only the chosen callback runs, so the record's value is read either as a single number or as
    // an array.
    if(count == 1) {
        const T value = one();
        material.setParamValue(definition, param, std::span<const T>{&value, 1});
    } else if(count <= 4) {
        const std::vector<T> values = padded(many(), count);
        material.setParamValue(definition, param, std::span<const T>{values.data(), count});
    }
}

}

bool AssetCompiler::compileMaterials() {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileMaterials(_data->projectFile.sections().materials.range());
}

bool AssetCompiler::compileMaterials(std::string_view key) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileMaterials(_data->projectFile.sections().materials.rangeForKey(key));
}

// Materials that cannot be compiled are skipped and the result is still true.
bool AssetCompiler::compileMaterials(const ValueAccessRange& range) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    using DataType = Shaders::MaterialDefinition::DataType;
    EditorSceneData& sceneData = *_data->sceneData;
    const ProjectFile::Sections& sections = std::as_const(_data->projectFile).sections();

    for(const RecordAccess record: range) {
        if(!record.value()) continue;
        const std::string_view key = record.key();
        const std::string_view name = record["name"].asString();

        const RecordAccess pipelineAccess = record["pipeline"];
        // The value is read only after exists() has confirmed that there is one.
        if(!pipelineAccess.exists() || !pipelineAccess.readValue()->IsString()) {
            Warning{} << "AssetCompiler::compileMaterials():" << "While compiling material" << name << Debug::nospace
                << ": No pipeline set";
            continue;
        }
        /* A pipeline compiled for the first time compiles the materials that use it, this one
           included; an empty key names nothing to compile */
        const std::string_view pipelineKey = pipelineAccess.asString();
        const std::uint16_t pipeline = pipelineInstance(pipelineKey);
        if(!pipeline) {
            if(!pipelineKey.empty()) compilePipelines(pipelineKey);
            continue;
        }

        std::uint16_t index = materialInstance(key);
        const Shaders::MaterialDefinition& definition = sceneData._materialDefinitions[pipeline];
        if(index) {
            // A fresh material replaces the old one at the same index, so users of the index stay
            // right and no parameter value of the previous compile or pipeline remains.
            sceneData._materials[index] = SceneMaterial{pipeline, definition};
            sceneData._alphaMaterials[index] = Shaders::AlphaMaterial{};
        } else {
            if(sceneData._materials.size() > MaxMaterials) {
                Error{} << "AssetCompiler::compileMaterials(): material" << name << "exceeds the 65535 material limit, skipping it";
                continue;
            }
            index = std::uint16_t(sceneData._materials.size());
            _maps->materials[std::string{key}] = index;
            sceneData._materials.emplace_back(pipeline, definition);
            sceneData._alphaMaterials.emplace_back();
        }
        // These references are taken after the arrays have grown, as growing may move the
        // elements.
        SceneMaterial& material = sceneData._materials[index];
        Shaders::AlphaMaterial& alpha = sceneData._alphaMaterials[index];

        const RecordAccess shader = sections.pipelines.subValue(pipelineKey)["shader"];
        // Without a shader the material stays in the arrays with the values it was constructed
        // with.
        if(!shader.exists() || shader.isNull()) continue;
        const std::string_view shaderName = sections.shaders.subValue(shader.asString())["name"].asString();
        // The parameters lie in the record under the shader's name, so a pipeline with another
        // shader reads another part of the same record.
        const RecordAccess parameters = record.subValue(shaderName);

        const std::string_view alphaMaskTexture = parameters["alphaMaskTexture"].asString();
        alpha.alphaMaskTexture = textureInstance(alphaMaskTexture);
        alpha.alphaMaskThreshold = parameters["alphaMaskThreshold"].asFloat();

        bool firstSampler = true;
        // The definition drives the loop, so values in the record that it does not name are
        // ignored.
        for(std::size_t i = 0; i != definition.paramCount(); ++i) {
            const Shaders::MaterialDefinition::MaterialParamType& type = definition.paramType(i);
            const std::size_t count = type.count;
            const RecordAccess value = parameters.subValue(definition.paramName(i));
            const int param = int(i);
            switch(type.type) {
                case DataType::UnsignedInt:
                    setNumberParam<std::uint32_t>(material, definition, param, count,
                        [&]{ return value.asUnsignedInt(0); }, [&]{ return value.asUnsignedIntArray(); });
                    break;
                case DataType::Int:
                    setNumberParam<std::int32_t>(material, definition, param, count,
                        [&]{ return value.asInt(0); }, [&]{ return value.asIntArray(); });
                    break;
                case DataType::Float:
                    setNumberParam<float>(material, definition, param, count,
                        [&]{ return value.asFloat(); }, [&]{ return value.asFloatArray(); });
                    break;
                case DataType::Sampler:
                case DataType::Font: {
                    const std::string_view resourceKey = value.asString();
                    // At least one element is needed for the write to `values[0]`, even at a count
                    // of 0. With a count of 3 and texture 7 the parameter becomes 7, 0, 0.
                    std::vector<std::uint32_t> values(std::max<std::size_t>(count, 1), 0);
                    values[0] = type.type == DataType::Sampler ? textureInstance(resourceKey) : fontInstance(resourceKey);
                    material.setParamValue(definition, param, std::span<const std::uint32_t>{values});
                    /* The first texture masks a material that names no alpha-mask texture */
                    if(type.type == DataType::Sampler && firstSampler) {
                        // Cleared at the first sampler even if its texture is 0, so a later
                        // sampler never becomes the mask.
                        firstSampler = false;
                        if(!alpha.alphaMaskTexture) alpha.alphaMaskTexture = values[0];
                    }
                } break;
            }
        }
    }

    // The revision rises on each call, also when every record was skipped.
    sceneData._revision = ++sceneData._materialsRevision;
    return true;
}

}
