#pragma once
// `LightBatch`: the light gizmos of the viewport as one renderer mesh batch, so that the
// component-id pass can draw them and picking finds lights: per active light its object's world
// transformation, a uniform scaling and a gizmo mesh (a sphere for point lights, an arrow for
// spot and sun lights), in light order. The viewport rebuilds it every frame; it is never part of
// the renderer's draw list.

#include <cstdint>
#include <vector>

#include "Base/DualQuaternion.h"
#include "Base/MathTypes.h"
#include "Base/MeshData.h"
#include "LumaraEngine/Data/LightManager.h"

namespace LumaraEngine {

class AbstractRenderer;

struct LightBatch {
    // Sizes the arrays to the light manager's active lights (new transformations identity, new
    // vectors zero), adds a mesh batch to `renderer` and points its per-object views at the arrays:
    // transformations, every second vector as scaling, all vectors as object data.
    void create(AbstractRenderer& renderer, Data::LightManager<unsigned short>& lights);
    // Per light: its object's world transformation, scaling (s, s, s, 0), and the point-light mesh
    // for point lights, else `otherMesh`; then the batch's meshes are replaced by these in light
    // order and uploaded, and its multi-draw ranges rebuilt one per mesh. Nothing before create().
    void update(AbstractRenderer& renderer, Data::LightManager<unsigned short>& lights,
        const MeshData& pointLightMesh, const MeshData& otherMesh, float scale);
    // Whether the batch holds lights to draw.
    bool hasLights(AbstractRenderer& renderer) const;

    std::vector<DualQuaternion> transformations;
    // Two per light; the first of each pair is the light's scaling.
    std::vector<Vector4> vectors;
    std::uint16_t batchIndex = 0;
    bool created = false;
};

}
