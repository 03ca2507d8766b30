/*
 * Copies and converts single vertex attributes between two meshes, and generates normals, tangents
 * and triangle lists. The cast, pack and unpack functions differ only in the conversion they pass
 * to convertAttribute or convertArrayAttribute, which check sizes and walk both meshes by byte
 * strides. The generators work in place: the attribute they fill must already exist in its float
 * format, and those they read must already hold their values. Broken preconditions are reported
 * through assertions, not return values.
 */
#include "LumaraEngine/Tools/MeshAttributeTools.h"

#include <cstring>

#include "Base/Assert.h"
#include "Base/MeshTools.h"
#include "Base/Packing.h"
#include "LumaraEngine/Tools/TangentSpace.h"

namespace LumaraEngine::MeshTools {

namespace {

// Known at compile time, so the converters can pick the three-to-four component branch with `if
// constexpr`. It needs a vector type, as scalars have no length(); the array converters do without
// it.
template<class T> constexpr glm::length_t componentCount() { return T::length(); }

/* Packed layouts put attributes at any byte offset (a Vector4ui at offset 3), so elements are
   copied in and out as bytes, never accessed through a reference of their type */
template<class T> T load(const std::uint8_t* address) {
    T value;
    std::memcpy(&value, address, sizeof(T));
    return value;
}

template<class T> void store(std::uint8_t* address, const T& value) {
    std::memcpy(address, &value, sizeof(T));
}

/* Converts every source vertex with `convert`; the destination must have at least as many */
template<class From, class To, class Converter>
void convertAttribute(const char* function, const char* verb, const MeshData& source, MeshData& destination,
    MeshAttribute name, std::uint32_t id, Converter convert)
{
    // `function` and `verb` only serve the assertion message. Both views are looked up with the
    // same attribute name and set number, so set 1 of the source goes to set 1 of the destination.
    const StridedArrayView<const From> from = source.attribute<From>(name, id);
    const StridedArrayView<To> to = destination.mutableAttribute<To>(name, id);
    LUMARA_ASSERT(to.size() >= from.size(), function << verb << name << "to smaller size (would cause loss of data)"
        << from.size() << "->" << to.size());
    // Addresses are computed from the strides as signed byte offsets, as the two meshes may
    // interleave their attributes differently. Vertices of the destination beyond the source's
    // count keep their contents.
    for(std::size_t i = 0; i != from.size(); ++i)
        store(to.byteData() + std::ptrdiff_t(i)*to.stride(),
            convert(load<From>(from.byteData() + std::ptrdiff_t(i)*from.stride())));
}

/* The same for array attributes, element by element */
template<class From, class To, class Converter>
void convertArrayAttribute(const char* function, const char* verb, const MeshData& source, MeshData& destination,
    MeshAttribute name, std::uint32_t id, Converter convert)
{
    // The first dimension is the vertex, the second the array element. Four source elements fit a
    // destination of eight; elements 4 to 7 are then left as they were.
    const StridedArrayView2D<const From> from = source.arrayAttribute<From>(name, id);
    const StridedArrayView2D<To> to = destination.mutableArrayAttribute<To>(name, id);
    LUMARA_ASSERT(to.size().first >= from.size().first && to.size().second >= from.size().second,
        function << verb << name << "to smaller size (would cause loss of data)" << from.size() << "->" << to.size());
    const auto [fromRowStride, fromColumnStride] = from.stride();
    const auto [toRowStride, toColumnStride] = to.stride();
    for(std::size_t i = 0; i != from.size().first; ++i)
        for(std::size_t j = 0; j != from.size().second; ++j)
            store(to.byteData() + std::ptrdiff_t(i)*toRowStride + std::ptrdiff_t(j)*toColumnStride,
                convert(load<From>(from.byteData() + std::ptrdiff_t(i)*fromRowStride + std::ptrdiff_t(j)*fromColumnStride)));
}

}

// Converts the numbers as they are, without scaling: a byte of 200 becomes 200.0. A fourth
// component that the source lacks is set to 1, which makes a Color3 an opaque Color4.
template<class From, class To> void castAttribute(const MeshData& source, MeshData& destination, MeshAttribute name, std::uint32_t id) {
    convertAttribute<From, To>("MeshTools::castAttribute():", "can't cast", source, destination, name, id, [](const From& value) {
        if constexpr(componentCount<From>() == 3 && componentCount<To>() == 4)
            return To{value, 1.0f};
        else
            return To(value);
    });
}

// Narrowing from 32 to 16 bits keeps the low half, so 65536 becomes 0; the caller has to know that
// its values fit.
template<class From, class To> void castArrayAttribute(const MeshData& source, MeshData& destination, MeshAttribute name, std::uint32_t id) {
    convertArrayAttribute<From, To>("MeshTools::castArrayAttribute():", "can't cast", source, destination, name, id,
        [](From value) { return To(value); });
}

// Unlike the cast, this scales normalized integers to their float range, so an unsigned byte of
// 255 becomes 1.0. The missing fourth component is added after unpacking, as a plain 1.0.
template<class From, class To> void unpackAttribute(const MeshData& source, MeshData& destination, MeshAttribute name, std::uint32_t id) {
    convertAttribute<From, To>("MeshTools::unpackAttribute():", "can't unpack", source, destination, name, id, [](const From& value) {
        if constexpr(componentCount<From>() == 3 && componentCount<To>() == 4)
            return To{Math::unpack(value), 1.0f};
        else
            return To(Math::unpack(value));
    });
}

// The reverse of unpackAttribute: the component type of the destination selects the integer range,
// so 1.0 becomes 32767 in a Vector3s and 65535 in a Vector4us.
template<class From, class To> void packAttribute(const MeshData& source, MeshData& destination, MeshAttribute name, std::uint32_t id) {
    convertAttribute<From, To>("MeshTools::packAttribute():", "can't pack", source, destination, name, id, [](const From& value) {
        return Math::pack<typename To::value_type>(value);
    });
}

// Here `To` is the element type itself, so it is passed to Math::pack directly rather than through
// a value_type.
template<class From, class To> void packArrayAttribute(const MeshData& source, MeshData& destination, MeshAttribute name, std::uint32_t id) {
    convertArrayAttribute<From, To>("MeshTools::packArrayAttribute():", "can't pack", source, destination, name, id,
        [](From value) { return Math::pack<To>(value); });
}

template<class From, class To> void unpackArrayAttribute(const MeshData& source, MeshData& destination, MeshAttribute name, std::uint32_t id) {
    convertArrayAttribute<From, To>("MeshTools::unpackArrayAttribute():", "can't unpack", source, destination, name, id,
        [](From value) { return To(Math::unpack(value)); });
}

// The templates are defined in this source file, so other files can only link against the type
// pairs instantiated here.
#define LUMARA_ATTRIBUTE_TEMPLATE(function, From, To) \
    template void function<From, To>(const MeshData&, MeshData&, MeshAttribute, std::uint32_t);

// A new format case in a caller such as ImportedSceneCache::processMesh needs its pair in this
// list; without it the call compiles but fails to link.
LUMARA_ATTRIBUTE_TEMPLATE(castAttribute, Vector2b, Vector2)
LUMARA_ATTRIBUTE_TEMPLATE(castAttribute, Vector2ub, Vector2)
LUMARA_ATTRIBUTE_TEMPLATE(castAttribute, Vector2s, Vector2)
LUMARA_ATTRIBUTE_TEMPLATE(castAttribute, Vector2us, Vector2)
LUMARA_ATTRIBUTE_TEMPLATE(castAttribute, Vector3b, Vector3)
LUMARA_ATTRIBUTE_TEMPLATE(castAttribute, Vector3ub, Vector3)
LUMARA_ATTRIBUTE_TEMPLATE(castAttribute, Vector3s, Vector3)
LUMARA_ATTRIBUTE_TEMPLATE(castAttribute, Vector3us, Vector3)
LUMARA_ATTRIBUTE_TEMPLATE(castAttribute, Vector4ub, Vector4us)
LUMARA_ATTRIBUTE_TEMPLATE(castAttribute, Vector4ui, Vector4us)
LUMARA_ATTRIBUTE_TEMPLATE(castAttribute, Color3, Color4)

LUMARA_ATTRIBUTE_TEMPLATE(castArrayAttribute, std::uint8_t, std::uint16_t)
LUMARA_ATTRIBUTE_TEMPLATE(castArrayAttribute, std::uint32_t, std::uint16_t)

LUMARA_ATTRIBUTE_TEMPLATE(unpackAttribute, Vector2b, Vector2)
LUMARA_ATTRIBUTE_TEMPLATE(unpackAttribute, Vector2ub, Vector2)
LUMARA_ATTRIBUTE_TEMPLATE(unpackAttribute, Vector2s, Vector2)
LUMARA_ATTRIBUTE_TEMPLATE(unpackAttribute, Vector2us, Vector2)
LUMARA_ATTRIBUTE_TEMPLATE(unpackAttribute, Vector3b, Vector3)
LUMARA_ATTRIBUTE_TEMPLATE(unpackAttribute, Vector3ub, Vector3)
LUMARA_ATTRIBUTE_TEMPLATE(unpackAttribute, Vector3s, Vector3)
LUMARA_ATTRIBUTE_TEMPLATE(unpackAttribute, Vector3us, Vector3)
LUMARA_ATTRIBUTE_TEMPLATE(unpackAttribute, Vector4b, Vector4)
LUMARA_ATTRIBUTE_TEMPLATE(unpackAttribute, Vector4ub, Vector4)
LUMARA_ATTRIBUTE_TEMPLATE(unpackAttribute, Vector4s, Vector4)
LUMARA_ATTRIBUTE_TEMPLATE(unpackAttribute, Vector4us, Vector4)
LUMARA_ATTRIBUTE_TEMPLATE(unpackAttribute, Vector3ub, Vector4)
LUMARA_ATTRIBUTE_TEMPLATE(unpackAttribute, Vector3us, Vector4)

LUMARA_ATTRIBUTE_TEMPLATE(packAttribute, Vector3, Vector3s)
LUMARA_ATTRIBUTE_TEMPLATE(packAttribute, Vector4, Vector4s)
LUMARA_ATTRIBUTE_TEMPLATE(packAttribute, Vector4, Vector4us)

LUMARA_ATTRIBUTE_TEMPLATE(packArrayAttribute, float, std::uint16_t)

LUMARA_ATTRIBUTE_TEMPLATE(unpackArrayAttribute, std::uint8_t, float)
LUMARA_ATTRIBUTE_TEMPLATE(unpackArrayAttribute, std::uint16_t, float)

#undef LUMARA_ATTRIBUTE_TEMPLATE

void copyAttribute(const MeshData& source, MeshData& destination, MeshAttribute name, std::uint32_t id) {
    // Works on raw bytes and compares only the vertex count and the bytes per vertex, not the
    // formats. The caller must make sure that both sides have the same format, as processMesh does
    // by choosing this function per source format.
    const StridedArrayView2D<const char> from = source.attributeBytes(source.attributeId(name, id));
    const StridedArrayView2D<char> to = destination.mutableAttributeBytes(destination.attributeId(name, id));
    LUMARA_ASSERT(to.size().first >= from.size().first && to.size().second >= from.size().second,
        "MeshTools::copyAttribute(): can't copy" << name << "to smaller size (would cause loss of data)" << from.size()
        << "->" << to.size());
    // Copies vertex by vertex because the rows lie a stride apart, with other attributes possibly
    // in between.
    for(std::size_t i = 0; i != from.size().first; ++i)
        std::memcpy(to.rowData(i), from.rowData(i), from.size().second);
}

namespace {

// The lookup comes first so that a mesh without the attribute gives false instead of being asked
// for its format.
bool hasAttributeOfFormat(const MeshData& mesh, MeshAttribute name, VertexFormat format) {
    const std::optional<std::uint32_t> found = mesh.findAttributeId(name);
    return found && mesh.attributeFormat(*found) == format;
}

}

// Overwrites the normals from the positions. Indexed meshes get smooth normals, where triangles
// sharing a vertex share its normal; meshes without indices get flat ones, as each vertex belongs
// to a single triangle.
void generateNormals(MeshData& mesh) {
    LUMARA_ASSERT(hasAttributeOfFormat(mesh, MeshAttribute::Position, VertexFormat::Vector3),
        "MeshTools::generateNormals(): mesh must have Vector3 position attribute");
    LUMARA_ASSERT(hasAttributeOfFormat(mesh, MeshAttribute::Normal, VertexFormat::Vector3),
        "MeshTools::generateNormals(): mesh must have Vector3 normal attribute");
    LUMARA_ASSERT(mesh.primitive() == MeshPrimitive::Triangles,
        "MeshTools::generateNormals(): mesh must have triangle primitives");

    const StridedArrayView<const Vector3> positions = mesh.attribute<Vector3>(MeshAttribute::Position);
    const StridedArrayView<Vector3> normals = mesh.mutableAttribute<Vector3>(MeshAttribute::Normal);

    if(mesh.isIndexed()) {
        // Leaves out the indices of an incomplete last triangle: 10 indices are used as 9.
        const std::size_t count = mesh.indexCount()/3*3;
        switch(mesh.indexType()) {
            case MeshIndexType::UnsignedByte:
                generateSmoothNormalsInto(mesh.indices<std::uint8_t>().first(count), positions, normals);
                break;
            case MeshIndexType::UnsignedShort:
                generateSmoothNormalsInto(mesh.indices<std::uint16_t>().first(count), positions, normals);
                break;
            case MeshIndexType::UnsignedInt:
                generateSmoothNormalsInto(mesh.indices<std::uint32_t>().first(count), positions, normals);
                break;
        }
        return;
    }

    // Rounded down in the same way: of 7 vertices the first 6 get a normal and the last keeps what
    // it had.
    const std::size_t count = mesh.vertexCount()/3*3;
    generateFlatNormalsInto(positions.slice(0, count), normals.slice(0, count));
}

namespace {

/* Feeds a mesh to the tangent space generator and writes its results into the Tangent attribute */
class MeshTangentSpace: public Tools::TangentSpaceMesh {
public:
    // The typed views rely on the formats that generateTangents asserts before constructing this.
    // They point into the mesh's own data, so the mesh has to outlive the object and keep its
    // buffers.
    explicit MeshTangentSpace(MeshData& mesh):
        _mesh{mesh},
        _positions{mesh.attribute<Vector3>(MeshAttribute::Position)},
        _normals{mesh.attribute<Vector3>(MeshAttribute::Normal)},
        _textureCoordinates{mesh.attribute<Vector2>(MeshAttribute::TextureCoordinates)},
        _tangents{mesh.mutableAttribute<Vector4>(MeshAttribute::Tangent)} {}

    std::uint32_t faceCount() const override {
        // The division drops an incomplete last triangle, so vertexIndex is not asked for corners
        // past the end.
        return (_mesh.isIndexed() ? _mesh.indexCount() : _mesh.vertexCount())/3;
    }
    std::uint32_t vertexCount() const override { return _mesh.vertexCount(); }
    // Corner 1 of face 2 is element 2*3 + 1 = 7: the vertex that index 7 names, or vertex 7 itself
    // in a mesh without indices.
    std::uint32_t vertexIndex(std::uint32_t face, std::uint32_t corner) const override {
        const std::uint32_t i = face*3 + corner;
        return _mesh.isIndexed() ? _mesh.index(i) : i;
    }
    Vector3 position(std::uint32_t vertex) const override { return _positions[vertex]; }
    Vector3 normal(std::uint32_t vertex) const override { return _normals[vertex]; }
    Vector2 textureCoordinates(std::uint32_t vertex) const override { return _textureCoordinates[vertex]; }
    // Stored per vertex, not per face corner, so when several faces share a vertex the last call
    // decides. The sign goes into the fourth component, next to the tangent's direction.
    void setTangent(std::uint32_t, std::uint32_t, std::uint32_t vertex, const Vector3& tangent, float sign) override {
        _tangents[vertex] = Vector4{tangent, sign};
    }

private:
    MeshData& _mesh;
    StridedArrayView<const Vector3> _positions;
    StridedArrayView<const Vector3> _normals;
    StridedArrayView<const Vector2> _textureCoordinates;
    StridedArrayView<Vector4> _tangents;
};

}

// Positions, normals and texture coordinates must hold their final values before the call; the
// assertions can check that the attributes exist in the right format, not that they have been
// filled.
void generateTangents(MeshData& mesh) {
    LUMARA_ASSERT(hasAttributeOfFormat(mesh, MeshAttribute::Position, VertexFormat::Vector3),
        "MeshTools::generateTangents(): mesh must have Vector3 position attribute");
    LUMARA_ASSERT(hasAttributeOfFormat(mesh, MeshAttribute::Normal, VertexFormat::Vector3),
        "MeshTools::generateTangents(): mesh must have Vector3 normal attribute");
    LUMARA_ASSERT(hasAttributeOfFormat(mesh, MeshAttribute::TextureCoordinates, VertexFormat::Vector2),
        "MeshTools::generateTangents(): mesh must have Vector2 texture coordinates attribute");
    LUMARA_ASSERT(hasAttributeOfFormat(mesh, MeshAttribute::Tangent, VertexFormat::Vector4),
        "MeshTools::generateTangents(): mesh must have Vector4 tangent attribute");
    LUMARA_ASSERT(mesh.primitive() == MeshPrimitive::Triangles,
        "MeshTools::generateTangents(): mesh must have triangle primitives");

    // The generator reads the mesh and stores its results through this object, so the tangents
    // land directly in the attribute and nothing has to be copied back.
    MeshTangentSpace tangentSpace{mesh};
    LUMARA_ASSERT(Tools::generateTangentSpace(tangentSpace),
        "MeshTools::generateTangents(): failed to generate mikktspace tangents");
}

// A triangle list is handed back as it came. For strips and fans generateIndices writes out the
// triangles as indices: a strip of 5 vertices has 3 triangles and so needs 9. The result is
// indexed, which makes generateNormals choose smooth normals for it.
MeshData convertToTriangles(MeshData&& mesh) {
    if(mesh.primitive() == MeshPrimitive::Triangles) return std::move(mesh);
    // The existing indices are resolved first, giving one vertex per index in drawing order, so
    // that new indices can be generated from the vertex order alone.
    if(mesh.isIndexed()) return generateIndices(duplicate(mesh));
    return generateIndices(mesh);
}

}
