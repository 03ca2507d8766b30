#include "LumaraEditor/AssetCompiler.h"

#include "Base/Assert.h"
#include "LumaraEditor/Data/EditorData.h"

namespace LumaraEngine {

bool AssetCompiler::compileTextures() {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileTextures(_data->projectFile.sections().textures.range());
}

bool AssetCompiler::compileTextures(std::string_view key) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileTextures(_data->projectFile.sections().textures.rangeForKey(key));
}

bool AssetCompiler::compileTextures(const ValueAccessRange&) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    /* Texture records are not compiled yet: the texture compile (sampler records over compiled
       images) is built in on its own. Until then a range leaves the map and the scene data as they
       are. */
    return true;
}

}
