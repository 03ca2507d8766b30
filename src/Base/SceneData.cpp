/*
 * Answers per-object queries by scanning the optional scene fields from start to end on each call.
 */
#include "Base/SceneData.h"

namespace LumaraEngine::Trade {

std::vector<std::uint32_t> SceneData::childrenFor(std::int64_t parent) const {
    std::vector<std::uint32_t> out;
    if(!parents) return out;
    for(const auto& [object, objectParent]: *parents)
        if(objectParent == parent) out.push_back(object);
    return out;
}

// The first match wins; an absent field and an object without an entry both give nothing.
std::optional<SceneObjectTrs> SceneData::translationRotationScalingFor(std::uint32_t object) const {
    if(!translationsRotationsScalings) return std::nullopt;
    for(const SceneObjectTrs& trs: *translationsRotationsScalings)
        if(trs.object == object) return trs;
    return std::nullopt;
}

}
