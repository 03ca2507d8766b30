#include "LumaraEditor/AssetCompiler.h"

#include "LumaraEditor/AssetCompilerComponentEntry.h"

namespace LumaraEngine {

void AssetCompiler::compileAnimationComponent(ComponentEntry&) {
    /* Animation components are not compiled yet: their compile (playback settings, targets and
       retargeting) is built in on its own. Until then an "animation" entry adds no component and
       leaves a component it reuses as it is. */
}

}
