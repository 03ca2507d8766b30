#pragma once
// `GpuMesh`: a GL mesh together with the vertex and index buffers it reads, compiled from a
// `MeshData` with the engine's attribute locations (position 0, colour 2, normal 5, ...). The
// viewport's gizmo and overlay meshes are these. Move-only; a current GL context is required to
// compile.

#include "Base/GL/Buffer.h"
#include "Base/GL/Mesh.h"
#include "Base/MeshData.h"

namespace LumaraEngine {

class GpuMesh {
public:
    // An empty mesh without GL objects.
    GpuMesh() noexcept = default;
    // Uploads the mesh's vertices (and indices) and sets the draw count: the index count of an
    // indexed mesh, else the vertex count.
    explicit GpuMesh(const MeshData& mesh);

    GpuMesh(GpuMesh&&) noexcept = default;
    GpuMesh& operator=(GpuMesh&&) noexcept;

    const GL::Mesh& mesh() const { return _mesh; }
    bool hasNormals() const { return _hasNormals; }

private:
    /* Buffers before the mesh: the mesh refers to them */
    GL::Buffer _vertices{GL::NoCreate};
    GL::Buffer _indices{GL::NoCreate};
    GL::Mesh _mesh{GL::NoCreate};
    bool _hasNormals = false;
};

}
