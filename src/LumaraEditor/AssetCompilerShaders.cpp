#include "LumaraEditor/AssetCompiler.h"

#include "Base/Assert.h"
#include "LumaraEditor/Data/EditorData.h"

namespace LumaraEngine {

bool AssetCompiler::compileShaders() {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileShaders(_data->projectFile.sections().shaders.range());
}

bool AssetCompiler::compileShaders(std::string_view key) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileShaders(_data->projectFile.sections().shaders.rangeForKey(key));
}

bool AssetCompiler::compileShaders(const ValueAccessRange&) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    /* Shader records are not compiled yet: the shader compile (sources and includes into shader
       chunk records) is built in on its own. Until then a range leaves the map and the scene data
       as they are. */
    return true;
}

}
