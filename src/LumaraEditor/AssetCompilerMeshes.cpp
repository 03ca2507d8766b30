/*
 * Turns the mesh records of the project file into meshes in the scene data, each with a bounding
 * sphere. Two entry points select the records, all of them or those of one key, and the range
 * overload does the work. For each record it resolves the source mesh, clones it into the packed
 * layout, scales it, simplifies or optimises it and stores the result. The index is remembered by
 * record key in `_maps->meshes`, so compiling a key again replaces its mesh and leaves the index
 * unchanged. A record whose mesh is missing or unsuitable is passed over with a warning.
 */
#include "LumaraEditor/AssetCompiler.h"

#include <algorithm>
#include <optional>

#include "Base/AbstractSceneConverter.h"
#include "Base/Assert.h"
#include "Base/MeshTools.h"
#include "LumaraEditor/Data/EditorData.h"
#include "LumaraEngine/Tools/MeshAttributeTools.h"
#include "LumaraEngine/Tools/MeshLayout.h"

namespace LumaraEngine {

namespace {

/* Position of attribute `index` among the attributes of the same name before it */
std::uint32_t sameNameId(const MeshData& mesh, std::uint32_t index) {
    std::uint32_t id = 0;
    // Entries before `index` alone are compared, so the first of a name gets 0. With Position,
    // Color, Color, index 2 gives 1.
    for(std::uint32_t i = 0; i != index; ++i) if(mesh.attributeName(i) == mesh.attributeName(index)) ++id;
    return id;
}

/* The source in the packed layout of `flags`, every attribute of the set in its quantized
   format. Imported meshes are already in that form and are copied byte for byte; an attribute
   still in its float form is packed. Nothing for an attribute in any other format, which cannot
   be brought into the layout. */
std::optional<MeshData> packedClone(MeshDataFlags flags, const MeshData& source) {
    MeshData out = cloneMeshDataUninitialized(flags, flags, source);
    copyMeshIndexData(out, source);
    for(std::uint32_t i = 0; i != out.attributeCount(); ++i) {
        const MeshAttribute name = out.attributeName(i);
        const std::uint32_t id = sameNameId(out, i);
        // The same attribute can sit at different positions in the two meshes, so it is looked up
        // by name and occurrence, not by `i`.
        const std::optional<std::uint32_t> from = source.findAttributeId(name, id);
        if(!from) continue;
        const VertexFormat sourceFormat = source.attributeFormat(*from);
        const VertexFormat format = out.attributeFormat(i);
        // A source array of 4 fits a destination of 4 or 8; one of 8 does not fit 4, and the mesh
        // is then rejected rather than cut short.
        const bool fits = source.attributeArraySize(*from) <= out.attributeArraySize(i);
        // Equal formats are copied whatever the attribute is. Each later branch names one
        // attribute and one pair of formats, because the element types are fixed in the template
        // arguments.
        if(sourceFormat == format && fits)
            MeshTools::copyAttribute(source, out, name, id);
        else if(name == MeshAttribute::Normal && sourceFormat == VertexFormat::Vector3 && format == VertexFormat::Vector3sNormalized)
            MeshTools::packAttribute<Vector3, Vector3s>(source, out, name, id);
        else if(name == MeshAttribute::Tangent && sourceFormat == VertexFormat::Vector4 && format == VertexFormat::Vector4sNormalized)
            MeshTools::packAttribute<Vector4, Vector4s>(source, out, name, id);
        else if(name == MeshAttribute::Color && sourceFormat == VertexFormat::Vector4 && format == VertexFormat::Vector4usNormalized)
            MeshTools::packAttribute<Vector4, Vector4us>(source, out, name, id);
        else if(name == MeshAttribute::Weights && sourceFormat == VertexFormat::Float &&
                format == VertexFormat::UnsignedShortNormalized && fits)
            MeshTools::packArrayAttribute<float, std::uint16_t>(source, out, name, id);
        else return std::nullopt;
    }
    return out;
}

}

bool AssetCompiler::compileMeshes() {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileMeshes(_data->projectFile.sections().meshes.range());
}

bool AssetCompiler::compileMeshes(std::string_view key) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    return compileMeshes(_data->projectFile.sections().meshes.rangeForKey(key));
}

bool AssetCompiler::compileMeshes(const ValueAccessRange& range) {
    LUMARA_INTERNAL_ASSERT(_data != nullptr);
    EditorSceneData& sceneData = *_data->sceneData;
    ResourceManager<MeshData>& meshes = _data->resources->meshes;

    /* The attributes some compiled pipeline reads, and skinning whenever a mesh has it. Positions
       are always kept: bounds, scaling and the optimiser work on them, and every pipeline reads
       them anyway. */
    const MeshDataFlags layout = sceneData._layoutFlags | MeshDataFlag::Position | MeshDataFlag::Skinning |
        MeshDataFlag::SecondaryJoints;

    if(!_meshOptimizer)
        Warning{} << "AssetCompiler::compileMeshes(): meshoptimizer not available. Skipping optimization and simplify.";

    for(const RecordAccess record: range) {
        if(!record.value()) continue;
        const std::string_view key = record.key();

        const Resource<MeshData> resource = meshes.resolveLink(ValueAccess{record}.fileLink());
        // `get()` is reached only for a valid handle whose id lies inside the manager; otherwise
        // the record counts as having no mesh.
        const MeshData* source = resource.valid() && resource.id() < meshes.size() ? resource.get() : nullptr;
        if(!source) {
            Warning{} << "AssetCompiler::compileMeshes(): missing mesh";
            continue;
        }

        /* The compile needs a triangle list with positions and normals; anything else is skipped
           like a missing mesh, keeping what the record compiled to before */
        const MeshDataFlags sourceFlags = getMeshFlags(*source);
        // `>=` asks whether the left set contains the right one, so both flags must be present.
        // The format is asked last, when the position attribute is known to exist; scaling and the
        // bounding sphere read it as Vector3.
        if(source->primitive() != MeshPrimitive::Triangles || !(sourceFlags >= (MeshDataFlag::Position | MeshDataFlag::Normals)) ||
           source->attributeFormat(MeshAttribute::Position) != VertexFormat::Vector3)
        {
            Warning{} << "AssetCompiler::compileMeshes(): skipping mesh" << key
                << "- expected a triangle mesh with Vector3 positions and normals";
            continue;
        }
        // The intersection drops attributes the layout does not want and adds none the mesh lacks.
        // Later steps change this clone and not the imported mesh, so compiling again starts from
        // unscaled data.
        std::optional<MeshData> clone = packedClone(sourceFlags & layout, *source);
        if(!clone) {
            Warning{} << "AssetCompiler::compileMeshes(): skipping mesh" << key << "- unsupported vertex format";
            continue;
        }

        const float importScaling = record["importScaling"].asFloat(1.0f);
        // Scaling comes before simplification and the bounding sphere, so both see the final size.
        // A factor of 0.01 turns a coordinate of 250 into 2.5.
        if(importScaling != 1.0f) {
            const StridedArrayView<Vector3> positions = clone->mutableAttribute<Vector3>(MeshAttribute::Position);
            for(std::size_t i = 0; i != positions.size(); ++i) positions[i] *= importScaling;
        }

        if(_meshOptimizer && clone->isIndexed()) {
            Configuration& configuration = _meshOptimizer->configuration();
            const bool simplify = record["simplify"].asBool();
            // The optimiser and its configuration are shared by all records, so the value is
            // written even when false; otherwise the previous mesh's setting would carry over.
            configuration.setValue("simplify", simplify);
            if(simplify) {
                configuration.setValue("simplifyTargetIndexCountThreshold",
                    std::clamp(record["simplifyTarget"].asFloat(0.5f), 0.0f, 1.0f));
                configuration.setValue("simplifyTargetError", record["simplifyTargetError"].asFloat(0.02f));
                std::optional<MeshData> simplified = _meshOptimizer->convert(*clone);
                // The clone is replaced only by a result that still has indices, so a failed or
                // empty simplification leaves it whole.
                if(simplified && simplified->indexCount())
                    clone = std::move(simplified);
                else
                    Warning{} << "AssetCompiler::compileMeshes(): simplifying mesh" << key
                        << "left no triangles, keeping it unsimplified";
            } else _meshOptimizer->convertInPlace(*clone);
        }

        const std::pair<Vector3, float> sphere =
            MeshTools::boundingSphereBouncingBubble(clone->attribute<Vector3>(MeshAttribute::Position));

        const auto found = _maps->meshes.find(key);
        // Index 0 means "not stored", so 65535 is the last usable index and a list of 65536
        // entries is full. Keys that already have an index still pass. The test comes before the
        // `operator[]` below, which would otherwise leave an entry with index 0 behind.
        if((found == _maps->meshes.end() || !found->second) && sceneData._meshes.size() > 0xffff) {
            Error{} << "AssetCompiler::compileMeshes(): mesh" << key << "exceeds the 65535 mesh limit, skipping it";
            continue;
        }
        // A reference into the map, so assigning the new index below also records it for the key.
        std::uint16_t& index = found != _maps->meshes.end() ? found->second : _maps->meshes[std::string{key}];
        if(index) {
            sceneData._meshes[index] = std::move(*clone);
            sceneData._boundingSpheres[index] = BoundingSphere{sphere.first, sphere.second};
        } else {
            index = std::uint16_t(sceneData._meshes.size());
            sceneData._meshes.push_back(std::move(*clone));
            sceneData._boundingSpheres.emplace_back(sphere.first, sphere.second);
        }
    }

    sceneData._revision = ++sceneData._meshesRevision;
    // Skipped records do not change the result; they show only in the log.
    return true;
}

}
