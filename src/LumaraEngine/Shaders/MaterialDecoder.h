#pragma once
// Generating the GLSL that unpacks one material from the renderer's materials texture into a local
// `Material mat`. The renderer splices it into a fragment source at the "decoder" tag; the shader
// library provides the helpers it calls (materialCoordinate, uintToVec4u, uintToColor4ub,
// uvec2ToUint).

#include <optional>
#include <string>

#include "LumaraEngine/Shaders/MaterialDefinition.h"

namespace LumaraEngine::Shaders {

// The decoder for `definition`: reads the texels of material `matIndex` from the sampler
// `materials` word by word. A layout the decoder cannot read (a colour or a parameter that does
// not fit into what is left of a 32-bit word, a sampler with more than one component, more than
// `MaterialDefinition::MaxSize` bytes) prints an error and gives nothing: that shader cannot be
// built.
std::optional<std::string> getDecoderForMaterial(const MaterialDefinition& definition);

}
