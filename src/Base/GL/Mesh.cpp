/*
 * Translates the engine's primitive, index and vertex formats to GL enums and records vertex and
 * index buffers in a vertex array object. addVertexBuffer() is called for each attribute and
 * setIndexBuffer() at most once per index buffer in use; bind() then restores the whole setup in
 * one call. The mesh stores no reference to the Buffer objects it is given, only the GL state that
 * names them.
 */
#include "Base/GL/Mesh.h"

#include <utility>

#include "Base/Assert.h"

namespace LumaraEngine::GL {

GLenum meshPrimitive(MeshPrimitive primitive) {
    switch(primitive) {
        case MeshPrimitive::Points: return GL_POINTS;
        case MeshPrimitive::Lines: return GL_LINES;
        case MeshPrimitive::LineLoop: return GL_LINE_LOOP;
        case MeshPrimitive::LineStrip: return GL_LINE_STRIP;
        case MeshPrimitive::Triangles: return GL_TRIANGLES;
        case MeshPrimitive::TriangleStrip: return GL_TRIANGLE_STRIP;
        case MeshPrimitive::TriangleFan: return GL_TRIANGLE_FAN;
        default: break;
    }
    // Primitives without a case above have no GL counterpart here and end in the assertion.
    LUMARA_ASSERT(false, "GL::meshPrimitive(): unsupported primitive" << std::uint32_t(primitive));
    return GL_POINTS;
}

GLenum meshIndexType(MeshIndexType type) {
    switch(type) {
        case MeshIndexType::UnsignedByte: return GL_UNSIGNED_BYTE;
        case MeshIndexType::UnsignedShort: return GL_UNSIGNED_SHORT;
        case MeshIndexType::UnsignedInt: return GL_UNSIGNED_INT;
    }
    LUMARA_ASSERT(false, "GL::meshIndexType(): invalid type" << std::uint32_t(type));
    return GL_UNSIGNED_INT;
}

namespace {

// Tells how GL should fetch one component: its type, whether integers are scaled to a unit range,
// and whether the data are plain integers that a shader may read as such.
struct AttributeFormat {
    GLenum type;
    bool normalized;
    bool integral;
};

AttributeFormat attributeFormat(VertexFormat format) {
    // Reducing the format to its component type lets vectors share the cases of their scalar; the
    // component count is passed to GL separately.
    const VertexFormat component = vertexFormatComponentFormat(format);
    const bool normalized = isVertexFormatNormalized(format);
    switch(component) {
        case VertexFormat::Float: return {GL_FLOAT, false, false};
        case VertexFormat::Half: return {GL_HALF_FLOAT, false, false};
        case VertexFormat::Double: return {GL_DOUBLE, false, false};
        case VertexFormat::UnsignedByte: case VertexFormat::UnsignedByteNormalized:
            // Normalized and integral exclude each other. A normalized byte of 255 reaches the
            // shader as 1.0, while a plain one can stay the integer 255.
            return {GL_UNSIGNED_BYTE, normalized, !normalized};
        case VertexFormat::Byte: case VertexFormat::ByteNormalized:
            return {GL_BYTE, normalized, !normalized};
        case VertexFormat::UnsignedShort: case VertexFormat::UnsignedShortNormalized:
            return {GL_UNSIGNED_SHORT, normalized, !normalized};
        case VertexFormat::Short: case VertexFormat::ShortNormalized:
            return {GL_SHORT, normalized, !normalized};
        case VertexFormat::UnsignedInt: return {GL_UNSIGNED_INT, false, true};
        case VertexFormat::Int: return {GL_INT, false, true};
        default: break;
    }
    LUMARA_ASSERT(false, "GL::Mesh::addVertexBuffer(): unsupported vertex format" << format);
    return {};
}

}

Mesh::Mesh(MeshPrimitive primitive): _primitive{primitive} {
    glGenVertexArrays(1, &_id);
    // The first bind turns the reserved name into a vertex array object.
    glBindVertexArray(_id);
}

Mesh::~Mesh() {
    if(_id) glDeleteVertexArrays(1, &_id);
}

Mesh::Mesh(Mesh&& other) noexcept:
    _id{std::exchange(other._id, 0)}, _primitive{other._primitive}, _count{other._count},
    _baseVertex{other._baseVertex}, _instanceCount{other._instanceCount}, _indexed{other._indexed},
    _indexType{other._indexType}, _indexOffset{other._indexOffset} {}

Mesh& Mesh::operator=(Mesh&& other) noexcept {
    std::swap(_id, other._id);
    std::swap(_primitive, other._primitive);
    std::swap(_count, other._count);
    std::swap(_baseVertex, other._baseVertex);
    std::swap(_instanceCount, other._instanceCount);
    std::swap(_indexed, other._indexed);
    std::swap(_indexType, other._indexType);
    std::swap(_indexOffset, other._indexOffset);
    return *this;
}

Mesh& Mesh::addVertexBuffer(Buffer& buffer, std::size_t offset, std::size_t stride, GLuint location,
    VertexFormat format, AttributeKind kind, GLuint divisor)
{
    const AttributeFormat attribute = attributeFormat(format);
    const GLint components = GLint(vertexFormatComponentCount(format));
    glBindVertexArray(_id);
    glBindBuffer(GL_ARRAY_BUFFER, buffer.id());
    glEnableVertexAttribArray(location);
    // With a buffer bound to GL_ARRAY_BUFFER, GL takes this pointer as a byte offset into it, not
    // as an address.
    const void* pointer = reinterpret_cast<const void*>(offset);
    if(attribute.integral && kind == AttributeKind::Default)
        glVertexAttribIPointer(location, components, attribute.type, GLsizei(stride), pointer);
    else
        glVertexAttribPointer(location, components, attribute.type, attribute.normalized ? GL_TRUE : GL_FALSE,
            GLsizei(stride), pointer);
    // A new vertex array starts with divisor 0, which advances per vertex. With a divisor of 1 the
    // attribute advances once per instance.
    if(divisor) glVertexAttribDivisor(location, divisor);
    // The attribute recorded its buffer in the pointer call above, so clearing this binding does
    // not detach it.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    checkError("GL::Mesh::addVertexBuffer()");
    return *this;
}

Mesh& Mesh::setIndexBuffer(Buffer& buffer, std::size_t offset, MeshIndexType type) {
    // The index buffer binding belongs to the vertex array, so the array must be bound first or
    // another mesh would receive it. It stays bound afterwards, and a later bind to the element
    // array target would replace this mesh's index buffer.
    glBindVertexArray(_id);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer.id());
    _indexed = true;
    _indexType = type;
    _indexOffset = offset;
    return *this;
}

std::uint32_t Mesh::indexTypeSize() const {
    return _indexed ? meshIndexTypeSize(_indexType) : 0;
}

void Mesh::bind() const { glBindVertexArray(_id); }

}
