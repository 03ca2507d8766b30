#include "LumaraEditor/AssetCompiler.h"

#include "Base/Assert.h"
#include "LumaraEditor/Data/EditorData.h"

namespace LumaraEngine {

bool AssetCompiler::compileSkins() {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileSkins(_data->projectFile.sections().skins.range());
}

bool AssetCompiler::compileSkins(std::string_view key) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileSkins(_data->projectFile.sections().skins.rangeForKey(key));
}

bool AssetCompiler::compileSkins(const ValueAccessRange&) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    /* Skin records are not compiled yet: the skin compile (joint transforms of compiled objects) is
       built in on its own. Until then a range leaves the map and the scene data as they are. */
    return true;
}

}
