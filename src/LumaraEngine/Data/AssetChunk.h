#pragma once
// Chunk framing of the scene file and the files beside it (texture streaming, languages): a chunk
// is the 4-byte `Magic`, a 32-bit payload size and the payload, zero-padded to a multiple of 4, and
// always starts at a 4-byte aligned address. Packaging wraps the asset compiler's payloads with
// these builders; a few chunks are built whole here (version, mesh, image tile, external file).
//
// A reader steps from one chunk to the next by 8 + the size rounded up to 4: the size field holds
// the exact payload size, except that chunks built from a declared size store it rounded up.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "Base/BoundingSphere.h"
#include "Base/MeshData.h"
#include "LumaraEngine/Array.h"
#include "LumaraEngine/Data/Magic.h"

namespace LumaraEngine::Data {

// The 8 bytes that start every chunk.
struct AssetChunkHeader {
    Magic magic;
    std::uint32_t size; // payload bytes
};
static_assert(sizeof(AssetChunkHeader) == 8, "a chunk header is 8 bytes");

// Bytes a chunk with a payload of `size` bytes occupies: (size + 11) & ~3.
constexpr std::uint64_t calulateAssetChunkSizePadded(std::uint64_t size) {
    return (size + 11) & ~std::uint64_t{3};
}

// A non-owning view of one chunk: the destination bytes from the chunk's first byte on (as long as
// the destination that was given). Constructing one on an address that is not 4-byte aligned
// aborts with "AssetChunkView::AssetChunkView(): data is not 4-byte aligned".
class AssetChunkView {
public:
    explicit AssetChunkView(std::span<char> data);

    // The destination bytes from the chunk's start.
    std::span<char> data() const { return _data; }
    AssetChunkHeader& header() const { return *_header; }
    Magic magic() const { return _header->magic; }
    // The stored size field.
    std::uint32_t size() const { return _header->size; }
    // The payload: `size()` bytes after the header.
    std::span<char> payload() const { return _data.subspan(8, _header->size); }

private:
    std::span<char> _data;
    AssetChunkHeader* _header;
};

namespace AssetChunk {

// Writes the magic, the summed size of `pieces` and the pieces back to back into `destination`
// (padding bytes are left as they are). Aborts with "AssetChunk::create(): destData too small"
// when the padded chunk does not fit and on an unaligned destination.
AssetChunkView create(Magic magic, std::initializer_list<std::span<const char>> pieces, std::span<char> destination);
AssetChunkView create(Magic magic, std::span<const std::span<const char>> pieces, std::span<char> destination);

// Grows the growable array `out` by the padded chunk size, zero-fills the new bytes and writes the
// chunk there. The array's size must be a multiple of 4 (else the unaligned-data abort).
AssetChunkView create(Magic magic, std::initializer_list<std::span<const char>> pieces, Array<char>& out);
AssetChunkView create(Magic magic, std::span<const std::span<const char>> pieces, Array<char>& out);

// Writes only the 8 header bytes, the size rounded up to a multiple of 4; the caller fills the
// payload. Aborts like the piece form.
AssetChunkView create(Magic magic, std::uint32_t size, std::span<char> destination);

// One chunk per (magic, payload) pair, placed one after another into `destination`. Aborts with
// "AssetChunk::create(): magic and data arrays not same size" when the counts differ, and like the
// piece form.
std::vector<AssetChunkView> create(std::span<const Magic> magics, std::span<const std::span<const char>> payloads,
    std::span<char> destination);

}

// Appends the version chunk (format 1.1.0, 16 bytes) to `out`.
AssetChunkView appendVersionData(Array<char>& out);

// Appends a mesh chunk for `mesh` to `out`: the 52-byte header, one 20-byte attribute entry per
// attribute, the vertex bytes and the index bytes, each padded to 4. A non-empty `vertexData` or
// `indexData` replaces the mesh's own bytes as their encoded form and sets the encoded flag; an
// empty view stores the mesh's own bytes (a non-indexed mesh has none).
// Aborts with the assertion on "offset + Utils::fourByteAlign(size) == header.totalSize" when
// the payload does not fit 32-bit sizes.
AssetChunkView createMeshChunk(const LumaraEngine::MeshData& mesh, std::span<const char> vertexData, std::span<const char> indexData,
    const BoundingSphere& boundingSphere, Array<char>& out);

// Appends an image tile chunk: the 32 hash characters, the flag byte, the compressed tile bytes.
// Aborts with "createImageTileChunk(): expected hash string of length 32 but got" and the length
// for a hash of another length.
AssetChunkView createImageTileChunk(std::string_view hash, std::span<const char> data, bool flag, Array<char>& out);

// Appends a chunk naming the external file whose chunks continue this file (the name and a NUL).
AssetChunkView createExternalBinChunk(std::string_view fileName, Array<char>& out);

}
