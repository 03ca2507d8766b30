#pragma once
// `MeshView`: where one mesh of a mesh batch lies in the batch's GL mesh (an index range or a
// vertex range), kept as a plain value so that the renderer can store one per draw.

#include <cstdint>

namespace LumaraEngine {

namespace GL { class Mesh; class MeshView; }

struct MeshView {
    // The GL mesh of the batch that made the view; null in a default view.
    GL::Mesh* _mesh = nullptr;
    // Indices to draw (indexed GL mesh) or vertices (non-indexed).
    std::uint32_t _count = 0;
    // First vertex (non-indexed GL mesh), 0 when indexed.
    std::uint32_t _baseVertex = 0;
    // Byte offset of the first index in the index buffer (indexed GL mesh), 0 otherwise.
    std::uint32_t _indexOffset = 0;

    // A GL view of `*_mesh` drawing this range once. Aborts with
    // "MeshView: Cannot convert to Gfx::MeshView, _mesh is nullptr" for a default view.
    operator GL::MeshView() const;
};

}
