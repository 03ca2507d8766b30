/*
 * Translates the attribute list of a mesh into vertex buffer bindings at fixed shader locations.
 * The main function walks the attributes once: joint ids and weights are bound in groups of four,
 * while the others get their location from a lookup that can also leave them out. The index buffer
 * is attached last, and the overload without indices passes an uncreated buffer to skip that step.
 */
#include "LumaraEngine/Tools/CompileMesh.h"

#include <optional>

namespace LumaraEngine {

namespace {

/* The input location of a non-array attribute, if it is drawn */
std::optional<GLuint> attributeLocation(MeshAttribute name, std::uint32_t id) {
    switch(name) {
        case MeshAttribute::Position: return 0;
        case MeshAttribute::TextureCoordinates:
            // Only two texture coordinate sets have a location; from the third on they are left
            // out.
            if(id == 0) return 1;
            if(id == 1) return 10;
            return {};
        case MeshAttribute::Color: return 2;
        case MeshAttribute::Tangent: return 3;
        case MeshAttribute::ObjectId: return 4;
        case MeshAttribute::Normal: return 5;
        default: break;
    }
    // Custom 4 and custom 9 share locations 0 and 2 with Position and Color, so a mesh should
    // carry only one attribute of each pair.
    if(name == meshAttributeCustom(4)) return 0;
    if(name == meshAttributeCustom(5)) return 11;
    if(name == meshAttributeCustom(6)) return 12;
    if(name == meshAttributeCustom(7)) return 13;
    if(name == meshAttributeCustom(8)) return 14;
    if(name == meshAttributeCustom(9)) return 2;
    return {};
}

}

GL::Mesh compileMesh(const MeshData& mesh, GL::Buffer& vertexBuffer, GL::Buffer& indexBuffer) {
    const bool skinned = mesh.hasAttribute(MeshAttribute::JointIds);
    GL::Mesh out{skinned ? MeshPrimitive::Points : mesh.primitive()};

    // Numbers the texture coordinate sets in the order they are listed, so that order decides
    // which goes to location 1 and which to 10.
    std::uint32_t textureCoordinateSets = 0;
    for(const MeshAttributeData& attribute: mesh.attributeData()) {
        const std::size_t stride = std::size_t(attribute.stride);
        if(attribute.name == MeshAttribute::JointIds || attribute.name == MeshAttribute::Weights) {
            /* Four elements per location: the first four at 6 / 7, elements 4 to 7 at 8 / 9 */
            const GLuint first = attribute.name == MeshAttribute::JointIds ? 6 : 7;
            // The array's element format is rebuilt as a four-component one that keeps its
            // normalized flag, so one location reads four elements.
            const VertexFormat component = vertexFormatComponentFormat(attribute.format);
            const VertexFormat four = vertexFormat(component, 4, isVertexFormatNormalized(attribute.format));
            out.addVertexBuffer(vertexBuffer, attribute.offset, stride, first, four);
            // The second group starts four elements further on: with 2-byte elements at offset 32
            // it begins at 40.
            if(attribute.arraySize == 8)
                out.addVertexBuffer(vertexBuffer, attribute.offset + 4*vertexFormatSize(attribute.format), stride,
                    first + 2, four);
            continue;
        }
        const std::uint32_t id = attribute.name == MeshAttribute::TextureCoordinates ? textureCoordinateSets++ : 0;
        const std::optional<GLuint> location = attributeLocation(attribute.name, id);
        if(!location) continue;
        out.addVertexBuffer(vertexBuffer, attribute.offset, stride, *location, attribute.format);
    }

    if(mesh.isIndexed() && indexBuffer.isCreated())
        out.setIndexBuffer(indexBuffer, 0, mesh.indexType());
    return out;
}

GL::Mesh compileMesh(const MeshData& mesh, GL::Buffer& vertexBuffer) {
    // Being uncreated, this buffer fails the check before the index buffer is attached, even if
    // the mesh has indices.
    GL::Buffer noIndices{GL::NoCreate};
    return compileMesh(mesh, vertexBuffer, noIndices);
}

}
