#include "LumaraEditor/AssetCompiler.h"

namespace LumaraEngine {

bool AssetCompiler::compileSettings() {
    /* The project settings are not applied yet: the settings compile (id mode, physics scene,
       app icons, rendering settings) is built in on its own, together with the editor it needs.
       Until then there is nothing that can fail. */
    return true;
}

}
