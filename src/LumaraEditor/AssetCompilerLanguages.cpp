#include "LumaraEditor/AssetCompiler.h"

#include "Base/Assert.h"
#include "LumaraEditor/Data/EditorData.h"

namespace LumaraEngine {

bool AssetCompiler::compileLanguages() {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileLanguages(_data->projectFile.sections().languages.range());
}

bool AssetCompiler::compileLanguages(std::string_view key) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileLanguages(_data->projectFile.sections().languages.rangeForKey(key));
}

bool AssetCompiler::compileLanguages(const ValueAccessRange&) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    /* Language records are not compiled yet: the language compile (language data and term links) is
       built in on its own. Until then a range leaves the map and the scene data as they are. */
    return true;
}

}
