#include "LumaraEditor/AssetCompiler.h"

#include "Base/Assert.h"
#include "LumaraEditor/Data/EditorData.h"

namespace LumaraEngine {

bool AssetCompiler::compilePipelines() {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compilePipelines(_data->projectFile.sections().pipelines.range());
}

bool AssetCompiler::compilePipelines(std::string_view key) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compilePipelines(_data->projectFile.sections().pipelines.rangeForKey(key));
}

bool AssetCompiler::compilePipelines(const ValueAccessRange&) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    /* Pipeline records are not compiled yet: the pipeline compile (pipeline states, material
       definitions and the draw list) is built in on its own. Until then a range leaves the map and
       the scene data as they are. */
    return true;
}

}
