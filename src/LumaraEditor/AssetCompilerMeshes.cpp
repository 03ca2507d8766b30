#include "LumaraEditor/AssetCompiler.h"

#include "Base/Assert.h"
#include "LumaraEditor/Data/EditorData.h"

namespace LumaraEngine {

bool AssetCompiler::compileMeshes() {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileMeshes(_data->projectFile.sections().meshes.range());
}

bool AssetCompiler::compileMeshes(std::string_view key) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileMeshes(_data->projectFile.sections().meshes.rangeForKey(key));
}

bool AssetCompiler::compileMeshes(const ValueAccessRange&) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    /* Mesh records are not compiled yet: the mesh compile (linked meshes in the pipelines' layout,
       optimised, with bounding spheres) is built in on its own. Until then a range leaves the map
       and the scene data as they are. */
    return true;
}

}
