#pragma once
// Reading a shader's material layout from the `struct Material` declared in its fragment source.
// The renderer does it for every program it builds, the asset compiler to learn a pipeline's
// material layout without a GL context.

#include <string_view>

#include "LumaraEngine/Shaders/MaterialDefinition.h"

namespace LumaraEngine::Shaders {

// The definition named `name` from the first "struct Material" body in `source` (declarations of
// precision, type and name; see the rules in the source). Problems are warned about on the
// warning stream and never stop parsing: a source without a usable struct gives a definition
// without parameters, malformed declarations are skipped, and parameters past
// `MaterialDefinition::MaxSize` bytes are dropped.
MaterialDefinition parseMaterial(std::string_view name, std::string_view source);

}
