#pragma once
// "MeshOptimizerSceneConverter": reorders and simplifies indexed triangle meshes with
// meshoptimizer. The asset compiler creates one through the `PluginRegistry` and uses it for every
// mesh record: in place to optimise, `convert` to simplify. Linking the library
// `LumaraMeshOptimizerSceneConverter` (whole archive) registers the name.
//
// Configuration, with the defaults every instance starts from:
// - "optimizeVertexCache" (true): reorder triangles for the post-transform vertex cache;
// - "optimizeOverdraw" (true) with "optimizeOverdrawThreshold" (1.05): reorder triangle clusters
//   front to back, allowing the vertex cache to get that much worse;
// - "optimizeVertexFetch" (true): reorder vertices in the order the indices first use them;
// - "simplify" (false): `convert` first reduces the indices with `meshopt_simplify` to
//   "simplifyTargetIndexCountThreshold" (1.0) × the index count, within "simplifyTargetError"
//   (0.01, relative to the mesh's extent).
// A mesh whose triangles share vertices far more than real meshes do (sharesVerticesExcessively())
// gets the FIFO vertex cache order and is not simplified (with a warning), so that no mesh takes
// more than about linear time.

#include <cstdint>
#include <span>

#include "Base/AbstractSceneConverter.h"

namespace LumaraEngine::Trade {

class MeshOptimizerSceneConverter: public AbstractSceneConverter {
private:
    // A new mesh with 32-bit indices: simplified when "simplify" is set, optimised as configured,
    // holding only the vertices the indices use (attributes in the source's layout). Empty, with
    // an error printed, for a mesh that is not an indexed triangle list with Vector3 positions.
    std::optional<MeshData> doConvert(const MeshData& mesh) override;
    // Optimises indices and vertex order in place (vertex count and index type kept; vertices no
    // index uses go last). False, with an error printed, for a mesh that is not an indexed
    // triangle list with Vector3 positions or whose data is not mutable.
    bool doConvertInPlace(MeshData& mesh) override;
};

// Whether the triangles of `indices` (each below `vertexCount`) share their vertices so widely that
// meshoptimizer's default vertex cache optimiser and its simplifier would take more than linear
// time: the sum over the vertices of their squared triangle counts passes both 2^26 and 64 × the
// index count. Real meshes stay far below (a valence of about six per corner).
bool sharesVerticesExcessively(std::span<const std::uint32_t> indices, std::size_t vertexCount);

// Registers "MeshOptimizerSceneConverter" with its default configuration (done once when the
// library is linked whole; calling it again changes nothing).
void registerMeshOptimizerSceneConverter();

}
