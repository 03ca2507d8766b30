#pragma once
// Mesh data: a primitive, optional indices, and interleaved (or otherwise laid out) vertex data
// described by attribute records. The asset compiler, mesh batches, scene file mesh chunks and
// the mesh tools all pass meshes as `MeshData`. Enum numbers are stored in scene files.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "Base/Assert.h"
#include "Base/EnumSet.h"
#include "Base/MathTypes.h"
#include "Base/Packing.h"
#include "Base/StridedArrayView.h"
#include "Base/StridedArrayView2D.h"
#include "Base/VertexFormat.h"

namespace LumaraEngine {

// What a vertex attribute means. Custom attributes are Custom + n (see `meshAttributeCustom`).
enum class MeshAttribute: std::uint16_t {
    Position = 1,
    Tangent = 2,
    Bitangent = 3,
    Normal = 4,
    TextureCoordinates = 5,
    Color = 6,
    JointIds = 7,
    Weights = 8,
    ObjectId = 9,
    Custom = 32768,
};

// The custom attribute number `id` (32768 + id); `id` must be below 32768.
constexpr MeshAttribute meshAttributeCustom(std::uint16_t id) {
    return MeshAttribute(std::uint16_t(std::uint16_t(MeshAttribute::Custom) + id));
}
constexpr bool isMeshAttributeCustom(MeshAttribute name) {
    return std::uint16_t(name) >= std::uint16_t(MeshAttribute::Custom);
}
// The id of a custom attribute (its number minus 32768).
constexpr std::uint16_t meshAttributeCustomId(MeshAttribute name) {
    return std::uint16_t(std::uint16_t(name) - std::uint16_t(MeshAttribute::Custom));
}

// Index type; `MeshIndexType{}` (0) stands for "not indexed".
enum class MeshIndexType: std::uint32_t {
    UnsignedByte = 1,
    UnsignedShort = 2,
    UnsignedInt = 3,
};

// Size of one index in bytes; aborts for an invalid type.
std::uint32_t meshIndexTypeSize(MeshIndexType type);

enum class MeshPrimitive: std::uint32_t {
    Points = 1,
    Lines = 2,
    LineLoop = 3,
    LineStrip = 4,
    Triangles = 5,
    TriangleStrip = 6,
    TriangleFan = 7,
    Instances = 8,
    Faces = 9,
    Edges = 10,
    Meshlets = 11,
};

// Prints "MeshAttribute::Normal", "MeshAttribute::Custom(42)"; "MeshIndexType::UnsignedInt";
// "MeshPrimitive::Triangles"; unknown values as "MeshAttribute(0x...)" and so on.
Debug& operator<<(Debug& debug, MeshAttribute value);
Debug& operator<<(Debug& debug, MeshIndexType value);
Debug& operator<<(Debug& debug, MeshPrimitive value);
inline Debug& operator<<(Debug&& debug, MeshAttribute value) { return debug << value; }
inline Debug& operator<<(Debug&& debug, MeshIndexType value) { return debug << value; }
inline Debug& operator<<(Debug&& debug, MeshPrimitive value) { return debug << value; }

// Whether a data array is owned by the mesh and whether it may be written through it.
enum class DataFlag: std::uint8_t {
    Owned = 1,
    Mutable = 2,
};
using DataFlags = EnumSet<DataFlag>;
LUMARA_ENUM_FLAGS(DataFlag)

// One vertex attribute: where its values lie in the vertex data. Offsets are from the start of
// the vertex data; `arraySize` is 0 for a plain attribute and the element count for arrays
// (joint ids and weights), whose `format` is then the format of one element.
struct MeshAttributeData {
    constexpr MeshAttributeData() noexcept = default;
    constexpr MeshAttributeData(MeshAttribute name, VertexFormat format, std::size_t offset, std::uint32_t vertexCount,
        std::int32_t stride, std::uint16_t arraySize = 0) noexcept:
        name{name}, format{format}, offset{offset}, vertexCount{vertexCount}, stride{stride}, arraySize{arraySize} {}

    // Bytes of one vertex's value: format size × max(1, array size).
    std::uint32_t elementSize() const { return vertexFormatSize(format)*(arraySize ? arraySize : 1); }

    bool operator==(const MeshAttributeData&) const = default;

    MeshAttribute name{};
    VertexFormat format{};
    std::size_t offset = 0;
    std::uint32_t vertexCount = 0;
    std::int32_t stride = 0;
    std::uint16_t arraySize = 0;
};

namespace Implementation {

template<class T> struct VertexComponentMatch { static constexpr bool matches(VertexFormat) { return false; } };
#define LUMARA_VERTEX_COMPONENT(type, a, b)                                                      \
    template<> struct VertexComponentMatch<type> {                                               \
        static constexpr bool matches(VertexFormat f) { return f == VertexFormat::a || f == VertexFormat::b; } \
    };
LUMARA_VERTEX_COMPONENT(float, Float, Float)
LUMARA_VERTEX_COMPONENT(Math::Half, Half, Half)
LUMARA_VERTEX_COMPONENT(double, Double, Double)
LUMARA_VERTEX_COMPONENT(std::uint8_t, UnsignedByte, UnsignedByteNormalized)
LUMARA_VERTEX_COMPONENT(std::int8_t, Byte, ByteNormalized)
LUMARA_VERTEX_COMPONENT(std::uint16_t, UnsignedShort, UnsignedShortNormalized)
LUMARA_VERTEX_COMPONENT(std::int16_t, Short, ShortNormalized)
LUMARA_VERTEX_COMPONENT(std::uint32_t, UnsignedInt, UnsignedInt)
LUMARA_VERTEX_COMPONENT(std::int32_t, Int, Int)
#undef LUMARA_VERTEX_COMPONENT

template<class T> struct VertexType {
    static constexpr std::uint32_t count = 1;
    using Component = T;
};
template<glm::length_t N, class T> struct VertexType<glm::vec<N, T>> {
    static constexpr std::uint32_t count = N;
    using Component = T;
};

// Whether values of type T can be read from an attribute of `format` (normalization ignored).
template<class T> bool isVertexFormatCompatible(VertexFormat format) {
    using Type = VertexType<std::remove_const_t<T>>;
    return isVertexFormatKnown(format) && vertexFormatComponentCount(format) == Type::count &&
        VertexComponentMatch<typename Type::Component>::matches(vertexFormatComponentFormat(format));
}

}

class MeshData {
public:
    // Passed as vertex count: take it from the attributes.
    static constexpr std::uint32_t ImplicitVertexCount = ~std::uint32_t{};

    // An empty triangle mesh: no indices, no attributes, no vertices.
    MeshData() noexcept: MeshData{MeshPrimitive::Triangles, 0} {}
    // A mesh with only a vertex count.
    MeshData(MeshPrimitive primitive, std::uint32_t vertexCount) noexcept;
    // An indexed mesh owning its data. The vertex count comes from the attributes unless given
    // (it must be given when there are none). Aborts when an attribute reaches outside the vertex
    // data, attributes disagree on the vertex count, or the index data is not a whole number of
    // indices.
    MeshData(MeshPrimitive primitive, std::vector<char> indexData, MeshIndexType indexType, std::vector<char> vertexData,
        std::vector<MeshAttributeData> attributes, std::uint32_t vertexCount = ImplicitVertexCount);
    // A non-indexed mesh owning its vertex data.
    MeshData(MeshPrimitive primitive, std::vector<char> vertexData, std::vector<MeshAttributeData> attributes,
        std::uint32_t vertexCount = ImplicitVertexCount);
    // An indexed mesh over memory it does not own (which must outlive it); the flags say whether
    // the arrays may be written through the mesh (`DataFlag::Mutable`). Same checks as above.
    MeshData(MeshPrimitive primitive, DataFlags indexDataFlags, std::span<const char> indexData, MeshIndexType indexType,
        DataFlags vertexDataFlags, std::span<const char> vertexData, std::vector<MeshAttributeData> attributes,
        std::uint32_t vertexCount = ImplicitVertexCount);
    // A non-indexed mesh over vertex memory it does not own.
    MeshData(MeshPrimitive primitive, DataFlags vertexDataFlags, std::span<const char> vertexData,
        std::vector<MeshAttributeData> attributes, std::uint32_t vertexCount = ImplicitVertexCount);

    MeshData(const MeshData&) = delete;
    MeshData& operator=(const MeshData&) = delete;
    MeshData(MeshData&& other) noexcept;
    MeshData& operator=(MeshData&& other) noexcept;
    ~MeshData() = default;

    // A deep copy that owns all its data (same layout, same primitive, same indices).
    MeshData copy() const;

    MeshPrimitive primitive() const { return _primitive; }
    DataFlags indexDataFlags() const { return _indexDataFlags; }
    DataFlags vertexDataFlags() const { return _vertexDataFlags; }

    // -- Indices --

    bool isIndexed() const { return _indexType != MeshIndexType{}; }
    // The index type; `MeshIndexType{}` when not indexed.
    MeshIndexType indexType() const { return _indexType; }
    // Number of indices (0 when not indexed).
    std::uint32_t indexCount() const { return _indexCount; }
    std::span<const char> indexData() const { return _indexData; }
    // Aborts unless the index data is mutable.
    std::span<char> mutableIndexData();
    // The indices as stored; T must match the index type (aborts otherwise).
    template<class T> std::span<const T> indices() const;
    template<class T> std::span<T> mutableIndices();
    // Index `i` widened to 32 bits.
    std::uint32_t index(std::size_t i) const;
    // All indices widened to 32 bits; aborts when not indexed.
    std::vector<std::uint32_t> indicesAsArray() const;

    // -- Vertices --

    std::uint32_t vertexCount() const { return _vertexCount; }
    std::span<const char> vertexData() const { return _vertexData; }
    // Aborts unless the vertex data is mutable.
    std::span<char> mutableVertexData();

    std::uint32_t attributeCount() const { return std::uint32_t(_attributes.size()); }
    // Number of attributes called `name`.
    std::uint32_t attributeCount(MeshAttribute name) const;
    bool hasAttribute(MeshAttribute name) const { return attributeCount(name) != 0; }
    // Position in the attribute list of the `id`-th attribute called `name`, if there is one.
    std::optional<std::uint32_t> findAttributeId(MeshAttribute name, std::uint32_t id = 0) const;
    // The same; aborts when there is no such attribute.
    std::uint32_t attributeId(MeshAttribute name, std::uint32_t id = 0) const;

    std::span<const MeshAttributeData> attributeData() const { return _attributes; }
    // Attribute at position `index` of the list (aborts when out of range), and its fields.
    const MeshAttributeData& attributeData(std::uint32_t index) const;
    MeshAttribute attributeName(std::uint32_t index) const { return attributeData(index).name; }
    VertexFormat attributeFormat(std::uint32_t index) const { return attributeData(index).format; }
    std::size_t attributeOffset(std::uint32_t index) const { return attributeData(index).offset; }
    std::int32_t attributeStride(std::uint32_t index) const { return attributeData(index).stride; }
    std::uint16_t attributeArraySize(std::uint32_t index) const { return attributeData(index).arraySize; }
    VertexFormat attributeFormat(MeshAttribute name, std::uint32_t id = 0) const { return attributeFormat(attributeId(name, id)); }
    std::uint16_t attributeArraySize(MeshAttribute name, std::uint32_t id = 0) const { return attributeArraySize(attributeId(name, id)); }

    // Typed view of a non-array attribute; T (a scalar or vector type) must match the format's
    // component type and count, normalization aside (`Vector3s` reads `Vector3sNormalized`).
    // Aborts on a mismatch or a missing attribute.
    template<class T> StridedArrayView<const T> attribute(std::uint32_t index) const;
    template<class T> StridedArrayView<const T> attribute(MeshAttribute name, std::uint32_t id = 0) const {
        return attribute<T>(attributeId(name, id));
    }
    template<class T> StridedArrayView<T> mutableAttribute(std::uint32_t index);
    template<class T> StridedArrayView<T> mutableAttribute(MeshAttribute name, std::uint32_t id = 0) {
        return mutableAttribute<T>(attributeId(name, id));
    }

    // Typed view of an array attribute (vertices × elements); T is the element type.
    template<class T> StridedArrayView2D<const T> arrayAttribute(std::uint32_t index) const;
    template<class T> StridedArrayView2D<const T> arrayAttribute(MeshAttribute name, std::uint32_t id = 0) const {
        return arrayAttribute<T>(attributeId(name, id));
    }
    template<class T> StridedArrayView2D<T> mutableArrayAttribute(std::uint32_t index);
    template<class T> StridedArrayView2D<T> mutableArrayAttribute(MeshAttribute name, std::uint32_t id = 0) {
        return mutableArrayAttribute<T>(attributeId(name, id));
    }

    // The raw bytes of an attribute: vertices × `elementSize()` bytes.
    StridedArrayView2D<const char> attributeBytes(std::uint32_t index) const;
    StridedArrayView2D<char> mutableAttributeBytes(std::uint32_t index);

    // -- Taking the data out --

    // Gives up the index data: the owned array, or a copy of memory the mesh does not own. The
    // mesh keeps its index type and has index count 0 afterwards.
    std::vector<char> releaseIndexData();
    // Gives up the vertex data the same way; the mesh then has no attributes and vertex count 0.
    std::vector<char> releaseVertexData();
    // Gives up the attribute list; the mesh keeps its vertex count and data.
    std::vector<MeshAttributeData> releaseAttributeData();

private:
    void validate();
    void checkTypedAccess(std::uint32_t index, bool compatible, bool array, const char* function) const;
    void checkMutable(bool vertex, const char* function) const;
    char* vertexPointer(std::uint32_t index) const {
        return const_cast<char*>(_vertexData.data()) + _attributes[index].offset;
    }

    MeshPrimitive _primitive;
    MeshIndexType _indexType{};
    DataFlags _indexDataFlags{DataFlag::Owned, DataFlag::Mutable};
    DataFlags _vertexDataFlags{DataFlag::Owned, DataFlag::Mutable};
    std::uint32_t _indexCount = 0;
    std::uint32_t _vertexCount = 0;
    std::vector<char> _indexStorage;
    std::vector<char> _vertexStorage;
    std::span<const char> _indexData;
    std::span<const char> _vertexData;
    std::vector<MeshAttributeData> _attributes;
};

template<class T> std::span<const T> MeshData::indices() const {
    constexpr MeshIndexType expected = sizeof(T) == 1 ? MeshIndexType::UnsignedByte :
        sizeof(T) == 2 ? MeshIndexType::UnsignedShort : MeshIndexType::UnsignedInt;
    static_assert(std::is_unsigned_v<T> && sizeof(T) <= 4 && sizeof(T) != 3, "expected an unsigned index type");
    LUMARA_ASSERT(_indexType == expected, "MeshData::indices(): improper type requested for" << _indexType);
    return {reinterpret_cast<const T*>(_indexData.data()), _indexCount};
}

template<class T> std::span<T> MeshData::mutableIndices() {
    checkMutable(false, "MeshData::mutableIndices():");
    const std::span<const T> view = indices<T>();
    return {const_cast<T*>(view.data()), view.size()};
}

template<class T> StridedArrayView<const T> MeshData::attribute(std::uint32_t index) const {
    checkTypedAccess(index, Implementation::isVertexFormatCompatible<T>(attributeFormat(index)), false, "MeshData::attribute():");
    return {reinterpret_cast<const T*>(vertexPointer(index)), _vertexCount, _attributes[index].stride};
}

template<class T> StridedArrayView<T> MeshData::mutableAttribute(std::uint32_t index) {
    checkMutable(true, "MeshData::mutableAttribute():");
    checkTypedAccess(index, Implementation::isVertexFormatCompatible<T>(attributeFormat(index)), false, "MeshData::mutableAttribute():");
    return {reinterpret_cast<T*>(vertexPointer(index)), _vertexCount, _attributes[index].stride};
}

template<class T> StridedArrayView2D<const T> MeshData::arrayAttribute(std::uint32_t index) const {
    checkTypedAccess(index, Implementation::isVertexFormatCompatible<T>(attributeFormat(index)), true, "MeshData::arrayAttribute():");
    return {reinterpret_cast<const T*>(vertexPointer(index)), _vertexCount, _attributes[index].arraySize,
        _attributes[index].stride};
}

template<class T> StridedArrayView2D<T> MeshData::mutableArrayAttribute(std::uint32_t index) {
    checkMutable(true, "MeshData::mutableArrayAttribute():");
    checkTypedAccess(index, Implementation::isVertexFormatCompatible<T>(attributeFormat(index)), true, "MeshData::mutableArrayAttribute():");
    return {reinterpret_cast<T*>(vertexPointer(index)), _vertexCount, _attributes[index].arraySize,
        _attributes[index].stride};
}

}
