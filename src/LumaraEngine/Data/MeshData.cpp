/*
 * Validates a packed mesh payload once, up front, and then hands out views or copies of it without
 * further bounds checks. read() runs damage() first, and only a payload that passes becomes a
 * reader. Every accessor re-reads the header from the payload and derives region positions from
 * its sizes, so the arithmetic in damage(), vertexData() and indexData() must stay in step. mesh()
 * and meshCopy() build on those accessors and refuse encoded data, whose attribute ranges and
 * indices damage() leaves unchecked.
 */
#include "LumaraEngine/Data/MeshData.h"

#include <cstring>

#include "Base/Assert.h"
#include "Base/Debug.h"
#include "Base/Format.h"

namespace LumaraEngine::Data {

namespace {
// Rounds up to a multiple of 4: 13 gives 16, 12 stays 12. Working in 64 bits keeps a size near the
// 32-bit limit from wrapping to 0.
constexpr std::uint64_t alignedToFour(std::uint64_t size) { return (size + 3) & ~std::uint64_t{3}; }

// Copies the bytes out instead of casting the pointer, because a payload may start at any address
// and T may need stricter alignment.
template<class T> T loadAt(const char* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}
}

/* What is wrong with a mesh payload, or nothing when every region and attribute lies inside it */
std::optional<std::string> MeshData::damage(std::span<const char> payload) {
    // Has to come first: header() copies all its bytes without looking at the payload's size.
    if(payload.size() < sizeof(Header)) return format("smaller than its {}-byte header", sizeof(Header));
    const MeshData reader{payload};
    const Header h = reader.header();
    // The product is taken in 64 bits, since 214748365 attributes of 20 bytes would wrap to 4 in
    // 32 bits. Equality also makes the division in attributeTable() exact.
    if(std::uint64_t(h.attributeCount)*sizeof(MeshAttributeData32) != h.attributeTableSize)
        return format("an attribute table of {} bytes does not hold {} attributes of {} bytes",
            h.attributeTableSize, h.attributeCount, sizeof(MeshAttributeData32));
    const std::uint64_t size = sizeof(Header) + std::uint64_t(h.attributeTableSize) +
        alignedToFour(h.vertexDataSize) + alignedToFour(h.indexDataSize);
    // The regions must add up to exactly the stated total, but the payload itself may be longer;
    // bytes after the total are ignored.
    if(size != h.totalSize || size > payload.size())
        return format("its header, attribute table, {} vertex bytes and {} index bytes take {} bytes, its header says {}",
            h.vertexDataSize, h.indexDataSize, size, h.totalSize);

    const bool verticesEncoded = h.flags & VertexDataEncoded;
    const std::vector<MeshAttributeData32> table = reader.attributeTable();
    for(std::size_t i = 0; i != table.size(); ++i) {
        const MeshAttributeData32& entry = table[i];
        if(!isVertexFormatKnown(VertexFormat(entry.format)) || entry.vertexCount != h.vertexCount)
            return format("attribute {} has format {} and {} vertices of {}", i, entry.format, entry.vertexCount, h.vertexCount);
        /* Encoded vertex bytes are checked when they are decoded */
        if(verticesEncoded || !h.vertexCount) continue;
        // The stride is signed, so the last vertex can lie before the first. With 3 vertices,
        // stride -12, offset 24 and a 12-byte format, last is -24, begin is 0 and end is 36. The
        // zero vertex count skipped above would make the subtraction wrap.
        const std::int64_t last = std::int64_t(h.vertexCount - 1)*entry.stride;
        const std::int64_t begin = std::int64_t(entry.offset) + std::min<std::int64_t>(0, last);
        const std::int64_t end = std::int64_t(entry.offset) + std::max<std::int64_t>(0, last) +
            std::int64_t(vertexFormatSize(VertexFormat(entry.format)))*(entry.arraySize ? entry.arraySize : 1);
        if(begin < 0 || end > std::int64_t(h.vertexDataSize))
            return format("attribute {} reaches past the {} vertex bytes", i, h.vertexDataSize);
    }

    // A mesh without indices is done here, so its index type is not examined.
    if(!h.indexCount) return std::nullopt;
    const MeshIndexType type = MeshIndexType(h.indexType);
    if(type != MeshIndexType::UnsignedByte && type != MeshIndexType::UnsignedShort && type != MeshIndexType::UnsignedInt)
        return format("invalid index type {}", h.indexType);
    /* Encoded index bytes are checked when they are decoded */
    if(h.flags & IndexDataEncoded) return std::nullopt;
    const std::uint32_t indexSize = meshIndexTypeSize(type);
    // The index loop below reads indexCount entries without a bounds check and relies on this
    // equality.
    if(std::uint64_t(h.indexCount)*indexSize != h.indexDataSize)
        return format("{} index bytes do not hold {} indices of {} bytes", h.indexDataSize, h.indexCount, indexSize);
    const char* const indices = reader.indexData().data();
    for(std::size_t i = 0; i != h.indexCount; ++i) {
        const std::uint32_t index =
            type == MeshIndexType::UnsignedByte ? loadAt<std::uint8_t>(indices + i) :
            type == MeshIndexType::UnsignedShort ? loadAt<std::uint16_t>(indices + 2*i) :
            loadAt<std::uint32_t>(indices + 4*i);
        // With zero vertices every index fails here, so an unencoded indexed mesh needs at least
        // one vertex.
        if(index >= h.vertexCount) return format("index {} is {} with {} vertices", i, index, h.vertexCount);
    }
    return std::nullopt;
}

std::optional<MeshData> MeshData::read(std::span<const char> payload) {
    if(const std::optional<std::string> problem = damage(payload)) {
        Error{} << "Data::MeshData::read(): damaged mesh payload of" << payload.size() << "bytes:" << *problem;
        return std::nullopt;
    }
    return MeshData{payload};
}

MeshData::Header MeshData::header() const {
    return loadAt<Header>(_payload.data());
}

std::vector<MeshData::MeshAttributeData32> MeshData::attributeTable() const {
    const Header h = header();
    std::vector<MeshAttributeData32> table(h.attributeTableSize/sizeof(MeshAttributeData32));
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes.
    if(!table.empty()) std::memcpy(table.data(), _payload.data() + sizeof(Header), table.size()*sizeof(MeshAttributeData32));
    return table;
}

std::span<const char> MeshData::vertexData() const {
    const Header h = header();
    return _payload.subspan(sizeof(Header) + h.attributeTableSize, h.vertexDataSize);
}

// Starts after the padded vertex bytes, yet returns its own unpadded size. With two attributes and
// 30 vertex bytes the indices begin at 52 + 40 + 32 = 124.
std::span<const char> MeshData::indexData() const {
    const Header h = header();
    return _payload.subspan(sizeof(Header) + h.attributeTableSize + alignedToFour(h.vertexDataSize), h.indexDataSize);
}

// Offsets stay relative to the start of the vertex bytes, so the same attributes fit both the view
// in mesh() and the copy in meshCopy().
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
    // The index count decides here, not the index type, which holds a value even for a mesh
    // without indices.
    if(h.indexCount == 0)
        return LumaraEngine::MeshData{MeshPrimitive::Triangles, DataFlags{}, vertexData(), attributeDataCopy(), h.vertexCount};
    return LumaraEngine::MeshData{MeshPrimitive::Triangles, DataFlags{}, indexData(), MeshIndexType(h.indexType),
        DataFlags{}, vertexData(), attributeDataCopy(), h.vertexCount};
}

// Copies both regions into vectors that the result takes over, so it stays valid after the payload
// is gone.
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
