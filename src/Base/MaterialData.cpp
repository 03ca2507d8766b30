/*
 * Derives a material's alpha mode and mask cutoff from its named attributes.
 */
#include "Base/MaterialData.h"

namespace LumaraEngine::Trade {

MaterialAlphaMode MaterialData::alphaMode() const {
    if(findAttribute<bool>(MaterialAttribute::AlphaBlend).value_or(false)) return MaterialAlphaMode::Blend;
    // Presence alone decides here, so a cutoff of 0 still selects Mask.
    if(hasAttribute(MaterialAttribute::AlphaMask)) return MaterialAlphaMode::Mask;
    return MaterialAlphaMode::Opaque;
}

float MaterialData::alphaMask() const {
    return findAttribute<float>(MaterialAttribute::AlphaMask).value_or(0.5f);
}

}
