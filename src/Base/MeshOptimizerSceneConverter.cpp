#include "Base/MeshOptimizerSceneConverter.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include <meshoptimizer.h>

#include "Base/PluginRegistry.h"

namespace LumaraEngine::Trade {

namespace {

constexpr std::string_view Name = "MeshOptimizerSceneConverter";

/* The configuration keys with the values an instance starts from */
constexpr std::pair<std::string_view, std::string_view> Defaults[]{
    {"optimizeVertexCache", "true"},
    {"optimizeOverdraw", "true"},
    {"optimizeOverdrawThreshold", "1.05"},
    {"optimizeVertexFetch", "true"},
    {"simplify", "false"},
    {"simplifyTargetIndexCountThreshold", "1.0"},
    {"simplifyTargetError", "0.01"},
};

/* A value of the configuration, the default when it is not set (an instance made directly, not
   through the registry, starts with an empty configuration) */
template<class T> T setting(const Configuration& configuration, std::string_view key) {
    if(configuration.hasValue(key)) return configuration.value<T>(key);
    Configuration defaults;
    for(const auto& entry: Defaults) if(entry.first == key) defaults.setValue(entry.first, entry.second);
    return defaults.value<T>(key);
}

/* Whether the mesh is something meshoptimizer can work on; prints why not */
bool checkMesh(const MeshData& mesh, const char* prefix) {
    if(mesh.primitive() != MeshPrimitive::Triangles) {
        Error{} << prefix << "expected a triangle mesh, got" << mesh.primitive();
        return false;
    }
    if(!mesh.isIndexed()) {
        Error{} << prefix << "expected an indexed mesh";
        return false;
    }
    if(mesh.indexCount() % 3) {
        Error{} << prefix << "index count" << mesh.indexCount() << "is not a multiple of three";
        return false;
    }
    const std::optional<std::uint32_t> position = mesh.findAttributeId(MeshAttribute::Position);
    if(!position || mesh.attributeFormat(*position) != VertexFormat::Vector3) {
        Error{} << prefix << "expected Vector3 positions";
        return false;
    }
    for(std::uint32_t i = 0; i != mesh.indexCount(); ++i) if(mesh.index(i) >= mesh.vertexCount()) {
        Error{} << prefix << "index" << mesh.index(i) << "out of range for" << mesh.vertexCount() << "vertices";
        return false;
    }
    return true;
}

/* The cache size the FIFO vertex cache optimiser orders for, the one meshoptimizer suggests */
constexpr unsigned FifoCacheSize = 16;

/* The positions packed tightly, as meshoptimizer reads them */
std::vector<float> tightPositions(const MeshData& mesh) {
    const StridedArrayView<const Vector3> positions = mesh.attribute<Vector3>(MeshAttribute::Position);
    std::vector<float> out(std::size_t(mesh.vertexCount())*3);
    for(std::size_t i = 0; i != positions.size(); ++i) std::memcpy(out.data() + 3*i, &positions[i], 12);
    return out;
}

/* Vertex cache and overdraw order, as configured. The vertex cache order comes from the FIFO
   optimiser, which is linear in any mesh, where the default one would take quadratic time. */
void optimizeIndexOrder(const Configuration& configuration, std::vector<std::uint32_t>& indices,
    const std::vector<float>& positions, std::size_t vertexCount)
{
    if(indices.empty()) return;
    std::vector<std::uint32_t> scratch(indices.size());
    if(setting<bool>(configuration, "optimizeVertexCache")) {
        if(sharesVerticesExcessively(indices, vertexCount))
            meshopt_optimizeVertexCacheFifo(scratch.data(), indices.data(), indices.size(), vertexCount, FifoCacheSize);
        else meshopt_optimizeVertexCache(scratch.data(), indices.data(), indices.size(), vertexCount);
        indices.swap(scratch);
    }
    if(setting<bool>(configuration, "optimizeOverdraw")) {
        meshopt_optimizeOverdraw(scratch.data(), indices.data(), indices.size(), positions.data(), vertexCount,
            3*sizeof(float), setting<float>(configuration, "optimizeOverdrawThreshold"));
        indices.swap(scratch);
    }
}

/* A remap from old to new vertex positions, with the indices rewritten through it; returns the
   number of vertices the indices use, which come first. With vertex fetch optimisation the order
   is the order of first use, else the original order. Unused vertices get ~0. */
std::size_t remapVertices(const Configuration& configuration, std::vector<std::uint32_t>& indices,
    std::size_t vertexCount, std::vector<std::uint32_t>& remap)
{
    remap.assign(vertexCount, ~std::uint32_t{});
    std::size_t used = 0;
    if(setting<bool>(configuration, "optimizeVertexFetch") && !indices.empty())
        used = meshopt_optimizeVertexFetchRemap(remap.data(), indices.data(), indices.size(), vertexCount);
    else {
        for(const std::uint32_t index: indices) remap[index] = 0;
        for(std::uint32_t& entry: remap) if(entry == 0) entry = std::uint32_t(used++);
    }
    for(std::uint32_t& index: indices) index = remap[index];
    return used;
}

/* Whether all attributes share one stride and fit in it: the mesh is one interleaved array */
bool isInterleaved(const MeshData& mesh, std::size_t& firstOffset, std::int32_t& stride) {
    if(!mesh.attributeCount()) return false;
    stride = mesh.attributeStride(0);
    firstOffset = mesh.attributeOffset(0);
    std::size_t end = 0;
    for(const MeshAttributeData& attribute: mesh.attributeData()) {
        if(attribute.stride != stride || stride <= 0) return false;
        firstOffset = std::min(firstOffset, attribute.offset);
        end = std::max(end, attribute.offset + attribute.elementSize());
    }
    return end - firstOffset <= std::size_t(stride);
}

}

bool sharesVerticesExcessively(std::span<const std::uint32_t> indices, std::size_t vertexCount) {
    /* The default vertex cache optimiser and the simplifier walk a vertex's triangles whenever
       they touch the vertex, about the sum of the squared valences in all. Real meshes have a
       valence of about six per corner; the floor lets single wide fans (a disc's centre) through */
    const std::uint64_t limit = std::max<std::uint64_t>(std::uint64_t{1} << 26, 64*std::uint64_t(indices.size()));
    std::vector<std::uint32_t> valences(vertexCount);
    for(const std::uint32_t index: indices) ++valences[index];
    std::uint64_t sum = 0;
    for(const std::uint64_t valence: valences) {
        if(valence*valence > limit - sum) return true;
        sum += valence*valence;
    }
    return false;
}

std::optional<MeshData> MeshOptimizerSceneConverter::doConvert(const MeshData& mesh) {
    const char* prefix = "Trade::MeshOptimizerSceneConverter::convert():";
    if(!checkMesh(mesh, prefix)) return std::nullopt;

    std::vector<std::uint32_t> indices = mesh.indicesAsArray();
    const std::vector<float> positions = tightPositions(mesh);
    const std::size_t vertexCount = mesh.vertexCount();

    if(setting<bool>(configuration(), "simplify") && sharesVerticesExcessively(indices, vertexCount))
        Warning{} << prefix << "not simplifying a mesh whose triangles share vertices far more than real meshes do";
    else if(setting<bool>(configuration(), "simplify")) {
        const float threshold = std::clamp(setting<float>(configuration(), "simplifyTargetIndexCountThreshold"), 0.0f, 1.0f);
        const std::size_t target = std::size_t(double(indices.size())*double(threshold));
        std::vector<std::uint32_t> simplified(indices.size());
        const std::size_t count = meshopt_simplify(simplified.data(), indices.data(), indices.size(), positions.data(),
            vertexCount, 3*sizeof(float), target, setting<float>(configuration(), "simplifyTargetError"), 0, nullptr);
        simplified.resize(count);
        indices.swap(simplified);
    }

    optimizeIndexOrder(configuration(), indices, positions, vertexCount);
    std::vector<std::uint32_t> remap;
    const std::size_t used = remapVertices(configuration(), indices, vertexCount, remap);

    /* The same attributes over the used vertices: interleaved as the source was, else one
       tightly packed array per attribute */
    std::vector<MeshAttributeData> attributes{mesh.attributeData().begin(), mesh.attributeData().end()};
    std::size_t firstOffset = 0;
    std::int32_t stride = 0;
    std::size_t vertexBytes = 0;
    if(isInterleaved(mesh, firstOffset, stride)) {
        for(MeshAttributeData& attribute: attributes) attribute.offset -= firstOffset;
        vertexBytes = used*std::size_t(stride);
    } else for(MeshAttributeData& attribute: attributes) {
        attribute.offset = vertexBytes;
        attribute.stride = std::int32_t(attribute.elementSize());
        vertexBytes += used*attribute.elementSize();
    }
    for(MeshAttributeData& attribute: attributes) attribute.vertexCount = std::uint32_t(used);

    std::vector<char> indexData(indices.size()*sizeof(std::uint32_t));
    if(!indices.empty()) std::memcpy(indexData.data(), indices.data(), indexData.size());
    MeshData out{MeshPrimitive::Triangles, std::move(indexData), MeshIndexType::UnsignedInt,
        std::vector<char>(vertexBytes), std::move(attributes), std::uint32_t(used)};
    for(std::uint32_t a = 0; a != out.attributeCount(); ++a) {
        const StridedArrayView2D<const char> from = mesh.attributeBytes(a);
        const StridedArrayView2D<char> to = out.mutableAttributeBytes(a);
        const std::size_t size = from.size().second;
        for(std::size_t v = 0; v != vertexCount; ++v)
            if(remap[v] != ~std::uint32_t{}) std::memcpy(to.rowData(remap[v]), from.rowData(v), size);
    }
    return out;
}

bool MeshOptimizerSceneConverter::doConvertInPlace(MeshData& mesh) {
    const char* prefix = "Trade::MeshOptimizerSceneConverter::convertInPlace():";
    if(!checkMesh(mesh, prefix)) return false;
    if(!mesh.indexDataFlags().contains(DataFlag::Mutable) || !mesh.vertexDataFlags().contains(DataFlag::Mutable)) {
        Error{} << prefix << "mesh data is not mutable";
        return false;
    }

    std::vector<std::uint32_t> indices = mesh.indicesAsArray();
    const std::vector<float> positions = tightPositions(mesh);
    const std::size_t vertexCount = mesh.vertexCount();

    optimizeIndexOrder(configuration(), indices, positions, vertexCount);
    std::vector<std::uint32_t> remap;
    std::size_t next = remapVertices(configuration(), indices, vertexCount, remap);
    /* The vertex count stays: unused vertices keep their relative order after the used ones */
    for(std::uint32_t& entry: remap) if(entry == ~std::uint32_t{}) entry = std::uint32_t(next++);

    for(std::uint32_t a = 0; a != mesh.attributeCount(); ++a) {
        const StridedArrayView2D<char> bytes = mesh.mutableAttributeBytes(a);
        const std::size_t size = bytes.size().second;
        std::vector<char> reordered(vertexCount*size);
        for(std::size_t v = 0; v != vertexCount; ++v)
            std::memcpy(reordered.data() + remap[v]*size, bytes.rowData(v), size);
        for(std::size_t v = 0; v != vertexCount; ++v)
            std::memcpy(bytes.rowData(v), reordered.data() + v*size, size);
    }

    switch(mesh.indexType()) {
        case MeshIndexType::UnsignedByte: {
            const std::span<std::uint8_t> out = mesh.mutableIndices<std::uint8_t>();
            for(std::size_t i = 0; i != indices.size(); ++i) out[i] = std::uint8_t(indices[i]);
        } break;
        case MeshIndexType::UnsignedShort: {
            const std::span<std::uint16_t> out = mesh.mutableIndices<std::uint16_t>();
            for(std::size_t i = 0; i != indices.size(); ++i) out[i] = std::uint16_t(indices[i]);
        } break;
        default: {
            const std::span<std::uint32_t> out = mesh.mutableIndices<std::uint32_t>();
            std::copy(indices.begin(), indices.end(), out.begin());
        }
    }
    return true;
}

void registerMeshOptimizerSceneConverter() {
    PluginRegistry::registerSceneConverter(Name, []() -> std::unique_ptr<AbstractSceneConverter> {
        return std::make_unique<MeshOptimizerSceneConverter>();
    });
    for(const auto& entry: Defaults) PluginRegistry::setSceneConverterDefault(Name, entry.first, entry.second);
}

namespace {

/* Makes the converter known by name in every program that links this library whole */
struct Registration {
    Registration() { registerMeshOptimizerSceneConverter(); }
} registration;

}

}
