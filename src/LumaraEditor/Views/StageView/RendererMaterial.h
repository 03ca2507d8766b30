#pragma once
// The renderer's form of a compiled material: the scene data keeps materials as packed bytes of
// their definition (`SceneMaterial`), the renderer takes `Shaders::Material` objects. Used by the
// viewport's runtime reload and its material thumbnails.

#include <cstdint>
#include <span>
#include <string_view>

#include "LumaraEngine/Shaders/Material.h"
#include "LumaraEngine/Shaders/MaterialDefinition.h"

namespace LumaraEngine {

// A material of `definition` holding the parameter values packed in `data` (laid out as
// `Shaders::Material` lays them out); parameters beyond the bytes given keep their initial values.
Shaders::Material rendererMaterial(const Shaders::MaterialDefinition& definition, std::span<const char> data);

// Whether the parameter `name` of `definition` can take the editor's own values of `count`
// components (the gizmo's colours, the font thumbnail's colours and font), as floats or as
// unsigned values. A project shader may declare these names with other types or sizes; such a
// parameter is refused with a warning naming it and the pipeline `pipeline`. A parameter the
// definition lacks is refused without one (setting it would do nothing).
bool acceptsEditorParam(const Shaders::MaterialDefinition& definition, std::string_view pipeline,
    std::string_view name, std::size_t count, bool unsignedValues);

}
