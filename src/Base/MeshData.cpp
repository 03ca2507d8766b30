/*
 * Builds, checks, reads and takes apart meshes whose indices and vertices are raw byte arrays
 * described by attribute records. The constructors that take data end in validate(), which derives
 * the index count and, if asked, the vertex count, and checks that the attributes fit the data;
 * the accessors rely on those results. Reads go through two views that point either into the
 * mesh's own storage or into borrowed memory, and the Owned flags tell moving and releasing which
 * it is. Releasing index or vertex data also resets the matching view and count.
 */
#include "Base/MeshData.h"

#include <cstring>
#include <utility>

#include "Base/Format.h"

namespace LumaraEngine {

// The value 0, which stands for "not indexed", matches no case and aborts, so validate() asks
// isIndexed() first.
std::uint32_t meshIndexTypeSize(MeshIndexType type) {
    switch(type) {
        case MeshIndexType::UnsignedByte: return 1;
        case MeshIndexType::UnsignedShort: return 2;
        case MeshIndexType::UnsignedInt: return 4;
    }
    LUMARA_ASSERT_UNREACHABLE("meshIndexTypeSize(): invalid type" << type);
}

MeshData::MeshData(MeshPrimitive primitive, std::uint32_t vertexCount) noexcept:
    _primitive{primitive}, _vertexCount{vertexCount} {}

// The storage members are declared before the views, so they are already filled when the views are
// made from them. Keep that declaration order.
MeshData::MeshData(MeshPrimitive primitive, std::vector<char> indexData, MeshIndexType indexType,
    std::vector<char> vertexData, std::vector<MeshAttributeData> attributes, std::uint32_t vertexCount):
    _primitive{primitive}, _indexType{indexType}, _vertexCount{vertexCount}, _indexStorage{std::move(indexData)},
    _vertexStorage{std::move(vertexData)}, _indexData{_indexStorage}, _vertexData{_vertexStorage},
    _attributes{std::move(attributes)}
{
    // With type 0 the mesh would count as non-indexed and validate() would skip the index data
    // altogether.
    LUMARA_ASSERT(indexType != MeshIndexType{}, "MeshData: expected a valid index type for an indexed mesh");
    validate();
}

// The index type keeps its default of 0, which is what makes isIndexed() false.
MeshData::MeshData(MeshPrimitive primitive, std::vector<char> vertexData, std::vector<MeshAttributeData> attributes,
    std::uint32_t vertexCount):
    _primitive{primitive}, _vertexCount{vertexCount}, _vertexStorage{std::move(vertexData)},
    _vertexData{_vertexStorage}, _attributes{std::move(attributes)}
{
    validate();
}

// Masking the flags with Mutable drops an Owned passed by the caller. If it stayed, moving or
// releasing the mesh would use the empty storage vectors instead of the borrowed memory.
MeshData::MeshData(MeshPrimitive primitive, DataFlags indexDataFlags, std::span<const char> indexData,
    MeshIndexType indexType, DataFlags vertexDataFlags, std::span<const char> vertexData,
    std::vector<MeshAttributeData> attributes, std::uint32_t vertexCount):
    _primitive{primitive}, _indexType{indexType}, _indexDataFlags{indexDataFlags & DataFlag::Mutable},
    _vertexDataFlags{vertexDataFlags & DataFlag::Mutable}, _vertexCount{vertexCount}, _indexData{indexData},
    _vertexData{vertexData}, _attributes{std::move(attributes)}
{
    LUMARA_ASSERT(indexType != MeshIndexType{}, "MeshData: expected a valid index type for an indexed mesh");
    validate();
}

MeshData::MeshData(MeshPrimitive primitive, DataFlags vertexDataFlags, std::span<const char> vertexData,
    std::vector<MeshAttributeData> attributes, std::uint32_t vertexCount):
    _primitive{primitive}, _vertexDataFlags{vertexDataFlags & DataFlag::Mutable}, _vertexCount{vertexCount},
    _vertexData{vertexData}, _attributes{std::move(attributes)}
{
    validate();
}

// Views of borrowed memory are copied as they are, so that memory must now outlive this mesh
// instead of the source.
MeshData::MeshData(MeshData&& other) noexcept:
    _primitive{other._primitive}, _indexType{other._indexType}, _indexDataFlags{other._indexDataFlags},
    _vertexDataFlags{other._vertexDataFlags}, _indexCount{other._indexCount}, _vertexCount{other._vertexCount},
    _indexStorage{std::move(other._indexStorage)}, _vertexStorage{std::move(other._vertexStorage)},
    _indexData{other._indexData}, _vertexData{other._vertexData}, _attributes{std::move(other._attributes)}
{
    /* Moving a vector keeps its heap block, so views of owned data stay valid; re-point them
       anyway so that an empty owned array never refers to the moved-from object */
    if(_indexDataFlags.contains(DataFlag::Owned)) _indexData = _indexStorage;
    if(_vertexDataFlags.contains(DataFlag::Owned)) _vertexData = _vertexStorage;
    // The source must not keep views of arrays that now belong to this mesh. It keeps its
    // primitive, index type and flags, so an indexed source still reports isIndexed(), with 0
    // indices.
    other._indexData = {};
    other._vertexData = {};
    other._indexCount = 0;
    other._vertexCount = 0;
}

MeshData& MeshData::operator=(MeshData&& other) noexcept {
    // Without this test a self-assignment would destroy the members before moving from them.
    if(this != &other) {
        this->~MeshData();
        // Rebuilding in place reuses the move constructor and its view handling. That constructor
        // is noexcept, so the object can't be left destroyed halfway.
        new(this) MeshData{std::move(other)};
    }
    return *this;
}

// Goes through the owning constructors, so the result is owned and mutable whatever the flags of
// this mesh, and is validated again. The vertex count is passed explicitly because a mesh without
// attributes has nothing to derive it from.
MeshData MeshData::copy() const {
    std::vector<char> vertexData{_vertexData.begin(), _vertexData.end()};
    if(!isIndexed()) return MeshData{_primitive, std::move(vertexData), _attributes, _vertexCount};
    return MeshData{_primitive, std::vector<char>{_indexData.begin(), _indexData.end()}, _indexType,
        std::move(vertexData), _attributes, _vertexCount};
}

void MeshData::validate() {
    if(isIndexed()) {
        const std::uint32_t indexSize = meshIndexTypeSize(_indexType);
        // For example, 10 bytes of 4-byte indices are refused, while 12 bytes give 3 indices.
        LUMARA_ASSERT(_indexData.size() % indexSize == 0,
            "MeshData: index data of" << _indexData.size() << "bytes is not a whole number of" << _indexType << "indices");
        _indexCount = std::uint32_t(_indexData.size()/indexSize);
    }

    // Must come before the loop: the first attribute supplies the count, and the loop then holds
    // the others to it.
    if(_vertexCount == ImplicitVertexCount) {
        LUMARA_ASSERT(!_attributes.empty(), "MeshData: vertex count can't be implicit for a mesh without attributes");
        _vertexCount = _attributes[0].vertexCount;
    }

    for(std::size_t i = 0; i != _attributes.size(); ++i) {
        const MeshAttributeData& attribute = _attributes[i];
        LUMARA_ASSERT(isVertexFormatKnown(attribute.format),
            "MeshData: invalid format" << attribute.format << "of attribute" << i);
        LUMARA_ASSERT(attribute.vertexCount == _vertexCount,
            "MeshData: attribute" << i << "has" << attribute.vertexCount << "vertices but" << _vertexCount << "expected");
        // With no vertices, the unsigned subtraction below would wrap to 4294967295. Such
        // attributes touch no bytes, so their offsets go unchecked.
        if(!_vertexCount) continue;
        /* The first and one-past-last byte the attribute touches, for either sign of the stride */
        const std::int64_t last = std::int64_t(_vertexCount - 1)*attribute.stride;
        // With 3 vertices of 12 bytes, offset 0 and stride 12, last is 24 and the range is 0 to
        // 36. Stored backwards, with offset 24 and stride -12, last is -24 and the range is again
        // 0 to 36.
        const std::int64_t begin = std::int64_t(attribute.offset) + std::min<std::int64_t>(0, last);
        const std::int64_t end = std::int64_t(attribute.offset) + std::max<std::int64_t>(0, last) + attribute.elementSize();
        LUMARA_ASSERT(begin >= 0 && end <= std::int64_t(_vertexData.size()),
            "MeshData: attribute" << i << "[" << Debug::nospace << begin << Debug::nospace << ":" << Debug::nospace
            << end << Debug::nospace << "] is out of bounds for" << _vertexData.size() << "bytes of vertex data");
    }
}

void MeshData::checkMutable(bool vertex, const char* function) const {
    if(vertex) LUMARA_ASSERT(_vertexDataFlags.contains(DataFlag::Mutable), function << "vertex data not mutable");
    else LUMARA_ASSERT(_indexDataFlags.contains(DataFlag::Mutable), function << "index data not mutable");
}

// The typed accessors in the header work out compatible from their T and pass it in. They index
// the attribute list directly afterwards, without a range check of their own.
void MeshData::checkTypedAccess(std::uint32_t index, bool compatible, bool array, const char* function) const {
    const MeshAttributeData& data = attributeData(index);
    LUMARA_ASSERT(compatible, function << "improper type requested for" << data.name << "of format" << data.format);
    if(array) LUMARA_ASSERT(data.arraySize, function << data.name << "is not an array attribute");
    else LUMARA_ASSERT(!data.arraySize, function << data.name << "is an array attribute, use arrayAttribute() to access it");
}

std::span<char> MeshData::mutableIndexData() {
    checkMutable(false, "MeshData::mutableIndexData():");
    // The views are const for both kinds of memory, so the Mutable flag checked above is the only
    // thing that permits this cast.
    return {const_cast<char*>(_indexData.data()), _indexData.size()};
}

std::span<char> MeshData::mutableVertexData() {
    checkMutable(true, "MeshData::mutableVertexData():");
    return {const_cast<char*>(_vertexData.data()), _vertexData.size()};
}

std::uint32_t MeshData::index(std::size_t i) const {
    // A non-indexed mesh has an index count of 0, so it stops here for every i.
    LUMARA_ASSERT(i < _indexCount, "MeshData::index(): index" << i << "out of range for" << _indexCount << "indices");
    switch(_indexType) {
        // Where char is signed, converting it directly would turn byte 0xFF into 4294967295; going
        // through uint8_t gives 255.
        case MeshIndexType::UnsignedByte: return std::uint8_t(_indexData[i]);
        case MeshIndexType::UnsignedShort: {
            std::uint16_t value;
            // Borrowed bytes need not be aligned for the index type, so the value is copied out
            // rather than read through a cast pointer. Index 3 is bytes 6 and 7 here.
            std::memcpy(&value, _indexData.data() + 2*i, 2);
            return value;
        }
        case MeshIndexType::UnsignedInt: {
            std::uint32_t value;
            std::memcpy(&value, _indexData.data() + 4*i, 4);
            return value;
        }
    }
    LUMARA_ASSERT_UNREACHABLE("MeshData::index(): the mesh is not indexed");
}

std::vector<std::uint32_t> MeshData::indicesAsArray() const {
    LUMARA_ASSERT(isIndexed(), "MeshData::indicesAsArray(): the mesh is not indexed");
    std::vector<std::uint32_t> out(_indexCount);
    for(std::uint32_t i = 0; i != _indexCount; ++i) out[i] = index(i);
    return out;
}

std::uint32_t MeshData::attributeCount(MeshAttribute name) const {
    std::uint32_t count = 0;
    for(const MeshAttributeData& attribute: _attributes) if(attribute.name == name) ++count;
    return count;
}

std::optional<std::uint32_t> MeshData::findAttributeId(MeshAttribute name, std::uint32_t id) const {
    // The && makes id count down only on attributes with the right name. For Position, Color,
    // Color and id 1, the first Color lowers id to 0 and the second matches, returning 2.
    for(std::uint32_t i = 0; i != _attributes.size(); ++i)
        if(_attributes[i].name == name && id-- == 0) return i;
    return {};
}

std::uint32_t MeshData::attributeId(MeshAttribute name, std::uint32_t id) const {
    // The search counts down its own copy of id, so the message below still shows the number asked
    // for.
    const std::optional<std::uint32_t> found = findAttributeId(name, id);
    LUMARA_ASSERT(found, "MeshData::attribute(): index" << id << "out of range for" << attributeCount(name) << name << "attributes");
    return *found;
}

const MeshAttributeData& MeshData::attributeData(std::uint32_t index) const {
    LUMARA_ASSERT(index < _attributes.size(),
        "MeshData::attribute(): index" << index << "out of range for" << _attributes.size() << "attributes");
    return _attributes[index];
}

StridedArrayView2D<const char> MeshData::attributeBytes(std::uint32_t index) const {
    // This lookup is also the range check; vertexPointer() has none.
    const MeshAttributeData& data = attributeData(index);
    // The last two arguments are the steps: one stride from vertex to vertex, one byte within an
    // element.
    return {vertexPointer(index), _vertexCount, data.elementSize(), data.stride, 1};
}

StridedArrayView2D<char> MeshData::mutableAttributeBytes(std::uint32_t index) {
    checkMutable(true, "MeshData::mutableAttributeBytes():");
    const MeshAttributeData& data = attributeData(index);
    return {vertexPointer(index), _vertexCount, data.elementSize(), data.stride, 1};
}

std::vector<char> MeshData::releaseIndexData() {
    // Moving hands over the heap block itself, so pointers into owned data stay valid as long as
    // the returned vector does. Borrowed memory has to be copied, since its storage vector is
    // empty.
    std::vector<char> out = _indexDataFlags.contains(DataFlag::Owned) ? std::move(_indexStorage) :
        std::vector<char>{_indexData.begin(), _indexData.end()};
    _indexStorage = {};
    _indexData = {};
    _indexCount = 0;
    // From here the mesh stands on its own empty array, so it no longer depends on memory it had
    // borrowed.
    _indexDataFlags = DataFlags{DataFlag::Owned, DataFlag::Mutable};
    return out;
}

std::vector<char> MeshData::releaseVertexData() {
    std::vector<char> out = _vertexDataFlags.contains(DataFlag::Owned) ? std::move(_vertexStorage) :
        std::vector<char>{_vertexData.begin(), _vertexData.end()};
    _vertexStorage = {};
    _vertexData = {};
    // The attributes have to go too, as their offsets and counts describe bytes that are no longer
    // there. Indices are left alone, even though they now refer to no vertices.
    _attributes = {};
    _vertexCount = 0;
    _vertexDataFlags = DataFlags{DataFlag::Owned, DataFlag::Mutable};
    return out;
}

std::vector<MeshAttributeData> MeshData::releaseAttributeData() {
    // The exchange leaves a definitely empty list behind, so attribute lookups by name then find
    // nothing.
    return std::exchange(_attributes, {});
}

Debug& operator<<(Debug& debug, MeshAttribute value) {
    // Custom numbers start at 32768, so 32810 prints as Custom(42). They are handled first because
    // the name table covers only 1 to 9.
    if(isMeshAttributeCustom(value))
        return debug << "MeshAttribute::Custom(" << Debug::nospace << meshAttributeCustomId(value) << Debug::nospace << ")";
    // The order must follow the enum's numbers, which start at 1: Normal is 4 and sits at position
    // 3. A new value needs a name here and a higher limit below.
    static const char* const Names[]{"Position", "Tangent", "Bitangent", "Normal", "TextureCoordinates", "Color",
        "JointIds", "Weights", "ObjectId"};
    const std::uint16_t number = std::uint16_t(value);
    if(number >= 1 && number <= 9) return debug << "MeshAttribute::" << Debug::nospace << Names[number - 1];
    return debug << "MeshAttribute(" << Debug::nospace << format("0x{:x}", number) << Debug::nospace << ")";
}

Debug& operator<<(Debug& debug, MeshIndexType value) {
    static const char* const Names[]{"UnsignedByte", "UnsignedShort", "UnsignedInt"};
    const std::uint32_t number = std::uint32_t(value);
    // The value 0, used for non-indexed meshes, has no name and falls through to the hexadecimal
    // form.
    if(number >= 1 && number <= 3) return debug << "MeshIndexType::" << Debug::nospace << Names[number - 1];
    return debug << "MeshIndexType(" << Debug::nospace << format("0x{:x}", number) << Debug::nospace << ")";
}

Debug& operator<<(Debug& debug, MeshPrimitive value) {
    static const char* const Names[]{"Points", "Lines", "LineLoop", "LineStrip", "Triangles", "TriangleStrip",
        "TriangleFan", "Instances", "Faces", "Edges", "Meshlets"};
    const std::uint32_t number = std::uint32_t(value);
    if(number >= 1 && number <= 11) return debug << "MeshPrimitive::" << Debug::nospace << Names[number - 1];
    return debug << "MeshPrimitive(" << Debug::nospace << format("0x{:x}", number) << Debug::nospace << ")";
}

}
