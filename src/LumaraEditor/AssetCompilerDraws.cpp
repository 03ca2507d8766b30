#include "LumaraEditor/AssetCompiler.h"

#include <utility>

#include "Base/Assert.h"
#include "LumaraEditor/Data/EditorData.h"

namespace LumaraEngine {

/* Every form rebuilds the whole draw list from the pipelines section: the key and the range only
   say that something changed */

bool AssetCompiler::compileDraws() {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileDraws(_data->projectFile.sections().pipelines.range());
}

bool AssetCompiler::compileDraws(std::string_view) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileDraws(_data->projectFile.sections().pipelines.range());
}

bool AssetCompiler::compileDraws(const ValueAccessRange&) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    EditorSceneData& sceneData = *_data->sceneData;
    const ProjectFile::Sections& sections = std::as_const(_data->projectFile).sections();

    /* The sky draws the pipeline of its material as a full-screen pass when it is enabled */
    const RecordAccess sky = sections.settings["rendering/sky"];
    const bool skyEnabled = sky["enabled"].asBool();
    const std::string_view skyMaterial = sky["material"].asString();
    const std::string_view skyPipeline = skyEnabled && !skyMaterial.empty() ?
        sections.materials.subValue(skyMaterial)["pipeline"].asString() : std::string_view{};

    _maps->draws.clear();
    sceneData._draws.resize(1);

    for(const RecordAccess record: sections.pipelines.range()) {
        if(!record.value()) continue;
        const std::string_view key = record.key();
        const std::uint32_t pipeline = pipelineInstance(key);
        if(!pipeline) continue;
        const std::string_view shaderKey = record["shader"].asString();
        if(shaderKey.empty()) continue;

        const std::string_view shaderName = sections.shaders.subValue(shaderKey)["name"].asString();
        Data::Draw draw;
        if(shaderName == "Text")
            draw = Data::TextBatchDraw{pipeline, pipeline};
        else if(shaderName == "Sky" || shaderName == "Background") {
            /* Kind 0 entries stay in the list, both words 0 */
            if(!skyPipeline.empty() && skyPipeline == key)
                draw = Data::FullscreenDraw{pipeline, materialInstance(skyMaterial)};
        } else
            draw = Data::MeshBatchDraw{pipeline, pipeline};

        _maps->draws[std::string{key}] = std::uint16_t(sceneData._draws.size());
        sceneData._draws.push_back(draw);
    }

    sceneData._revision = ++sceneData._drawsRevision;
    return true;
}

}
