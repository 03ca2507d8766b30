#include "LumaraEditor/AssetCompiler.h"

#include "Base/Assert.h"
#include "LumaraEditor/Data/EditorData.h"

namespace LumaraEngine {

bool AssetCompiler::compileImages() {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileImages(_data->projectFile.sections().images.range());
}

bool AssetCompiler::compileImages(std::string_view key) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileImages(_data->projectFile.sections().images.rangeForKey(key));
}

bool AssetCompiler::compileImages(const ValueAccessRange&) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    /* Image records are not compiled yet: the image compile (decoded images and their compression
       jobs) is built in on its own. Until then a range leaves the map and the scene data as they
       are. */
    return true;
}

}
