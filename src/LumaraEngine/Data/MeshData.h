#pragma once
// `Data::MeshData`: reads the payload of a mesh chunk (kind M) back into mesh data: the packaging
// tests, the editor's scene loader and tools that inspect a scene file use it. See AssetChunk.h
// for the writer (`createMeshChunk`).
//
// Payload: a 52-byte header, one 20-byte attribute entry per attribute, the vertex bytes and the
// index bytes, each padded to a multiple of 4.

#include <cstdint>
#include <span>
#include <vector>

#include "Base/MeshData.h"

namespace LumaraEngine::Data {

class MeshData {
public:
    // Bits of the header's flags byte.
    enum Flag: std::uint8_t {
        VertexDataEncoded = 1,
        IndexDataEncoded = 2,
    };

    // The 52-byte payload header.
    struct Header {
        std::uint32_t totalSize;          // payload bytes
        std::uint32_t attributeTableSize; // 20 × attribute count
        std::uint32_t vertexDataSize;     // unrounded
        std::uint32_t indexDataSize;      // unrounded
        std::uint32_t vertexCount;
        std::uint32_t indexCount;         // 0 for a non-indexed mesh
        std::uint32_t attributeCount;
        std::uint32_t indexType;          // a MeshIndexType (UnsignedInt for a non-indexed mesh)
        std::uint8_t flags;
        std::uint8_t padding[3];
        float boundingSphere[4];          // centre x, y, z, radius
    };
    static_assert(sizeof(Header) == 52, "a mesh payload header is 52 bytes");

    // One attribute entry, 20 bytes.
    struct MeshAttributeData32 {
        std::uint32_t format;      // a VertexFormat
        std::uint16_t name;        // a MeshAttribute
        std::uint8_t offsetOnly;   // always 1
        std::uint8_t padding;
        std::uint32_t vertexCount;
        std::int16_t stride;
        std::uint16_t arraySize;   // 0 for a plain attribute
        std::uint32_t offset;      // into the vertex bytes
    };
    static_assert(sizeof(MeshAttributeData32) == 20, "a mesh attribute entry is 20 bytes");

    // Reads the payload starting at `payload` (after the chunk header), which must stay alive and
    // hold a whole mesh payload.
    explicit MeshData(const char* payload): _payload{payload} {}

    Header header() const;
    bool isEncoded() const { return header().flags & (VertexDataEncoded | IndexDataEncoded); }
    // The attribute table; aborts when its size is not a multiple of 20.
    std::vector<MeshAttributeData32> attributeTable() const;
    // The stored (possibly encoded) vertex and index bytes.
    std::span<const char> vertexData() const;
    std::span<const char> indexData() const;

    // The mesh over the payload's bytes (triangles, the stored index type and attributes); the
    // payload must outlive it. Aborts with "Vertex or index data are compressed, decompress them
    // first" when either is encoded.
    LumaraEngine::MeshData mesh() const;
    // The same mesh owning copies of the bytes.
    LumaraEngine::MeshData meshCopy() const;
    // One offset-only attribute per table entry.
    std::vector<MeshAttributeData> attributeDataCopy() const;

private:
    void checkNotEncoded() const;

    const char* _payload;
};

}
