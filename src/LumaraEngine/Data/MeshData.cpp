#include "LumaraEngine/Data/MeshData.h"

#include <cstring>

#include "Base/Assert.h"

namespace LumaraEngine::Data {

namespace {
constexpr std::uint32_t fourByteAlign(std::uint32_t size) { return (size + 3) & ~3u; }
}

MeshData::Header MeshData::header() const {
    Header header;
    std::memcpy(&header, _payload, sizeof(Header));
    return header;
}

std::vector<MeshData::MeshAttributeData32> MeshData::attributeTable() const {
    const Header h = header();
    LUMARA_ASSERT(h.attributeTableSize % sizeof(MeshAttributeData32) == 0,
        "MeshData::attributeTable(): can't reinterpret" << h.attributeTableSize << "bytes as"
        << sizeof(MeshAttributeData32) << Debug::nospace << "-byte attribute entries");
    std::vector<MeshAttributeData32> table(h.attributeTableSize/sizeof(MeshAttributeData32));
    if(!table.empty()) std::memcpy(table.data(), _payload + sizeof(Header), h.attributeTableSize);
    return table;
}

std::span<const char> MeshData::vertexData() const {
    const Header h = header();
    return {_payload + sizeof(Header) + h.attributeTableSize, h.vertexDataSize};
}

std::span<const char> MeshData::indexData() const {
    const Header h = header();
    return {_payload + sizeof(Header) + h.attributeTableSize + fourByteAlign(h.vertexDataSize), h.indexDataSize};
}

std::vector<MeshAttributeData> MeshData::attributeDataCopy() const {
    std::vector<MeshAttributeData> attributes;
    for(const MeshAttributeData32& entry: attributeTable())
        attributes.emplace_back(MeshAttribute(entry.name), VertexFormat(entry.format), entry.offset, entry.vertexCount,
            entry.stride, entry.arraySize);
    return attributes;
}

void MeshData::checkNotEncoded() const {
    LUMARA_ASSERT(!isEncoded(), "Vertex or index data are compressed, decompress them first");
}

LumaraEngine::MeshData MeshData::mesh() const {
    checkNotEncoded();
    const Header h = header();
    if(h.indexCount == 0)
        return LumaraEngine::MeshData{MeshPrimitive::Triangles, DataFlags{}, vertexData(), attributeDataCopy(), h.vertexCount};
    return LumaraEngine::MeshData{MeshPrimitive::Triangles, DataFlags{}, indexData(), MeshIndexType(h.indexType),
        DataFlags{}, vertexData(), attributeDataCopy(), h.vertexCount};
}

LumaraEngine::MeshData MeshData::meshCopy() const {
    checkNotEncoded();
    const Header h = header();
    const std::span<const char> vertices = vertexData();
    std::vector<char> vertexCopy{vertices.begin(), vertices.end()};
    if(h.indexCount == 0)
        return LumaraEngine::MeshData{MeshPrimitive::Triangles, std::move(vertexCopy), attributeDataCopy(), h.vertexCount};
    const std::span<const char> indices = indexData();
    return LumaraEngine::MeshData{MeshPrimitive::Triangles, std::vector<char>{indices.begin(), indices.end()},
        MeshIndexType(h.indexType), std::move(vertexCopy), attributeDataCopy(), h.vertexCount};
}

}
