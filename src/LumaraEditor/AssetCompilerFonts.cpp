#include "LumaraEditor/AssetCompiler.h"

#include "Base/Assert.h"
#include "LumaraEditor/Data/EditorData.h"

namespace LumaraEngine {

bool AssetCompiler::compileFonts() {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileFonts(_data->projectFile.sections().fonts.range());
}

bool AssetCompiler::compileFonts(std::string_view key) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileFonts(_data->projectFile.sections().fonts.rangeForKey(key));
}

bool AssetCompiler::compileFonts(const ValueAccessRange&) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    /* Font records are not compiled yet: the font compile (font data built by a worker job and
       cached) is built in on its own. Until then a range leaves the map and the scene data as they
       are. */
    return true;
}

}
