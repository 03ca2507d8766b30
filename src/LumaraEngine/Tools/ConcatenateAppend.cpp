#include "LumaraEngine/Tools/ConcatenateAppend.h"

#include <cstring>
#include <vector>

#include "Base/Assert.h"

namespace LumaraEngine {

namespace {

std::vector<MeshAttributeData> withVertexCount(std::vector<MeshAttributeData> attributes, std::uint32_t vertexCount) {
    for(MeshAttributeData& attribute: attributes) attribute.vertexCount = vertexCount;
    return attributes;
}

/* Whether the mesh's vertex data already lies in `layout` from its first byte on, so that the
   concatenation can leave it where it is */
bool isInLayout(const MeshData& mesh, const std::vector<MeshAttributeData>& layout) {
    if(mesh.attributeCount() != layout.size() || !MeshTools::isInterleaved(mesh)) return false;
    for(std::size_t i = 0; i != layout.size(); ++i) {
        const MeshAttributeData& attribute = mesh.attributeData(std::uint32_t(i));
        if(attribute.offset != layout[i].offset || attribute.stride != layout[i].stride) return false;
    }
    return true;
}

}

void concatenateAppend(MeshData& destination, MeshTools::MeshList meshes) {
    LUMARA_ASSERT(!meshes.empty(), "concatenateAppend(): no meshes passed");
    for(std::size_t i = 1; i < meshes.size(); ++i)
        LUMARA_ASSERT(&meshes[i].get() != &destination,
            "concatenateAppend(): the destination can only be passed as the first mesh, not as mesh" << i);

    const std::pair<std::uint32_t, std::uint32_t> counts = MeshTools::concatenatedCounts(meshes);
    const std::uint32_t totalIndexCount = counts.first;
    const std::uint32_t totalVertexCount = counts.second;
    const MeshPrimitive primitive = destination.primitive();
    const std::uint32_t oldVertexCount = destination.vertexCount();
    const bool wasIndexed = destination.isIndexed();

    const std::vector<MeshAttributeData> layout = MeshTools::interleavedLayout(destination, totalVertexCount);
    const std::size_t stride = layout.empty() ? 0 : std::size_t(layout[0].stride);
    const bool vertexDataInPlace = isInLayout(destination, layout);
    std::vector<MeshAttributeData> oldAttributes{destination.attributeData().begin(), destination.attributeData().end()};

    /* Indices, 32-bit. Narrower indices are widened first: written in place they would overwrite
       indices not read yet. */
    std::vector<char> indexData;
    std::size_t oldIndexCount = 0;
    if(wasIndexed && destination.indexType() != MeshIndexType::UnsignedInt) {
        const std::vector<std::uint32_t> widened = destination.indicesAsArray();
        indexData.resize(widened.size()*4);
        if(!widened.empty()) std::memcpy(indexData.data(), widened.data(), indexData.size());
        destination.releaseIndexData();
    } else indexData = destination.releaseIndexData();
    oldIndexCount = indexData.size()/4;
    if(totalIndexCount) {
        /* Growing to exactly the new size keeps the old indices at the front */
        if(indexData.capacity() < std::size_t(totalIndexCount)*4) indexData.reserve(std::size_t(totalIndexCount)*4);
        indexData.resize(std::size_t(totalIndexCount)*4);
    }

    /* Vertices: grown in place when they already lie in the layout; otherwise the old data stays
       aside as the source of the first mesh and a new array takes the result */
    std::vector<char> vertexData = destination.releaseVertexData();
    std::vector<char> oldVertexData;
    if(!layout.empty() && totalVertexCount) {
        if(!vertexDataInPlace) {
            oldVertexData = std::move(vertexData);
            vertexData = {};
        }
        const std::size_t bytes = std::size_t(totalVertexCount)*stride;
        if(vertexData.capacity() < bytes) vertexData.reserve(bytes);
        vertexData.resize(bytes); /* the added bytes are zero */
    }

    /* The destination, as the first mesh of the list, describes its old indices and vertices over
       the grown arrays until the concatenation has run */
    const std::span<const char> oldVertexBytes = vertexDataInPlace || layout.empty() || !totalVertexCount ?
        std::span<const char>{vertexData} : std::span<const char>{oldVertexData};
    if(wasIndexed)
        destination = MeshData{primitive, DataFlags{}, std::span<const char>{indexData}.first(oldIndexCount*4),
            MeshIndexType::UnsignedInt, DataFlags{}, oldVertexBytes, oldAttributes, oldVertexCount};
    else
        destination = MeshData{primitive, DataFlags{}, oldVertexBytes, oldAttributes, oldVertexCount};

    const std::span<std::uint32_t> indices{reinterpret_cast<std::uint32_t*>(indexData.data()), totalIndexCount};
    MeshTools::concatenateIntoArrays(indices, vertexData, layout, meshes, "concatenateAppend():");

    bool anyIndexed = false;
    for(const MeshData& mesh: meshes) anyIndexed |= &mesh == &destination ? wasIndexed : mesh.isIndexed();
    if(anyIndexed)
        destination = MeshData{primitive, std::move(indexData), MeshIndexType::UnsignedInt, std::move(vertexData),
            withVertexCount(layout, totalVertexCount), totalVertexCount};
    else
        destination = MeshData{primitive, std::move(vertexData), withVertexCount(layout, totalVertexCount),
            totalVertexCount};
}

}
