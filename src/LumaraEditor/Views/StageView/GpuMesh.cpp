/*
 * Uploads a MeshData's vertices and indices into GL buffers, compiles a mesh that reads them, and
 * moves such a set between objects as one unit.
 */
#include "LumaraEditor/Views/StageView/GpuMesh.h"

#include "LumaraEngine/Tools/CompileMesh.h"

namespace LumaraEngine {

GpuMesh::GpuMesh(const MeshData& mesh): _vertices{GL::Buffer::TargetHint::Array}, _hasNormals{mesh.hasAttribute(MeshAttribute::Normal)} {
    _vertices.setData(mesh.vertexData().data(), mesh.vertexData().size());
    if(mesh.isIndexed()) {
        // Both buffers start without a GL object, so a mesh without indices passes an empty index
        // buffer to compileMesh().
        _indices = GL::Buffer{GL::Buffer::TargetHint::ElementArray};
        _indices.setData(mesh.indexData().data(), mesh.indexData().size());
    }
    _mesh = compileMesh(mesh, _vertices, _indices);
    _mesh.setCount(int(mesh.isIndexed() ? mesh.indexCount() : mesh.vertexCount()));
}

GpuMesh& GpuMesh::operator=(GpuMesh&& other) noexcept {
    /* The mesh first: it refers to the buffers it replaces */
    _mesh = std::move(other._mesh);
    _vertices = std::move(other._vertices);
    _indices = std::move(other._indices);
    _hasNormals = other._hasNormals;
    return *this;
}

}
