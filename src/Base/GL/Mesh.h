#pragma once
// A vertex array object with what a draw needs: primitive, vertex or index count, base vertex,
// instance count, vertex attributes read from buffers and an optional index buffer. The buffers
// are referenced, never owned or filled: keep them alive as long as the mesh. Drawn through
// AbstractShaderProgram::draw(). Move-only; deleted with the object.

#include <cstddef>

#include "Base/GL/Buffer.h"
#include "Base/MeshData.h"
#include "Base/VertexFormat.h"

namespace LumaraEngine::GL {

// The GL primitive of a mesh primitive (Triangles → GL_TRIANGLES); aborts for Instances.
GLenum meshPrimitive(MeshPrimitive primitive);
// The GL index type (UnsignedShort → GL_UNSIGNED_SHORT).
GLenum meshIndexType(MeshIndexType type);

class Mesh {
public:
    // How an integer vertex format reaches the shader.
    enum class AttributeKind {
        // Float formats and normalized integers as floats, other integers as integers (ivec/uvec).
        Default,
        // Integers converted to floats without normalization.
        IntegerAsFloat,
    };

    explicit Mesh(NoCreateT) noexcept {}
    // Creates the vertex array (current context required).
    explicit Mesh(MeshPrimitive primitive = MeshPrimitive::Triangles);
    ~Mesh();
    Mesh(Mesh&& other) noexcept;
    Mesh& operator=(Mesh&& other) noexcept;
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    GLuint id() const { return _id; }
    bool isCreated() const { return _id != 0; }

    MeshPrimitive primitive() const { return _primitive; }
    Mesh& setPrimitive(MeshPrimitive primitive) { _primitive = primitive; return *this; }
    // Vertices to draw, or indices when indexed.
    int count() const { return _count; }
    Mesh& setCount(int count) { _count = count; return *this; }
    int baseVertex() const { return _baseVertex; }
    Mesh& setBaseVertex(int baseVertex) { _baseVertex = baseVertex; return *this; }
    int instanceCount() const { return _instanceCount; }
    Mesh& setInstanceCount(int count) { _instanceCount = count; return *this; }

    // Reads attribute `location` from `buffer`: the first value at byte `offset`, the next after
    // `stride` bytes; `divisor` > 0 makes it per instance.
    Mesh& addVertexBuffer(Buffer& buffer, std::size_t offset, std::size_t stride, GLuint location,
        VertexFormat format, AttributeKind kind = AttributeKind::Default, GLuint divisor = 0);
    // Uses `buffer` as the index buffer, indices of `type` from byte `offset`.
    Mesh& setIndexBuffer(Buffer& buffer, std::size_t offset, MeshIndexType type);

    bool isIndexed() const { return _indexed; }
    MeshIndexType indexType() const { return _indexType; }
    // Bytes of one index; 0 when not indexed.
    std::uint32_t indexTypeSize() const;
    // Byte offset of the first index in the index buffer.
    std::size_t indexOffset() const { return _indexOffset; }

    // Binds the vertex array (drawing does this itself).
    void bind() const;

private:
    GLuint _id = 0;
    MeshPrimitive _primitive = MeshPrimitive::Triangles;
    int _count = 0, _baseVertex = 0, _instanceCount = 1;
    bool _indexed = false;
    MeshIndexType _indexType = MeshIndexType::UnsignedInt;
    std::size_t _indexOffset = 0;
};

}
