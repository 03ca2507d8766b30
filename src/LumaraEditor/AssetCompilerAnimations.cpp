#include "LumaraEditor/AssetCompiler.h"

#include "Base/Assert.h"
#include "LumaraEditor/Data/EditorData.h"

namespace LumaraEngine {

bool AssetCompiler::compileAnimations() {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileAnimations(_data->projectFile.sections().animations.range());
}

bool AssetCompiler::compileAnimations(std::string_view key) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileAnimations(_data->projectFile.sections().animations.rangeForKey(key));
}

bool AssetCompiler::compileAnimations(const ValueAccessRange&) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    /* Animation records are not compiled yet: the animation compile (animation records targeting
       compiled objects) is built in on its own. Until then a range leaves the map and the scene
       data as they are. */
    return true;
}

}
