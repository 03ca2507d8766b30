/*
 * Checks the binary form of mesh chunks by writing meshes with createMeshChunk() and comparing the
 * bytes, then reading the payloads back with Data::MeshData::read(). A chunk is an 8-byte header
 * followed by a payload of mesh header, attribute table, vertex bytes and index bytes, the last
 * two padded to four bytes. Two small source meshes, one indexed and one not, feed most tests.
 * Encoded bytes may replace the raw ones and set flags; such a payload can be read, but asking it
 * for a mesh aborts. Damaged payloads give an empty result and one error line.
 */
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "TestBytes.h"
#include "LumaraEngine/Data/AssetChunk.h"
#include "LumaraEngine/Data/MeshData.h"
#include "TestSupport.h"

namespace LumaraEngine::Data {
namespace {

using Test::Bytes;
using Test::bytesOf;

// Three positions of 16-bit integers (6 bytes each) and three 16-bit indices.
LumaraEngine::MeshData indexedTriangle() {
    // Eighteen vertex bytes are not a multiple of four, and neither are the six index bytes, so
    // this mesh makes both paddings appear.
    const std::int16_t positions[9]{1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::uint16_t indices[3]{0, 2, 1};
    std::vector<char> vertexData(sizeof(positions));
    std::memcpy(vertexData.data(), positions, sizeof(positions));
    std::vector<char> indexData(sizeof(indices));
    std::memcpy(indexData.data(), indices, sizeof(indices));
    return LumaraEngine::MeshData{MeshPrimitive::Triangles, std::move(indexData), MeshIndexType::UnsignedShort,
        std::move(vertexData), {MeshAttributeData{MeshAttribute::Position, VertexFormat::Vector3s, 0, 3, 6}}};
}

// Two vertices of a float position and four 8-bit joint ids, interleaved, not indexed.
LumaraEngine::MeshData skinnedPoints() {
    // Each vertex takes 12 position bytes and 4 joint ids, 16 in all. The bytes count from 1 to
    // 32, so no two are alike and any shift or swap shows.
    std::vector<char> vertexData(32);
    for(std::size_t i = 0; i != vertexData.size(); ++i) vertexData[i] = char(i + 1);
    return LumaraEngine::MeshData{MeshPrimitive::Triangles, std::move(vertexData), {
        MeshAttributeData{MeshAttribute::Position, VertexFormat::Vector3, 0, 2, 16},
        MeshAttributeData{MeshAttribute::JointIds, VertexFormat::UnsignedByte, 12, 2, 16, 4}}};
}

// The payload of the chunk at `offset` of `file`, as long as its size field says.
std::span<const char> payloadAt(const Array<char>& file, std::size_t offset) {
    // The size follows the four tag bytes. Copying it out avoids reading an integer through a
    // pointer that may be unaligned.
    std::uint32_t size;
    std::memcpy(&size, file.data() + offset + 4, 4);
    // The span refers to the file's bytes and must not be used after the array grows. It starts
    // after the 8-byte chunk header, and offset has to be the start of a chunk.
    return std::span<const char>{file.data() + offset + 8, size};
}

TEST(MeshChunk, IndexedMeshLayout) {
    const LumaraEngine::MeshData mesh = indexedTriangle();
    Array<char> out;
    const AssetChunkView view = createMeshChunk(mesh, {}, {}, BoundingSphere{{0.5f, 1.0f, 1.5f}, 2.0f}, out);
    /* 52 + 20 + 18 rounded up to 20 + 6 rounded up to 8 */
    EXPECT_EQ(view.size(), 100u);
    // Sizes are stored without padding, 18 and 6, while the total of 100 includes it. After them
    // come the vertex count, index count, attribute count and index type, the flags byte with
    // three filler bytes, and the sphere. The chunk's own size leaves out its 8-byte header, so
    // the array holds 108 bytes.
    EXPECT_EQ(bytesOf(out), Bytes{}
        .text("LMEM").u32(100)
        .u32(100).u32(20).u32(18).u32(6).u32(3).u32(3).u32(1).u32(2).u8(0).zeros(3)
        .f32(0.5f).f32(1.0f).f32(1.5f).f32(2.0f)
        .u32(std::uint32_t(VertexFormat::Vector3s)).u16(1).u8(1).u8(0).u32(3).i16(6).u16(0).u32(0)
        .bytes(mesh.vertexData()).zeros(2)
        .bytes(mesh.indexData()).zeros(2).str());
}

TEST(MeshChunk, NonIndexedMeshWithArrayAttribute) {
    const LumaraEngine::MeshData mesh = skinnedPoints();
    Array<char> out;
    createMeshChunk(mesh, {}, {}, BoundingSphere{}, out);
    // The payload is 52 + 2·20 + 32 = 124 bytes. Without indices the index size and count are 0
    // and the index type is 3. The second attribute has array size 4 and starts 12 bytes into the
    // vertex.
    EXPECT_EQ(bytesOf(out), Bytes{}
        .text("LMEM").u32(124)
        .u32(124).u32(40).u32(32).u32(0).u32(2).u32(0).u32(2).u32(3).u8(0).zeros(3).zeros(16)
        .u32(std::uint32_t(VertexFormat::Vector3)).u16(1).u8(1).u8(0).u32(2).i16(16).u16(0).u32(0)
        .u32(std::uint32_t(VertexFormat::UnsignedByte)).u16(7).u8(1).u8(0).u32(2).i16(16).u16(4).u32(12)
        .bytes(mesh.vertexData()).str());
}

TEST(MeshChunk, ReadBackGivesTheSameMesh) {
    Array<char> out;
    appendVersionData(out);
    createMeshChunk(indexedTriangle(), {}, {}, BoundingSphere{}, out);
    createMeshChunk(skinnedPoints(), {}, {}, BoundingSphere{}, out);

    // The version data take 16 bytes, then the first chunk takes its 8-byte header and 100-byte
    // payload, so the second starts at 124.
    const std::size_t second = 16 + 8 + 100;
    const LumaraEngine::MeshData sources[]{indexedTriangle(), skinnedPoints()};
    // Taken only after both chunks are written, since appending may move the array's storage.
    const std::span<const char> payloads[]{payloadAt(out, 16), payloadAt(out, second)};
    for(std::size_t m = 0; m != 2; ++m) {
        SCOPED_TRACE(m);
        const std::optional<Data::MeshData> readerOrNothing = Data::MeshData::read(payloads[m]);
        ASSERT_TRUE(readerOrNothing);
        const Data::MeshData& reader = *readerOrNothing;
        EXPECT_FALSE(reader.isEncoded());
        // Both ways of getting a mesh go through the same checks, so the referring one and the
        // owning one must agree with the source.
        for(const LumaraEngine::MeshData& read: {reader.mesh(), reader.meshCopy()}) {
            const LumaraEngine::MeshData& source = sources[m];
            EXPECT_EQ(read.primitive(), MeshPrimitive::Triangles);
            EXPECT_EQ(read.vertexCount(), source.vertexCount());
            EXPECT_EQ(read.isIndexed(), source.isIndexed());
            EXPECT_EQ(read.indexCount(), source.indexCount());
            EXPECT_EQ(read.indexType(), source.indexType());
            EXPECT_EQ(bytesOf(read.indexData()), bytesOf(source.indexData()));
            EXPECT_EQ(bytesOf(read.vertexData()), bytesOf(source.vertexData()));
            ASSERT_EQ(read.attributeCount(), source.attributeCount());
            for(std::uint32_t i = 0; i != read.attributeCount(); ++i)
                EXPECT_EQ(read.attributeData(i), source.attributeData(i));
        }
        /* The plain mesh refers to the payload, the copy owns its bytes */
        EXPECT_EQ(reader.mesh().vertexData().data(), reader.vertexData().data());
        EXPECT_TRUE(reader.meshCopy().vertexDataFlags().contains(DataFlag::Owned));
    }
}

TEST(MeshChunk, EncodedBytesSetTheFlags) {
    const LumaraEngine::MeshData mesh = indexedTriangle();
    const char encodedVertices[5]{'v', 'v', 'v', 'v', 'v'};
    const char encodedIndices[3]{'i', 'i', 'i'};
    // A span that is not empty replaces the raw bytes of its kind and sets its flag: 1 for
    // vertices, 2 for indices, 3 for both. An empty span keeps the raw 18 or 6 bytes.
    const struct {
        std::span<const char> vertices, indices;
        std::uint8_t flags;
        std::uint32_t vertexSize, indexSize;
    } cases[]{
        {encodedVertices, {}, 1, 5, 6},
        {{}, encodedIndices, 2, 18, 3},
        {encodedVertices, encodedIndices, 3, 5, 3},
    };
    for(const auto& c: cases) {
        SCOPED_TRACE(int(c.flags));
        Array<char> out;
        createMeshChunk(mesh, c.vertices, c.indices, BoundingSphere{}, out);
        const std::optional<Data::MeshData> reader = Data::MeshData::read(payloadAt(out, 0));
        ASSERT_TRUE(reader);
        const Data::MeshData::Header header = reader->header();
        EXPECT_EQ(header.flags, c.flags);
        EXPECT_EQ(header.vertexDataSize, c.vertexSize);
        EXPECT_EQ(header.indexDataSize, c.indexSize);
        /* Counts and attributes still describe the decoded mesh */
        EXPECT_EQ(header.vertexCount, 3u);
        EXPECT_EQ(header.indexCount, 3u);
        // Adding 3 and clearing the low two bits rounds up to a multiple of four: 5 becomes 8 and
        // 3 becomes 4. With both kinds encoded the total is 52 + 20 + 8 + 4 = 84.
        EXPECT_EQ(header.totalSize, 52 + 20 + ((c.vertexSize + 3) & ~3u) + ((c.indexSize + 3) & ~3u));
        EXPECT_EQ(out.size(), header.totalSize + 8);
        EXPECT_EQ(bytesOf(reader->vertexData()), bytesOf(c.vertices.empty() ? mesh.vertexData() : c.vertices));
        EXPECT_EQ(bytesOf(reader->indexData()), bytesOf(c.indices.empty() ? mesh.indexData() : c.indices));
        EXPECT_TRUE(reader->isEncoded());
    }
}

TEST(MeshChunk, NonIndexedMeshWithEncodedVertices) {
    /* Packaging passes the (empty) encoded indices of a non-indexed mesh: no index flag */
    const LumaraEngine::MeshData mesh = skinnedPoints();
    const char encoded[8]{1, 2, 3, 4, 5, 6, 7, 8};
    Array<char> out;
    // The index span has a valid pointer but no length, so a test on the pointer alone would
    // wrongly set flag 2.
    createMeshChunk(mesh, encoded, std::span<const char>{encoded, 0}, BoundingSphere{}, out);
    const std::optional<Data::MeshData> reader = Data::MeshData::read(payloadAt(out, 0));
    ASSERT_TRUE(reader);
    const Data::MeshData::Header header = reader->header();
    EXPECT_EQ(header.flags, 1);
    EXPECT_EQ(header.indexCount, 0u);
    EXPECT_EQ(header.indexType, 3u);
    EXPECT_EQ(header.indexDataSize, 0u);
    EXPECT_EQ(header.totalSize, 52u + 40u + 8u);
}

TEST(MeshChunkDeathTest, EncodedMeshesCannotBeRead) {
    const char encoded[4]{};
    Array<char> out;
    // Only the indices are encoded, which is enough to block the whole mesh, raw vertices
    // included.
    createMeshChunk(indexedTriangle(), {}, encoded, BoundingSphere{}, out);
    const std::optional<Data::MeshData> reader = Data::MeshData::read(payloadAt(out, 0));
    ASSERT_TRUE(reader);
    LUMARA_EXPECT_ABORT(reader->mesh(), "Vertex or index data are compressed, decompress them first");
    LUMARA_EXPECT_ABORT(reader->meshCopy(), "Vertex or index data are compressed, decompress them first");
}

TEST(MeshChunk, DamagedPayloadsAreErrors) {
    /* The indexed triangle's 100-byte payload: header at 0, its attribute entry at 52, 18 vertex
       bytes at 72 and three 16-bit indices at 92. Each case changes one field (or the length). */
    Array<char> out;
    createMeshChunk(indexedTriangle(), {}, {}, BoundingSphere{}, out);
    const std::string vector3s = std::to_string(std::uint32_t(VertexFormat::Vector3s));
    // A width of 0 changes no field, so those cases test the length alone.
    struct Case {
        const char* what;
        std::size_t offset;      /* of the changed field */
        std::size_t width;       /* its bytes: 2 or 4 */
        std::uint32_t value;
        std::size_t length;      /* of the payload handed to the reader */
        // Only the first failed check is reported, so the order of checks matters. A mesh vertex
        // count of 2 also makes the index value 2 invalid, yet the attribute is what gets named.
        std::string reason;
    } cases[]{
        {"no header", 0, 0, 0, 40, "smaller than its 52-byte header"},
        {"cut short", 0, 0, 0, 96, "its header, attribute table, 18 vertex bytes and 6 index bytes take 100 bytes, its header says 100"},
        {"total size", 0, 4, 104, 100, "its header, attribute table, 18 vertex bytes and 6 index bytes take 100 bytes, its header says 104"},
        {"table size", 4, 4, 30, 100, "an attribute table of 30 bytes does not hold 1 attributes of 20 bytes"},
        {"attribute count", 24, 4, 0x10000000, 100, "an attribute table of 20 bytes does not hold 268435456 attributes of 20 bytes"},
        {"vertex size", 8, 4, 0xfffffff0u, 100, "its header, attribute table, 4294967280 vertex bytes and 6 index bytes take 4294967360 bytes, its header says 100"},
        {"index size", 12, 4, 200, 100, "its header, attribute table, 18 vertex bytes and 200 index bytes take 292 bytes, its header says 100"},
        {"format", 52, 4, 999, 100, "attribute 0 has format 999 and 3 vertices of 3"},
        {"attribute vertices", 60, 4, 4, 100, "attribute 0 has format " + vector3s + " and 4 vertices of 3"},
        {"mesh vertices", 16, 4, 2, 100, "attribute 0 has format " + vector3s + " and 3 vertices of 2"},
        {"attribute offset", 68, 4, 4, 100, "attribute 0 reaches past the 18 vertex bytes"},
        {"attribute stride", 64, 2, 7, 100, "attribute 0 reaches past the 18 vertex bytes"},
        {"negative stride", 64, 2, 0xfffa, 100, "attribute 0 reaches past the 18 vertex bytes"},
        {"array size", 66, 2, 2, 100, "attribute 0 reaches past the 18 vertex bytes"},
        {"index type", 28, 4, 7, 100, "invalid index type 7"},
        {"index count", 20, 4, 4, 100, "6 index bytes do not hold 4 indices of 2 bytes"},
        {"index value", 94, 2, 3, 100, "index 1 is 3 with 3 vertices"},
    };
    // The attribute must end within 18 bytes, at offset + 2·stride + size. Offset 4 gives 4 + 12 +
    // 6 = 22, stride 7 gives 20 and array size 2 gives 24. A stride of 0xfffa is −6 and puts the
    // last vertex at −12. The vertex size 0xfffffff0 needs a sum wider than 32 bits: wrapped, it
    // would be 64 and seem to fit. Four indices need 8 bytes, which the padding would hold but the
    // stated 6 do not.
    for(const Case& c: cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy of the undamaged payload, without the chunk header,
        // so changes do not add up.
        std::vector<char> payload{out.data() + 8, out.data() + out.size()};
        if(c.width == 4) std::memcpy(payload.data() + c.offset, &c.value, 4);
        else if(c.width == 2) {
            // Narrowed first, so that only the field's two bytes are written and its neighbour
            // stays intact.
            const std::uint16_t value = std::uint16_t(c.value);
            std::memcpy(payload.data() + c.offset, &value, 2);
        }
        /* The reader gets exactly the given bytes, so a read past them is an ASan error */
        const std::unique_ptr<char[]> exact{new char[c.length]};
        std::memcpy(exact.get(), payload.data(), std::min(c.length, payload.size()));
        // Must exist before the read, or the error would not be captured.
        TestSupport::CapturedOutput output;
        EXPECT_FALSE(Data::MeshData::read(std::span<const char>{exact.get(), c.length}));
        // The whole output is compared, so a second message would fail the test as well.
        EXPECT_EQ(output.errors(), "Data::MeshData::read(): damaged mesh payload of " + std::to_string(c.length) +
            " bytes: " + c.reason + "\n");
    }
}

}
}
