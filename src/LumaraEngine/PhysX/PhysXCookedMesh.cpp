/*
 * Turns a cooked mesh into its byte stream and back. Writing appends the fields one after another
 * to a growing buffer, and reading takes them in the same order through a cursor that knows how
 * many bytes are left, so a change to one side needs the same change on the other and a new
 * version number. The writer asserts on the sizes it is given, as they come from the program. The
 * reader takes its input as unknown: it checks each count before allocating for it and each index
 * before storing it.
 */
#include "LumaraEngine/PhysX/PhysXCookedMesh.h"

#include <cstring>

#include "Base/Assert.h"
#include "Base/Format.h"

namespace LumaraEngine::Data {

namespace {

constexpr std::size_t HeadSize = 8;
constexpr std::size_t ConvexHeaderSize = 20;
constexpr std::size_t TriangleHeaderSize = 24;
constexpr std::size_t FaceSize = 20;
constexpr std::size_t NodeSize = 32;
constexpr std::uint32_t SixteenBitFlag = 1;

// Appends values as their raw bytes in the machine's own order, without alignment gaps, so the
// type passed to `put` decides the field's width in the stream. That is why callers cast
// explicitly.
class Writer {
public:
    template<class T> void put(const T& value) {
        const std::size_t at = _out.size();
        _out.resize(at + sizeof(T));
        std::memcpy(_out.data() + at, &value, sizeof(T));
    }
    // Written float by float, so a vector takes 12 bytes in the stream whatever the size of
    // `Vector3` in memory.
    void put(const Vector3& value) { put(value.x); put(value.y); put(value.z); }
    void padTo4() { while(_out.size() % 4) _out.push_back(0); }
    std::vector<char> take() { return std::move(_out); }

private:
    std::vector<char> _out;
};

/* Reads values in order and fails, once, at the first read past the end */
class Reader {
public:
    explicit Reader(std::span<const char> bytes): _bytes{bytes} {}

    // Whether `count` items of `size` bytes are still there; a count whose byte size overflows
    // is not.
    bool has(std::uint64_t count, std::size_t size) const {
        const std::uint64_t remaining = _bytes.size() - _position;
        // Divides instead of multiplying, since count times size could wrap around and look small.
        // With 100 bytes left and a size of 12, up to 8 items pass. The subtraction above cannot
        // wrap because the position never passes the end.
        return count <= remaining/size;
    }
    template<class T> T get() {
        T value{};
        if(!has(1, sizeof(T))) {
            // The caller gets a zero value and the position stays put; the flag is what tells this
            // zero from a stored one.
            _failed = true;
            return value;
        }
        std::memcpy(&value, _bytes.data() + _position, sizeof(T));
        _position += sizeof(T);
        return value;
    }
    Vector3 getVector3() {
        const float x = get<float>(), y = get<float>(), z = get<float>();
        return {x, y, z};
    }
    // The position counts from behind the 4-byte magic, which is itself a multiple of 4, so
    // rounding it up aligns the stream offset too. One triangle with 16-bit indices and three
    // vertices ends at position 62, which becomes 64, stream offset 68. The cap keeps the position
    // inside the span.
    void skipTo4() { _position = std::min(_bytes.size(), (_position + 3) & ~std::size_t{3}); }
    bool failed() const { return _failed; }

private:
    std::span<const char> _bytes;
    std::size_t _position = 0;
    bool _failed = false;
};

// Returns the empty result so that a check can report and leave in one statement; `error` may be
// null.
std::optional<CookedMesh> fail(std::string* error, std::string message) {
    if(error) *error = std::move(message);
    return std::nullopt;
}

}

std::vector<char> writeCookedMesh(const CookedMesh& mesh) {
    Writer out;
    for(const char c: CookedMesh::Magic) out.put(c);
    out.put(CookedMesh::Version);
    out.put(std::uint16_t(mesh.type));

    if(mesh.type == PhysXData::Type::ConvexMesh) {
        // Only sizes are checked here. That the indices lie in range is up to whoever filled the
        // mesh.
        LUMARA_ASSERT(mesh.vertices.size() >= 4 && mesh.vertices.size() <= CookedMesh::MaxConvexVertices && mesh.faces.size() >= 4,
            "Data::writeCookedMesh(): a convex mesh needs 4 to 255 vertices and 4 faces, got" << mesh.vertices.size()
            << "and" << mesh.faces.size());
        out.put(std::uint32_t(mesh.vertices.size()));
        out.put(std::uint32_t(mesh.faces.size()));
        out.put(std::uint32_t(mesh.faceIndices.size()));
        for(const Vector3& vertex: mesh.vertices) out.put(vertex);
        for(const CookedMesh::Face& face: mesh.faces) {
            out.put(face.normal);
            out.put(face.distance);
            out.put(face.firstIndex);
            out.put(face.indexCount);
        }
        for(const std::uint8_t index: mesh.faceIndices) out.put(index);
        return out.take();
    }

    LUMARA_ASSERT(mesh.type == PhysXData::Type::TriangleMesh && mesh.triangles.size() % 3 == 0 &&
        mesh.treeTriangles.size() == mesh.triangles.size()/3 && !mesh.nodes.empty(),
        "Data::writeCookedMesh(): inconsistent triangle mesh");
    out.put(std::uint32_t(mesh.sixteenBitIndices ? SixteenBitFlag : 0));
    out.put(std::uint32_t(mesh.vertices.size()));
    out.put(std::uint32_t(mesh.triangles.size()/3));
    out.put(std::uint32_t(mesh.nodes.size()));
    for(const Vector3& vertex: mesh.vertices) out.put(vertex);
    for(const std::uint32_t index: mesh.triangles) {
        // The upper half of the index is dropped here, so the flag may be set only when every
        // index fits 16 bits.
        if(mesh.sixteenBitIndices) out.put(std::uint16_t(index));
        else out.put(index);
    }
    // Needed after an odd number of triangles with 16-bit indices: each takes 6 bytes, so one
    // triangle is followed by 2 zero bytes and two by none.
    out.padTo4();
    for(const std::uint32_t triangle: mesh.treeTriangles) out.put(triangle);
    for(const CookedMesh::Node& node: mesh.nodes) {
        out.put(node.min);
        out.put(node.max);
        out.put(node.first);
        out.put(node.count);
    }
    return out.take();
}

std::optional<CookedMesh> readCookedMesh(std::span<const char> stream, std::string* error) {
    // The size test comes first because it covers the comparison of the magic as well as the
    // version and kind read next.
    if(stream.size() < HeadSize || std::memcmp(stream.data(), CookedMesh::Magic, 4) != 0)
        return fail(error, "not a cooked mesh");
    Reader in{stream.subspan(4)};
    const auto version = in.get<std::uint16_t>();
    const auto kind = in.get<std::uint16_t>();
    if(version != CookedMesh::Version)
        return fail(error, format("unsupported cooked mesh version {}", version));

    CookedMesh mesh;
    if(kind == std::uint16_t(PhysXData::Type::ConvexMesh)) {
        if(stream.size() < ConvexHeaderSize) return fail(error, "truncated convex mesh header");
        mesh.type = PhysXData::Type::ConvexMesh;
        const auto vertexCount = in.get<std::uint32_t>();
        const auto faceCount = in.get<std::uint32_t>();
        const auto indexCount = in.get<std::uint32_t>();
        if(vertexCount < 4 || vertexCount > CookedMesh::MaxConvexVertices)
            return fail(error, format("convex mesh with {} vertices", vertexCount));
        if(faceCount < 4) return fail(error, format("convex mesh with {} faces", faceCount));
        // Tested before the reserve, so that a count the stream cannot back never leads to an
        // allocation. The other arrays below follow the same order.
        if(!in.has(vertexCount, 12)) return fail(error, "truncated convex mesh vertices");
        mesh.vertices.reserve(vertexCount);
        for(std::uint32_t i = 0; i != vertexCount; ++i) mesh.vertices.push_back(in.getVector3());
        if(!in.has(faceCount, FaceSize)) return fail(error, "truncated convex mesh faces");
        mesh.faces.reserve(faceCount);
        for(std::uint32_t i = 0; i != faceCount; ++i) {
            CookedMesh::Face face;
            face.normal = in.getVector3();
            face.distance = in.get<float>();
            face.firstIndex = in.get<std::uint16_t>();
            face.indexCount = in.get<std::uint16_t>();
            // The sum is taken in 32 bits because two 16-bit values can exceed 65535. With 12 face
            // indices, a face starting at 10 with 3 entries would end at 13 and is refused.
            if(face.indexCount < 3 || std::uint32_t(face.firstIndex) + face.indexCount > indexCount)
                return fail(error, format("convex mesh face {} out of range", i));
            mesh.faces.push_back(face);
        }
        if(!in.has(indexCount, 1)) return fail(error, "truncated convex mesh face indices");
        mesh.faceIndices.reserve(indexCount);
        for(std::uint32_t i = 0; i != indexCount; ++i) {
            const auto index = in.get<std::uint8_t>();
            if(index >= vertexCount) return fail(error, format("convex mesh face index {} out of range", index));
            mesh.faceIndices.push_back(index);
        }
        return mesh;
    }

    if(kind != std::uint16_t(PhysXData::Type::TriangleMesh))
        return fail(error, format("unknown cooked mesh kind {}", kind));
    if(stream.size() < TriangleHeaderSize) return fail(error, "truncated triangle mesh header");
    mesh.type = PhysXData::Type::TriangleMesh;
    const auto flags = in.get<std::uint32_t>();
    const auto vertexCount = in.get<std::uint32_t>();
    const auto triangleCount = in.get<std::uint32_t>();
    const auto nodeCount = in.get<std::uint32_t>();
    mesh.sixteenBitIndices = flags & SixteenBitFlag;
    // An unknown bit could change the layout of what follows, so it is an error and not ignored.
    if(flags & ~SixteenBitFlag) return fail(error, format("unknown triangle mesh flags {}", flags));
    if(vertexCount < 3) return fail(error, format("triangle mesh with {} vertices", vertexCount));
    if(triangleCount < 1) return fail(error, "triangle mesh without triangles");
    if(nodeCount < 1) return fail(error, "triangle mesh without a tree");
    if(!in.has(vertexCount, 12)) return fail(error, "truncated triangle mesh vertices");
    mesh.vertices.reserve(vertexCount);
    for(std::uint32_t i = 0; i != vertexCount; ++i) mesh.vertices.push_back(in.getVector3());

    const std::size_t indexSize = mesh.sixteenBitIndices ? 2 : 4;
    // Widened before multiplying: three times a 32-bit count can exceed 32 bits.
    if(!in.has(std::uint64_t(triangleCount)*3, indexSize)) return fail(error, "truncated triangle mesh indices");
    mesh.triangles.reserve(std::size_t(triangleCount)*3);
    for(std::uint64_t i = 0; i != std::uint64_t(triangleCount)*3; ++i) {
        const std::uint32_t index = mesh.sixteenBitIndices ? in.get<std::uint16_t>() : in.get<std::uint32_t>();
        if(index >= vertexCount) return fail(error, format("triangle mesh index {} out of range", index));
        mesh.triangles.push_back(index);
    }
    in.skipTo4();

    if(!in.has(triangleCount, 4)) return fail(error, "truncated triangle mesh tree order");
    mesh.treeTriangles.reserve(triangleCount);
    for(std::uint32_t i = 0; i != triangleCount; ++i) {
        const auto triangle = in.get<std::uint32_t>();
        if(triangle >= triangleCount) return fail(error, format("tree triangle {} out of range", triangle));
        mesh.treeTriangles.push_back(triangle);
    }

    if(!in.has(nodeCount, NodeSize)) return fail(error, "truncated triangle mesh tree");
    mesh.nodes.reserve(nodeCount);
    for(std::uint32_t i = 0; i != nodeCount; ++i) {
        CookedMesh::Node node;
        node.min = in.getVector3();
        node.max = in.getVector3();
        node.first = in.get<std::uint32_t>();
        node.count = in.get<std::uint32_t>();
        /* Children after their parent keep every walk of the tree finite */
        const bool valid = node.count == 0 ?
            node.first > i && node.first < nodeCount - 1 :
            std::uint64_t(node.first) + node.count <= triangleCount;
        // An inner node needs room for both children: with 3 nodes, node 0 may name 1 as its first
        // child (1 and 2 exist) but not 2. A lone node therefore has to be a leaf. The leaf sum is
        // taken in 64 bits so that it cannot wrap past the check.
        if(!valid) return fail(error, format("tree node {} out of range", i));
        mesh.nodes.push_back(node);
    }

    // The arrays were measured before they were read, so this is the last net for a read that no
    // such test covered.
    if(in.failed()) return fail(error, "truncated cooked mesh");
    return mesh;
}

}
