#pragma once
// Building a GL mesh over buffers that hold a mesh in one of the packed layouts: every attribute
// goes to the fixed input location of the engine's vertex and skinning shaders. Used by mesh
// batches and the renderer; the caller uploads the data and sets the count.

#include "Base/GL/Buffer.h"
#include "Base/GL/Mesh.h"
#include "Base/MeshData.h"

namespace LumaraEngine {

// A GL mesh reading `mesh`'s layout from `vertexBuffer` (attributes at their offsets and stride)
// and, when the mesh is indexed and `indexBuffer` is created, its indices from `indexBuffer` at
// offset 0. A mesh with joint ids becomes a point list (one point per vertex, for the skinning
// pass). Locations: Position 0, TextureCoordinates 1 and (second set) 10, Color 2, Tangent 3,
// ObjectId 4 (integer), Normal 5, joint ids 6 and 8 (integer), weights 7 and 9, glyph attributes
// custom 4 to 9 at 0, 11, 12, 13, 14, 2; other attributes are not added. Current context required.
GL::Mesh compileMesh(const MeshData& mesh, GL::Buffer& vertexBuffer, GL::Buffer& indexBuffer);
// The same without an index buffer: the GL mesh is never indexed.
GL::Mesh compileMesh(const MeshData& mesh, GL::Buffer& vertexBuffer);

}
