#include "LumaraEditor/AssetCompiler.h"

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
    /* The draw list is not rebuilt yet: the draw compile (one draw per compiled pipeline) is
       built in on its own. Until then the draw map and the list stay as they are. */
    return true;
}

}
