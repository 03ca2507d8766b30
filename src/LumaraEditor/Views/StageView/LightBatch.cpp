/*
 * Keeps one renderer mesh batch in step with the active lights, so that light i, its
 * transformation, its scaling and its gizmo mesh share the index i. create() adds the batch to a
 * renderer and update() then refills it; both size the arrays to the light count and point the
 * batch at them. The batch only views those arrays, so this object has to outlive its use and its
 * vectors must not be resized without renewing the views.
 */
#include "LumaraEditor/Views/StageView/LightBatch.h"

#include <functional>

#include "LumaraEngine/Data/DynamicSceneGraph.h"
#include "LumaraEngine/Renderer/AbstractRenderer.h"

namespace LumaraEngine {

namespace {

void pointViews(Batch& batch, LightBatch& lights) {
    batch._transformations = lights.transformations;
    batch._objectData = lights.vectors;
    // The stride skips every second vector: with 3 lights, `vectors` holds 6 entries and the
    // scalings are entries 0, 2 and 4.
    batch._scalings = StridedArrayView<Vector4>{lights.vectors.data(), lights.transformations.size(), 2*sizeof(Vector4)};
}

}

void LightBatch::create(AbstractRenderer& renderer, Data::LightManager<unsigned short>& lights) {
    const std::size_t n = lights.numActiveComponents();
    if(transformations.size() != n) {
        transformations.resize(n, DualQuaternion{});
        vectors.resize(2*n, Vector4{0.0f});
    }
    batchIndex = std::uint16_t(renderer.addBatch(BatchType::Mesh));
    pointViews(renderer.batch(batchIndex), *this);
    created = true;
}

void LightBatch::update(AbstractRenderer& renderer, Data::LightManager<unsigned short>& lights,
    const MeshData& pointLightMesh, const MeshData& otherMesh, const float scale)
{
    if(!created || batchIndex >= renderer.batchCount()) return;
    const std::size_t n = lights.numActiveComponents();
    /* Lights added since the batch was made: the arrays follow, and the views with them */
    if(transformations.size() != n) {
        transformations.resize(n, DualQuaternion{});
        vectors.resize(2*n, Vector4{0.0f});
    }
    Batch& batch = renderer.batch(batchIndex);
    // Renewed on every update, since a resize above may have moved the arrays' storage and left
    // the old views dangling.
    pointViews(batch, *this);

    // References avoid copying the gizmo data, which many lights share; both meshes must stay
    // alive until addMeshes() has returned.
    std::vector<std::reference_wrapper<const MeshData>> meshes;
    meshes.reserve(n);
    Data::DynamicSceneGraph<unsigned short>& graph = *lights.sceneGraph();
    for(std::size_t i = 0; i != n; ++i) {
        transformations[i] = graph.absoluteTransformation(lights.object((unsigned short)i));
        vectors[2*i] = Vector4{scale, scale, scale, 0.0f};
        meshes.emplace_back(lights.lightType((unsigned short)i) == Data::LightType::Point ? pointLightMesh : otherMesh);
    }

    MeshBatch& meshBatch = batch._meshBatch;
    if(meshBatch.meshCount()) meshBatch.removeMeshes(0, meshBatch.meshCount());
    if(!meshes.empty()) meshBatch.addMeshes(MeshTools::MeshList{meshes});
    meshBatch.updateMesh();
    // The ranges describe the meshes just replaced, so they are rebuilt from the new mesh views,
    // in light order.
    batch._drawRanges.clear();
    batch._drawRanges.reserve(meshes.size());
    for(std::uint32_t i = 0; i != meshes.size(); ++i) batch._drawRanges.append(meshBatch.meshView(i));
    batch._drawRanges._mesh = &meshBatch.glMesh();
}

bool LightBatch::hasLights(AbstractRenderer& renderer) const {
    if(!created || batchIndex >= renderer.batchCount()) return false;
    Batch& batch = renderer.batch(batchIndex);
    return batch._meshBatch.meshCount() != 0;
}

}
