#pragma once
// `Data::MeshData`: reads the payload of a mesh chunk (kind M) back into mesh data: the packaging
// tests, the editor's scene loader and tools that inspect a scene file use it. See AssetChunk.h
// for the writer (`createMeshChunk`).
//
// Payload: a 52-byte header, one 20-byte attribute entry per attribute, the vertex bytes and the
// index bytes, each padded to a multiple of 4. Readers are made by `read()`, which checks the
// payload, so that reading never goes past its end.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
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

    // A reader of the mesh payload `payload` (after the chunk header; it must outlive the reader
    // and the meshes made from it). Payloads come from cache and package files, so everything is
    // checked against the payload's size first: the header, the attribute table, the vertex and
    // index regions and, unless encoded, every attribute and index. A damaged payload prints one
    // error saying what is wrong and gives nothing.
    static std::optional<MeshData> read(std::span<const char> payload);

    Header header() const;
    bool isEncoded() const { return header().flags & (VertexDataEncoded | IndexDataEncoded); }
    // The attribute table.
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
    explicit MeshData(std::span<const char> payload): _payload{payload} {}

    static std::optional<std::string> damage(std::span<const char> payload);
    void checkNotEncoded() const;

    std::span<const char> _payload;
};

}
