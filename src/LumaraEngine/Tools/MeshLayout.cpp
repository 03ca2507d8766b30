/*
 * Turns a set of flags into an interleaved vertex layout and moves meshes between such layouts.
 * One constant table drives both directions: `getLayout` walks it to place attributes, and
 * `getMeshFlags` walks it to recognise them in a mesh. Clone, pack and unpack all begin with a
 * zeroed mesh in the wanted layout, then fill the indices, then copy or convert the attributes
 * that the source has. The raw converters at the end do the same 16-bit conversions on plain byte
 * views, without a mesh.
 */
#include "LumaraEngine/Tools/MeshLayout.h"

#include <cstring>

#include "Base/Assert.h"
#include "Base/Packing.h"
#include "LumaraEngine/Tools/MeshAttributeTools.h"

namespace LumaraEngine {

// Row order fixes the offsets, so moving a row changes the layouts that contain it. Position,
// TextureCoordinates, ObjectIds and Normals, all quantized, give offsets 0, 12, 20 and 24, padding
// at 30 and stride 32. The second Normals row exists only quantized and fills the 6-byte normal up
// to 8 bytes.
const std::array<MeshAttributeRow, 16> meshAttributes{{
    {MeshDataFlag::Position, MeshAttribute::Position, VertexFormat::Vector3, VertexFormat::Vector3, 0, 0, MeshDataFlag{}, 0},
    {MeshDataFlag::TextureCoordinates, MeshAttribute::TextureCoordinates, VertexFormat::Vector2, VertexFormat::Vector2, 0, 0, MeshDataFlag{}, 0},
    {MeshDataFlag::TextureCoordinates1, MeshAttribute::TextureCoordinates, VertexFormat::Vector2, VertexFormat::Vector2, 1, 0, MeshDataFlag{}, 0},
    {MeshDataFlag::Colors, MeshAttribute::Color, VertexFormat::Vector4, VertexFormat::Vector4usNormalized, 0, 0, MeshDataFlag{}, 0},
    {MeshDataFlag::Tangents, MeshAttribute::Tangent, VertexFormat::Vector4, VertexFormat::Vector4sNormalized, 0, 0, MeshDataFlag{}, 0},
    {MeshDataFlag::ObjectIds, MeshAttribute::ObjectId, VertexFormat::UnsignedInt, VertexFormat::UnsignedInt, 0, 0, MeshDataFlag{}, 0},
    {MeshDataFlag::Normals, MeshAttribute::Normal, VertexFormat::Vector3, VertexFormat::Vector3sNormalized, 0, 0, MeshDataFlag{}, 0},
    {MeshDataFlag::Normals, MeshAttributePadding, VertexFormat{}, VertexFormat::UnsignedShort, 0, 0, MeshDataFlag{}, 0},
    {MeshDataFlag::Skinning, MeshAttribute::JointIds, VertexFormat::UnsignedShort, VertexFormat::UnsignedShort, 0, 4, MeshDataFlag::SecondaryJoints, 8},
    {MeshDataFlag::Skinning, MeshAttribute::Weights, VertexFormat::Float, VertexFormat::UnsignedShortNormalized, 0, 4, MeshDataFlag::SecondaryJoints, 8},
    {MeshDataFlag::Slug, meshAttributeCustom(4), VertexFormat::Vector2, VertexFormat::Vector2, 0, 0, MeshDataFlag{}, 0},
    {MeshDataFlag::Slug, meshAttributeCustom(5), VertexFormat::Vector2, VertexFormat::Vector2, 0, 0, MeshDataFlag{}, 0},
    {MeshDataFlag::Slug, meshAttributeCustom(6), VertexFormat::Vector4, VertexFormat::Vector4, 0, 0, MeshDataFlag{}, 0},
    {MeshDataFlag::Slug, meshAttributeCustom(7), VertexFormat::Vector4, VertexFormat::Vector4, 0, 0, MeshDataFlag{}, 0},
    {MeshDataFlag::Slug, meshAttributeCustom(8), VertexFormat::Vector4, VertexFormat::Vector4, 0, 0, MeshDataFlag{}, 0},
    {MeshDataFlag::Slug, meshAttributeCustom(9), VertexFormat::Vector4ubNormalized, VertexFormat::Vector4ubNormalized, 0, 0, MeshDataFlag{}, 0},
}};

namespace {

/* The format a row takes in a layout, VertexFormat{} when it does not take part */
VertexFormat rowFormat(const MeshAttributeRow& row, MeshDataFlags layoutFlags, MeshDataFlags quantizedFlags) {
    // Callers skip a row when they get VertexFormat{}. That also drops the padding row when
    // normals stay floats, since its float format is empty.
    if(!(layoutFlags >= row.flag)) return VertexFormat{};
    return quantizedFlags >= row.flag ? row.quantizedFormat : row.floatFormat;
}

/* Element count of a row in a layout: the array size (the flagged one when its flag is set), at
   least 1 */
std::uint16_t rowArraySize(const MeshAttributeRow& row, MeshDataFlags layoutFlags) {
    // With SecondaryJoints set, the joint id and weight rows give 8 instead of 4. Rows that are no
    // arrays give 0, which `getLayout` counts as one element for the size but stores as 0 in the
    // attribute.
    if(row.arraySize && layoutFlags >= row.arrayFlag) return row.flaggedArraySize;
    return row.arraySize;
}

/* Position of attribute `index` among the attributes of the same name before it */
std::uint32_t attributeIdOf(const MeshData& mesh, std::uint32_t index) {
    // The second TextureCoordinates attribute gets 1, for example. This is the id that the copy
    // and pack helpers take along with the name.
    std::uint32_t id = 0;
    for(std::uint32_t i = 0; i != index; ++i) if(mesh.attributeName(i) == mesh.attributeName(index)) ++id;
    return id;
}

}

std::vector<MeshAttributeData> getLayout(MeshDataFlags layoutFlags, MeshDataFlags quantizedFlags, std::uint32_t vertexCount) {
    // Only a completely empty set falls back to Position. SecondaryJoints alone selects no row and
    // ends in the size assertion below.
    if(!(layoutFlags >= MeshDataFlag::Slug) && !layoutFlags) layoutFlags = MeshDataFlag::Position;
    LUMARA_INTERNAL_ASSERT(!(layoutFlags >= MeshDataFlag::Slug && layoutFlags >= ~(MeshDataFlag::Slug | MeshDataFlag::ObjectIds)));

    // Each attribute record carries the full stride, so a first pass has to sum the sizes before
    // any record is made. Both passes must choose the same rows and array sizes, or offsets and
    // stride would disagree. Position with float Skinning gives 12 + 4*2 + 4*4 = 36 bytes, and 12
    // + 8*2 + 8*4 = 60 with SecondaryJoints.
    std::uint32_t vertexSize = 0;
    for(const MeshAttributeRow& row: meshAttributes) {
        const VertexFormat format = rowFormat(row, layoutFlags, quantizedFlags);
        if(format == VertexFormat{}) continue;
        const std::uint16_t arraySize = rowArraySize(row, layoutFlags);
        vertexSize += vertexFormatSize(format)*(arraySize ? arraySize : 1);
    }
    LUMARA_INTERNAL_ASSERT(vertexSize > 0);

    std::vector<MeshAttributeData> attributes;
    std::uint32_t offset = 0;
    for(const MeshAttributeRow& row: meshAttributes) {
        const VertexFormat format = rowFormat(row, layoutFlags, quantizedFlags);
        if(format == VertexFormat{}) continue;
        const std::uint16_t arraySize = rowArraySize(row, layoutFlags);
        attributes.emplace_back(row.name, format, offset, vertexCount, std::int32_t(vertexSize), arraySize);
        offset += vertexFormatSize(format)*(arraySize ? arraySize : 1);
    }
    LUMARA_INTERNAL_ASSERT(offset > 0);
    return attributes;
}

std::vector<MeshAttributeData> getLayout(MeshDataFlags flags, std::uint32_t vertexCount) {
    // Quantized is removed here so that a set holding nothing else still counts as empty and
    // becomes Position. It may stay in the quantized set, because no row has it as its flag.
    const MeshDataFlags layoutFlags = flags & ~MeshDataFlags{MeshDataFlag::Quantized};
    const MeshDataFlags quantizedFlags = flags >= MeshDataFlag::Quantized ? flags : MeshDataFlags{};
    return getLayout(layoutFlags, quantizedFlags, vertexCount);
}

MeshDataFlags getMeshFlags(const MeshData& mesh) {
    // Two sets are needed because a flag can own several rows. Joint ids without weights put
    // Skinning into both sets, and the final mask then removes it together with SecondaryJoints.
    MeshDataFlags present, missing;
    for(const MeshAttributeRow& row: meshAttributes) {
        // Skips the padding row, so that a mesh with float normals and no padding still reports
        // Normals.
        if(row.floatFormat == VertexFormat{}) continue;
        const std::optional<std::uint32_t> found = mesh.findAttributeId(row.name, row.id);
        if(found) {
            present |= row.flag;
            // Eight joint ids exceed the row's 4 and report SecondaryJoints. For rows without an
            // array flag this adds an empty set.
            if(mesh.attributeArraySize(*found) > row.arraySize) present |= row.arrayFlag;
        } else {
            missing |= row.flag;
            missing |= row.arrayFlag;
        }
    }
    return present & ~missing;
}

MeshData cloneMeshDataUninitialized(MeshDataFlags layoutFlags, MeshDataFlags quantizedFlags, const MeshData& mesh) {
    std::vector<MeshAttributeData> layout = getLayout(layoutFlags, quantizedFlags, mesh.vertexCount());
    // The first element exists because `getLayout` aborts rather than return an empty layout. The
    // vector zero-fills, which gives padding and attributes missing from the source a defined
    // value. The stride must be read before the layout is moved away below.
    std::vector<char> vertexData(std::size_t(layout[0].stride)*mesh.vertexCount());
    if(!mesh.isIndexed())
        return MeshData{mesh.primitive(), std::move(vertexData), std::move(layout), mesh.vertexCount()};
    // Four bytes per index whatever the source's index width. All indices are zero until
    // `copyMeshIndexData` runs.
    return MeshData{mesh.primitive(), std::vector<char>(std::size_t(mesh.indexCount())*4), MeshIndexType::UnsignedInt,
        std::move(vertexData), std::move(layout), mesh.vertexCount()};
}

void copyMeshIndexData(MeshData& destination, const MeshData& source) {
    if(!source.isIndexed()) return;
    // The loop below writes as many elements as the source has, through a 32-bit span, so both the
    // type and the count must match first. A source without indices has already returned and
    // leaves the destination unchecked.
    LUMARA_ASSERT(destination.indexType() == MeshIndexType::UnsignedInt && destination.indexCount() == source.indexCount(),
        "copyMeshIndexData(): expected" << source.indexCount() << "32-bit indices in the destination but got"
        << destination.indexCount() << "of" << destination.indexType());
    const std::span<std::uint32_t> indices = destination.mutableIndices<std::uint32_t>();
    for(std::uint32_t i = 0; i != source.indexCount(); ++i) indices[i] = source.index(i);
}

void copyMeshVertexData(MeshData& destination, const MeshData& source) {
    // The loop follows the destination's attributes: whatever else the source holds is dropped,
    // and attributes it lacks keep the value they had, zero after a fresh clone.
    for(std::uint32_t i = 0; i != destination.attributeCount(); ++i) {
        const MeshAttribute name = destination.attributeName(i);
        const std::uint32_t id = attributeIdOf(destination, i);
        if(source.attributeCount(name) > id) MeshTools::copyAttribute(source, destination, name, id);
    }
}

MeshData cloneMeshData(MeshDataFlags layoutFlags, MeshDataFlags quantizedFlags, const MeshData& mesh) {
    MeshData out = cloneMeshDataUninitialized(layoutFlags, quantizedFlags, mesh);
    copyMeshIndexData(out, mesh);
    copyMeshVertexData(out, mesh);
    return out;
}

MeshData packMesh(MeshDataFlags layoutFlags, MeshDataFlags quantizedFlags, const MeshData& mesh) {
    MeshData out = cloneMeshDataUninitialized(layoutFlags, quantizedFlags, mesh);
    copyMeshIndexData(out, mesh);

    for(std::uint32_t i = 0; i != out.attributeCount(); ++i) {
        const MeshAttribute name = out.attributeName(i);
        const std::uint32_t id = attributeIdOf(out, i);
        // Skipped attributes stay zero, as the padding does when the source has none.
        if(mesh.attributeCount(name) <= id) continue;

        // Each branch tests the same flag by which `getLayout` chose the quantized format, so the
        // destination already has the type being packed to. An attribute whose two formats differ
        // needs a branch here and in `unpackMesh`; joint ids have the same format in both forms
        // and are just copied.
        if(name == MeshAttribute::Normal && quantizedFlags >= MeshDataFlag::Normals)
            MeshTools::packAttribute<Vector3, Vector3s>(mesh, out, name, id);
        else if(name == MeshAttribute::Tangent && quantizedFlags >= MeshDataFlag::Tangents)
            MeshTools::packAttribute<Vector4, Vector4s>(mesh, out, name, id);
        else if(name == MeshAttribute::Color && quantizedFlags >= MeshDataFlag::Colors)
            MeshTools::packAttribute<Vector4, Vector4us>(mesh, out, name, id);
        else if(name == MeshAttribute::Weights && quantizedFlags >= MeshDataFlag::Skinning)
            MeshTools::packArrayAttribute<float, std::uint16_t>(mesh, out, name, id);
        else
            MeshTools::copyAttribute(mesh, out, name, id);
    }
    return out;
}

MeshData packMesh(MeshDataFlags quantizedFlags, const MeshData& mesh) {
    // Attributes that belong to no reported flag are lost. A mesh for which no flag is reported
    // comes out with the Position layout.
    return packMesh(getMeshFlags(mesh), quantizedFlags, mesh);
}

MeshData unpackMesh(MeshDataFlags targetLayout, MeshDataFlags flagsToUnpack, const MeshData& mesh) {
    LUMARA_INTERNAL_ASSERT(!(targetLayout >= MeshDataFlag::Quantized));

    // The complement keeps everything quantized except what is to be unpacked. Unpacking Normals
    // from the 32-byte layout of position, texture coordinates, object ids and normals widens the
    // normal from 6 to 12 bytes and drops the padding, so the stride becomes 36.
    MeshData out = cloneMeshDataUninitialized(targetLayout, ~flagsToUnpack, mesh);
    copyMeshIndexData(out, mesh);

    for(std::uint32_t i = 0; i != out.attributeCount(); ++i) {
        const MeshAttribute name = out.attributeName(i);
        const std::uint32_t id = attributeIdOf(out, i);
        if(mesh.attributeCount(name) <= id) continue;

        if(name == MeshAttribute::Normal && flagsToUnpack >= MeshDataFlag::Normals)
            MeshTools::unpackAttribute<Vector3s, Vector3>(mesh, out, name, id);
        else if(name == MeshAttribute::Tangent && flagsToUnpack >= MeshDataFlag::Tangents)
            MeshTools::unpackAttribute<Vector4s, Vector4>(mesh, out, name, id);
        else if(name == MeshAttribute::Color && flagsToUnpack >= MeshDataFlag::Colors)
            MeshTools::unpackAttribute<Vector4us, Vector4>(mesh, out, name, id);
        else if(name == MeshAttribute::Weights && flagsToUnpack >= MeshDataFlag::Skinning)
            MeshTools::unpackArrayAttribute<std::uint16_t, float>(mesh, out, name, id);
        else
            MeshTools::copyAttribute(mesh, out, name, id);
    }
    return out;
}

MeshData unpackMesh(MeshDataFlags flagsToUnpack, const MeshData& mesh) {
    return unpackMesh(getMeshFlags(mesh), flagsToUnpack, mesh);
}

namespace {

enum class QuantizedKind { None, Signed, Unsigned };

// Decides by name alone, as raw bytes carry no format. The four names must stay those whose float
// and quantized formats differ in `meshAttributes`.
QuantizedKind quantizedKind(MeshAttribute name) {
    if(name == MeshAttribute::Normal || name == MeshAttribute::Tangent) return QuantizedKind::Signed;
    if(name == MeshAttribute::Color || name == MeshAttribute::Weights) return QuantizedKind::Unsigned;
    return QuantizedKind::None;
}

void checkRawSizes(const char* function, MeshAttribute name, StridedArrayView2D<const char> source,
    StridedArrayView2D<char> destination, std::size_t neededColumns)
{
    // The destination may be larger in both dimensions; its surplus vertices and bytes are left
    // untouched.
    LUMARA_ASSERT(destination.size().first >= source.size().first && destination.size().second >= neededColumns,
        function << "can't convert" << name << "to smaller size (would cause loss of data)" << source.size() << "->"
        << destination.size());
}

void copyRawRows(StridedArrayView2D<const char> source, StridedArrayView2D<char> destination) {
    for(std::size_t i = 0; i != source.size().first; ++i)
        std::memcpy(destination.rowData(i), source.rowData(i), source.size().second);
}

}

void packMeshAttributeDataInto(MeshAttribute name, StridedArrayView2D<const char> source, StridedArrayView2D<char> destination) {
    // Components are addressed by pointer from the start of a row, so the bytes of one vertex must
    // be adjacent. The distance between vertices is free, which lets the views point into
    // interleaved data.
    LUMARA_ASSERT(source.isRowContiguous() && destination.isRowContiguous(),
        "packMeshAttributeDataInto(): expected contiguous bytes per vertex");
    const QuantizedKind kind = quantizedKind(name);
    if(kind == QuantizedKind::None) {
        checkRawSizes("packMeshAttributeDataInto():", name, source, destination, source.size().second);
        copyRawRows(source, destination);
        return;
    }

    // The source width gives the component count: a 12-byte normal has 3 floats and needs 6 bytes,
    // eight weights take 32 bytes and need 16.
    const std::size_t components = source.size().second/4;
    checkRawSizes("packMeshAttributeDataInto():", name, source, destination, components*2);
    for(std::size_t i = 0; i != source.size().first; ++i) {
        for(std::size_t c = 0; c != components; ++c) {
            float value;
            // Copied through memcpy because a byte view does not guarantee the alignment of a
            // float.
            std::memcpy(&value, source.rowData(i) + 4*c, 4);
            if(kind == QuantizedKind::Signed) {
                const std::int16_t packed = Math::pack<std::int16_t>(value);
                std::memcpy(destination.rowData(i) + 2*c, &packed, 2);
            } else {
                const std::uint16_t packed = Math::pack<std::uint16_t>(value);
                std::memcpy(destination.rowData(i) + 2*c, &packed, 2);
            }
        }
    }
}

void unpackMeshAttributeDataInto(MeshAttribute name, StridedArrayView2D<const char> source, StridedArrayView2D<char> destination) {
    LUMARA_ASSERT(source.isRowContiguous() && destination.isRowContiguous(),
        "unpackMeshAttributeDataInto(): expected contiguous bytes per vertex");
    const QuantizedKind kind = quantizedKind(name);
    if(kind == QuantizedKind::None) {
        checkRawSizes("unpackMeshAttributeDataInto():", name, source, destination, source.size().second);
        copyRawRows(source, destination);
        return;
    }

    // The source view must cover only the attribute itself. A packed normal of 6 bytes gives 3
    // components and needs 12 bytes, but with its padding included it would count as 4 and need
    // 16.
    const std::size_t components = source.size().second/2;
    checkRawSizes("unpackMeshAttributeDataInto():", name, source, destination, components*4);
    for(std::size_t i = 0; i != source.size().first; ++i) {
        for(std::size_t c = 0; c != components; ++c) {
            float value;
            if(kind == QuantizedKind::Signed) {
                std::int16_t packed;
                std::memcpy(&packed, source.rowData(i) + 2*c, 2);
                value = Math::unpack(packed);
            } else {
                std::uint16_t packed;
                std::memcpy(&packed, source.rowData(i) + 2*c, 2);
                value = Math::unpack(packed);
            }
            std::memcpy(destination.rowData(i) + 4*c, &value, 4);
        }
    }
}

}
