#pragma once
// A range of a Mesh to draw: its own count, base vertex, first index and instance count over the
// mesh's vertex array. Mesh batches hand out one per packed mesh; multi-draw takes a list of them.

#include <cstddef>

#include "Base/GL/Mesh.h"

namespace LumaraEngine::GL {

class MeshView {
public:
    // The whole range of `mesh` as it is now (count, base vertex, index offset, instances).
    explicit MeshView(const Mesh& mesh);

    const Mesh& mesh() const { return *_mesh; }
    int count() const { return _count; }
    MeshView& setCount(int count) { _count = count; return *this; }
    int baseVertex() const { return _baseVertex; }
    MeshView& setBaseVertex(int baseVertex) { _baseVertex = baseVertex; return *this; }
    // Indexed meshes: start at index `first` of the mesh's index buffer range.
    MeshView& setIndexRange(int first);
    // Byte offset of the first index in the index buffer.
    std::size_t indexOffset() const { return _indexOffset; }
    int instanceCount() const { return _instanceCount; }
    MeshView& setInstanceCount(int count) { _instanceCount = count; return *this; }

private:
    const Mesh* _mesh;
    int _count, _baseVertex, _instanceCount;
    std::size_t _indexOffset;
};

}
