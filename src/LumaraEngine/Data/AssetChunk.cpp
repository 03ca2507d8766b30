/*
 * Frames payloads as chunks, either in a caller's buffer or at the end of a growable array. The
 * array forms append a zeroed tail and hand it to the buffer forms, which check size and alignment
 * through checkedView before writing the header. The mesh, version, tile and external file
 * builders lay out their payloads and end in the same create functions. Returned views point into
 * the destination, so they last only as long as its storage stays in place.
 */
#include "LumaraEngine/Data/AssetChunk.h"

#include <bit>
#include <cstring>

#include "Base/Assert.h"
#include "LumaraEngine/ArrayAllocator.h"

namespace LumaraEngine::Data {

static_assert(std::endian::native == std::endian::little, "chunks are written in memory order");

namespace {

// Rounds up to a multiple of 4: 5 becomes 8 and 8 stays 8. The 64-bit type keeps sums of 32-bit
// sizes from wrapping.
constexpr std::uint64_t fourByteAlign(std::uint64_t size) { return (size + 3) & ~std::uint64_t{3}; }

// memcpy puts no alignment demand on the target; T must be trivially copyable.
template<class T> void write(char* at, const T& value) { std::memcpy(at, &value, sizeof(T)); }

// Grows `out` by `bytes` zeroed bytes and returns the new tail.
std::span<char> appendZeroed(Array<char>& out, std::uint64_t bytes) {
    // The old size marks where the new bytes begin and has to be read before the resize, while
    // data() is read after it because growing can move the storage.
    const std::size_t offset = out.size();
    arrayResize(out, offset + bytes);
    std::memset(out.data() + offset, 0, bytes);
    return {out.data() + offset, std::size_t(bytes)};
}

// The view of a destination of `padded` bytes, checked for size and alignment.
AssetChunkView checkedView(std::span<char> destination, std::uint64_t padded) {
    // Size is checked here and alignment in the view's constructor, both before the callers write
    // a byte.
    LUMARA_ASSERT(destination.size() >= padded, "AssetChunk::create(): destData too small");
    return AssetChunkView{destination};
}

}

AssetChunkView::AssetChunkView(std::span<char> data): _data{data}, _header{reinterpret_cast<AssetChunkHeader*>(data.data())} {
    LUMARA_ASSERT(reinterpret_cast<std::uintptr_t>(data.data()) % 4 == 0,
        "AssetChunkView::AssetChunkView(): data is not 4-byte aligned");
}

namespace AssetChunk {

// The size field gets the exact sum while the room check uses the padded size: a 5-byte payload
// stores 5 and needs 16 bytes, 8 for the header, 5 for the payload and 3 for padding.
AssetChunkView create(Magic magic, std::span<const std::span<const char>> pieces, std::span<char> destination) {
    std::uint64_t size = 0;
    for(std::span<const char> piece: pieces) size += piece.size();
    AssetChunkView view = checkedView(destination, calulateAssetChunkSizePadded(size));
    write(destination.data(), magic);
    write(destination.data() + 4, std::uint32_t(size));
    char* out = destination.data() + 8;
    for(std::span<const char> piece: pieces) {
        // An empty piece may have a null pointer, which memcpy must not be given even for zero
        // bytes.
        if(!piece.empty()) std::memcpy(out, piece.data(), piece.size());
        out += piece.size();
    }
    return view;
}

AssetChunkView create(Magic magic, std::initializer_list<std::span<const char>> pieces, std::span<char> destination) {
    return create(magic, std::span<const std::span<const char>>{pieces.begin(), pieces.size()}, destination);
}

// Sizes the tail first, then lets the buffer form write into it, so the padding is zero here. The
// pieces must not point into the array itself, since growing it can move them away. Appended
// chunks are multiples of 4 long, which keeps the next one aligned.
AssetChunkView create(Magic magic, std::span<const std::span<const char>> pieces, Array<char>& out) {
    std::uint64_t size = 0;
    for(std::span<const char> piece: pieces) size += piece.size();
    return create(magic, pieces, appendZeroed(out, calulateAssetChunkSizePadded(size)));
}

AssetChunkView create(Magic magic, std::initializer_list<std::span<const char>> pieces, Array<char>& out) {
    return create(magic, std::span<const std::span<const char>>{pieces.begin(), pieces.size()}, out);
}

AssetChunkView create(Magic magic, std::uint32_t size, std::span<char> destination) {
    // A declared size of 5 is stored as 8. The space needed is 16 bytes for either value, so the
    // check below may use the unrounded one.
    const std::uint32_t rounded = std::uint32_t(fourByteAlign(size));
    AssetChunkView view = checkedView(destination, calulateAssetChunkSizePadded(size));
    write(destination.data(), magic);
    write(destination.data() + 4, rounded);
    return view;
}

// Each view runs from its chunk to the end of the whole destination and so overlaps the later
// chunks; payload() narrows it to the chunk's own bytes. The views are in the order of the magics.
std::vector<AssetChunkView> create(std::span<const Magic> magics, std::span<const std::span<const char>> payloads,
    std::span<char> destination)
{
    LUMARA_ASSERT(magics.size() == payloads.size(), "AssetChunk::create(): magic and data arrays not same size");
    std::vector<AssetChunkView> views;
    views.reserve(magics.size());
    std::size_t position = 0;
    for(std::size_t i = 0; i != magics.size(); ++i) {
        const AssetChunkView view = create(magics[i], {payloads[i]}, destination.subspan(position));
        views.push_back(view);
        /* create() checked that the padded chunk fits, so the position stays inside */
        position += (view.size() + 11u) & ~3u;
    }
    return views;
}

}

AssetChunkView appendVersionData(Array<char>& out) {
    const std::uint16_t version[3]{1, 1, 0};
    // Three 16-bit numbers make a size field of 6, and two zero bytes fill the chunk up to 16.
    return AssetChunk::create(Magic::Version, {std::span<const char>{reinterpret_cast<const char*>(version), sizeof(version)}}, out);
}

// Sizes are summed in 64 bits, the chunk is appended, and the header, attribute table, vertices
// and indices are then written at a running offset. That offset has to meet the 64-bit sum at the
// end, which ties the writes to the announced size. The vertex and index views must not point into
// the output array, because growing it can move them.
AssetChunkView createMeshChunk(const LumaraEngine::MeshData& mesh, std::span<const char> vertexData,
    std::span<const char> indexData, const BoundingSphere& boundingSphere, Array<char>& out)
{
    const bool indexed = mesh.isIndexed();
    const std::uint32_t attributeCount = mesh.attributeCount();
    /* An empty view stands for the mesh's own bytes, so that the empty encoded indices of a
       non-indexed mesh do not mark it encoded */
    const std::span<const char> vertices = vertexData.empty() ? mesh.vertexData() : vertexData;
    const std::span<const char> indices = indexData.empty() ? mesh.indexData() : indexData;
    const std::uint8_t flags = (vertexData.empty() ? 0 : 1) | (indexData.empty() ? 0 : 2);

    const std::uint64_t tableSize = 20ull*attributeCount;
    // Counts the payload with its own 52-byte header but without the 8 chunk bytes. Two
    // attributes, 36 vertex bytes and 6 index bytes give 52 + 40 + 36 + 8 = 136, and a chunk of
    // 144. Each term is a multiple of 4, so create() stores the size unchanged.
    const std::uint64_t totalSize64 = 52 + tableSize + fourByteAlign(vertices.size()) + fourByteAlign(indices.size());
    const std::uint32_t totalSize = std::uint32_t(totalSize64);

    const std::span<char> destination = appendZeroed(out, std::uint64_t(totalSize) + 8);
    const AssetChunkView view = AssetChunk::create(Magic::Mesh, totalSize, destination);
    char* payload = destination.data() + 8;

    write(payload + 0, totalSize);
    write(payload + 4, std::uint32_t(tableSize));
    // Both byte sizes are stored without padding, so a reader has to round the vertex size up to 4
    // to find the indices.
    write(payload + 8, std::uint32_t(vertices.size()));
    write(payload + 12, std::uint32_t(indices.size()));
    write(payload + 16, mesh.vertexCount());
    // Index count and type are asked of the mesh only when it is indexed; otherwise fixed values
    // take their place.
    write(payload + 20, indexed ? mesh.indexCount() : 0u);
    write(payload + 24, attributeCount);
    write(payload + 28, std::uint32_t(indexed ? mesh.indexType() : MeshIndexType::UnsignedInt));
    // Bit 0 marks encoded vertices and bit 1 encoded indices. The three bytes up to offset 36 stay
    // zero from the appended tail.
    write(payload + 32, flags);
    write(payload + 36, boundingSphere.center.x);
    write(payload + 40, boundingSphere.center.y);
    write(payload + 44, boundingSphere.center.z);
    write(payload + 48, boundingSphere.radius);

    std::uint64_t offset = 52;
    // The table is written only if it fits the 32-bit total, which is smaller than the real sum
    // after a wrap.
    if(offset + tableSize <= totalSize) for(std::uint32_t i = 0; i != attributeCount; ++i) {
        const MeshAttributeData& attribute = mesh.attributeData(i);
        char* entry = payload + offset + 20*i;
        write(entry + 0, std::uint32_t(attribute.format));
        write(entry + 4, std::uint16_t(attribute.name));
        write(entry + 6, std::uint8_t(1));
        write(entry + 8, mesh.vertexCount());
        write(entry + 12, std::int16_t(attribute.stride));
        write(entry + 14, attribute.arraySize);
        write(entry + 16, std::uint32_t(attribute.offset));
    }
    offset += tableSize;

    /* The payload must be described by 32-bit sizes; a larger one wraps `totalSize` */
    const auto copyPadded = [&](std::span<const char> bytes) {
        // A block that would pass the end is skipped and leaves the offset behind, so the
        // comparison after the copies fails.
        if(offset + fourByteAlign(bytes.size()) > totalSize) return;
        if(!bytes.empty()) std::memcpy(payload + offset, bytes.data(), bytes.size());
        offset += fourByteAlign(bytes.size());
    };
    copyPadded(vertices);
    copyPadded(indices);
    if(offset != totalSize64 || totalSize64 != totalSize)
        LUMARA_INTERNAL_ASSERT_FAILED("offset + Utils::fourByteAlign(size) == header.totalSize");
    return view;
}

AssetChunkView createImageTileChunk(std::string_view hash, std::span<const char> data, bool flag, Array<char>& out) {
    LUMARA_ASSERT(hash.size() == 32, "createImageTileChunk(): expected hash string of length" << 32 << "but got"
        << hash.size());
    const char flagByte = flag ? 1 : 0;
    // The flag sits at payload offset 32 and the tile data starts at 33, so the data is not 4-byte
    // aligned. With 100 data bytes the size field is 133 and the chunk takes 144 bytes.
    return AssetChunk::create(Magic::ImageTile, {std::span<const char>{hash.data(), hash.size()},
        std::span<const char>{&flagByte, 1}, data}, out);
}

AssetChunkView createExternalBinChunk(std::string_view fileName, Array<char>& out) {
    // A string view carries no terminator of its own, so the NUL is a separate piece and counts in
    // the size: a 9-character name stores 10.
    const char nul = '\0';
    return AssetChunk::create(Magic::External, {std::span<const char>{fileName.data(), fileName.size()},
        std::span<const char>{&nul, 1}}, out);
}

// Values with a name print it; the rest, including values outside the enumeration, leave the name
// null and fall through to the raw form.
Debug& operator<<(Debug& debug, Magic value) {
    const char* name = nullptr;
    switch(value) {
        case Magic::Skin: name = "Skin"; break;
        case Magic::Font: name = "Font"; break;
        case Magic::Image: name = "Image"; break;
        case Magic::Mesh: name = "Mesh"; break;
        case Magic::PhysX: name = "PhysX"; break;
        case Magic::Rendering: name = "Rendering"; break;
        case Magic::Scene: name = "Scene"; break;
        case Magic::Texture: name = "Texture"; break;
        case Magic::Version: name = "Version"; break;
        case Magic::Animation: name = "Animation"; break;
        case Magic::Draw: name = "Draw"; break;
        case Magic::External: name = "External"; break;
        case Magic::JsParams: name = "JsParams"; break;
        case Magic::Material: name = "Material"; break;
        case Magic::Pipeline: name = "Pipeline"; break;
        case Magic::Shader: name = "Shader"; break;
        case Magic::ImageTile: name = "ImageTile"; break;
        /* Locale and language chunks print their raw bytes */
        case Magic::Locale:
        case Magic::Language: break;
    }
    if(name) return debug << "Magic::" << Debug::nospace << name;
    const std::uint32_t raw = std::uint32_t(value);
    // Lowest byte first, the order in which the value lies in the file.
    const char bytes[4]{char(raw & 0xff), char((raw >> 8) & 0xff), char((raw >> 16) & 0xff), char(raw >> 24)};
    return debug << "Magic(" << Debug::nospace << std::string_view{bytes, 4} << Debug::nospace << ")";
}

}
