#pragma once
// Appending meshes to a mesh in place: the destination keeps its arrays (grown, not rebuilt) and
// its attribute layout, and the other meshes are concatenated behind its own data. Mesh batches
// append through it so that adding a mesh does not copy every mesh already held.

#include "Base/MeshData.h"
#include "Base/MeshTools.h"

namespace LumaraEngine {

// Concatenates `meshes` into `destination`'s interleaved layout, reusing and growing its index and
// vertex arrays: list the destination itself first to append the others behind its own data (its
// bytes stay where they are; each later mesh's indices are offset by the vertices before it).
// The result has 32-bit indices when any mesh is indexed. Aborts with
// "concatenateAppend(): no meshes passed" on an empty list, when the destination appears at
// another place than first, and with the concatenation's own "concatenateAppend():" messages on
// mismatched primitives or attribute formats.
void concatenateAppend(MeshData& destination, MeshTools::MeshList meshes);

}
