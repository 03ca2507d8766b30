#pragma once
// Moving one vertex attribute from a source mesh into the same attribute of an existing
// destination mesh while changing its representation (cast, pack, unpack, byte copy), and three
// whole-mesh operations: normals, tangents, strips and fans to triangle lists. The packed layouts
// (pack, unpack, clone) and the scene import are built from them.
//
// Every attribute function takes (source, destination, attribute name, id), where the id counts
// attributes of the same name (id 1 of TextureCoordinates is the second set). Source and
// destination are viewed with the function's types; a stored format that does not match aborts.
// Conversions run over the source's vertices; the destination must have at least as many.

#include <cstdint>

#include "Base/MathTypes.h"
#include "Base/MeshData.h"

namespace LumaraEngine::MeshTools {

// Each component converted as a number (no normalization). Instantiated for
// Vector2 and Vector3 of int8, uint8, int16 and uint16 to Vector2 / Vector3 (floats);
// Vector4ub and Vector4ui to Vector4us (a 32-bit value keeps its low 16 bits);
// Color3 to Color4 (alpha set to 1).
template<class From, class To> void castAttribute(const MeshData& source, MeshData& destination, MeshAttribute name, std::uint32_t id);

// Array attributes (vertices × elements), element by element as numbers. Instantiated for
// uint8 and uint32 elements to uint16. Aborts with "MeshTools::castArrayAttribute(): can't cast
// <name> to smaller size (would cause loss of data) {v, e} -> {v, e}" when the destination has
// fewer vertices or elements; a larger destination gets only the source's part written.
template<class From, class To> void castArrayAttribute(const MeshData& source, MeshData& destination, MeshAttribute name, std::uint32_t id);

// Normalized integers to floats. Instantiated for Vector2, Vector3 and Vector4 of int8, uint8,
// int16 and uint16 to the float vector of the same size, and for Vector3ub and Vector3us to
// Vector4 (the fourth component set to 1).
template<class From, class To> void unpackAttribute(const MeshData& source, MeshData& destination, MeshAttribute name, std::uint32_t id);

// Floats to normalized integers (rounded). Instantiated for Vector3 to Vector3s and for Vector4
// to Vector4s and Vector4us.
template<class From, class To> void packAttribute(const MeshData& source, MeshData& destination, MeshAttribute name, std::uint32_t id);

// Float array elements to normalized integers, element by element. Instantiated for float to
// uint16. Aborts like castArrayAttribute with "MeshTools::packArrayAttribute(): can't pack".
template<class From, class To> void packArrayAttribute(const MeshData& source, MeshData& destination, MeshAttribute name, std::uint32_t id);

// Normalized integer array elements to floats. Instantiated for uint8 and uint16 to float.
// Aborts like castArrayAttribute with "MeshTools::unpackArrayAttribute(): can't unpack".
template<class From, class To> void unpackArrayAttribute(const MeshData& source, MeshData& destination, MeshAttribute name, std::uint32_t id);

// Copies the attribute's bytes vertex by vertex whatever the formats: the first source-size bytes
// of the first source-count vertices. Aborts with "MeshTools::copyAttribute(): can't copy <name>
// to smaller size (would cause loss of data) {v, b} -> {v, b}" when the destination has fewer
// vertices or fewer bytes per vertex.
void copyAttribute(const MeshData& source, MeshData& destination, MeshAttribute name, std::uint32_t id);

// Overwrites the Normal attribute: smooth normals over the indexed triangles (the first
// index count / 3 × 3 indices), flat normals over the first vertex count / 3 × 3 vertices of a
// non-indexed mesh (later vertices keep theirs). Needs Vector3 positions and normals and
// triangles; aborts otherwise.
void generateNormals(MeshData& mesh);

// Overwrites the Tangent attribute (Vector4: direction and handedness sign ±1) from positions,
// normals and the first texture coordinate set; tangents are unit length and orthogonal to the
// normals. Needs Vector3 positions and normals, Vector2 texture coordinates, Vector4 tangents and
// triangles, checked in that order; aborts otherwise, and when the tangent space generation fails
// (an index beyond the vertices).
void generateTangents(MeshData& mesh);

// The mesh as a triangle list: a triangle list is returned unchanged; otherwise an indexed mesh
// is first de-indexed, then strips and fans become an indexed list (`MeshTools::generateIndices`).
MeshData convertToTriangles(MeshData&& mesh);

}
