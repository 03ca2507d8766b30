#include "LumaraEditor/AssetCompiler.h"

#include "Base/Assert.h"
#include "LumaraEditor/Data/EditorData.h"

namespace LumaraEngine {

bool AssetCompiler::compileMaterials() {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileMaterials(_data->projectFile.sections().materials.range());
}

bool AssetCompiler::compileMaterials(std::string_view key) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileMaterials(_data->projectFile.sections().materials.rangeForKey(key));
}

bool AssetCompiler::compileMaterials(const ValueAccessRange&) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    /* Material records are not compiled yet: the material compile (parameter blocks of the
       pipelines' definitions) is built in on its own. Until then a range leaves the map and the
       scene data as they are. */
    return true;
}

}
