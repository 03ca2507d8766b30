#include "LumaraEditor/AssetCompiler.h"

#include "LumaraEditor/AssetCompilerComponentEntry.h"

namespace LumaraEngine {

void AssetCompiler::compilePhysXComponent(ComponentEntry&) {
    /* Physics bodies are not compiled yet: the physics compile (body records, shapes and cooked
       collision meshes) is built in on its own. Until then a "physx" entry adds no component and
       leaves a component it reuses as it is. */
}

}
