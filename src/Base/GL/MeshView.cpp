/*
 * Captures a mesh's draw range into a view that can then be narrowed without changing the mesh,
 * which must outlive the view.
 */
#include "Base/GL/MeshView.h"

namespace LumaraEngine::GL {

MeshView::MeshView(const Mesh& mesh):
    _mesh{&mesh}, _count{mesh.count()}, _baseVertex{mesh.baseVertex()}, _instanceCount{mesh.instanceCount()},
    _indexOffset{mesh.indexOffset()} {}

MeshView& MeshView::setIndexRange(int first) {
    // Counts from the mesh's own offset, so repeated calls don't add up: offset 100 with 2-byte
    // indices and first 6 gives 112. For a non-indexed mesh the index size is 0 and the offset
    // stays the mesh's.
    _indexOffset = _mesh->indexOffset() + std::size_t(first)*_mesh->indexTypeSize();
    return *this;
}

}
