#pragma once
// `Data::ShadowsData`: the shadow maps of one view, kept by the light manager and copied by the
// renderer each frame: per map its light, light-space view, projection, shadow matrix, projection
// kind and clip values, shader parameters, and for sun cascades the split distances and the camera
// and light slices. Nine parallel flat arrays, so the renderer uploads them with block copies.

#include <cstdint>
#include <vector>

#include "Base/DualQuaternion.h"
#include "Base/MathTypes.h"

namespace LumaraEngine::Data {

// The projection kind of a shadow map or camera slice (`ViewParams::type`).
enum class ShadowProjection: std::uint32_t {
    Perspective = 0,  // spot maps and camera slices
    Orthographic = 1, // sun cascades
    Paraboloid = 2    // point maps, one per hemisphere
};

// Projection kind and clip values of a map or slice; 20 bytes.
struct ViewParams {
    std::uint32_t type; // a `ShadowProjection` value
    float near;
    float far;
    float fov;          // radians
    float aspect;
};

// The split distances of a sun light's cascades, stored from the light's first shadow on; more
// than four cascades continue into the entries that follow. 16 bytes.
struct ShadowCameraSplits {
    float splits[4];
};

// The camera sub-frustum of a cascade; 84 bytes.
struct ShadowCameraSlice {
    ViewParams params;
    Matrix4 viewProjection;
};

// The culling frustum and bounds of a map; 216 bytes.
struct ShadowLightSlice {
    // Planes left, right, bottom, top, near, far: p is inside when a·x + b·y + c·z + d ≥ 0 for
    // all six; not normalized.
    Vector4 frustum[6];
    // World-space corners of the camera sub-frustum: near ones first, then far ones.
    Vector3 corners[8];
    // Bounds of the corners in light space.
    Vector3 min;
    Vector3 max;
};

static_assert(sizeof(ViewParams) == 20 && sizeof(ShadowCameraSplits) == 16 && sizeof(ShadowCameraSlice) == 84 &&
    sizeof(ShadowLightSlice) == 216, "shadow records are uploaded as packed bytes");

// Value type; copying deep-copies all arrays.
class ShadowsData {
public:
    // Appends one default entry to every array and returns its index: light 0, identity view,
    // projection and shadow matrices, zero parameters, splits and view params, identity camera
    // slice matrix, light slice with the planes that contain everything within ±1 and zero
    // corners and bounds.
    std::uint32_t addShadow();
    // Empties every array, keeping the allocated capacity.
    void clear();
    // Reserves room for `count` shadows in every array.
    void reserveShadows(std::uint32_t count);

    std::uint32_t shadowCount = 0;
    std::vector<std::uint32_t> lightIndices;          // component index of the owning light
    std::vector<DualQuaternion> viewTransforms;       // world to light space
    std::vector<Matrix4> projectionMatrices;
    std::vector<Matrix4> shadowMatrices;              // world to shadow-map coordinates
    std::vector<ViewParams> viewParams;
    std::vector<Vector4> shadowParameters;            // values for the shaders
    std::vector<ShadowCameraSplits> cameraSplits;
    std::vector<ShadowCameraSlice> cameraSlices;
    std::vector<ShadowLightSlice> lightSlices;
};

}
