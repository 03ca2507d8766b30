#pragma once
// `Data::Id`: the stable 16-bit handle of a scene object or of a component. The scene graph and
// every component manager hand ids out and map them to storage indices; an object or component
// keeps its id while its index changes. A distinct type, so that id and index overloads differ.

#include <cstdint>

#include "Base/Debug.h"

namespace LumaraEngine::Data {

// Construct with `Id{7}`, read the number with `std::uint16_t(id)`. Object id 0 is the scene root.
enum class Id: std::uint16_t {};

// Prints "Id(7)".
Debug& operator<<(Debug& debug, Id id);
inline Debug& operator<<(Debug&& debug, Id id) { return debug << id; }

}
