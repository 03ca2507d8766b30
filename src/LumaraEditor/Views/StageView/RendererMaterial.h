#pragma once
// The renderer's form of a compiled material: the scene data keeps materials as packed bytes of
// their definition (`SceneMaterial`), the renderer takes `Shaders::Material` objects. Used by the
// viewport's runtime reload and its material thumbnails.

#include <span>

#include "LumaraEngine/Shaders/Material.h"
#include "LumaraEngine/Shaders/MaterialDefinition.h"

namespace LumaraEngine {

// A material of `definition` holding the parameter values packed in `data` (laid out as
// `Shaders::Material` lays them out); parameters beyond the bytes given keep their initial values.
Shaders::Material rendererMaterial(const Shaders::MaterialDefinition& definition, std::span<const char> data);

}
